// Without a server: which columns a DBF key names (or that it needs a
// computed key column), and which run-time filters go to the database as
// SQL of the same meaning and which must run row by row.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "sqldriver/sqldrv_filter_sql.h"
#include "sqldriver/sqldrv_index_support.h"

namespace rvz {
namespace {

struct KeyCase {
    const char* key;
    std::vector<std::string> columns;
    bool synthetic;
};

TEST(IndexKeyParse, KeysGiveTheirColumnsOrAComputedKey) {
    const KeyCase cases[] = {
        {"C001+C002", {"C001", "C002"}, false},
        {"C001 + C002 + C010", {"C001", "C002", "C010"}, false},
        {"STR(C010,10,2)+DTOS(C011)", {"C010", "C011"}, false},
        {"c001+str(c010, 12, 2)", {"C001", "C010"}, false},
        {"ALIAS->C001", {"C001"}, false},
        {"SR_RECNO", {"SR_RECNO"}, false},
        {"C001+RECNO()", {"C001"}, false},
        {"C001+STR(RECNO(),10)", {}, true},
        {"DELETED()+C001", {"SR_DELETED", "C001"}, false},
        {"UPPER(C001)", {}, true},
        {"SUBSTR(C001,1,3)+C002", {}, true},
        {"STR(VAL(C001),10)", {}, true},
    };
    for (const KeyCase& c : cases) {
        const SR_INDEXKEY k = parseIndexKey(c.key, "SR_DELETED", false);
        EXPECT_EQ(k.synthetic, c.synthetic) << c.key;
        if (!c.synthetic) {
            EXPECT_EQ(k.columns, c.columns) << c.key;
        }
    }
    EXPECT_TRUE(parseIndexKey("ALIAS->C001", "", true).synthetic) << "relations allowed make the key computed";
    EXPECT_TRUE(parseIndexKey("DELETED()+C001", "", false).synthetic) << "no deleted column to index";
}

SR_FILTERDIALECT dialect(bool postgres, bool exact = false) {
    SR_FILTERDIALECT d;
    d.postgres = postgres;
    d.exact = exact;
    d.alias = "T1";
    d.deletedColumn = "A.sr_deleted";
    d.column = [](std::string_view name) -> std::optional<SR_FILTERCOLUMN> {
        if (name == "C001") return SR_FILTERCOLUMN{"A.c001", 'C', 10};
        if (name == "C010") return SR_FILTERCOLUMN{"A.c010", 'N', 10};
        if (name == "C011") return SR_FILTERCOLUMN{"A.c011", 'D', 8};
        if (name == "L001") return SR_FILTERCOLUMN{"A.l001", 'L', 1};
        return std::nullopt;
    };
    d.textLiteral = [](const std::string& s) { return "'" + s + "'"; };
    return d;
}

struct FilterCase {
    const char* expression;
    const char* postgres;  // nullptr: runs row by row
    const char* mysql;
};

TEST(FilterTranslation, OnlyWhatMeansTheSameInSqlIsTranslated) {
    const FilterCase cases[] = {
        // Text "=" is a prefix test while EXACT is off, blank- and case-sensitive.
        {"C001 = 'AB'", "(LEFT(RPAD(COALESCE(A.c001::text, ''), 10, ' '), 2) = 'AB')",
         "(BINARY LEFT(RPAD(COALESCE(A.c001, ''), 10, ' '), 2) = BINARY 'AB')"},
        {"C001 = ''", "(1 = 1)", "(1 = 1)"},
        {"C001 = 'ABCDEFGHIJK'", "(1 = 0)", "(1 = 0)"},
        {"C001 == 'AB'", "(1 = 0)", "(1 = 0)"},
        {"C001 # \"AB\"", "NOT (LEFT(RPAD(COALESCE(A.c001::text, ''), 10, ' '), 2) = 'AB')",
         "NOT (BINARY LEFT(RPAD(COALESCE(A.c001, ''), 10, ' '), 2) = BINARY 'AB')"},
        // An empty number is 0 in the run-time.
        {"C010 > 9 .AND. !DELETED()", "((COALESCE(A.c010, 0) > 9) AND NOT ((A.sr_deleted IN ('T','*'))))",
         "((COALESCE(A.c010, 0) > 9) AND NOT ((A.sr_deleted IN ('T','*'))))"},
        {"T1->C010 <= 2.5 .OR. L001", "((COALESCE(A.c010, 0) <= 2.5) OR COALESCE(A.l001, false))",
         "((COALESCE(A.c010, 0) <= 2.5) OR COALESCE(A.l001, 0) <> 0)"},
        // Row by row: concatenation, functions, text ordering, dates,
        // other aliases, names that are no column.
        {"C001 + C001 = 'X'", nullptr, nullptr},
        {"UPPER(C001) = 'AB'", nullptr, nullptr},
        {"C001 < 'B'", nullptr, nullptr},
        {"'AB' $ C001", nullptr, nullptr},
        {"C011 = CTOD('')", nullptr, nullptr},
        {"OTHER->C010 > 1", nullptr, nullptr},
        {"nVar > 1", nullptr, nullptr},
        {"C010 > -1", nullptr, nullptr},
        {"C010 >", nullptr, nullptr},
    };
    for (const FilterCase& c : cases) {
        const auto pg = translateFilterToSql(c.expression, dialect(true));
        const auto my = translateFilterToSql(c.expression, dialect(false));
        if (c.postgres) {
            EXPECT_EQ(pg.value_or("<none>"), c.postgres) << c.expression;
            EXPECT_EQ(my.value_or("<none>"), c.mysql) << c.expression;
        } else {
            EXPECT_FALSE(pg.has_value()) << c.expression << " -> " << *pg;
            EXPECT_FALSE(my.has_value()) << c.expression << " -> " << *my;
        }
    }
    // With EXACT on, "=" ignores trailing blanks instead of testing a prefix.
    EXPECT_EQ(translateFilterToSql("C001 = 'AB  '", dialect(true, true)).value_or("<none>"),
              "(RTRIM(COALESCE(A.c001::text, '')) = 'AB')");
}

}  // namespace
}  // namespace rvz
