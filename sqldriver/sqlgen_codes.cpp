// Names and texts of the operation codes.
#include <utility>

#include "sqldriver/sqlgen.h"

namespace rvz {

namespace {

// Each code of pcode paired with its printed name, searched front to back by SR_PCODEDESCR. Codes
// with no row here (24, or 30 to 79) come back from that lookup unchanged, so a code added to
// pcode needs its own row here before it can be named.
constexpr std::pair<int, const char*> kNames[] = {
    {0, "SQL_PCODE_SELECT"},
    {1, "SQL_PCODE_INSERT"},
    {2, "SQL_PCODE_UPDATE"},
    {3, "SQL_PCODE_DELETE"},
    {4, "SQL_PCODE_COLUMN_NAME"},
    {5, "SQL_PCODE_COLUMN_BY_VALUE"},
    {6, "SQL_PCODE_COLUMN_PARAM"},
    {7, "SQL_PCODE_COLUMN_BINDVAR"},
    {8, "SQL_PCODE_COLUMN_ALIAS"},
    {9, "SQL_PCODE_COLUMN_NO_AS"},
    {10, "SQL_PCODE_COLUMN_AS"},
    {11, "SQL_PCODE_COLUMN_NAME_BINDVAR"},
    {12, "SQL_PCODE_COLUMN_NAME_PARAM"},
    {13, "SQL_PCODE_COLUMN_PARAM_NOTNULL"},
    {20, "SQL_PCODE_LOCK"},
    {21, "SQL_PCODE_NOLOCK"},
    {22, "SQL_PCODE_NO_WHERE"},
    {23, "SQL_PCODE_WHERE"},
    {25, "SQL_PCODE_TABLE_NAME"},
    {26, "SQL_PCODE_TABLE_NO_ALIAS"},
    {27, "SQL_PCODE_TABLE_ALIAS"},
    {28, "SQL_PCODE_TABLE_PARAM"},
    {29, "SQL_PCODE_TABLE_BINDVAR"},
    {80, "SQL_PCODE_COLUMN_LIST_SEPARATOR"},
    {100, "SQL_PCODE_START_EXPR"},
    {101, "SQL_PCODE_STOP_EXPR"},
    {102, "SQL_PCODE_NOT_EXPR"},
    {200, "SQL_PCODE_FUNC_COUNT_AST"},
    {201, "SQL_PCODE_FUNC_COUNT"},
    {202, "SQL_PCODE_FUNC_ABS"},
    {203, "SQL_PCODE_FUNC_AVG"},
    {204, "SQL_PCODE_FUNC_ISNULL"},
    {205, "SQL_PCODE_FUNC_MAX"},
    {206, "SQL_PCODE_FUNC_MIN"},
    {207, "SQL_PCODE_FUNC_POWER"},
    {208, "SQL_PCODE_FUNC_ROUND"},
    {209, "SQL_PCODE_FUNC_SUBSTR"},
    {210, "SQL_PCODE_FUNC_SUBSTR2"},
    {211, "SQL_PCODE_FUNC_SUM"},
    {212, "SQL_PCODE_FUNC_TRIM"},
    {213, "SQL_PCODE_FUNC_DATE"},
    {300, "SQL_PCODE_SELECT_ITEM_ASTERISK"},
    {301, "SQL_PCODE_SELECT_ITEM_ALIAS_ASTER"},
    {302, "SQL_PCODE_SELECT_ALL"},
    {303, "SQL_PCODE_SELECT_DISTINCT"},
    {304, "SQL_PCODE_SELECT_NO_LIMIT"},
    {305, "SQL_PCODE_SELECT_LIMIT"},
    {306, "SQL_PCODE_SELECT_ORDER_ASC"},
    {307, "SQL_PCODE_SELECT_ORDER_DESC"},
    {308, "SQL_PCODE_SELECT_ORDER"},
    {309, "SQL_PCODE_SELECT_NO_ORDER"},
    {310, "SQL_PCODE_SELECT_NO_GROUPBY"},
    {311, "SQL_PCODE_SELECT_GROUPBY"},
    {312, "SQL_PCODE_SELECT_FROM"},
    {313, "SQL_PCODE_SELECT_UNION"},
    {314, "SQL_PCODE_SELECT_UNION_ALL"},
    {400, "SQL_PCODE_INSERT_NO_LIST"},
    {401, "SQL_PCODE_INSERT_VALUES"},
    {1000, "SQL_PCODE_OPERATOR_BASE"},
    {1002, "SQL_PCODE_OPERATOR_IN"},
    {1003, "SQL_PCODE_OPERATOR_NOT_IN"},
    {1004, "SQL_PCODE_OPERATOR_IS_NULL"},
    {1005, "SQL_PCODE_OPERATOR_IS_NOT_NULL"},
    {1006, "SQL_PCODE_OPERATOR_AND"},
    {1007, "SQL_PCODE_OPERATOR_OR"},
    {1008, "SQL_PCODE_OPERATOR_EQ"},
    {1009, "SQL_PCODE_OPERATOR_NE"},
    {1010, "SQL_PCODE_OPERATOR_GT"},
    {1011, "SQL_PCODE_OPERATOR_GE"},
    {1012, "SQL_PCODE_OPERATOR_LT"},
    {1013, "SQL_PCODE_OPERATOR_LE"},
    {1014, "SQL_PCODE_OPERATOR_LIKE"},
    {1015, "SQL_PCODE_OPERATOR_PLUS"},
    {1016, "SQL_PCODE_OPERATOR_MINUS"},
    {1017, "SQL_PCODE_OPERATOR_MULT"},
    {1018, "SQL_PCODE_OPERATOR_DIV"},
    {1019, "SQL_PCODE_OPERATOR_CONCAT"},
    {1020, "SQL_PCODE_OPERATOR_NOT_LIKE"},
    {1100, "SQL_PCODE_OPERATOR_JOIN"},
    {1101, "SQL_PCODE_OPERATOR_LEFT_OUTER_JOIN"},
    {1102, "SQL_PCODE_OPERATOR_RIGHT_OUTER_JOIN"},
};

// Each comparison text carries a blank on both sides, so it can stand between operands with no
// further spacing. The IS NULL and IS NOT NULL texts take no right operand. Any code without a row
// here gets an empty text from SR_COMPAROPTEXT.
constexpr std::pair<int, const char*> kComparisons[] = {
    {pcode::OPERATOR_EQ, " = "},
    {pcode::OPERATOR_NE, " != "},
    {pcode::OPERATOR_GT, " > "},
    {pcode::OPERATOR_GE, " >= "},
    {pcode::OPERATOR_LT, " < "},
    {pcode::OPERATOR_LE, " <= "},
    {pcode::OPERATOR_LIKE, " LIKE "},
    {pcode::OPERATOR_NOT_LIKE, " NOT LIKE "},
    {pcode::OPERATOR_IS_NULL, " IS NULL "},
    {pcode::OPERATOR_IS_NOT_NULL, " IS NOT NULL "},
};

}  // namespace

// A value that is not a number comes back unchanged. A number is compared as a double against
// every row, so only an exact whole match is named: 1008 gives "SQL_PCODE_OPERATOR_EQ", while
// 1008.5 or 24 come back as given.
rt::Value SR_PCODEDESCR(const rt::Value& code) {
    if (!code.isNumber()) return code;
    const double n = code.num();
    for (const auto& [c, name] : kNames)
        if (n == c) return rt::Value(name);
    return code;
}

// The range 1008..1014 covers EQ, NE, GT, GE, LT, LE and LIKE. NOT_LIKE (1020) lies past the
// arithmetic codes 1015..1019, so it is tested on its own. IS NULL and IS NOT NULL (1004, 1005)
// come in through SR_ISCOMPARNULLOP. Each code answered true here has a row in kComparisons.
bool SR_ISCOMPAROP(int code) {
    return (code >= pcode::OPERATOR_EQ && code <= pcode::OPERATOR_LIKE) || code == pcode::OPERATOR_NOT_LIKE ||
           SR_ISCOMPARNULLOP(code);
}

bool SR_ISCOMPARNULLOP(int code) { return code == pcode::OPERATOR_IS_NULL || code == pcode::OPERATOR_IS_NOT_NULL; }

// Linear search of kComparisons; OPERATOR_AND (1006) or any non-comparison code gives "".
std::string SR_COMPAROPTEXT(int code) {
    for (const auto& [c, text] : kComparisons)
        if (c == code) return text;
    return {};
}

}  // namespace rvz
