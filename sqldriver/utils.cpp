/*
 * Gathers driver helpers: a capped key-value cache, a per-connection registry of open SQL work
 * areas keyed by table file name, the process-wide state of historic tables and the SQL built from
 * it, and small text, colour and file utilities. _SR_REGISTER and _SR_UNREGISTER fill and empty
 * the registry. The scan functions walk it, and _SR_SCANEXEC and _SR_SCANEXECCONNECTION walk
 * copies, so their callback may open or close areas. The historic state holds a single active date
 * and a single alias counter, which every built expression shares. SR_INIT installs the work-area
 * library functions.
 */
#include "sqldriver/utils.h"

#include <filesystem>
#include <map>

#include "runtime/clock.h"
#include "runtime/menu_alert.h"
#include "runtime/regex.h"
#include "runtime/screen.h"
#include "runtime/settings.h"
#include "sqldriver/sqlconnection.h"
#include "sqldriver/sqllog.h"
#include "sqldriver/sqlquote.h"
#include "sqldriver/sqltext.h"
#include "sqldriver/workarea_functions.h"

namespace rvz {

using namespace sqltext;

// --- SQLFASTHASH -------------------------------------------------------------

bool SQLFASTHASH::Insert(const rt::Value& key, rt::Value value) {
    // Above 1000 entries the whole hash is emptied instead of dropping a single entry. The check
    // runs before the insert, so the hash can hold 1001 entries until the next insert clears it.
    if (hHash.size() > 1000) hHash.hsh()->clear();
    hHash.hsh()->set(key, std::move(value));
    return true;
}

rt::Value SQLFASTHASH::Find(const rt::Value& key) const { return hHash.hsh()->get(key); }

bool SQLFASTHASH::Delete(const rt::Value& key) { return hHash.hsh()->erase(key); }

bool SQLFASTHASH::Update(const rt::Value& key, rt::Value value) {
    // Only a key already present is changed; an absent key answers false and adds nothing.
    if (!hHash.hsh()->has(key)) return false;
    hHash.hsh()->set(key, std::move(value));
    return true;
}

bool SQLFASTHASH::UpdateIndex(std::size_t pos, rt::Value value) {
    const auto& entries = hHash.hsh()->entries();
    // pos counts from 1 into the entries; 0 or a position past the end changes nothing.
    if (pos >= 1 && pos <= entries.size()) hHash.hsh()->set(entries[pos - 1].first, std::move(value));
    return false;
}

void SQLFASTHASH::Haeval(const std::function<void(const rt::Value&, const rt::Value&)>& fn) const {
    // The entries are copied before the loop, so fn may change the hash while it runs.
    auto entries = hHash.hsh()->entries();
    for (const auto& [k, v] : entries) fn(k, v);
}

// --- Open work areas per table -----------------------------------------------
// Kept per connection, keyed by the table's file name.

namespace {

using AreaLists = std::map<std::string, std::vector<RegisteredWorkArea*>>;

// Each connection gets its own map, created empty on its first lookup; a null connection gets one
// too. Nothing ever removes a connection from the outer map.
AreaLists& areasOf(SR_CONNECTION* c) {
    static std::map<SR_CONNECTION*, AreaLists> all;
    return all[c];
}

}  // namespace

// An area registered twice appears twice in its table's list.
void _SR_REGISTER(RegisteredWorkArea& area) { areasOf(area.connection())[area.fileName()].push_back(&area); }

void _SR_UNREGISTER(RegisteredWorkArea& area) {
    AreaLists& lists = areasOf(area.connection());
    auto it = lists.find(area.fileName());
    if (it == lists.end()) return;
    // Areas are matched by area number rather than by pointer. A list left empty is dropped, so
    // the scans never meet an empty key.
    std::erase_if(it->second, [&](RegisteredWorkArea* a) { return a->areaNumber() == area.areaNumber(); });
    if (it->second.empty()) lists.erase(it);
}

void _SR_SCANEXEC(RegisteredWorkArea& area, const std::function<void(RegisteredWorkArea&)>& fn) {
    AreaLists& lists = areasOf(area.connection());
    auto it = lists.find(area.fileName());
    if (it == lists.end()) return;
    auto copy = it->second;  // fn may open or close areas
    for (RegisteredWorkArea* a : copy) fn(*a);
}

void _SR_SCANEXECALL(const std::function<void(const std::string&, std::vector<RegisteredWorkArea*>&)>& fn) {
    // Covers only the current connection's tables. fn gets the list itself, not a copy, and may
    // change it.
    AreaLists& lists = areasOf(SR_GETCNN());
    for (auto& [key, list] : lists) fn(key, list);
}

void _SR_SCANEXECCONNECTION(SR_CONNECTION* connection, const std::function<void(RegisteredWorkArea&)>& fn) {
    std::vector<RegisteredWorkArea*> all;  // fn may open or close areas
    // Collects the areas of every table of the connection, in file-name order, before fn is called
    // for any of them.
    for (auto& [key, list] : areasOf(connection)) all.insert(all.end(), list.begin(), list.end());
    for (RegisteredWorkArea* a : all) fn(*a);
}

// --- Historic tables ---------------------------------------------------------

namespace {

struct HistoricState {
    std::optional<rt::Date> activeDate;  // today until set
    bool createAsHistoric = false;
    bool used = false;
    int aliasCounter = 1;
};

HistoricState& historic() {
    static HistoricState h;
    return h;
}

std::string nextAlias() {
    HistoricState& h = historic();
    std::string alias = "W" + strZero(h.aliasCounter, 3);
    // The counter wraps from 994 back to 1, so alias names repeat after 994 calls.
    if (++h.aliasCounter >= 995) h.aliasCounter = 1;
    return alias;
}

std::string histCondition(int mode, std::string_view table, std::string_view key, std::optional<rt::Date> date, int id,
                          const std::string& outer) {
    std::string inner = nextAlias();
    // A negative id stands for the current connection's server, or Unknown when there is no
    // connection.
    if (id < 0) {
        SR_CONNECTION* c = SR_GETCNN();
        id = c ? c->nSystemID : sysid::Unknown;
    }
    // Correlated subquery: the outer row passes when its DT__HIST is the latest date among rows
    // with the same key (the earliest in mode 3). For example, with mode 1, table T, key K, outer
    // W001 and inner W002, the text is (W001.DT__HIST = (SELECT MAX(W002.DT__HIST) FROM T W002
    // WHERE W001.K=W002.K)).
    std::string sql = "(" + outer + ".DT__HIST = (SELECT " + std::string(mode == 3 ? "MIN" : "MAX") + "(" + inner +
                      ".DT__HIST) FROM " + std::string(table) + " " + inner + " WHERE " + outer + "." +
                      std::string(key) + "=" + inner + "." + std::string(key);
    // Mode 0 also caps the candidate dates at the given date, or at the active date when none is
    // given, which selects the version in force on that day.
    if (mode == 0)
        sql += " AND " + inner + ".DT__HIST <= " + SR_SUBQUOTED('D', rt::Value(date.value_or(SR_GETACTIVEDT())), id);
    return sql + "))";
}

}  // namespace

rt::Date SR_GETACTIVEDT() {
    // The first read fixes today's date; later reads keep that date even after midnight.
    if (!historic().activeDate) historic().activeDate = rt::today();
    return *historic().activeDate;
}

rt::Date SR_SETACTIVEDT(std::optional<rt::Date> d) {
    // Without an argument the date resets to today; the answer is the new date.
    historic().activeDate = d.value_or(rt::today());
    return *historic().activeDate;
}

rt::Date SR_SETACTIVEDATE(std::optional<rt::Date> d) {
    // Answers the date as it was before the call; without an argument the call only reads.
    rt::Date previous = SR_GETACTIVEDT();
    if (d) historic().activeDate = *d;
    return previous;
}

bool SR_SETCREATEASHISTORIC(std::optional<bool> l) {
    if (l) historic().createAsHistoric = *l;
    return historic().createAsHistoric;
}

bool SR_GETCREATEASHISTORIC() { return historic().createAsHistoric; }

bool SR_HASHISTORIC() {
    historic().used = true;
    return true;
}

std::string SR_HISTEXPRESSION(int mode, std::string_view table, std::string_view key, std::optional<rt::Date> date,
                              int id) {
    // The outer alias is taken before histCondition takes the inner one, so the two are
    // consecutive and differ.
    std::string outer = nextAlias();
    return "SELECT " + outer + ".* FROM " + std::string(table) + " " + outer + " WHERE \r\n" +
           histCondition(mode, table, key, date, id, outer);
}

std::string SR_HISTEXPRESSIONWHERE(int mode, std::string_view table, std::string_view key, std::optional<rt::Date> date,
                                   int id, std::string_view outerAlias) {
    return histCondition(mode, table, key, date, id, std::string(outerAlias));
}

// --- Other helpers -----------------------------------------------------------

std::int64_t SR_TCNEXTRECORD(SR_CONNECTION& c, std::string_view table) {
    std::string fn;
    // Each server spells the null-replacement function differently; with it, an empty table yields
    // 1.
    switch (c.nSystemID) {
        case sysid::MSSQL7:
        case sysid::Sybase: fn = "isnull"; break;
        case sysid::Oracle: fn = "nvl"; break;
        case sysid::IBMDB2: fn = "value"; break;
        default: fn = "coalesce";
    }
    rt::Value rows;
    c.Exec("SELECT " + fn + "(max(R_E_C_N_O_),0) + 1 AS R_E_C_N_O_ FROM " + std::string(table), true, true, &rows);
    // A missing or empty result answers 0, which differs from the 1 that an empty table gives.
    if (!rows.isArray() || rows.size() == 0) return 0;
    return rows.at(0).at(0).toInt();
}

void SR_CLEANTABINFOCACHE() {
    if (SR_CONNECTION* c = SR_GETCNN()) c->aTableInfo = rt::Value::array();
}

std::string LIMITLEN(std::string_view name, int n) {
    // Keeps at most 30 - n characters, so an n of 30 or more gives an empty name.
    int max = 30 - n;
    if (max < 0) max = 0;
    return std::string(name.substr(0, static_cast<std::size_t>(max)));
}

int ORACLEMINVERSION(std::string_view text) {
    static const rt::Regex quad(R"((\d+)\.\d+\.\d+\.\d+)");
    // Finds the first four-part version number and answers its first part, cut to nine digits so
    // that stoi cannot overflow. For example, "19.3.0.0.0" gives 19; text with no match gives 0.
    if (const auto m = quad.search(text)) return std::stoi((*m)[1].substr(0, 9));
    return 0;
}

namespace {
std::string colourCore(std::string_view c) {
    std::string r;
    for (char ch : c)
        if (ch != ' ' && ch != '*' && ch != '+') r += ch;
    return r;
}
// Indexed by colour number 0 to 7; numbers 8 to 15 use the same letters followed by "+".
const char* const kColourLetters[] = {"N", "B", "G", "BG", "R", "RB", "GR", "W"};
}  // namespace

std::string COLORLETTER(std::string_view colour) {
    std::string core = colourCore(colour);
    // Anything other than a one- or two-digit number from 0 to 15 falls back to "W+". For example,
    // "12" gives "R+" and "3*" gives "BG".
    if (core.empty() || core.size() > 2 || core.find_first_not_of("0123456789") != std::string::npos) return "W+";
    int n = std::stoi(core);
    if (n < 0 || n > 15) return "W+";
    return std::string(kColourLetters[n % 8]) + (n >= 8 ? "+" : "");
}

bool COLORVALID(std::string_view colour) {
    // A colour is valid when it is one of the table's letter codes, in any case, or a number up to
    // 15.
    std::string core = upper(colourCore(colour));
    for (const char* l : kColourLetters)
        if (core == l) return true;
    if (core.empty() || core.size() > 2 || core.find_first_not_of("0123456789") != std::string::npos) return false;
    return std::stoi(core) <= 15;
}

void SR_SETJOIN() { SR_RUNTIMEERR("SR_SetJoin()", "SR_SetJoin() is no longer supported"); }

bool SR_PHFILE(const rt::Value& name) {
    // Non-strings, and names of 263 characters or more, answer false. The error_code form of
    // exists answers false on a filesystem error instead of throwing.
    if (!name.isString() || name.str().size() >= 263) return false;
    std::error_code ec;
    return std::filesystem::exists(name.str(), ec);
}

std::string SR_PARSEFILENAME(std::string_view path) {
    std::string p = trim(path);
    // Cuts at the last "\", "/" or ":", then at the first dot of what remains; for example, "
    // C:\dir\a.b.dbf " gives "a".
    std::size_t slash = p.find_last_of("\\/:");
    std::string name = slash == std::string::npos ? p : p.substr(slash + 1);
    return name.substr(0, name.find('.'));
}

std::string CATSEP(std::string_view prefix, std::string_view column, std::string_view op, std::string_view value) {
    std::string p(prefix), c(column);
    // NULL cannot be compared with an operator. " = " and " <= " become IS NULL and " > " becomes
    // IS NOT NULL. " < " becomes a test no row meets, written after the prefix without the column.
    // Any other operator gives an empty string.
    if (value == "NULL") {
        if (op == " = " || op == " <= ") return p + c + " IS NULL";
        if (op == " > ") return p + c + " IS NOT NULL";
        if (op == " < ") return p + " 0 = 1";
        return "";
    }
    return p + c + std::string(op) + std::string(value);
}

std::string SR_SHOWVECTOR(const rt::Value& x) {
    if (!x.isArray()) return SR_VAL2CHARQ(x);
    std::string out = "{";
    bool first = true;
    for (const rt::Value& e : *x.arr()) {
        if (!first) out += ",";
        first = false;
        // Each nested array is followed by CR LF, so every inner vector ends its own line.
        out += e.isArray() ? SR_SHOWVECTOR(e) + "\r\n" : SR_VAL2CHARQ(e);
    }
    return out + "}";
}

std::optional<int> SQLBINDBYVAL(const rt::Value& message) {
    // With alerts turned off nothing is shown and the answer is empty.
    if (rt::settings().noAlert) return std::nullopt;
    rt::Screen& screen = rt::screen();
    // The whole screen is saved and restored, so the alert leaves nothing behind.
    const rt::ScreenRegion under = screen.saveAll();
    const int chosen = rt::alert(message.isString() ? message.str() : SR_VAL2CHAR(message), {"Ok"}, "W+/B,W+/R");
    screen.restore(under);
    return chosen;
}

// The driver's start: the library functions over SQL work areas come in
// with it (their by-name routines and the refresh after a rollback).
void SR_INIT() { installWorkAreaFunctions(); }

}  // namespace rvz
