// Names the import maps to DBF files, the tables the all-tables mode takes,
// and the values that fit a DBF field.
#include <gtest/gtest.h>

#include <cmath>

#include "dbadmin/import.h"
#include "dbadmin/import_cells.h"
#include "dbadmin/import_copy.h"
#include "dbadmin/import_names.h"

namespace {

TEST(ImportNames, MapsSuiteTableNamesToLowerCaseFilesAndRefusesTheRest) {
    struct Case {
        const char* name;
        const char* dbf;  // nullptr = refused
        const char* table;
    } cases[] = {
        {"m001_dbf", "m001", "m001_DBF"}, {"M610_DBF", "m610", "m610_DBF"},
        {"m001.dbf", "m001", "m001_DBF"}, {"M0A_b-1_DBF", "m0a_b-1", "m0a_b-1_DBF"},
        {"m001", nullptr, nullptr},                                         // no tail
        {"_dbf", nullptr, nullptr},                                         // nothing before it
        {"m001_dbx", nullptr, nullptr},   {"../m1_dbf", nullptr, nullptr},  // would write outside the folder
        {"a/b_dbf", nullptr, nullptr},    {"m 1_dbf", nullptr, nullptr},
        {"m1;rm_dbf", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        auto got = rvz::importNames(c.name);
        if (!c.dbf) {
            EXPECT_FALSE(got) << c.name;
            continue;
        }
        ASSERT_TRUE(got) << c.name;
        EXPECT_EQ(got->dbf, c.dbf) << c.name;
        EXPECT_EQ(got->table, c.table) << c.name;
    }
}

TEST(ImportNames, AllTablesModeTakesSuiteTablesOnly) {
    for (const char* yes : {"M001_DBF", "m610_dbf", "MNOMAP"}) EXPECT_TRUE(rvz::importTakesInAllMode(yes)) << yes;
    for (const char* no : {"SR_MGMNTTABLES", "sr_mgmntlocks", "SRX_DBF", "OUTRA_DBF", "", "S"})
        EXPECT_FALSE(rvz::importTakesInAllMode(no)) << no;
}

// Each table left out is one line naming the table and its file; the
// server's answer, on several lines with the statement among them, joins it.
TEST(ImportReport, ALineNamesTheTableAndItsFileOnOneLine) {
    const rvz::ImportNames names{"m003", "m003_DBF"};
    EXPECT_EQ(rvz::importProblemLine(names, "Nenhum campo numerico DBF guarda exatamente a coluna C010: registro 2, 1.5"),
              "Tabela m003_DBF, arquivo m003.dbf: Nenhum campo numerico DBF guarda exatamente a coluna C010: "
              "registro 2, 1.5");
    EXPECT_EQ(rvz::importProblemLine(names, "Falha ao copiar a tabela m003_DBF: ERROR:  canceling statement\n"
                                            "LINE 1: SELECT C001, C010\r\n\t        ^\n"),
              "Tabela m003_DBF, arquivo m003.dbf: Falha ao copiar a tabela m003_DBF: ERROR: canceling statement "
              "LINE 1: SELECT C001, C010 ^");
}

TEST(ImportValues, NumbersAndTextThatDoNotFitAreRefusedNeverCut) {
    struct Case {
        rt::Value v;
        char type;
        int len, dec;
        bool fits;
    } cases[] = {
        {rt::Value::number(1234567.89, 10, 2), 'N', 10, 2, true},
        {rt::Value::number(12345678.9, 11, 2), 'N', 10, 2, false},
        {rt::Value::number(-999999.99, 10, 2), 'N', 10, 2, true},
        {rt::Value::number(-9999999.99, 11, 2), 'N', 10, 2, false},
        {rt::Value::integer(99999), 'N', 5, 0, true},
        {rt::Value::integer(100000), 'N', 5, 0, false},
        {rt::Value::number(0.005, 5, 3), 'N', 5, 2, false},  // would be rounded to 0.01
        {rt::Value::number(0.5, 5, 3), 'N', 5, 2, true},
        // A double's digits past the field's 15th decimal are no zeros.
        {rt::Value::number(1.5e-16, 20, 15), 'N', 20, 15, false},
        {rt::Value::number(std::nan(""), 20, 15), 'N', 20, 15, false},
        {rt::Value("abc       "), 'C', 3, 0, true},  // trailing blanks do not count
        {rt::Value("abcd"), 'C', 3, 0, false},
        {rt::Value(std::string(5000, 'x')), 'M', 10, 0, true},
        {rt::Value(true), 'L', 1, 0, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(rvz::valueFitsDbfField(c.v, c.type, c.len, c.dec), c.fits)
            << rt::Value(c.v).typeLetter() << " " << c.type << "(" << c.len << "," << c.dec << ")";
}

// What the import tells of a cell from the server's text: "" when the
// field holds the value as the server does, else what is written and why.
TEST(ImportCells, ValuesAFieldCannotHoldAreToldWithWhatIsWritten) {
    const auto described = [](int code) {
        rvz::FieldInfo f;
        f.sqlType = code;
        return f;
    };
    struct Case {
        int code;  // the driver's type code of the column
        const char* text;
        const char* told;  // "" for nothing
    } cases[] = {
        {-7, "1", ""},
        {-7, "0", ""},
        {-7, "5", "5 gravado .T. (numero que nao e 0 nem 1 lido como logico)"},
        {-7, "-128", "-128 gravado .T. (numero que nao e 0 nem 1 lido como logico)"},
        {9, "2024-02-29", ""},
        {9, "0000-00-00", ""},  // the zero date is the empty date
        {9, "2023-02-29", "2023-02-29 gravado vazio (data que o campo nao guarda)"},
        {9, "10000-01-01", "10000-01-01 gravado vazio (data que o campo nao guarda)"},
        {9, "0044-03-15 BC", "0044-03-15 BC gravado vazio (data antes de Cristo)"},
        {9, "-infinity", "-infinity gravado vazio (data infinita)"},
        {-40, "2024-01-05 10:00:00.123456+05:30", ""},
        {-40, "2024-01-05 23:59:59.9996", ""},  // the next day, by rounding
        // Rounding would carry it into the year 10000: its last millisecond kept.
        {-40, "9999-12-31 23:59:59.9996",
         "9999-12-31 23:59:59.9996 gravado 9999-12-31 23:59:59.999 (arredondado ao milesimo cairia no ano 10000, que "
         "o campo nao guarda)"},
        {-40, "9999-12-31 23:59:59.999999",
         "9999-12-31 23:59:59.999999 gravado 9999-12-31 23:59:59.999 (arredondado ao milesimo cairia no ano 10000, "
         "que o campo nao guarda)"},
        {-40, "9999-12-31 23:59:59.9994", ""},
        {-40, "9999-12-30 23:59:59.9996", ""},
        {-40, "0000-00-00 00:00:00.000000", ""},
        {-40, "0000-00-00 10:00:00", "0000-00-00 10:00:00 gravado vazio (data que o campo nao guarda)"},
        {-40, "2024-01-05 24:00:00", "2024-01-05 24:00:00 gravado vazio (data que o campo nao guarda)"},
        {-40, "2024-01-05 10:00:00 BC", "2024-01-05 10:00:00 BC gravado vazio (data antes de Cristo)"},
        {-40, "infinity", "infinity gravado vazio (data infinita)"},
        {10, "23:59:59.9994", ""},
        {10, "23:59:59.9996",
         "23:59:59.9996 gravado 23:59:59.999 (arredondado ao milesimo cairia em 24:00:00, hora que o campo nao "
         "guarda)"},
        {10, "24:00:00", "24:00:00 gravado vazio (hora fora de um dia)"},
        {10, "-00:00:01", "-00:00:01 gravado vazio (hora fora de um dia)"},
        {10, "838:59:59.000000", "838:59:59.000000 gravado vazio (hora fora de um dia)"},
    };
    for (const Case& c : cases) {
        const std::optional<rvz::CellChange> got = rvz::CellCheck(described(c.code), true).look(c.text, false, false);
        const std::string told =
            got ? (got->read.empty() ? "" : got->read + " ") + "gravado " + got->written + " (" + got->why + ")" : "";
        EXPECT_EQ(told, c.told) << c.code << " " << c.text;
        EXPECT_EQ(got && got->blank, std::string(c.told).find("vazio") != std::string::npos) << c.text;
    }
    // Texts: told only where the driver wrote "?" for characters the code
    // page lacks; PostgreSQL's logicals are never numbers.
    EXPECT_FALSE(rvz::CellCheck(described(1), true).look("ok ?", false, false));
    EXPECT_EQ(rvz::CellCheck(described(-1), true).look("ok ?  ", false, true)->written, "'ok ?'");
    EXPECT_FALSE(rvz::CellCheck(described(-7), false).look("t", false, false));
    EXPECT_FALSE(rvz::CellCheck(described(-7), true).look("", true, false)) << "NULL";
}

}  // namespace
