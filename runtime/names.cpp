/*
 * Keeps every named value in one process-wide NameState: a map of globals plus a stack of screen
 * scopes, each tagged with the ScreenScope object that pushed it. Every name is folded to upper
 * case by key() before a map is touched, so all entry points agree on spelling. Reads and
 * assignments go through find(), which walks the scope stack from the innermost end and then falls
 * back to the globals. Destroying a ScreenScope pops its own entry together with every entry
 * pushed after it.
 */
#include "runtime/names.h"

#include <algorithm>
#include <cctype>
#include <unordered_map>
#include <utility>
#include <vector>

#include "runtime/error.h"

namespace rt {
namespace {

using NameMap = std::unordered_map<std::string, Value>;

// `owner` is only compared against `this`, never dereferenced; it tells declare() and the
// destructor which entry is theirs.
struct Scope {
    const ScreenScope* owner;
    NameMap values;
};

struct NameState {
    NameMap globals;
    std::vector<Scope> scopes;  // innermost last
};

// A function-local static, built on first use, so it exists before any global setting is declared.
NameState& state() {
    static NameState s;
    return s;
}

// Upper-cases byte by byte; the cast to unsigned char keeps bytes above 127 valid for
// std::toupper. "w_nome" and "W_Nome" both give "W_NOME".
std::string key(std::string_view name) {
    std::string k(name);
    for (char& c : k) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return k;
}

// The innermost declaration of a name, or nullptr.
Value* find(const std::string& k) {
    NameState& s = state();
    for (auto it = s.scopes.rbegin(); it != s.scopes.rend(); ++it) {
        auto found = it->values.find(k);
        if (found != it->values.end()) return &found->second;
    }
    auto found = s.globals.find(k);
    return found == s.globals.end() ? nullptr : &found->second;
}

}  // namespace

void declareGlobal(std::string_view name, Value value) { state().globals[key(name)] = std::move(value); }

bool globalExists(std::string_view name) { return state().globals.count(key(name)) > 0; }

void clearGlobals() { state().globals.clear(); }

std::optional<Value> lookupName(std::string_view name) {
    if (Value* v = find(key(name))) return *v;
    return std::nullopt;
}

// raise() is expected to return here, so the function still answers nil after reporting the error.
Value getName(std::string_view name) {
    if (Value* v = find(key(name))) return *v;
    Error e;
    e.genCode = gencode::NoVar;
    e.subCode = 1003;
    e.subSystem = "BASE";
    e.description = "Variable does not exist";
    e.operation = std::string(name);
    raise(std::move(e));
    return {};
}

// A name declared both in a scope and as a global is written in the scope only; the global copy is
// left as it was.
void setName(std::string_view name, Value value) {
    std::string k = key(name);
    if (Value* v = find(k)) *v = std::move(value);
    else state().globals[k] = std::move(value);
}

std::string nameText(std::string_view name) {
    auto v = lookupName(name);
    return v && v->isString() ? v->str() : std::string();
}

double nameNumber(std::string_view name) {
    auto v = lookupName(name);
    return v ? v->num() : 0.0;
}

// Exact match only: "s" or "S " count as no.
bool nameIsYes(std::string_view name) { return nameText(name) == "S"; }

ScreenScope::ScreenScope() { state().scopes.push_back(Scope{this, {}}); }

// When this scope's entry is already gone, find_if gives end() and the erase removes nothing.
ScreenScope::~ScreenScope() {
    auto& scopes = state().scopes;
    // Scopes end in reverse order of creation; should one outlive an inner
    // scope by mistake, the inner ones go with it so no name dangles.
    auto it = std::find_if(scopes.begin(), scopes.end(), [this](const Scope& s) { return s.owner == this; });
    scopes.erase(it, scopes.end());
}

// When this scope's entry was already removed by an outer scope's end, the value is silently
// dropped.
void ScreenScope::declare(std::string_view name, Value value) {
    auto& scopes = state().scopes;
    for (auto it = scopes.rbegin(); it != scopes.rend(); ++it) {
        if (it->owner == this) {
            it->values[key(name)] = std::move(value);
            return;
        }
    }
}

}  // namespace rt
