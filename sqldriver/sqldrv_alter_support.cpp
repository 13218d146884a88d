// Helpers of the column-alteration and constraint units: column
// descriptions, type texts (the same column types table creation writes, so
// a re-created or re-defined column is what a new table would have), the
// statement runners and the structure-change log.
#include "sqldriver/sqldrv_alter_support.h"

#include <algorithm>
#include <cctype>

#include "sqldriver/control_tables.h"
#include "sqldriver/mysql_column_types.h"
#include "sqldriver/sqllog.h"
#include "sqldriver/sqlquote.h"
#include "sqldriver/sqltext.h"
#include "sqldriver/switches.h"
#include "sqldriver/text_collation.h"
#include "sqldriver/transactions.h"
#include "sqldriver/utilslang.h"

namespace rvz::alter {

using sqltext::trim;
using sqltext::upper;

namespace {

std::string num(int n) { return std::to_string(n); }

int dbId(const SR_WORKAREA& wa) { return wa.oSql ? wa.oSql->nSystemID : sysid::PostgreSQL; }

}  // namespace

bool okOrNoData(int rc) { return sqlrc::succeeded(rc) || rc == sqlrc::NoMoreData; }

// Reads elements 0 to 4, 6 and 9 of a create-layout row. The type is the first letter of the
// trimmed, upper-cased text, or a blank when that text is empty. A nullable element that is not a
// logical leaves the column nullable, and a rank that is not a number gives 0.
ColumnSpec readColumn(const rt::Value& row) {
    ColumnSpec c;
    c.name = upper(trim(row.at(0).str()));
    const std::string type = upper(trim(row.at(1).str()));
    c.type = type.empty() ? ' ' : type[0];
    c.len = static_cast<int>(row.at(2).toInt());
    c.dec = static_cast<int>(row.at(3).toInt());
    c.nullableGiven = row.at(4).isLogical();
    c.nullable = c.nullableGiven ? row.at(4).logical() : true;
    c.multiLang = row.at(6).isLogical() && row.at(6).logical();
    c.pkRank = row.at(9).isNumber() ? static_cast<int>(row.at(9).toInt()) : 0;
    return c;
}

// Anything but an array gives an empty list. Rows that are not arrays or have fewer than two
// elements are skipped without notice.
std::vector<ColumnSpec> readColumns(const rt::Value& columns) {
    std::vector<ColumnSpec> out;
    if (!columns.isArray()) return out;
    for (const rt::Value& row : *columns.arr())
        if (row.isArray() && row.size() >= 2) out.push_back(readColumn(row));
    return out;
}

// Builds the ten-element layout that readColumn reads, with elements 5, 7 and 8 left nil.
rt::Value columnValue(const ColumnSpec& c) {
    rt::Array row{rt::Value(c.name),
                  rt::Value(std::string(1, c.type)),
                  rt::Value(c.len),
                  rt::Value(c.dec),
                  rt::Value(c.nullable),
                  rt::Value(),
                  rt::Value(c.multiLang),
                  rt::Value(),
                  rt::Value(),
                  rt::Value(c.pkRank)};
    return rt::Value::array(std::move(row));
}

// A described column always counts as having its nullability given; pkRank stays 0.
ColumnSpec specOf(const SR_COLUMN& col) {
    ColumnSpec c;
    c.name = col.name;
    c.type = col.type;
    c.len = col.len;
    c.dec = col.dec;
    c.nullable = col.nullable;
    c.nullableGiven = true;
    c.multiLang = col.multiLang;
    return c;
}

// Length is raised to at least 1, and decimals to at least 0 but never above the length.
// MySQL/MariaDB also caps precision at 65 and scale at 30: len 70, dec 40 gives "(65,30)", while
// on PostgreSQL len 8, dec 10 gives "NUMERIC (8,8)".
std::string numericType(const SR_WORKAREA& wa, int len, int dec) {
    const int n = std::max(len, 1);
    const int d = std::max(dec, 0);
    if (wa.isPostgres()) return "NUMERIC (" + num(n) + "," + num(std::min(d, n)) + ")";
    return mySqlNumericType() + " (" + num(std::min(n, 65)) + "," + num(std::min({d, n, 30})) + ")";
}

// Character columns become VARCHAR from a width threshold. On PostgreSQL that is
// SR_SETMININUMVARCHAR2SIZE() or more; elsewhere it is above 255, so width 255 stays CHAR (255)
// and 256 becomes VARCHAR (256). Only PostgreSQL numerics get "default 0" ahead of the suffix.
std::string typeText(const SR_WORKAREA& wa, const ColumnSpec& c, std::string_view suffix) {
    const std::string sfx(suffix);
    const int n = std::max(c.len, 1);
    const bool pg = wa.isPostgres();
    switch (c.type) {
        case 'C':
            if (pg)
                return (n >= SR_SETMININUMVARCHAR2SIZE() ? "VARCHAR (" : "CHAR (") + num(n) + ")" +
                       textCollation(dbId(wa)) + sfx;
            return (n > 255 ? "VARCHAR (" : "CHAR (") + num(n) + ")" + textCollation(dbId(wa)) + sfx;
        case 'D': return "DATE" + sfx;
        case 'L': return (pg ? "BOOLEAN" : "TINYINT (1)") + sfx;
        case 'M': return (pg ? std::string("TEXT") : mySqlMemoType()) + textCollation(dbId(wa)) + sfx;
        case 'N':
            if (pg) return numericType(wa, c.len, c.dec) + "  default 0" + sfx;
            return numericType(wa, c.len, c.dec) + sfx;
        case 'T':
            // A time column of length 4 gets a time-of-day type; any other length gets a
            // timestamp.
            if (pg) return (c.len == 4 ? "time  without time zone" : "timestamp  without time zone") + sfx;
            return (wa.oSql ? mySqlDateTimeType(*wa.oSql, c.len == 4) : std::string("DATETIME")) + sfx;
        default: return "";
    }
}

std::string q(const SR_WORKAREA& wa, std::string_view name) { return SR_DBQUALIFY(name, dbId(wa)); }

std::string literal(const SR_WORKAREA& wa, std::string_view text) {
    return SR_SUBQUOTED('C', rt::Value(std::string(text)), dbId(wa));
}

std::string control(const SR_WORKAREA& wa, std::string_view table) {
    return toolsOwnerFor(wa.oSql) + std::string(table);
}

// The statement is kept as the area's last command before it runs, so it is recorded even if it
// fails. wa.oSql must be set, since it is dereferenced unconditionally.
int run(SR_WORKAREA& wa, const std::string& sql, bool showErrors) {
    wa.cLastComm = sql;
    if (showErrors) return wa.oSql->Exec(sql, true);
    return execGuarded(*wa.oSql, sql);
}

// The return code goes to rcOut whether or not rows come back. Only rows that are arrays reach the
// result.
rt::Array rows(SR_WORKAREA& wa, const std::string& sql, bool showErrors, int* rcOut) {
    rt::Value target;
    const int rc = showErrors ? wa.oSql->Exec(sql, true, true, &target) : execGuarded(*wa.oSql, sql, &target);
    if (rcOut) *rcOut = rc;
    rt::Array out;
    if (target.isArray())
        for (const rt::Value& r : *target.arr())
            if (r.isArray()) out.push_back(r);
    return out;
}

void changeLog(std::initializer_list<rt::Value> values) { SR_LOGFILE(logfile::ChangeStruct, values); }

// The log line is written in every case, and comes before the run-time error that showErrors adds.
void reportFailure(SR_WORKAREA& wa, bool showErrors, const std::string& text) {
    changeLog({rt::Value(wa.cFileName), rt::Value("ERROR:"), rt::Value(text)});
    if (showErrors) wa.RuntimeErr({}, text);
}

// Finds the column by the lower-cased table and column names in the current database. It commits
// right after the read, before the result is looked at.
std::string mySqlColumnType(SR_WORKAREA& wa, const std::string& column) {
    const rt::Array r = rows(wa,
                             "SELECT COLUMN_TYPE, COLLATION_NAME FROM information_schema.columns WHERE "
                             "table_schema = DATABASE() AND "
                             "table_name = " +
                                 literal(wa, sqltext::lower(wa.cFileName)) +
                                 " AND column_name = " + literal(wa, sqltext::lower(column)),
                             false);
    wa.oSql->Commit();
    if (r.empty()) return {};
    // Only the first row is used. A type holding any character besides letters, digits,
    // parentheses, commas and blanks gives an empty result, while "decimal(8,2) unsigned" passes.
    const std::string t = trim(r.front().at(0).str());
    // Only a plain type text goes back into a statement.
    for (char ch : t)
        if (!(std::isalnum(static_cast<unsigned char>(ch)) || ch == '(' || ch == ')' || ch == ',' || ch == ' '))
            return {};
    // A text column keeps its collation: re-defined without one it would
    // take the table's default (and no longer match its keys, nor a
    // foreign key that refers to it).
    const rt::Value& collation = r.front().at(1);
    if (!collation.isString() || trim(collation.str()).empty()) return t;
    const std::string c = trim(collation.str());
    // A collation name that isCollationName rejects empties the whole result instead of dropping
    // just the collation.
    if (!isCollationName(c, dbId(wa))) return {};
    return t + " COLLATE " + c;
}

// Names are compared trimmed and upper-cased, and on duplicate names the first position wins.
int columnIndex(const SR_WORKAREA& wa, std::string_view name) {
    const std::string n = upper(trim(name));
    for (std::size_t i = 0; i < wa.aNames.size(); ++i)
        if (upper(trim(wa.aNames[i])) == n) return static_cast<int>(i);
    return -1;
}

// Removes every cached entry whose first element is a string equal to cOriginalFN. Entries whose
// first element is not a string stay.
void forgetCachedTable(SR_WORKAREA& wa) {
    if (!wa.oSql || !wa.oSql->aTableInfo.isArray()) return;
    std::erase_if(*wa.oSql->aTableInfo.arr(),
                  [&](const rt::Value& e) { return e.at(0).isString() && e.at(0).str() == wa.cOriginalFN; });
}

void redescribe(SR_WORKAREA& wa) {
    // The run-time's fields and the orders know columns by position; keep
    // their names to find them again.
    std::vector<std::string> fieldNames;
    if (wa.area)
        for (int column : wa.area->fieldMap)
            fieldNames.push_back(column > 0 && column <= static_cast<int>(wa.aFields.size())
                                     ? wa.aFields[static_cast<std::size_t>(column - 1)].name
                                     : std::string());
    // The record position is saved now because the resets below zero the window and recno bounds.
    const bool atRecord = !wa.aInfo.eof && wa.aInfo.recno > 0;
    const std::int64_t recno = wa.aInfo.recno;

    forgetCachedTable(wa);
    // When re-reading fails, the old buffers, orders and field map stay as they were, but the
    // cached table entry is already forgotten.
    if (!wa.IniFields(true)) return;
    wa.aSelectList.assign(wa.aFields.size(), 1);
    wa.aCache.assign(kCacheSize + 1, rt::Array{});
    wa.aInfo.slot = wa.aInfo.windowBegin = wa.aInfo.windowEnd = 0;
    wa.aInfo.firstRecno = wa.aInfo.lastRecno = 0;
    wa.aInfo.columnCount = wa.nFields;
    wa.aInfo.recnoPos = wa.hnRecno;
    wa.aInfo.deletedPos = wa.hnDeleted;
    for (SR_ORDER& o : wa.aIndex) {
        // Key columns are re-pointed by name, 1-based; a key column that no longer exists gets 0
        // (columnIndex's -1 plus 1). The order's where clauses are dropped because they were made
        // for the old column positions.
        for (SR_KEYCOLUMN& k : o.keyColumns) k.column = columnIndex(wa, k.name) + 1;
        o.whereForward.reset();
        o.whereBackward.reset();
    }
    // A run-time field that had no column before, or whose column is now gone, maps to 0.
    if (wa.area)
        for (std::size_t i = 0; i < fieldNames.size() && i < wa.area->fieldMap.size(); ++i)
            wa.area->fieldMap[i] = fieldNames[i].empty() ? 0 : columnIndex(wa, fieldNames[i]) + 1;
    // The same record number is read again only when the area stood on a record, not at eof;
    // otherwise the buffer is blanked.
    if (atRecord) {
        wa.sqlGoTo(recno, true);
    } else {
        wa.blankRecord();
    }
}

}  // namespace rvz::alter
