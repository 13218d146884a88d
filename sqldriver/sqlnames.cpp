/*
 * Maps file names to SQL table and index names through replaceable code-block callbacks, and hands
 * out new record numbers. The three callback slots are process-wide and stay empty until
 * __SR_STARTSQL fills them with blocks wrapping SR_TABLEATTR, SR_INDEXATTR and
 * SR_NEXTRECORDDEFAULT; the SR_SET* functions can then replace them. The catalogue mappers
 * installed by __SR_STARTSQL look up the table and index slots on every call, so a later
 * replacement takes effect without reinstalling them.
 */
#include "sqldriver/sqlnames.h"

#include "runtime/registry.h"
#include "sqldriver/catalog_functions.h"
#include "sqldriver/sqlconnection.h"
#include "sqldriver/sqlquote.h"
#include "sqldriver/switches.h"

namespace rvz {

namespace {

// One slot per replaceable callback. Each slot holds a code block once set, and only code blocks
// are stored in it.
struct Callbacks {
    rt::Value table, index, nextRecord;
};

Callbacks& callbacks() {
    static Callbacks c;
    return c;
}

std::int64_t& recordCounter() {
    static std::int64_t n = 0;
    return n;
}

// Falls back to system id 0 when no connection is active.
int activeSystemId() {
    SR_CONNECTION* c = SR_GETCNN();
    return c ? c->nSystemID : 0;
}

// "dbo" becomes "dbo.", "dbo." is left as it is, and an empty owner stays empty, so no bare "." is
// produced.
std::string withDot(std::string owner) {
    if (!owner.empty() && owner.back() != '.') owner += '.';
    return owner;
}

// Element 1 of what the installed callback answers; the default mapping
// when there is no callback or its answer carries no name.
std::string mappedName(const rt::Value& block, std::string_view file) {
    // A slot that does not hold a block, or an answer whose first element is not a non-empty
    // string, falls through to the default mapping.
    if (block.isBlock()) {
        rt::Value args[] = {rt::Value(std::string(file)), rt::Value(activeSystemId())};
        rt::Value info = block.eval(args);
        if (info.isArray() && info.at(0).isString() && !info.at(0).str().empty()) return info.at(0).str();
    }
    return defaultSqlName(file);
}

// Wraps a C++ attribute function as a callable block whose source text is `text`. A missing or
// non-string file becomes "", and a missing or non-numeric id becomes the active system id.
rt::Value attrBlock(rt::Value (*attr)(std::string_view, int), const char* text) {
    return rt::Value(rt::makeBlock(
        [attr](std::span<const rt::Value> a) {
            std::string file = !a.empty() && a[0].isString() ? a[0].str() : std::string();
            int id = a.size() > 1 && a[1].isNumber() ? static_cast<int>(a[1].toInt()) : activeSystemId();
            return attr(file, id);
        },
        text));
}

bool store(rt::Value& slot, const rt::Value& block) {
    // A non-block is rejected and leaves the slot unchanged.
    if (!block.isBlock()) return false;
    slot = block;
    return true;
}

}  // namespace

rt::Value SR_TABLEATTR(std::string_view file, int nSystemID) {
    const std::string name = defaultSqlName(file);
    const std::string owner = SR_SETGLOBALOWNER();
    // The last element joins the owner with a dot when the owner is non-empty. For example, owner
    // "dbo" gives "dbo." + SR_DBQUALIFY(name), and an empty owner gives SR_DBQUALIFY(name) alone.
    return rt::arr({rt::Value(name), rt::Value::array(), rt::Value(""), rt::Value(2), rt::Value(owner), rt::Value(),
                    rt::Value(""), true, true, true, false, rt::Value(), rt::Value(), rt::Value(),
                    rt::Value(withDot(owner) + SR_DBQUALIFY(name, nSystemID))});
}

rt::Value SR_INDEXATTR(std::string_view file, int) {
    const std::string name = defaultSqlName(file);
    return rt::arr({rt::Value(name), rt::Value::array(), rt::Value(""), rt::Value(2), rt::Value(SR_SETGLOBALOWNER()),
                    false, rt::Value(""), true, true, true, false, rt::Value(), rt::Value()});
}

bool SR_SETTABLEINFOBLOCK(const rt::Value& block) { return store(callbacks().table, block); }
bool SR_SETINDEXINFOBLOCK(const rt::Value& block) { return store(callbacks().index, block); }
bool SR_SETNEXTRECORDBLOCK(const rt::Value& block) { return store(callbacks().nextRecord, block); }
rt::Value SR_GETTABLEINFOBLOCK() { return callbacks().table; }
rt::Value SR_GETINDEXINFOBLOCK() { return callbacks().index; }
rt::Value SR_GETNEXTRECORDBLOCK() { return callbacks().nextRecord; }

// The counter is incremented before the +1, so the first call answers 2 and the second answers 3.
std::int64_t SR_NEXTRECORDDEFAULT() { return ++recordCounter() + 1; }

void __SR_STARTSQL() {
    Callbacks& c = callbacks();
    c.table = attrBlock(&SR_TABLEATTR, "{|cFile, nSystemID| SR_TABLEATTR(cFile, nSystemID)}");
    c.index = attrBlock(&SR_INDEXATTR, "{|cFile, nSystemID| SR_INDEXATTR(cFile, nSystemID)}");
    c.nextRecord = rt::Value(rt::makeBlock(
        [](std::span<const rt::Value>) { return rt::Value(static_cast<long long>(SR_NEXTRECORDDEFAULT())); },
        "{|| SR_NEXTRECORDDEFAULT()}"));
    // The catalogue functions follow whatever callback is installed at the
    // time they map a name, so a program's own callback reaches them too.
    setSqlNameMappers([](std::string_view file) { return mappedName(callbacks().table, file); },
                      [](std::string_view file) { return mappedName(callbacks().index, file); });
}

bool SR_SOLVEFILTERS(std::vector<std::string>& output, const rt::Value& definition, std::string alias, int nSystemID) {
    // Only element 1, the table name, is needed to derive the default alias.
    if (!definition.isArray() || definition.size() < 2 || !definition.at(0).isString()) return false;
    if (nSystemID < 0) nSystemID = activeSystemId();
    if (alias.empty()) alias = SR_DBQUALIFY(definition.at(0).str(), nSystemID);
    const rt::Value& list = definition.at(1);
    // A definition whose second element is not an array counts as solved and appends nothing.
    if (!list.isArray()) return true;
    for (const rt::Value& item : *list.arr()) {
        if (!item.isString()) continue;
        std::string text = item.str();
        // The search resumes after the inserted alias, so an alias that itself contains "<ALIAS>"
        // is not expanded again. For example, "<ALIAS>.ID = 1" with alias T becomes "T.ID = 1".
        for (std::size_t p = 0; (p = text.find("<ALIAS>", p)) != std::string::npos; p += alias.size())
            text.replace(p, 7, alias);
        if (SR_EVALFILTERS()) {
            rt::Value v = rt::callText(text);
            // When evaluation does not answer a string, the substituted text is kept.
            if (v.isString()) text = v.str();
        }
        output.push_back(std::move(text));
    }
    return true;
}

}  // namespace rvz
