#pragma once
// Helpers shared by the column-alteration and constraint units of the SQL
// work area (sqldrv_alter_*.cpp, sqldrv_constraint*.cpp): column
// descriptions in the create layout, column type texts, statement runners
// and the structure-change log.  Not for use outside those units.
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/value.h"
#include "sqldriver/sqlworkarea.h"

namespace rvz::alter {

// A column as the structure operations receive it (create layout: 1 name,
// 2 type, 3 length, 4 decimals, 5 nullable, 7 multi-language, 10 primary-key
// rank).  nullableGiven tells whether element 5 was a logical at all.
struct ColumnSpec {
    std::string name;  // upper-case, trimmed
    char type = 'C';
    int len = 0;
    int dec = 0;
    bool nullable = true;
    bool nullableGiven = false;
    bool multiLang = false;
    int pkRank = 0;
};

std::vector<ColumnSpec> readColumns(const rt::Value& columns);
ColumnSpec readColumn(const rt::Value& row);
rt::Value columnValue(const ColumnSpec& c);
ColumnSpec specOf(const SR_COLUMN& c);

bool okOrNoData(int rc);  // 0, 1 or 100

// Type text of a column as table creation writes it, followed by `suffix`
// (" NOT NULL", " NULL" or nothing).  PostgreSQL memos are always TEXT here.
// Empty when the type letter is unknown.
std::string typeText(const SR_WORKAREA& wa, const ColumnSpec& c, std::string_view suffix = {});
// The type of a numeric column alone ("NUMERIC (n,d)" / "DECIMAL (n,d)").
std::string numericType(const SR_WORKAREA& wa, int len, int dec);

std::string q(const SR_WORKAREA& wa, std::string_view name);         // quoted identifier
std::string literal(const SR_WORKAREA& wa, std::string_view text);   // quoted text literal
std::string control(const SR_WORKAREA& wa, std::string_view table);  // control table with its owner

// Runs a statement: with showErrors the connection reports a failure (and
// rolls back); without, a failure is kept quiet and, on PostgreSQL, cannot
// spoil the open transaction.
int run(SR_WORKAREA& wa, const std::string& sql, bool showErrors);
// Rows of a query (nil rows dropped); showErrors as above.
rt::Array rows(SR_WORKAREA& wa, const std::string& sql, bool showErrors, int* rc = nullptr);

// One line of "changestruct.log".
void changeLog(std::initializer_list<rt::Value> values);
// Refusal or failure of a structure change: an "ERROR:" line in
// "changestruct.log"; with showErrors also the driver's run-time error.
void reportFailure(SR_WORKAREA& wa, bool showErrors, const std::string& text);

// MySQL/MariaDB: the column's type exactly as the server declares it
// ("decimal(8,2)", "char(4) COLLATE latin1_bin" ...: a text column with its
// collation); empty when it cannot be read.  A column re-defined for a
// not-null rule keeps this type whole (unsigned, collation and all).
std::string mySqlColumnType(SR_WORKAREA& wa, const std::string& column);

// 0-based position of a column of the area, -1 when it has none.
int columnIndex(const SR_WORKAREA& wa, std::string_view name);

// Brings the area's own description up to date after its columns changed:
// columns re-read, buffers and select list resized, the row cache emptied,
// orders and run-time fields pointed at the new column positions, the
// connection's cached description of the table forgotten, and the current
// record read again.
void redescribe(SR_WORKAREA& wa);
// Forgets the connection's cached description of the area's table.
void forgetCachedTable(SR_WORKAREA& wa);

}  // namespace rvz::alter
