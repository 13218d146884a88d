#include "runtime/registry.h"

#include <map>
#include <memory>
#include <unordered_map>
#include <utility>

#include "runtime/error.h"
#include "runtime/expr.h"
#include "runtime/strfuncs.h"

namespace rt {
namespace {

std::string_view trim(std::string_view s) {
    const auto b = s.find_first_not_of(" \t\r\n");
    if (b == std::string_view::npos) return {};
    const auto e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

// Entries are never removed and a re-registration updates the entry in
// place, so a RoutineInfo pointer stays valid for the whole run (compiled
// expressions keep the one they found).
using Table = std::unordered_map<std::string, std::unique_ptr<RoutineInfo>>;

Table& table() {
    static Table t;
    return t;
}

// The built-in functions go in before anything else is registered or looked
// up, so that a program routine registered under a built-in's name replaces
// the built-in and not the other way round.
void ensureBuiltins() {
    static bool done = false;
    if (done) return;
    done = true;
    registerBuiltins();
}

void raiseRoutineError(int subCode, std::string description, std::string_view name) {
    Error e;
    e.genCode = gencode::NoFunc;
    e.subCode = subCode;
    e.description = std::move(description);
    e.operation = std::string(name);
    raise(std::move(e));
}

// Texts called again and again (index keys, colour settings) are compiled
// once.  The cache is bounded; when full it starts over.
BlockRef compiledText(std::string_view text, Trust trust) {
    static std::map<std::pair<int, std::string>, BlockRef, std::less<>> cache;
    constexpr std::size_t kMaxEntries = 512;
    auto key = std::make_pair(static_cast<int>(trust), std::string(text));
    if (auto it = cache.find(key); it != cache.end()) return it->second;
    CompiledExpression c = compileExpression(text, trust);
    if (!c.ok()) {
        raise(c.error);
        return nullptr;
    }
    if (cache.size() >= kMaxEntries) cache.clear();
    cache.emplace(std::move(key), c.block);
    return c.block;
}

}  // namespace

void registerRoutine(std::string_view name, Routine fn, bool safe, std::string_view description) {
    ensureBuiltins();
    std::string key = rt::UPPER(trim(name));
    auto& slot = table()[key];
    if (!slot) slot = std::make_unique<RoutineInfo>();
    slot->name = std::move(key);
    slot->fn = std::move(fn);
    slot->safe = safe;
    slot->description = std::string(description);
}

const RoutineInfo* findRoutine(std::string_view name) {
    ensureBuiltins();
    const auto it = table().find(rt::UPPER(trim(name)));
    return it == table().end() || !it->second->fn ? nullptr : it->second.get();
}

bool routineExists(std::string_view name) { return findRoutine(name) != nullptr; }

Value callRoutine(std::string_view name, std::span<Value> args) {
    const RoutineInfo* info = findRoutine(name);
    if (!info) {
        raiseRoutineError(exprcode::NoFunc, "Undefined function: " + rt::UPPER(trim(name)), trim(name));
        return {};
    }
    return info->fn(args);
}

Value callText(std::string_view text, Trust trust) {
    const std::string_view t = trim(text);
    // A blank text names nothing to do.
    if (t.empty()) return {};
    if (t.find('(') != std::string_view::npos) {
        BlockRef block = compiledText(t, trust);
        return block ? block->eval({}) : Value();
    }
    const RoutineInfo* info = findRoutine(t);
    if (!info) {
        raiseRoutineError(exprcode::NoFunc, "Undefined function: " + rt::UPPER(t), t);
        return {};
    }
    if (trust == Trust::Stored && !info->safe) {
        raiseRoutineError(exprcode::NotPermitted, "Routine not permitted in stored text: " + info->name, t);
        return {};
    }
    return info->fn({});
}

}  // namespace rt
