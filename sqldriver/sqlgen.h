#pragma once
// The driver's SQL code generator: writes an operation list (sqlparser.h)
// as SQL text for one database product, filling the "?" parameters from an
// array.  Every name goes through SR_DBQUALIFY and every value through
// SR_SQLQUOTEDSTRING, so no value text reaches the statement unquoted.
#include <array>
#include <cstddef>
#include <functional>
#include <string>

#include "runtime/error.h"
#include "runtime/value.h"

namespace rvz {

// Operation codes of the list (the driver's own names).
namespace pcode {
constexpr int SELECT = 0, INSERT = 1, UPDATE = 2, DELETE = 3;
constexpr int COLUMN_NAME = 4, COLUMN_BY_VALUE = 5, COLUMN_PARAM = 6, COLUMN_BINDVAR = 7, COLUMN_ALIAS = 8,
              COLUMN_NO_AS = 9, COLUMN_AS = 10, COLUMN_NAME_BINDVAR = 11, COLUMN_NAME_PARAM = 12,
              COLUMN_PARAM_NOTNULL = 13;
constexpr int LOCK = 20, NOLOCK = 21, NO_WHERE = 22, WHERE = 23;
constexpr int TABLE_NAME = 25, TABLE_NO_ALIAS = 26, TABLE_ALIAS = 27, TABLE_PARAM = 28, TABLE_BINDVAR = 29;
constexpr int COLUMN_LIST_SEPARATOR = 80;
constexpr int START_EXPR = 100, STOP_EXPR = 101, NOT_EXPR = 102;
constexpr int FUNC_COUNT_AST = 200, FUNC_COUNT = 201, FUNC_ABS = 202, FUNC_AVG = 203, FUNC_ISNULL = 204, FUNC_MAX = 205,
              FUNC_MIN = 206, FUNC_POWER = 207, FUNC_ROUND = 208, FUNC_SUBSTR = 209, FUNC_SUBSTR2 = 210, FUNC_SUM = 211,
              FUNC_TRIM = 212, FUNC_DATE = 213;
constexpr int SELECT_ITEM_ASTERISK = 300, SELECT_ITEM_ALIAS_ASTER = 301, SELECT_ALL = 302, SELECT_DISTINCT = 303,
              SELECT_NO_LIMIT = 304, SELECT_LIMIT = 305, SELECT_ORDER_ASC = 306, SELECT_ORDER_DESC = 307,
              SELECT_ORDER = 308, SELECT_NO_ORDER = 309, SELECT_NO_GROUPBY = 310, SELECT_GROUPBY = 311,
              SELECT_FROM = 312, SELECT_UNION = 313, SELECT_UNION_ALL = 314;
constexpr int INSERT_NO_LIST = 400, INSERT_VALUES = 401;
constexpr int OPERATOR_BASE = 1000, OPERATOR_IN = 1002, OPERATOR_NOT_IN = 1003, OPERATOR_IS_NULL = 1004,
              OPERATOR_IS_NOT_NULL = 1005, OPERATOR_AND = 1006, OPERATOR_OR = 1007, OPERATOR_EQ = 1008,
              OPERATOR_NE = 1009, OPERATOR_GT = 1010, OPERATOR_GE = 1011, OPERATOR_LT = 1012, OPERATOR_LE = 1013,
              OPERATOR_LIKE = 1014, OPERATOR_PLUS = 1015, OPERATOR_MINUS = 1016, OPERATOR_MULT = 1017,
              OPERATOR_DIV = 1018, OPERATOR_CONCAT = 1019, OPERATOR_NOT_LIKE = 1020;
constexpr int OPERATOR_JOIN = 1100, OPERATOR_LEFT_OUTER_JOIN = 1101, OPERATOR_RIGHT_OUTER_JOIN = 1102;
}  // namespace pcode

// Name of a code ("SQL_PCODE_SELECT"); an unknown code or a value that is
// not a number comes back as it is.
rt::Value SR_PCODEDESCR(const rt::Value& code);
bool SR_ISCOMPAROP(int code);
bool SR_ISCOMPARNULLOP(int code);
// " = ", " != ", ... for the comparison codes; "" for others.
std::string SR_COMPAROPTEXT(int code);

// Writes the list for the database (nSystemID < 0: the active connection's,
// 0 without one).  With `format` each clause starts a new line, indented
// two blanks per bracket level.  Parameter n of the list is
// parameters[n] (0-based here; the run-time's parameters[n+1]); a code
// block parameter is evaluated first; a missing one leaves the visible
// placeholder "##PARAM_nnn_NOT_SUPPLIED##" (nnn = n + 1), which the server
// refuses rather than running a different statement.
std::string SR_SQLCODEGEN(const rt::Value& operations, const rt::Value& parameters = rt::Value::array(),
                          int nSystemID = -1, bool format = true);

// The recursive worker: reads from nPos (0-based, moved past what it
// wrote) until the list ends or a STOP_EXPR closes the level it started in.
std::string SR_SQLCODEGEN2(const rt::Value& operations, const rt::Value& parameters, int nSystemID, bool format,
                           std::size_t& nPos, int& indent);

// Join keywords by product number (1..17 and beyond):
// {left outer, right outer, left, right, inner}.
const std::array<std::string, 5>& joinKeywords(int nSystemID);

// The library's parse-error object: args {p1, p2} when both are given,
// genCode 20000 + code, severity 2, may retry, no default or substitute,
// subsystem "SQLCodGen", filename "".  Handed to `handler` when given,
// else raised through the run-time's error handler; answers the handler's
// choice.
rt::ErrorAction SR_SQLPARSEERROR(const rt::Value& p1, const rt::Value& p2, std::string description = "SQLPARSER Error",
                                 int code = 0, std::string operation = {},
                                 const std::function<rt::ErrorAction(rt::Error&)>& handler = {});

}  // namespace rvz
