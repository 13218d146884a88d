// Page reads: fetching rows into the cache ring after a positioning move
// (FirstFetch) and when a skip runs out of the fetched window (ReadPage),
// with the conditions that continue the current order from the current row.
//
// The ring: rows go into consecutive slots 1..kCacheSize, wrapping; the
// window is begin..end.  Reading forwards extends the end; when the end
// comes within two slots of the begin, the begin moves to end + 2 (the rows
// in between leave the window), so head and tail never touch.  Reading
// backwards mirrors this.  The end of the table in the reading direction is
// known (aInfo.lastRecno / firstRecno) once a fetch ends before its limit.
#include <algorithm>
#include <cstdlib>

#include "sqldriver/sqllog.h"
#include "sqldriver/sqlquote.h"
#include "sqldriver/sqltext.h"
#include "sqldriver/sqlworkarea.h"
#include "sqldriver/switches.h"

namespace rvz {

namespace {

bool isEmptyKey(const rt::Value& v) {
    if (v.isString()) return v.str().find_first_not_of(' ') == std::string::npos;
    if (v.isNumber()) return v.num() == 0.0;
    if (v.isDate()) return v.date().empty();
    if (v.isTimestamp()) return v.timestamp().empty();
    if (v.isLogical()) return !v.logical();
    return v.isNil();
}

// Circular distance from slot a forward to slot b (0..kCacheSize-1).
int ahead(int a, int b) { return ((b - a) % kCacheSize + kCacheSize) % kCacheSize; }

}  // namespace

// The end moved forward to `end`: keep two slots between it and the begin.
void SR_WORKAREA::windowForward(int end) {
    if (aInfo.windowBegin == 0) aInfo.windowBegin = end;
    aInfo.windowEnd = end;
    if (aInfo.windowBegin != end && ahead(end, aInfo.windowBegin) <= 2 && ahead(end, aInfo.windowBegin) >= 0) {
        aInfo.windowBegin = SR_FIXCACHEPOINTER(end + 2);
        aInfo.firstRecno = 0;
    }
}

void SR_WORKAREA::windowBackward(int begin) {
    if (aInfo.windowEnd == 0) aInfo.windowEnd = begin;
    aInfo.windowBegin = begin;
    if (aInfo.windowEnd != begin && ahead(aInfo.windowEnd, begin) <= 2) {
        aInfo.windowEnd = SR_FIXCACHEPOINTER(begin - 2);
        aInfo.lastRecno = 0;
    }
}

int SR_WORKAREA::fetchFailure(int code, bool firstRow) {
    lNoData = true;
    const std::string err = oSql->LastError();
    RuntimeErr("999", std::string(firstRow ? "[Fetch Failure/First][" : "[FetchLine Failure][") + std::to_string(code) +
                          "] " + err + "\r\n\r\n" + "Last command sent to database : " + "\r\n" +
                          statementExcerpt(cLastComm));
    return code;
}

// Stores the row just fetched and up to nCurrentFetch more, starting at
// `firstSlot`, in the reading direction (1 forwards, 2 backwards, 0 one
// row only at slot 1).
void SR_WORKAREA::fetchRows(int direction, int firstSlot) {
    const int step = direction == 2 ? -1 : 1;
    int slot = firstSlot;
    rt::Array row;
    readFetchedRow(row);
    std::int64_t lastRecno = rowRecno(row);
    if (lFetchAll) aFetch.push_back(lastRecno);
    aCache[static_cast<std::size_t>(slot)] = std::move(row);
    if (direction == 0) {
        aInfo.windowBegin = aInfo.windowEnd = slot;
    } else if (direction == 1) {
        windowForward(slot);
    } else {
        windowBackward(slot);
    }
    if (direction == 0) return;
    bool reachedEnd = false;
    for (int n = 0; n < nCurrentFetch; ++n) {
        int rc = oSql->FetchRaw(true, &selectedFields_);
        if (rc == sqlrc::NoMoreData) {
            reachedEnd = true;
            break;
        }
        if (!sqlrc::succeeded(rc)) {
            fetchFailure(rc, false);
            return;
        }
        slot = SR_FIXCACHEPOINTER(slot + step);
        readFetchedRow(row);
        lastRecno = rowRecno(row);
        if (lFetchAll) aFetch.push_back(lastRecno);
        aCache[static_cast<std::size_t>(slot)] = std::move(row);
        if (direction == 1) windowForward(slot);
        else windowBackward(slot);
    }
    if (reachedEnd) {
        if (direction == 1) aInfo.lastRecno = lastRecno;
        else aInfo.firstRecno = lastRecno;
    }
}

void SR_WORKAREA::FirstFetch(int direction) {
    if (lFetchAll) {
        direction = 1;
        nCurrentFetch = std::max(nCurrentFetch, 50);
    }
    int rc = oSql->FetchRaw(true, &selectedFields_);
    if (sqlrc::succeeded(rc)) {
        lNoData = lEmptyTable = false;
        aInfo.bof = aInfo.eof = false;
        int first = 1;
        if (direction == 1) {
            first = SR_FIXCACHEPOINTER(aInfo.slot + 1);
            aInfo.lastRecno = 0;
        } else if (direction == 2) {
            first = aInfo.slot <= 0 ? kCacheSize : SR_FIXCACHEPOINTER(aInfo.slot - 1);
            aInfo.firstRecno = 0;
        }
        fetchRows(direction, first);
        GetBuffer(false, first);
        return;
    }
    if (rc == sqlrc::NoMoreData) {
        lNoData = true;
        if (direction == 2) {
            aInfo.bof = true;
            aInfo.firstRecno = aInfo.recno;
        } else if (direction == 1) {
            aInfo.lastRecno = aInfo.recno;
            blankRecord();
        } else {
            blankRecord();
        }
        return;
    }
    fetchFailure(rc, true);
}

// ---- conditions ---------------------------------------------------------------------

namespace {

// One comparison of a key column with the current value, the operator
// given as its code: 1 after, 2 equal, 3 at or after, 4 before, 6 at or
// before.  The buffer cannot tell SQL NULL from the empty value (both read
// as blank, 0 or the empty date), so NULL counts as equal to the empty
// value and below every other one; the literal "NULL" (an empty date, the
// only value without a literal) compares as the lowest value.
std::string keyComparison(const std::string& col, int op, const std::string& literal, bool empty, bool nullable) {
    if (literal == "NULL") {
        switch (op) {
            case 1: return col + " IS NOT NULL";
            case 2: return col + " IS NULL";
            case 3: return " 1 = 1 ";
            case 4: return " 1 = 0 ";
            default: return col + " IS NULL";
        }
    }
    const std::string orNull = nullable ? " OR " + col + " IS NULL" : std::string();
    switch (op) {
        case 1: return col + " > " + literal;
        case 2: return empty && nullable ? "(" + col + " = " + literal + orNull + " )" : col + " = " + literal;
        case 3: return empty && nullable ? "(" + col + " >= " + literal + orNull + " )" : col + " >= " + literal;
        case 4: return !empty && nullable ? "(" + col + " < " + literal + orNull + " )" : col + " < " + literal;
        default: return nullable ? "(" + col + " <= " + literal + orNull + " )" : col + " <= " + literal;
    }
}

}  // namespace

std::string SR_WORKAREA::mySqlCondition(bool major) {
    const std::string restr = SolveRestrictors();
    const SR_ORDER* order = (aInfo.order > 0 && aInfo.order <= static_cast<int>(aIndex.size()) && lOrderValid)
                                ? &aIndex[static_cast<std::size_t>(aInfo.order - 1)]
                                : nullptr;
    if (aInfo.order == 0) {
        std::string w = " WHERE A." + quotedRecno() + (major ? " >= " : " <= ") + std::to_string(aInfo.recno);
        if (!restr.empty()) w += " AND " + restr;
        return w;
    }
    if (!order || order->keyColumns.empty()) return restr.empty() ? std::string() : " WHERE " + restr;
    const auto& keys = order->keyColumns;
    const int atOrAfter = major ? 3 : 6, after = major ? 1 : 4;
    auto cmp = [&](std::size_t i, int op) {
        const SR_KEYCOLUMN& k = keys[i];
        const SR_COLUMN& c = aFields[static_cast<std::size_t>(k.column - 1)];
        const rt::Value& v = aLocalBuffer[static_cast<std::size_t>(k.column - 1)];
        return keyComparison("A." + SR_DBQUALIFY(c.name, oSql->nSystemID), op, Quoted(v, false, c.len, c.dec),
                             isEmptyKey(v), c.nullable);
    };
    std::string w = " WHERE ( ( ";
    for (std::size_t i = 0; i < keys.size(); ++i) w += (i ? " AND " : "") + cmp(i, atOrAfter);
    w += ") ";
    for (std::size_t k = keys.size() - 1; k >= 1; --k) {
        w += "OR ( ";
        for (std::size_t i = 0; i < k; ++i) {
            int op = i == k - 1 ? after : (i + 2 == k ? 2 : atOrAfter);
            w += (i ? " AND " : "") + cmp(i, op);
        }
        w += ") ";
    }
    w += " )";
    if (!restr.empty()) w += " AND " + restr;
    return w;
}

std::string SR_WORKAREA::WhereMajor() { return mySqlCondition(true); }
std::string SR_WORKAREA::WhereMinor() { return mySqlCondition(false); }
std::string SR_WORKAREA::WhereVMajor() { return mySqlCondition(true); }
std::string SR_WORKAREA::WhereVMinor() { return mySqlCondition(false); }

std::vector<std::string> SR_WORKAREA::pgsConditions(bool major, const rt::Array* values, bool range) {
    const std::string restr = SolveRestrictors();
    const std::string tail = restr.empty() ? std::string() : " AND ( " + restr + " ) ";
    if (aInfo.order == 0 || aInfo.order > static_cast<int>(aIndex.size())) {
        return {"A." + quotedRecno() + (major ? " >= " : " <= ") +
                Quoted(rt::Value::integer(aInfo.recno), false, 18, 0) + tail};
    }
    const SR_ORDER& order = aIndex[static_cast<std::size_t>(aInfo.order - 1)];
    const auto& keys = order.keyColumns;
    std::vector<std::string> out;
    auto one = [&](std::size_t i, int op) -> std::string {
        const SR_KEYCOLUMN& k = keys[i];
        const SR_COLUMN& c = aFields[static_cast<std::size_t>(k.column - 1)];
        const rt::Value& v =
            values && i < values->size() ? (*values)[i] : aLocalBuffer[static_cast<std::size_t>(k.column - 1)];
        return keyComparison("A." + SR_DBQUALIFY(c.name, oSql->nSystemID), op, Quoted(v, false, c.len, c.dec),
                             isEmptyKey(v), c.nullable);
    };
    const int ge = major ? 3 : 6, gt = major ? 1 : 4;
    const std::size_t n = keys.size();
    if (!range) {
        std::string c;
        for (std::size_t i = 0; i < n; ++i) {
            std::string p = one(i, 2);
            if (!p.empty()) c += (c.empty() ? "" : " AND ") + p;
        }
        out.push_back("( " + (c.empty() ? std::string("1 = 1") : c) + ") " + tail);
        return out;
    }
    for (std::size_t k = n; k >= 1; --k) {
        std::string c;
        for (std::size_t i = 0; i < k; ++i) {
            int op = k == n ? ge : (i == k - 1 ? gt : (i + 2 == k ? 2 : ge));
            std::string p = one(i, op);
            if (!p.empty()) c += (c.empty() ? "" : " AND ") + p;
        }
        out.push_back("( " + (c.empty() ? std::string("1 = 1") : c) + ") " + tail);
    }
    return out;
}

std::vector<std::string> SR_WORKAREA::WherePgsMajor(const rt::Array* values, bool range) {
    return pgsConditions(true, values, range);
}
std::vector<std::string> SR_WORKAREA::WherePgsMinor(const rt::Array* values, bool range) {
    return pgsConditions(false, values, range);
}

std::string SR_WORKAREA::pageStatement(int direction) {
    const bool forwards = direction == 1;
    const bool major = forwards != aInfo.descending;
    const std::string select = GetSelectList();
    const std::string order = OrderBy(std::nullopt, forwards);
    const std::string note = comment(std::string("Skip ") + (forwards ? "FWD" : "BWD"));
    if (!isPostgres()) {
        return "SELECT" + select + "FROM" + " " + cQualifiedTableName + " A " + (major ? WhereMajor() : WhereMinor()) +
               order + Optmizer_ne(nCurrentFetch) + note;
    }
    const auto conditions = major ? WherePgsMajor() : WherePgsMinor();
    std::string sql;
    for (std::size_t i = 0; i < conditions.size(); ++i) {
        if (i) sql += "\r\nUNION\r\n";
        sql += "SELECT * FROM (SELECT" + select + "FROM" + " " + cQualifiedTableName + " A " + " WHERE " +
               conditions[i] + order + Optmizer_ne(nCurrentFetch) + " ) TMP" + std::to_string(i + 1);
    }
    std::string outer = order;
    for (std::size_t p; (p = outer.find("A.")) != std::string::npos;) outer.erase(p, 2);
    return sql + outer + Optmizer_ne(nCurrentFetch) + note;
}

void SR_WORKAREA::ReadPage(int direction, bool justDeleted) {
    const std::int64_t skipped = std::llabs(aInfo.skipped);
    if (skipped >= nCurrentFetch) {
        if (nCurrentFetch <= 16) nCurrentFetch = std::max(60, nCurrentFetch * nCurrentFetch);
        else nCurrentFetch = static_cast<int>(std::min<std::int64_t>(nCurrentFetch + 3 * skipped, kMaxPageSize));
        nCurrentFetch = std::min(nCurrentFetch, kMaxPageSize);
    } else {
        lCollectingBehavior = false;
        nCurrentFetch = static_cast<int>(std::max<std::int64_t>(skipped, 30));
    }
    stopCollecting();
    const std::string sql = pageStatement(direction);
    cLastComm = sql;
    if (!sqlrc::succeeded(oSql->Execute(sql))) return;
    struct FreeGuard {
        SR_CONNECTION* c;
        ~FreeGuard() { c->FreeStatement(); }
    } guard{oSql};
    (void)justDeleted;  // the record-number check below covers a deleted current row
    int rc = oSql->FetchRaw(true, &selectedFields_);
    // The condition includes the current row itself: step over it, but only
    // when the first row really is the current one (another session may have
    // deleted it, and then the first row is already the next record).
    if (sqlrc::succeeded(rc)) {
        rt::Array first;
        readFetchedRow(first);
        if (rowRecno(first) == aInfo.recno) rc = oSql->FetchRaw(true, &selectedFields_);
    }
    if (sqlrc::succeeded(rc)) {
        const int current = aInfo.slot;
        int first;
        if (direction == 1) {
            if (aInfo.windowBegin == 0) aInfo.windowBegin = current;
            first = SR_FIXCACHEPOINTER(current + 1);
            aInfo.lastRecno = 0;
        } else {
            if (aInfo.windowEnd == 0) aInfo.windowEnd = current;
            first = SR_FIXCACHEPOINTER(current - 1);
            aInfo.firstRecno = 0;
        }
        fetchRows(direction, first);
        return;
    }
    if (rc == sqlrc::NoMoreData) {
        lNoData = true;
        if (direction == 2) aInfo.firstRecno = aInfo.recno;
        else aInfo.lastRecno = aInfo.recno;
        return;
    }
    fetchFailure(rc, true);
}

}  // namespace rvz
