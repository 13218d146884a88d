// Reading every row of a table in one pass (a copy into a DBF file): pages
// of rows by record number, each converted as navigation converts it, with
// no cache ring, buffers or positioning per row.
#include "runtime/settings.h"
#include "sqldriver/sqlquote.h"
#include "sqldriver/sqltext.h"
#include "sqldriver/sqlworkarea.h"

namespace rvz {

namespace {

bool okCode(int rc) { return rc == sqlrc::Success || rc == sqlrc::SuccessWithInfo; }

}  // namespace

int SR_WORKAREA::ColumnOfField(int field) const {
    if (field < 1 || field > static_cast<int>(aIniFields.size())) return 0;
    return aIniFields[static_cast<std::size_t>(field - 1)].column;
}

bool SR_WORKAREA::StreamRows(const std::function<bool(const rt::Array& row)>& fn, int pageRows) {
    if (!oSql || !lISAM || hnRecno <= 0) return false;
    sqlGoCold();
    const bool savedAll = lAllColumnsSelected;
    lAllColumnsSelected = true;
    const std::string list = GetSelectList();
    lAllColumnsSelected = savedAll;
    const std::string restrictions = SolveRestrictors();
    const std::string rec = "A." + quotedRecno();
    const bool skipDeleted = rt::settings().deleted && hnDeleted > 0;
    const std::string limit = lLimitRows ? " LIMIT " + std::to_string(pageRows) : std::string();
    std::int64_t last = 0;
    bool first = true;
    rt::Array row;
    while (true) {
        std::string where = first ? std::string() : rec + " > " + std::to_string(last);
        if (!restrictions.empty()) where = where.empty() ? restrictions : restrictions + " AND " + where;
        const std::string sql = "SELECT" + list + "FROM " + cQualifiedTableName + " A " +
                                (where.empty() ? "" : " WHERE " + where) + " ORDER BY " + rec + limit +
                                comment("Stream");
        cLastComm = sql;
        const int rc = oSql->Execute(sql);
        if (!okCode(rc)) {
            oSql->FreeStatement();
            return false;
        }
        std::int64_t rows = 0;
        bool go = true;
        while (go) {
            const int f = oSql->FetchRaw(true, &selectedFields_);
            if (f == sqlrc::NoMoreData) break;
            if (!okCode(f)) {
                oSql->FreeStatement();
                RuntimeErr("999", "Fetch error reading " + cFileName);
                return false;
            }
            ++rows;
            readFetchedRow(row);
            last = rowRecno(row);
            if (skipDeleted && rowDeleted(row)) continue;
            go = fn(row);
        }
        oSql->FreeStatement();
        first = false;
        // A page shorter than asked for is the last; without a row limit
        // the one page held every row.
        if (!go || rows < pageRows || !lLimitRows) return true;
    }
}

}  // namespace rvz
