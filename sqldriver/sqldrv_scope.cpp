// Scopes and key counts of an SQL work area, and the restriction text of
// date-versioned (historic) tables.
//
// A scope is a top and a bottom key of the current order, kept in the
// order entry and turned into a restriction that every statement of the
// area carries (SolveRestrictors).  The bottom bound keeps every key that
// starts with the bound, whatever character follows it.
#include <algorithm>

#include "runtime/settings.h"
#include "sqldriver/sqldrv_seek_key.h"
#include "sqldriver/sqlquote.h"
#include "sqldriver/sqltext.h"
#include "sqldriver/sqlworkarea.h"
#include "sqldriver/switches.h"
#include "sqldriver/utils.h"
#include "sqldriver/utilslang.h"

namespace rvz {

namespace {

// Empty text (and nil) means "no scope on this side".
rt::Value scopeValue(const rt::Value& given) {
    // A code block given as a bound is evaluated here, so the order keeps the block's result at
    // the moment the scope is set, not the block itself.
    rt::Value v = given.isBlock() ? given.eval() : given;
    // Only a zero-length string means no bound on this side; a string of blanks stays a real
    // bound.
    if (v.isString() && v.str().empty()) return {};
    return v;
}

// Two strings match by their text alone, so equal top and bottom keys held as separate values
// still make a single-key scope; any other pair must be identical().
bool sameKey(const rt::Value& a, const rt::Value& b) {
    if (a.isString() && b.isString()) return a.str() == b.str();
    return a.identical(b);
}

}  // namespace

int SR_WORKAREA::sqlSetScope(int type, const rt::Value& value) {
    // A scope needs a current order: in natural order (0), or with an order number outside aIndex,
    // nothing is stored and -1 comes back.
    if (aInfo.order <= 0 || aInfo.order > static_cast<int>(aIndex.size())) return -1;
    SR_ORDER& o = aIndex[static_cast<std::size_t>(aInfo.order - 1)];
    const rt::Value v = scopeValue(value);
    // Type 0 sets the top, 1 the bottom and 2 both to the same key; any other type returns -1
    // before the cached texts are touched.
    switch (type) {
        case 0: o.scopeTop = v; break;
        case 1: o.scopeBottom = v; break;
        case 2: o.scopeTop = o.scopeBottom = v; break;
        default: return -1;
    }
    // The old restriction and both cached WHERE texts are dropped before the new text is built, so
    // if the key cannot be split below, the new bounds stay stored with an empty restriction.
    o.restriction.clear();
    o.whereForward.reset();
    o.whereBackward.reset();

    std::string text;
    auto partsOf = [&](const rt::Value& key) { return splitOrderKey(*this, o, key); };
    // Equal top and bottom become one key-group condition instead of two ranges: a scope of "AB"
    // on both sides keeps the same rows a seek on "AB" finds.
    if (!o.scopeTop.isNil() && !o.scopeBottom.isNil() && sameKey(o.scopeTop, o.scopeBottom)) {
        const auto parts = partsOf(o.scopeTop);
        if (!parts) {
            // Error 26 means the key does not fit the order's columns; Refresh runs on this path
            // as it does on success.
            RuntimeErr("26");
            Refresh();
            return -1;
        }
        text = keyGroupCondition(*this, *parts);
    } else {
        std::vector<std::string> sides;
        // Side 0 is the top (AtOrAfter on its last part), side 1 the bottom, built downward with
        // prefixBound so a key that starts with the bound is kept: a bottom of "AB" keeps "ABZ".
        for (int side = 0; side < 2; ++side) {
            const rt::Value& bound = side == 0 ? o.scopeTop : o.scopeBottom;
            if (bound.isNil()) continue;
            const auto parts = partsOf(bound);
            if (!parts) {
                RuntimeErr("26");
                Refresh();
                return -1;
            }
            sides.push_back(keyRangeCondition(*this, *parts, side == 0, true));
        }
        // Each side present is wrapped in parentheses and joined with AND; one side gives no AND,
        // and no side leaves the text empty.
        for (std::size_t i = 0; i < sides.size(); ++i) text += (i ? " AND " : "") + ("(" + sides[i] + ")");
    }
    o.restriction = text;
    Refresh();
    return 0;
}

void SR_WORKAREA::sqlClearScope() {}

std::int64_t SR_WORKAREA::sqlKeyCount(bool filtered) {
    // Without ISAM the whole result sits in aCache, whose first slot holds no row (sqlSeek's scan
    // starts at 1), so the count is its size less one.
    if (!lISAM) return static_cast<std::int64_t>(aCache.size()) - 1;
    if (!oSql) return 0;
    sqlGoCold();
    std::vector<std::string> where;
    // With SET DELETED on and a deleted-flag column present, rows flagged 'T' or '*' are left out
    // of the count.
    if (rt::settings().deleted && hnDeleted > 0)
        where.push_back("A." + SR_DBQUALIFY(cDeletedName, oSql->nSystemID) + " NOT IN ('T','*')");
    if (filtered) {
        // The restrictors go in parentheses, so an OR inside them cannot escape the AND that joins
        // them to the deleted test.
        const std::string r = SolveRestrictors();
        if (!r.empty()) where.push_back("(" + r + ")");
    }
    std::string sql = "SELECT COUNT(A." + quotedRecno() + ") FROM " + cQualifiedTableName + " A ";
    for (std::size_t i = 0; i < where.size(); ++i) sql += (i ? " AND " : " WHERE ") + where[i];
    sql += comment("dbCount()");
    cLastComm = sql;
    rt::Value rows;
    // A failed query, or one that returns no row or no column, counts 0, so 0 also stands for an
    // error here.
    if (!sqlrc::succeeded(oSql->Exec(sql, true, true, &rows))) return 0;
    if (rows.size() == 0 || rows.at(0).size() == 0) return 0;
    const rt::Value& n = rows.at(0).at(0);
    // A count that comes back as text is read with sqltext::val.
    return n.isNumber() ? n.toInt() : sqltext::val(n.str()).toInt();
}

// An empty result, meaning no history restriction, comes when the table is not historic, history
// is disabled, or there is no connection. Mode 3 takes MIN of DT__HIST, the others MAX, and only
// mode 0 bounds the versions by CurrDate.
std::string SR_WORKAREA::HistExpression(int mode, std::string_view alias) {
    if (!lHistoric || !lHistEnable || !oSql) return {};
    const std::string a = alias.empty() ? std::string("A") : std::string(alias);
    auto nextAlias = [] {
        // nCnt is shared by every call: at 996 the next call makes it 997, which wraps to 1,
        // giving "W001", so aliases run W001 to W996.
        if (++nCnt >= 997) nCnt = 1;
        return "W" + sqltext::strZero(nCnt, 3);
    };
    const std::string sub = nextAlias();
    (void)nextAlias();  // the second alias of the pair stays reserved
    // CurrDate is reloaded from SR_GETACTIVEDT whenever it is empty or useDtHistAuto is off; with
    // the switch on, a date already set is kept.
    if (CurrDate.empty() || !driverSwitches().useDtHistAuto) CurrDate = SR_GETACTIVEDT();
    const int id = oSql->nSystemID;
    // Versions of one row are tied by the column given to SetColPK, or by the record-number column
    // when none was given.
    const std::string key = SR_DBQUALIFY(cColPK.empty() ? cRecnoName : cColPK, id);
    // With alias A, sub W005 and mode 0 this yields (A.DT__HIST = (SELECT MAX(W005.DT__HIST) FROM
    // t W005 WHERE A.k=W005.k AND W005.DT__HIST <= 'yyyymmdd')): for each key, its latest version
    // on or before CurrDate.
    std::string text = "(" + a + ".DT__HIST = (SELECT" + (mode == 3 ? " MIN(" : " MAX(") + sub + ".DT__HIST) FROM " +
                       cQualifiedTableName + " " + sub + " WHERE " + a + "." + key + "=" + sub + "." + key;
    if (mode == 0) text += " AND " + sub + ".DT__HIST <= '" + sqltext::dtos(CurrDate) + "'";
    return text + "))";
}

std::int64_t SR_WORKAREA::HistoryRowsLeftOut() {
    // Returns 0 when no history applies, and -1 when the query fails or returns nothing.
    if (!lISAM || !oSql || !lHistoric || !lHistEnable) return 0;
    sqlGoCold();
    // Every row, less those the history expression keeps (a row whose
    // DT__HIST is NULL it keeps none of).
    const std::string sql = "SELECT COUNT(*) - COUNT(CASE WHEN " + HistExpression() + " THEN 1 END) FROM " +
                            cQualifiedTableName + " A" + comment("History count");
    cLastComm = sql;
    rt::Value rows;
    if (!sqlrc::succeeded(oSql->Exec(sql, false, true, &rows))) return -1;
    if (rows.size() == 0 || rows.at(0).size() == 0) return -1;
    const rt::Value& n = rows.at(0).at(0);
    return n.isNumber() ? n.toInt() : sqltext::val(n.str()).toInt();
}

void SR_WORKAREA::DisableHistoric() {
    lHistEnable = false;
    // Both toggles reset every order's cached WHERE texts, as sqlSetScope does when its
    // restriction changes.
    for (SR_ORDER& o : aIndex) o.whereForward.reset(), o.whereBackward.reset();
}

void SR_WORKAREA::EnableHistoric() {
    lHistEnable = true;
    for (SR_ORDER& o : aIndex) o.whereForward.reset(), o.whereBackward.reset();
}

void SR_WORKAREA::SetNextDt(rt::Date d) { dNextDt = d; }

// Builds one text expression joined by || from the named columns, each rendered at a fixed width.
// An unknown column, or a type other than C, D or N, raises error 31 and returns empty text.
std::string SR_WORKAREA::GetSyntheticVirtualExpr(const std::vector<std::string>& columns, std::string_view alias) {
    const std::string a = alias.empty() ? std::string() : std::string(alias) + ".";
    std::string out;
    for (const std::string& name : columns) {
        // Names are trimmed and upper-cased before the lookup; a position in aNames is the same
        // position in aFields.
        const std::string up = sqltext::upper(sqltext::trim(name));
        const auto it = std::find(aNames.begin(), aNames.end(), up);
        if (it == aNames.end()) {
            RuntimeErr("31", SR_MSG(31) + up + " Table : " + cFileName);
            return {};
        }
        const SR_COLUMN& c = aFields[static_cast<std::size_t>(it - aNames.begin())];
        const std::string col = a + SR_DBQUALIFY(c.name, oSql ? oSql->nSystemID : 0);
        std::string piece;
        switch (c.type) {
            // NVL turns NULL into a blank, and RPAD brings the text to the column's length.
            case 'C': piece = "RPAD(NVL(" + col + ",' ')," + std::to_string(c.len) + ")"; break;
            case 'D': piece = "TO_CHAR(" + col + ",'YYYYMMDD')"; break;
            case 'N': {
                // For len 10 and dec 2: 10-3-1 gives six 9s, then "0", then ".99", making
                // "9999990.99"; SUBSTR from 2 skips TO_CHAR's leading sign position. For len 5 and
                // dec 0 the mask is "99990".
                std::string mask(static_cast<std::size_t>(std::max(1, c.len - (c.dec > 0 ? c.dec + 1 : 0) - 1)), '9');
                mask += "0";
                if (c.dec > 0) mask += "." + std::string(static_cast<std::size_t>(c.dec), '9');
                piece = "SUBSTR(TO_CHAR(NVL(" + col + ",0),'" + mask + "'),2," + std::to_string(c.len) + ")";
                break;
            }
            default: RuntimeErr("31", SR_MSG(31) + up + "(2) Table : " + cFileName); return {};
        }
        // The first piece goes in bare; each later one follows a ||.
        out += (out.empty() ? "" : "||") + piece;
    }
    return out;
}

}  // namespace rvz
