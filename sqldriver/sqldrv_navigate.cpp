// Moves of the SQL work area that position it (go top, go bottom, go to),
// the record buffer, lazy columns, the select list and the texts every
// statement shares (ORDER BY, restrictors), plus the query-only areas whose
// whole result sits in the cache.
#include <algorithm>
#include <ctime>

#include "runtime/datefuncs.h"
#include "runtime/registry.h"
#include "sqldriver/sqlquote.h"
#include "sqldriver/sqltext.h"
#include "sqldriver/sqlworkarea.h"
#include "sqldriver/switches.h"
#include "sqldriver/utilslang.h"

namespace rvz {

namespace {

// Any value that is not logical counts as true, so only a logical false fails; Normalize uses this
// for the results of the scope and filter blocks.
bool truthy(const rt::Value& v) { return !v.isLogical() || v.logical(); }

// Builds the sort text for one key column so Stabilize can order cache rows with plain string
// comparison; values of any other type add nothing to the key.
std::string keyText(const rt::Value& v) {
    if (v.isDate()) return sqltext::dtos(v.date());
    if (v.isNumber()) return sqltext::str(v.numInfo(), 20, 6);
    if (v.isLogical()) return v.logical() ? "T" : "F";
    if (v.isString()) return v.str();
    return {};
}

}  // namespace

// Turns collecting off once any column is flagged 1 in aSelectList, after which GetSelectList
// stops answering with A.* for that reason.
void SR_WORKAREA::stopCollecting() {
    if (lCollectingBehavior && std::find(aSelectList.begin(), aSelectList.end(), 1) != aSelectList.end())
        lCollectingBehavior = false;
}

// Builds the column text placed between SELECT and FROM and rebuilds selectedFields_, with one
// FieldInfo per table column whose pos is that column's 1-based place in the result, or 0 when it
// is not fetched. It also sets aFields[i].selectPos to the same number, and readFetchedRow reads
// rows through this list.
std::string SR_WORKAREA::GetSelectList() {
    const bool pg = isPostgres();
    // With Postgres and the XML-field switch on, the A.* shortcut is never taken, so the explicit
    // list with its ::varchar casts is always built.
    const bool xml = pg && SR_GETUSEXMLFIELD().isLogical() && SR_GETUSEXMLFIELD().logical();
    selectedFields_.clear();
    // Every column is fetched in table order, so each one's select position equals its column
    // number.
    if ((lCollectingBehavior || lAllColumnsSelected) && !xml) {
        for (std::size_t i = 0; i < aFields.size(); ++i) {
            aFields[i].selectPos = static_cast<int>(i) + 1;
            FieldInfo f = aFields[i].db;
            f.pos = static_cast<int>(i) + 1;
            selectedFields_.push_back(std::move(f));
        }
        return " A.* ";
    }
    std::vector<bool> want(aFields.size(), false);
    // A column is wanted when it is flagged 1 in aSelectList, and the recno column, the deleted
    // column and the current order's key columns are added so every fetched row carries them.
    for (std::size_t i = 0; i < aFields.size(); ++i) want[i] = i < aSelectList.size() && aSelectList[i] == 1;
    // hnRecno and hnDeleted are 1-based column numbers, and 0 or less means the table has no such
    // column.
    if (hnRecno > 0) want[static_cast<std::size_t>(hnRecno - 1)] = true;
    if (hnDeleted > 0) want[static_cast<std::size_t>(hnDeleted - 1)] = true;
    if (aInfo.order > 0 && aInfo.order <= static_cast<int>(aIndex.size()))
        for (const SR_KEYCOLUMN& k : aIndex[static_cast<std::size_t>(aInfo.order - 1)].keyColumns)
            if (k.column > 0 && k.column <= static_cast<int>(want.size()))
                want[static_cast<std::size_t>(k.column - 1)] = true;
    std::string list;
    int place = 0;
    // With 4 columns and want = {1,0,1,1} this gives "A.a, A.c, A.d" and select positions 1, 0, 2,
    // 3.
    for (std::size_t i = 0; i < aFields.size(); ++i) {
        FieldInfo f = aFields[i].db;
        if (!want[i]) {
            aFields[i].selectPos = 0;
            f.pos = 0;
        } else {
            if (place) list += ", ";
            list += "A." + SR_DBQUALIFY(aFields[i].name, oSql->nSystemID);
            if (pg && aFields[i].special == -30) list += "::varchar";
            aFields[i].selectPos = f.pos = ++place;
        }
        selectedFields_.push_back(std::move(f));
    }
    // If every column ended up wanted, the query switches to A.* and lAllColumnsSelected is
    // remembered, so later calls take the shortcut at once.
    if (place == static_cast<int>(aFields.size()) && !xml) {
        lAllColumnsSelected = true;
        return " A.* ";
    }
    return " " + list + " ";
}

// Reads the fetched line through selectedFields_ and pads it to one entry per table column, with
// -102 columns turned from text into numbers and -101 columns turned from integers through
// sqltext::stod.
void SR_WORKAREA::readFetchedRow(rt::Array& row) {
    row.clear();
    oSql->Getline(selectedFields_, true, row);
    row.resize(aFields.size());
    for (std::size_t i = 0; i < aFields.size(); ++i) {
        const SR_COLUMN& c = aFields[i];
        if (i < selectedFields_.size() && selectedFields_[i].pos == 0) {
            // sqlGetValue fetches this column by its own query when it is first read.
            row[i] = rt::Value();  // not selected: read lazily when asked for
            continue;
        }
        if (c.special == -102 && row[i].isString()) row[i] = SR_TEXTTONUM(row[i].str(), c.len, c.dec);
        else if (c.special == -101 && row[i].isNumber())
            row[i] = rt::Value(sqltext::stod(std::to_string(row[i].toInt())));
    }
}

// The order number defaults to the current order, and a descending order flips the requested
// direction.
std::string SR_WORKAREA::OrderBy(std::optional<int> order, bool ascending, bool withRecno) const {
    const int n = order.value_or(aInfo.order);
    if (aInfo.descending) ascending = !ascending;
    const std::string rec = quotedRecno();
    if (n <= 0 || n > static_cast<int>(aIndex.size())) {
        // Without a valid order, rows are sorted by recno only when withRecno asks for it, and
        // otherwise the text is a single space.
        if (!withRecno) return " ";
        return " ORDER BY A." + rec + (ascending ? " " : " DESC ");
    }
    const SR_ORDER& o = aIndex[static_cast<std::size_t>(n - 1)];
    std::string text = ascending ? o.orderByAsc : o.orderByDesc;
    // Removes the first ", A.<recno>" tie-breaker and a " DESC" right after it, so "ORDER BY A.X,
    // A.R DESC" becomes "ORDER BY A.X".
    if (!withRecno) {
        const std::string piece = ", A." + rec;
        if (auto p = text.find(piece); p != std::string::npos) {
            std::size_t end = p + piece.size();
            if (text.compare(end, 5, " DESC") == 0) end += 5;
            text.erase(p, end - p);
        }
    }
    return text;
}

// Joins the non-blank conditions in parentheses with AND; for example, cFilter "a=1" and cScope
// "b>2" give "(a=1) AND (b>2)".
std::string SR_WORKAREA::SolveRestrictors() {
    std::vector<std::string> parts;
    auto add = [&](const std::string& s) {
        if (!sqltext::trim(s).empty()) parts.push_back("(" + s + ")");
    };
    // cFor is used only when filters are disabled or no cFilter is set.
    if (lDisableFlts || cFilter.empty()) add(cFor);
    if (!lDisableFlts) {
        add(cFilter);
        add(cScope);
        add(cFltUsr);
        if (aInfo.order > 0 && aInfo.order <= static_cast<int>(aIndex.size()))
            add(aIndex[static_cast<std::size_t>(aInfo.order - 1)].restriction);
        if (lHistoric && lHistEnable) add(HistExpression());
    }
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) out += (i ? " AND " : "") + parts[i];
    // In parentheses: callers append the text to page conditions with AND,
    // which would otherwise bind only to the filters and let the added
    // records through every page condition.
    if (!aRecnoFilter.empty()) out = out.empty() ? RecnoExpr() : "(" + out + " OR  " + RecnoExpr() + ")";
    return out;
}

// Replaces each "<ALIAS>." with the alias and then moves past the inserted text, so an alias that
// contains the marker is not rescanned.
std::string SR_WORKAREA::SolveSQLFilters(std::string_view alias) {
    std::string out;
    for (const std::string& entry : aFilters) {
        std::string e = entry;
        for (std::size_t p = 0; (p = e.find("<ALIAS>.", p)) != std::string::npos;) {
            e.replace(p, 8, std::string(alias) + ".");
            p += alias.size() + 1;
        }
        // Each entry is run as expression text and must give a string; otherwise error 10 is
        // raised and only the entries joined so far are returned.
        if (SR_EVALFILTERS()) {
            rt::Value v = rt::callText(e);
            if (!v.isString()) {
                RuntimeErr("10", SR_MSG(10) + cFileName + " - " + entry);
                return out;
            }
            e = v.str();
        }
        if (!out.empty()) out += " AND ";
        out += e;
    }
    return out;
}

// Ignores aFilters, aRecnoFilter and the restriction of the order.
bool SR_WORKAREA::HasFilters() const {
    return (lHistoric && lHistEnable) || !cScope.empty() || !cFor.empty() || !cFltUsr.empty() || !cFilter.empty();
}

// ---- positioning ------------------------------------------------------------------

void SR_WORKAREA::sqlGoTop() { goToEnd(true); }

void SR_WORKAREA::sqlGoBottom() { goToEnd(false); }

// A non-ISAM area sorts its cache (slot 0 unused, rows in 1..size-1), loads the first or last row
// and lets Normalize skip rows that fail the scope or filter. An ISAM area instead queries with
// the restrictors, ordered in the requested direction, so the first fetched row is the top or the
// bottom record.
void SR_WORKAREA::goToEnd(bool top) {
    if (!lISAM) {
        Stabilize();
        aInfo.bof = aInfo.eof = false;
        // A descending order reads the cache from its other end.
        const bool first = top != aInfo.descending;
        // With no rows, size-1 is 0, which GetBuffer treats as outside and answers with a blank
        // buffer at eof.
        aInfo.slot = first ? 1 : static_cast<int>(aCache.size()) - 1;
        GetBuffer(false, aInfo.slot);
        Normalize(first ? 1 : -1);
        return;
    }
    // This must run before GetSelectList, which reads lCollectingBehavior.
    stopCollecting();
    aInfo.lazyReads = 0;
    aInfo.skipped = 0;
    ResetStatistics();
    std::string where = SolveRestrictors();
    if (!where.empty()) where = " WHERE " + where;
    const std::string sql = "SELECT" + Optmizer_ns(nCurrentFetch) + GetSelectList() + "FROM" + " " +
                            cQualifiedTableName + " A " + where + OrderBy(std::nullopt, top) +
                            Optmizer_ne(nCurrentFetch) + comment(top ? "GoTop" : "GoBottom");
    cLastComm = sql;
    // The window is reset before Execute, so a failed query leaves no window that points at old
    // rows.
    aInfo.slot = aInfo.windowBegin = aInfo.windowEnd = 0;
    if (!sqlrc::succeeded(oSql->Execute(sql))) return;
    FirstFetch(top ? 1 : 2);
    oSql->FreeStatement();
    if (!lNoData) {
        (top ? aInfo.firstRecno : aInfo.lastRecno) = aInfo.recno;
        aInfo.bof = aInfo.eof = false;
    } else {
        aInfo.bof = aInfo.eof = true;
    }
    aInfo.deleted = rowDeleted(aLocalBuffer) && !lNoData;
}

void SR_WORKAREA::sqlGoTo(std::int64_t recno, bool force) {
    aInfo.found = false;
    // When already on the same record, not appending and not on an empty area, only bof is cleared
    // and nothing is read, unless force is set.
    if (!force && recno == aInfo.recno && !aInfo.appending && !(aInfo.bof && aInfo.eof)) {
        aInfo.bof = false;
        return;
    }
    aInfo.skipped = 0;
    aInfo.lazyReads = 0;
    // Non-positive numbers and 99999999 go to a blank record; when appending, the next record
    // number is also written into the recno column.
    if (recno <= 0 || recno == 99999999) {
        blankRecord();
        if (aInfo.appending) {
            aInfo.recno = GetNextRecordNumber();
            if (hnRecno > 0) aLocalBuffer[static_cast<std::size_t>(hnRecno - 1)] = rt::Value::integer(aInfo.recno, 15);
        }
        aInfo.bof = true;
        return;
    }
    if (!lISAM) {
        Stabilize();
        // Searches the sorted cache from slot 1 for the recno, which takes linear time.
        for (std::size_t i = 1; i < aCache.size(); ++i) {
            if (rowRecno(aCache[i]) == recno) {
                loadRow(aCache[i], static_cast<int>(i));
                aInfo.bof = aInfo.eof = false;
                return;
            }
        }
        // The error is raised only when the switch is on; otherwise the move quietly lands on a
        // blank record.
        if (SR_ERRORONGOTOTOINVALIDRECORD())
            RuntimeErr("6", SR_MSG(6) + Quoted(rt::Value::integer(recno), false, 15, 0));
        blankRecord();
        aInfo.bof = true;
        return;
    }
    // If the record is the first row of the current window, it is loaded from the cache without a
    // query.
    const int first = aInfo.windowBegin;
    if (first > 0 && aInfo.firstRecno != 0 && !aCache[static_cast<std::size_t>(first)].empty() &&
        rowRecno(aCache[static_cast<std::size_t>(first)]) == recno) {
        loadRow(aCache[static_cast<std::size_t>(first)], first);
        aInfo.bof = aInfo.eof = false;
        return;
    }
    stopCollecting();
    // The WHERE holds only the recno, so GoTo reaches records that the filters and scopes would
    // hide.
    const std::string sql = "SELECT" + Optmizer_1s + GetSelectList() + "FROM" + " " + cQualifiedTableName + " A " +
                            " WHERE A." + quotedRecno() + " = " + Quoted(rt::Value::integer(recno), false, 18, 0) +
                            " " + comment("GoTo");
    cLastComm = sql;
    aInfo.slot = aInfo.windowBegin = aInfo.windowEnd = 0;
    if (!sqlrc::succeeded(oSql->Execute(sql))) return;
    FirstFetch(0);
    oSql->FreeStatement();
    if (lNoData) {
        if (SR_ERRORONGOTOTOINVALIDRECORD())
            RuntimeErr("6", SR_MSG(6) + Quoted(rt::Value::integer(recno), false, 15, 0));
        blankRecord();
        aInfo.bof = true;
    } else {
        aInfo.bof = aInfo.eof = false;
    }
}

void SR_WORKAREA::sqlGoPhantom() {
    sqlGoCold();
    blankRecord();
    aInfo.found = false;
}

// Falls back to a blank buffer (recno lastRec+1, eof) when a blank is asked for, the slot lies
// outside 1..size-1, the cache has no rows, the row is shorter than the field list, or there are
// no fields. aOldBuffer always takes a snapshot, which Refresh(false) restores.
void SR_WORKAREA::GetBuffer(bool blank, std::optional<int> slot) {
    const int s = slot.value_or(aInfo.slot);
    const bool outside = s <= 0 || s >= static_cast<int>(aCache.size());
    if (blank || outside || aCache.size() <= 1 ||
        aCache[static_cast<std::size_t>(outside ? 0 : s)].size() < aFields.size() || aFields.empty()) {
        aLocalBuffer = aEmptyBuffer;
        aInfo.deleted = false;
        aInfo.recno = aInfo.lastRec + 1;
        aInfo.eof = true;
        // For query-only areas, the slot is set one past the last row.
        if (!lISAM) aInfo.slot = static_cast<int>(aCache.size());
    } else {
        aLocalBuffer = aCache[static_cast<std::size_t>(s)];
        // Without a recno column, the slot number stands as the record number.
        aInfo.recno = hnRecno > 0 ? rowRecno(aLocalBuffer) : s;
        aInfo.slot = s;
        aInfo.deleted = rowDeleted(aLocalBuffer);
    }
    aOldBuffer = aLocalBuffer;
}

// Out-of-range columns give an empty value. At eof or in a non-ISAM area the value comes from the
// buffer, and otherwise one column is read by recno, with the default from aEmptyBuffer when no
// row comes back.
rt::Value SR_WORKAREA::sqlGetValue(int column) {
    if (column < 1 || column > static_cast<int>(aFields.size())) return {};
    const std::size_t i = static_cast<std::size_t>(column - 1);
    if (aInfo.eof || !lISAM) return aLocalBuffer.size() > i ? aLocalBuffer[i] : rt::Value();
    // After more than kLazyRecordsBeforeReread records have needed lazy reads, all columns are
    // selected and the whole row is reread by a forced GoTo.
    if (aInfo.lazyReads > kLazyRecordsBeforeReread) {
        lAllColumnsSelected = true;
        sqlGoTo(aInfo.recno, true);
        return aLocalBuffer.size() > i ? aLocalBuffer[i] : rt::Value();
    }
    const SR_COLUMN& c = aFields[i];
    const std::string sql = "SELECT " + SR_DBQUALIFY(c.name, oSql->nSystemID) + " FROM " + cQualifiedTableName +
                            " WHERE " + quotedRecno() + " = " + Quoted(rt::Value::integer(aInfo.recno), false, 18, 0) +
                            comment("Lazy Column");
    cLastComm = sql;
    rt::Value value = aEmptyBuffer.size() > i ? aEmptyBuffer[i] : rt::Value();
    if (sqlrc::succeeded(oSql->Execute(sql))) {
        if (oSql->FetchRaw() == sqlrc::Success) {
            FieldList one{c.db};
            one[0].pos = 1;
            rt::Array row;
            oSql->Getline(one, true, row);
            if (!row.empty()) value = row[0];
            if (c.special == -102 && value.isString()) value = SR_TEXTTONUM(value.str(), c.len, c.dec);
            else if (c.special == -101 && value.isNumber())
                value = rt::Value(sqltext::stod(std::to_string(value.toInt())));
        }
        oSql->FreeStatement();
    }
    // The value is written into the buffer, the old buffer and the cache row, but the cache row is
    // changed only if its recno still matches.
    if (aLocalBuffer.size() > i) aLocalBuffer[i] = value;
    if (aOldBuffer.size() > i) aOldBuffer[i] = value;
    if (aInfo.slot > 0 && aInfo.slot < static_cast<int>(aCache.size())) {
        rt::Array& row = aCache[static_cast<std::size_t>(aInfo.slot)];
        if (row.size() > i && rowRecno(row) == aInfo.recno) row[i] = value;
    }
    // Counts distinct records rather than columns, so three lazy columns of one record add 1.
    if (aInfo.lazyRecno != aInfo.recno) {
        aInfo.lazyRecno = aInfo.recno;
        ++aInfo.lazyReads;
    }
    return value;
}

// ---- query-only areas ---------------------------------------------------------------

void SR_WORKAREA::Stabilize() {
    // Does nothing when the cache is already stable or the current order is invalid.
    if (lStable || aInfo.order <= 0 || aInfo.order > static_cast<int>(aIndex.size())) {
        lStable = true;
        return;
    }
    const SR_ORDER& o = aIndex[static_cast<std::size_t>(aInfo.order - 1)];
    const std::int64_t current = aInfo.recno;
    auto key = [&](const rt::Array& row) {
        std::string k;
        for (const SR_KEYCOLUMN& c : o.keyColumns)
            if (c.column > 0 && static_cast<std::size_t>(c.column) <= row.size())
                k += keyText(row[static_cast<std::size_t>(c.column - 1)]);
        return k;
    };
    // A stable sort keeps rows with equal key text in their earlier order; rows start at slot 1.
    std::stable_sort(aCache.begin() + 1, aCache.end(),
                     [&](const rt::Array& a, const rt::Array& b) { return key(a) < key(b); });
    // If the current record is no longer in the cache, the last row is taken.
    int slot = static_cast<int>(aCache.size()) - 1;
    for (std::size_t i = 1; i < aCache.size(); ++i)
        if (rowRecno(aCache[i]) == current) slot = static_cast<int>(i);
    GetBuffer(false, slot);
    lStable = true;
    aInfo.found = false;
    // bof and eof are both set only when the cache holds no rows.
    aInfo.bof = aInfo.eof = aCache.size() <= 1;
}

// Skips in the given direction until both the scope and filter blocks pass or eof is reached. A
// backward move that runs out turns once and searches forward from slot 1, ending with bof set.
void SR_WORKAREA::Normalize(int direction) {
    auto passes = [&] {
        return truthy(bScope ? bScope->eval({}) : rt::Value(true)) &&
               truthy(bFilter ? bFilter->eval({}) : rt::Value(true));
    };
    bool turned = false;
    while (!aInfo.eof && !passes()) {
        if (SkipRawCache(direction) == 0) {
            if (direction < 0 && !turned) {
                turned = true;
                direction = 1;
                GetBuffer(false, 1);
                continue;
            }
            blankRecord();
            break;
        }
    }
    if (turned) aInfo.bof = true;
}

// Returns 1 after a move and 0 at either end; for example, slot 3 with n = -5 loads slot 1 and
// sets bof, while a move past the last row loads a blank at eof.
int SR_WORKAREA::SkipRawCache(int n) {
    const int target = aInfo.slot + n;
    const int last = static_cast<int>(aCache.size()) - 1;
    if (target >= 1 && target <= last) {
        GetBuffer(false, target);
        return 1;
    }
    if (target < 1) {
        GetBuffer(false, 1);
        aInfo.bof = true;
        return 0;
    }
    aInfo.bof = false;
    GetBuffer(true);
    return 0;
}

void SR_WORKAREA::Default() {
    // An empty result sets bof and lNoData and gives recno 1 with a blank buffer.
    if (aCache.size() <= 1) {
        aInfo.bof = true;
        aInfo.lastRec = 0;
        aInfo.recno = 1;
        lNoData = true;
        GetBuffer(true);
        aInfo.recno = 1;
        return;
    }
    aInfo.bof = aInfo.eof = false;
    aInfo.lastRec = nLastRec;
    GetBuffer(false, aInfo.slot);
}

// A write refresh goes through sqlGoCold, and any other refresh discards edits by restoring
// aOldBuffer.
void SR_WORKAREA::Refresh(bool write) {
    if (write) {
        sqlGoCold();
    } else {
        aInfo.hot = false;
        aLocalBuffer = aOldBuffer;
    }
    if (lISAM) {
        aInfo.firstRecno = aInfo.lastRecno = 0;
        if (!aInfo.eof && !aInfo.bof && !aLocalBuffer.empty()) {
            // This requires the cache to have slot 1; the window then holds only the current row,
            // and the where texts cached per order are dropped.
            aCache[1] = aLocalBuffer;
            aInfo.slot = aInfo.windowBegin = aInfo.windowEnd = 1;
        } else {
            aInfo.slot = aInfo.windowBegin = aInfo.windowEnd = 0;
        }
        for (SR_ORDER& o : aIndex) o.whereForward.reset(), o.whereBackward.reset();
        return;
    }
    const int slot = aInfo.slot;
    if (IniFields(true, true) && loadQueryResult()) {
        // Keeps the old slot inside the reloaded cache; for example, slot 7 with 4 new rows
        // becomes slot 4.
        aInfo.slot = std::min(slot, std::max(1, static_cast<int>(aCache.size()) - 1));
        Default();
        LineCount();
    }
    nLastRefresh = static_cast<std::int64_t>(std::time(nullptr));
}

// Copies this area's buffer into another area that is on the same record and not at eof, then
// clears both windows so the next reads query again.
void SR_WORKAREA::CheckCache(SR_WORKAREA& other) {
    if (&other == this) return;
    if (other.aInfo.recno == aInfo.recno && !other.aInfo.eof) {
        other.aLocalBuffer = aLocalBuffer;
        other.aOldBuffer = aLocalBuffer;
    }
    other.aInfo.windowBegin = other.aInfo.windowEnd = 0;
    aInfo.windowBegin = aInfo.windowEnd = 0;
}

void SR_WORKAREA::UpdateCache(const rt::Array& row) {
    // Empty rows and rows for another record leave the buffers unchanged.
    if (row.empty() || rowRecno(row) != aInfo.recno) return;
    aLocalBuffer = row;
    aOldBuffer = row;
}

}  // namespace rvz
