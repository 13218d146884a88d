#pragma once
// Translation of a run-time filter (or an index FOR condition) into an SQL
// condition that selects exactly the rows the run-time would keep.
//
// Only what keeps its meaning in SQL is translated; anything else answers
// nullopt and the caller evaluates the expression row by row instead.
// Translated:
//   - comparisons of a numeric column with a number or another numeric
//     column (an empty column counts as 0, as it does in the run-time);
//   - a text column compared with a text literal by "=", "==", "!=", "<>",
//     "#": "=" is a prefix test while EXACT is off ("AB" matches "ABC") and
//     ignores trailing blanks while it is on; "==" is byte-exact against the
//     padded column; the comparison is case- and blank-sensitive on every
//     server (MySQL compares as binary);
//   - a logical column alone, DELETED(), .T., .F.;
//   - .AND., .OR., .NOT., "!" and parentheses.
// Not translated (row by row): functions, "+" and "$" on text, ordering of
// texts, dates, memory variables, other aliases.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace rvz {

struct SR_FILTERCOLUMN {
    std::string sql;  // reference as the statement writes it: A."c001"
    char type = 'C';
    int len = 0;
};

struct SR_FILTERDIALECT {
    bool postgres = true;
    bool exact = false;         // SET EXACT
    std::string alias;          // the area's alias: ALIAS->col is a column
    std::string deletedColumn;  // SQL reference of the deleted flag, "" = none
    std::function<std::optional<SR_FILTERCOLUMN>(std::string_view upperName)> column;
    std::function<std::string(const std::string&)> textLiteral;  // keeps every byte
};

std::optional<std::string> translateFilterToSql(std::string_view expression, const SR_FILTERDIALECT& dialect);

class SR_WORKAREA;
// The dialect of an open SQL work area: its columns, alias, deleted flag,
// database and the run-time's EXACT setting.
SR_FILTERDIALECT filterDialectOf(const SR_WORKAREA& wa);

}  // namespace rvz
