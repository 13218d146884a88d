// Tables other programs made on the servers (a web application, a DBA),
// imported through the menu's code: every value is written into its DBF
// field exactly, or the change is told (the table, the field, the record,
// the value and what was written) in the report, in sqlerror.log and on the
// screen; a table no DBF can hold is left out with the true reason.  The
// same table has the same outcome on both servers.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "common/dbf_fixture.h"
#include "common/server_fixture.h"
#include "common/test_files.h"
#include "dbadmin/import.h"
#include "runtime/datefuncs.h"
#include "runtime/names.h"
#include "runtime/settings.h"
#include "runtime/strfuncs.h"
#include "runtime/workarea.h"
#include "sqldriver/catalog_functions.h"
#include "sqldriver/sqlconnection.h"
#include "sqldriver/sqlquote.h"
#include "sqldriver/sqlworkarea.h"
#include "sqldriver/switches.h"
#include "sqldriver/utilslang.h"

namespace {

using rvz::testing::readFile;

class ImportForeignDb : public rvz::testing::ConsoleServerTest {
protected:
    void SetUp() override {
        ConsoleServerTest::SetUp();
        if (!ready()) return;
        enterScratchFolder("rvz-import-foreign");
        rvz::SR_USEDELETEDS(false);
        rvz::SR_SETFASTOPEN(true);
        rt::declareGlobal("NCNN", 0);
        rt::declareGlobal("VCOR_PADRAO", "w+/b,w+/3");
        rt::declareGlobal("V_ENTER", "\r\n");
    }

    void TearDown() override {
        rt::workAreas().closeAll();
        ConsoleServerTest::TearDown();
    }

    bool pg() const { return isPg(); }

    // The program's connection (NCNN) to a database of this test alone, in
    // the encoding other programs' databases usually have: UTF-8.
    void connectToUtf8Database() {
        useScratchDatabase(pg() ? " TEMPLATE template0 ENCODING 'UTF8' LC_COLLATE 'C' LC_CTYPE 'C'"
                                : " CHARACTER SET utf8mb4");
        if (HasFatalFailure()) return;
        const int n = rvz::SR_ADDCONNECTION(backend().type, server_.connectionString());
        ASSERT_GT(n, 0);
        rt::setName("NCNN", n);
    }

    // The program's connection (NCNN) to the test database, as the suite's
    // own (a Latin-1 database on PostgreSQL).
    void connectToTestDatabase() {
        const int n = rvz::SR_ADDCONNECTION(backend().type, server_.connectionString());
        ASSERT_GT(n, 0);
        rt::setName("NCNN", n);
    }

    // A table made and filled by the program itself, as the export makes
    // one: its text field and memo hold `text`.
    void writeThroughTheDriver(const std::string& table, const std::string& text, bool create) {
        rt::OpenInfo info;
        info.name = table;
        info.alias = "SU";
        info.driver = "SQLDRV";
        info.connection = static_cast<int>(rt::nameNumber("NCNN"));
        info.area = rt::workAreas().freeArea();
        ASSERT_TRUE(rvz::SQLDRV_REGISTER());
        if (create) {
            ASSERT_TRUE(rt::workAreas().create(info, {{"NOME", 'C', 128, 0}, {"OBS", 'M', 10, 0}}, false))
                << errorsText();
        }
        ASSERT_TRUE(rt::workAreas().use(info)) << errorsText();
        rt::WorkArea* w = rt::workAreas().byAlias("SU");
        ASSERT_TRUE(w->append(true));
        ASSERT_TRUE(w->putValue(w->fieldPos("OBS"), rt::Value::memo(text)));
        ASSERT_TRUE(w->putValue(w->fieldPos("NOME"), rt::Value(text.substr(0, 20))));
        rt::workAreas().commitAll();
        rt::workAreas().close(info.area);
        rvz::SR_GETCNN(static_cast<int>(rt::nameNumber("NCNN")))->Commit();
    }

    void exec(const std::string& sql) {
        rvz::SR_CONNECTION* c = rvz::SR_GETCNN(static_cast<int>(rt::nameNumber("NCNN")));
        ASSERT_EQ(c->Exec(sql, false), rvz::sqlrc::Success) << sql << ": " << c->cSQLError;
        c->Commit();
    }

    // A table as another program makes it: its columns, a record number of
    // the server's own, and rows of SQL values in that order, their texts
    // in UTF-8 as such a program sends them.
    void makeTable(const std::string& name, const std::string& columns, const std::vector<std::string>& rows,
                   const std::string& names) {
        exec("CREATE TABLE " + name + " (" + columns +
             (pg() ? ", sr_recno BIGSERIAL)" : ", sr_recno BIGINT NOT NULL UNIQUE AUTO_INCREMENT)"));
        exec(pg() ? "SET client_encoding TO 'UTF8'" : "SET NAMES utf8mb4");
        for (const std::string& r : rows) exec("INSERT INTO " + name + " (" + names + ") VALUES (" + r + ")");
        exec(pg() ? "SET client_encoding TO 'LATIN1'" : "SET NAMES latin1");
    }

    rvz::ImportRun importOne(const std::string& name) {
        keys("{CTRL-Y}" + name + "{ENTER}S");
        return rvz::runImport();
    }

    // The fields of a DBF file ("NAME C(20,0)") and each record's values,
    // texts right-trimmed, as "|"-joined lines.
    static std::vector<std::string> readDbf(const std::string& file) {
        std::vector<std::string> out;
        const rvz::testing::dbf::OpenedDbf dbf(file);
        EXPECT_TRUE(dbf.area()) << file;
        rt::WorkArea* w = dbf.area();
        if (!w) return out;
        std::string header;
        for (const rt::FieldInfo& f : w->fields())
            header += f.name + " " + f.type + "(" + std::to_string(f.len) + "," + std::to_string(f.dec) + ")|";
        out.push_back(header);
        for (w->goTop(); !w->eof(); w->skip(1)) {
            std::string line;
            for (int i = 1; i <= w->fieldCount(); ++i) {
                const rt::Value v = w->getValue(i);
                const rt::FieldInfo& f = w->fields()[static_cast<std::size_t>(i - 1)];
                if (v.isString()) line += rt::RTRIM(v.str());
                else if (v.isLogical()) line += v.logical() ? "T" : "F";
                else if (v.isDate()) line += v.date().empty() ? "-" : rt::DTOS(v.date());
                else if (v.isTimestamp())
                    line += v.timestamp().empty()
                                ? "-"
                                : std::to_string(v.timestamp().julian) + "+" + std::to_string(v.timestamp().millis);
                else if (v.isNumber()) line += rt::ALLTRIM(rvz::SR_VAL2CHAR(v, f.len, f.dec));
                line += "|";
            }
            out.push_back(line);
        }
        return out;
    }
};

// Every byte past ASCII the suite's texts may hold.
std::string suiteBytes() {
    std::string bytes;
    for (int b = 0x80; b <= 0xFF; ++b) bytes += static_cast<char>(b);
    return bytes;
}

// The suite's own tables, in the suite's own database: every byte comes
// back as it went, on both servers.
TEST_P(ImportForeignDb, TheSuitesOwnBytesComeBackAsTheyWent) {
    connectToTestDatabase();
    if (HasFatalFailure()) return;
    rvz::SR_DROPTABLE("m191_dbf");
    writeThroughTheDriver("m191_dbf", suiteBytes(), true);
    if (HasFatalFailure()) return;
    const rvz::ImportRun run = importOne("m191_dbf");
    rvz::SR_DROPTABLE("m191_dbf");
    ASSERT_TRUE(run.problems.empty()) << run.problems.front();
    EXPECT_TRUE(run.changed.empty()) << run.changed.front();
    EXPECT_EQ(readDbf("m191.dbf"), (std::vector<std::string>{"NOME C(128,0)|OBS M(10,0)|",
                                                             suiteBytes().substr(0, 20) + "|" + suiteBytes() + "|"}));
}

// A table holding characters outside the DBF's code page (1252): each is
// written as "?" and told, record by record; characters 1252 has (the euro
// sign, curly quotes, a dash, accented letters) are written as its bytes.
// The suite's own bytes, sent as the program sends them, come back exactly.
TEST_P(ImportForeignDb, TextsOutsideTheCodePageAreWrittenAsQuestionMarksAndTold) {
    connectToUtf8Database();
    if (HasFatalFailure()) return;
    makeTable("m192_dbf", "nome VARCHAR(20), obs TEXT",
              {"'ok \xF0\x9F\x98\x80', 'memo \xF0\x9F\x98\x80'",          // an emoji
               "'\xE4\xB8\xAD\xE6\x96\x87\xE5\xAD\x97', NULL",            // Chinese
               "'\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82', ''",  // Russian
               "'\xC5\x81\xC3\xB3\x64\xC5\xBA', 'ok'",                    // Polish
               "'10 \xE2\x82\xAC', '\xE2\x80\x9C"
               "aspas\xE2\x80\x9D \xE2\x80\x93 a\xC3\xA7\xC3\xA3o'"},
              "nome, obs");
    // The suite's own bytes of 0x80 to 0xFF as the program writes them (its
    // sessions speak Latin-1, whatever the database's encoding).
    const std::string suite = suiteBytes();
    writeThroughTheDriver("m192_dbf", suite, false);
    if (HasFatalFailure()) return;

    rvz::testing::ScreenAtKeyWait at;
    const rvz::ImportRun run = importOne("m192_dbf");
    ASSERT_TRUE(run.problems.empty()) << run.problems.front();
    EXPECT_EQ(readDbf("m192.dbf"), (std::vector<std::string>{
                                       "NOME C(20,0)|OBS M(10,0)|",
                                       "ok ?|memo ?|",
                                       "?\?\?||",
                                       "?\?\?\?\?\?||",
                                       "?\xF3"
                                       "d?|ok|",
                                       "10 \x80|\x93"
                                       "aspas\x94 \x96 a\xE7\xE3o|",
                                       suite.substr(0, 20) + "|" + suite + "|",
                                   }));
    const std::vector<std::string> told = {
        "Tabela m192_DBF, campo NOME, registro 1: gravado 'ok ?' (caracteres fora da pagina de codigo 1252 do DBF "
        "gravados como ?)",
        "Tabela m192_DBF, campo OBS, registro 1: gravado 'memo ?' (caracteres fora da pagina de codigo 1252 do DBF "
        "gravados como ?)",
        "Tabela m192_DBF, campo NOME, registro 2: gravado '?\?\?' (caracteres fora da pagina de codigo 1252 do DBF "
        "gravados como ?)",
        "Tabela m192_DBF, campo NOME, registro 3: gravado '?\?\?\?\?\?' (caracteres fora da pagina de codigo 1252 do "
        "DBF "
        "gravados como ?)",
        "Tabela m192_DBF, campo NOME, registro 4: gravado '?\xF3"
        "d?' (caracteres fora da pagina de codigo 1252 do "
        "DBF gravados como ?)",
    };
    EXPECT_EQ(run.changed, told);
    // In the report, in the log, and on the screen: how many and the first.
    const std::string report = readFile(run.reportFile);
    const std::string log = readFile("sqlerror.log");
    for (const std::string& line : told) {
        EXPECT_NE(report.find(line + "\r\n"), std::string::npos) << line;
        EXPECT_NE(log.find(": " + line), std::string::npos) << line;
    }
    EXPECT_NE(report.find("Valores Gravados com Alteracao"), std::string::npos) << report;
    if (!pg()) {
        // Columns of other character sets of MariaDB, the same way.
        makeTable("m190_dbf", "ru VARCHAR(10) CHARACTER SET cp1251, pl VARCHAR(10) CHARACTER SET latin2",
                  {"'\xD0\x9F\xD1\x80\xD0\xB8 ok', '\xC5\x81\xC3\xB3"
                   "d\xC5\xBA'"},
                  "ru, pl");
        const rvz::ImportRun other = importOne("m190_dbf");
        ASSERT_TRUE(other.problems.empty()) << other.problems.front();
        EXPECT_EQ(readDbf("m190.dbf"), (std::vector<std::string>{"RU C(10,0)|PL C(10,0)|",
                                                                 "?\?\? ok|?\xF3"
                                                                 "d?|"}));
        EXPECT_EQ(other.changed.size(), 2u);
    }
    EXPECT_TRUE(rvz::testing::shownWholeInAlert(
        at.dumps(),
        "Tabela m192_DBF, arquivo m192.dbf: 5 valores gravados com alteracao (ver o relatorio da "
        "importacao), o primeiro: campo NOME, registro 1: gravado 'ok ?' (caracteres fora da pagina de "
        "codigo 1252 do DBF gravados como ?)"));
}

// U+0080 to U+009F, the C1 controls, are no characters of code page 1252.
// On MariaDB, whose latin1 is 1252, the suite's texts never hold them (its
// euro sign is U+20AC there) but for the five bytes 1252 leaves undefined:
// any other is written "?" and told, and chr(128) is not taken for the
// euro sign.  On PostgreSQL the suite's sessions speak Latin-1, so a UTF8
// database holds the suite's own 0x80 as U+0080: it comes back as that
// byte, as every byte the program wrote does.
TEST_P(ImportForeignDb, C1ControlsAreTheSuitesBytesOnPostgresqlAndToldOnMariaDb) {
    connectToUtf8Database();
    if (HasFatalFailure()) return;
    makeTable("m180_dbf", "nome VARCHAR(20)",
              {"'a\xC2\x80z'", "'\xE2\x82\xAC'", "'\xC2\x9F\xC5\xB8'", "'\xC2\x81\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9D'"},
              "nome");
    const rvz::ImportRun run = importOne("m180_dbf");
    ASSERT_TRUE(run.problems.empty()) << run.problems.front();
    if (pg()) {
        EXPECT_EQ(readDbf("m180.dbf"), (std::vector<std::string>{"NOME C(20,0)|", "a\x80z|", "\x80|", "\x9F\x9F|",
                                                                 "\x81\x8D\x8F\x90\x9D|"}));
        EXPECT_TRUE(run.changed.empty()) << run.changed.front();
        return;
    }
    EXPECT_EQ(readDbf("m180.dbf"),
              (std::vector<std::string>{"NOME C(20,0)|", "a?z|", "\x80|", "?\x9F|", "\x81\x8D\x8F\x90\x9D|"}));
    const std::string why = "' (caracteres fora da pagina de codigo 1252 do DBF gravados como ?)";
    EXPECT_EQ(run.changed, (std::vector<std::string>{"Tabela m180_DBF, campo NOME, registro 1: gravado 'a?z" + why,
                                                     "Tabela m180_DBF, campo NOME, registro 3: gravado '?\x9F" + why}));
}

// "julian+millis" of a T field: a date and time, or a time of day (day 0).
std::string stamp(int y, int m, int d, int ms) {
    return std::to_string(rt::dateFromYMD(y, m, d).julian) + "+" + std::to_string(ms);
}
std::string timeOfDay(int h, int m, int s, int ms) {
    return "0+" + std::to_string(((h * 60 + m) * 60 + s) * 1000 + ms);
}

// Times and dates a DBF field cannot hold (a time outside one day, the end
// of the day 24:00:00, a date before Christ or infinite, a zero month) are
// written empty and told; a zero date of MySQL/MariaDB is the empty date.
// Microseconds are rounded half away from zero to the field's milliseconds,
// the same on both servers.
TEST_P(ImportForeignDb, TimesAndDatesAFieldCannotHoldAreWrittenEmptyAndTold) {
    connectToUtf8Database();
    if (HasFatalFailure()) return;
    struct Row {
        const char* t;   // time
        const char* d;   // date
        const char* dt;  // date and time
        std::string written;
    };
    const std::vector<Row> rows =
        pg() ? std::vector<Row>{
                   {"'24:00:00'", "'0044-03-15 BC'", "'2020-01-01 10:00:05.999999'",
                    "-|-|" + stamp(2020, 1, 1, 36006000) + "|"},
                   {"'12:34:56.7895'", "'infinity'", "'infinity'", timeOfDay(12, 34, 56, 790) + "|-|-|"},
                   {"'10:00:05.0014'", "'-infinity'", "'-infinity'", timeOfDay(10, 0, 5, 1) + "|-|-|"},
                   {"NULL", "'2020-02-29'", "'2020-12-31 23:59:59.9996'", "-|20200229|" + stamp(2021, 1, 1, 0) + "|"},
                   {"'23:59:59.9994'", "NULL", "'0044-03-15 10:00:00 BC'", timeOfDay(23, 59, 59, 999) + "|-|-|"},
               }
             : std::vector<Row>{
                   {"'838:59:59'", "'2020-00-15'", "'2020-01-01 10:00:05.999999'",
                    "-|-|" + stamp(2020, 1, 1, 36006000) + "|"},
                   {"'12:34:56.7895'", "'0000-00-00'", "'2020-00-00 10:00'", timeOfDay(12, 34, 56, 790) + "|-|-|"},
                   {"'-01:00:00'", "'2020-02-29'", "'0000-00-00 00:00:00'", "-|20200229|-|"},
                   {"'100:00:00'", "NULL", "'2020-12-31 23:59:59.9996'", "-|-|" + stamp(2021, 1, 1, 0) + "|"},
                   {"'24:00:00'", "NULL", "NULL", "-|-|-|"},
               };
    std::vector<std::string> values;
    for (const Row& r : rows) values.push_back(std::string(r.t) + ", " + r.d + ", " + r.dt);
    makeTable("m193_dbf", pg() ? "t TIME, d DATE, dt TIMESTAMP" : "t TIME(6), d DATE, dt DATETIME(6)", values,
              "t, d, dt");

    const rvz::ImportRun run = importOne("m193_dbf");
    ASSERT_TRUE(run.problems.empty()) << run.problems.front();
    std::vector<std::string> expected{"T T(8,0)|D D(8,0)|DT T(8,0)|"};
    for (const Row& r : rows) expected.push_back(r.written);
    EXPECT_EQ(readDbf("m193.dbf"), expected);
    const std::string head = "Tabela m193_DBF, campo ";
    const std::vector<std::string> told =
              pg() ? std::vector<std::string>{
                         head + "T, registro 1: 24:00:00 gravado vazio (hora fora de um dia)",
                         head + "D, registro 1: 0044-03-15 BC gravado vazio (data antes de Cristo)",
                         head + "D, registro 2: infinity gravado vazio (data infinita)",
                         head + "DT, registro 2: infinity gravado vazio (data infinita)",
                         head + "D, registro 3: -infinity gravado vazio (data infinita)",
                         head + "DT, registro 3: -infinity gravado vazio (data infinita)",
                         head + "DT, registro 5: 0044-03-15 10:00:00 BC gravado vazio (data antes de Cristo)",
                     }
                   : std::vector<std::string>{
                         head + "T, registro 1: 838:59:59.000000 gravado vazio (hora fora de um dia)",
                         head + "D, registro 1: 2020-00-15 gravado vazio (data que o campo nao guarda)",
                         head + "DT, registro 2: 2020-00-00 10:00:00.000000 gravado vazio (data que o campo nao guarda)",
                         head + "T, registro 3: -01:00:00.000000 gravado vazio (hora fora de um dia)",
                         head + "T, registro 4: 100:00:00.000000 gravado vazio (hora fora de um dia)",
                         head + "T, registro 5: 24:00:00.000000 gravado vazio (hora fora de um dia)",
                     };
    EXPECT_EQ(run.changed, told);
}

// A fraction of a second that rounding to the millisecond would carry past
// 9999-12-31 keeps the year: the field is written 9999-12-31 23:59:59.999
// and the change told, never the year 10000 the export refuses; a time of
// day alone keeps 23:59:59.999 the same way, never the next day's 24:00:00.
TEST_P(ImportForeignDb, TheLastMillisecondOfTheYear9999AndOfTheDayAreKeptAndTold) {
    connectToUtf8Database();
    if (HasFatalFailure()) return;
    const std::string last = pg() ? "9999-12-31 23:59:59.9999" : "9999-12-31 23:59:59.999999";
    const std::string lastTime = pg() ? "23:59:59.9996" : "23:59:59.999600";
    makeTable("m186_dbf", pg() ? "dt TIMESTAMP(6), t TIME(6)" : "dt DATETIME(6), t TIME(6)",
              {"'" + last + "', '23:59:59.9996'", "'9999-12-31 23:59:59.9994', '23:59:59.9994'",
               "'9999-12-30 23:59:59.9996', NULL"},
              "dt, t");
    const rvz::ImportRun run = importOne("m186_dbf");
    ASSERT_TRUE(run.problems.empty()) << run.problems.front();
    EXPECT_EQ(readDbf("m186.dbf"),
              (std::vector<std::string>{"DT T(8,0)|T T(8,0)|",
                                        stamp(9999, 12, 31, 86399999) + "|" + timeOfDay(23, 59, 59, 999) + "|",
                                        stamp(9999, 12, 31, 86399999) + "|" + timeOfDay(23, 59, 59, 999) + "|",
                                        stamp(9999, 12, 31, 0) + "|-|"}));
    EXPECT_EQ(run.changed,
              (std::vector<std::string>{
                  "Tabela m186_DBF, campo DT, registro 1: " + last +
                      " gravado 9999-12-31 23:59:59.999 (arredondado ao milesimo cairia no ano 10000, que o campo "
                      "nao guarda)",
                  "Tabela m186_DBF, campo T, registro 1: " + lastTime +
                      " gravado 23:59:59.999 (arredondado ao milesimo cairia em 24:00:00, hora que o campo nao "
                      "guarda)"}));
}

// A MySQL/MariaDB tinyint is read as a logical, as the suite's tables hold
// their logicals: a number other than 0 and 1 is written true and told; a
// NULL is false, as xBase reads it, without a word.
TEST_P(ImportForeignDb, TinyintsHoldingOtherNumbersAreWrittenTrueAndTold) {
    if (pg()) GTEST_SKIP() << "a tinyint is a MySQL/MariaDB column";
    connectToUtf8Database();
    if (HasFatalFailure()) return;
    std::vector<std::string> rows{"0, 0", "1, 1", "5, 200", "-3, NULL", "127, 1", "NULL, NULL"};
    // A field told a hundred times counts the rest in one more line.
    rows.insert(rows.end(), 101, "2, 1");
    makeTable("m196_dbf", "l TINYINT, u TINYINT UNSIGNED", rows, "l, u");
    rvz::testing::ScreenAtKeyWait at;
    const rvz::ImportRun run = importOne("m196_dbf");
    ASSERT_TRUE(run.problems.empty()) << run.problems.front();
    const std::vector<std::string> dbf = readDbf("m196.dbf");
    EXPECT_EQ(std::vector<std::string>(dbf.begin(), dbf.begin() + 8),
              (std::vector<std::string>{"L L(1,0)|U L(1,0)|", "F|F|", "T|T|", "T|T|", "T|F|", "T|T|", "F|F|", "T|T|"}));
    const std::string why = " gravado .T. (numero que nao e 0 nem 1 lido como logico)";
    ASSERT_EQ(run.changed.size(), 102u);
    EXPECT_EQ(std::vector<std::string>(run.changed.begin(), run.changed.begin() + 5),
              (std::vector<std::string>{
                  "Tabela m196_DBF, campo L, registro 3: 5" + why,
                  "Tabela m196_DBF, campo U, registro 3: 200" + why,
                  "Tabela m196_DBF, campo L, registro 4: -3" + why,
                  "Tabela m196_DBF, campo L, registro 5: 127" + why,
                  "Tabela m196_DBF, campo L, registro 7: 2" + why,
              }));
    EXPECT_EQ(run.changed[100], "Tabela m196_DBF, campo L, registro 103: 2" + why);
    EXPECT_EQ(run.changed[101], "Tabela m196_DBF, campo L: mais 4 valores gravados com alteracao");
    EXPECT_TRUE(at.showed("105 valores gravados com alteracao"));
}

// Numbers are written digit for digit as the server writes them, or the
// table is left out naming the column, the record and the value as the
// server shows it: never through a double that loses what lies past its
// 15 digits, never as nines.  A numeric column without a declared scale
// gets the decimals its values have, and the report says so.
TEST_P(ImportForeignDb, NumbersAreWrittenDigitForDigitOrTheTableIsLeftOutNamingTheValue) {
    connectToUtf8Database();
    if (HasFatalFailure()) return;
    struct Case {
        const char* pgType;  // nullptr: not a column of that server
        const char* myType;
        const char* pgValue;
        const char* myValue;
        const char* field;    // the field written, "" when the table is left out
        std::string written;  // the value written, or the value named
    };
    const Case cases[] = {
        // A numeric without precision: the decimals its values have.
        {"numeric", nullptr, "3.14159265358979", nullptr, "V N(20,14)", "3.14159265358979"},
        {"numeric", nullptr, "0.0000001", nullptr, "V N(20,7)", "0.0000001"},
        {"numeric", nullptr, "-12.5", nullptr, "V N(18,6)", "-12.500000"},
        // More than 38 digits, and digits only past the 15th decimal.
        {"numeric(40,20)", "decimal(40,20)", "12345678901234567890.12345678901234567890",
         "12345678901234567890.12345678901234567890", "", "12345678901234567890.12345678901234567890"},
        {"numeric(30,20)", "decimal(30,20)", "0.00000000000000001234", "0.00000000000000001234", "",
         "0.00000000000000001234"},
        {"numeric(30,20)", "decimal(30,20)", "-1e-20", "-1e-20", "", "-0.00000000000000000001"},
        {"double precision", "double", "1.5e-16", "1.5e-16", "", "1.5e-16"},
        {"double precision", "double", "5e-324", "5e-324", "", "5e-324"},
        {"double precision", "double", "2.2250738585072014e-308", "2.2250738585072014e-308", "",
         "2.2250738585072014e-308"},
        // A 4-byte float, as the float holds it (MariaDB shows 6 digits).
        {"real", "float", "1234567", "1234567", "V N(20,12)", "1234567.000000000000"},
        {"real", "float", "16777216", "16777216", "V N(20,11)", "16777216.00000000000"},
        {"real", "float", "0.123456789", "0.123456789", "V N(20,15)", "0.123456790000000"},
        // What no field holds, named as the server shows it.
        {"double precision", nullptr, "'NaN'", nullptr, "", "NaN"},
        {"double precision", nullptr, "'-Infinity'", nullptr, "", "-Infinity"},
        {"double precision", "double", "1e50", "1e50", "", pg() ? "1e+50" : "1e50"},
        {"double precision", "double", "1e308", "1e308", "", pg() ? "1e+308" : "1e308"},
    };
    int n = 0;
    for (const Case& c : cases) {
        const char* type = pg() ? c.pgType : c.myType;
        const char* value = pg() ? c.pgValue : c.myValue;
        if (!type) continue;
        const std::string stem = "m2" + std::to_string(10 + n++);
        SCOPED_TRACE(stem + " " + type + " " + value);
        makeTable(stem + "_dbf", std::string("v ") + type, {value}, "v");
        const rvz::ImportRun run = importOne(stem + "_dbf");
        if (*c.field == '\0') {
            ASSERT_EQ(run.problems.size(), 1u);
            EXPECT_EQ(run.problems[0],
                      "Tabela " + stem + "_DBF, arquivo " + stem +
                          ".dbf: Nenhum campo numerico DBF guarda exatamente a coluna V: registro 1, " + c.written);
            continue;
        }
        ASSERT_TRUE(run.problems.empty()) << run.problems.front();
        EXPECT_EQ(readDbf(stem + ".dbf"), (std::vector<std::string>{std::string(c.field) + "|", c.written + "|"}));
        if (std::string(type) == "numeric" && std::string(c.field) != "V N(18,6)") {
            EXPECT_EQ(run.widened,
                      std::vector<std::string>{"Campo V (18,6) aumentado para " + std::string(c.field).substr(3) +
                                               " na tabela " + stem + "_DBF: registro 1, " + c.written});
        } else {
            EXPECT_TRUE(run.widened.empty()) << run.widened.front();
        }
    }
}

// When no numeric field holds a column's values, the value named is the one
// that does not fit: the first no field holds by itself (a sign and 18
// integer digits beside 3 decimals need 23 characters, a field has 20),
// not the first with the most decimals; where each fits a field alone but
// no one field holds both, the two that cannot share one.
TEST_P(ImportForeignDb, TheValueNamedIsTheOneNoFieldHolds) {
    connectToUtf8Database();
    if (HasFatalFailure()) return;
    struct Case {
        const char* type;
        std::vector<std::string> values;
        std::string named;
    };
    const std::vector<Case> cases = {
        {"numeric(21,3)", {"5404782114021.458", "-999999999999999999.999"}, "registro 2, -999999999999999999.999"},
        {"numeric(24,8)", {"0.12345678", "1234567890123456.12345678"}, "registro 2, 1234567890123456.12345678"},
        {"numeric(25,15)", {"0.123456789012345", "123456.123456789012345"}, "registro 2, 123456.123456789012345"},
        {"numeric(38,17)", {"1.5", "0.12345678901234567"}, "registro 2, 0.12345678901234567"},
        {"numeric(21,3)",
         {"-999999999999999999", "0.125"},
         "registro 1, -999999999999999999.000 junto com o registro 2, 0.125"},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string stem = "m18" + std::to_string(1 + n++);
        SCOPED_TRACE(stem + " " + c.type);
        makeTable(stem + "_dbf", std::string("v ") + (pg() ? c.type : "decimal" + std::string(c.type + 7)), c.values,
                  "v");
        const rvz::ImportRun run = importOne(stem + "_dbf");
        ASSERT_EQ(run.problems.size(), 1u);
        EXPECT_EQ(run.problems[0], "Tabela " + stem + "_DBF, arquivo " + stem +
                                       ".dbf: Nenhum campo numerico DBF guarda exatamente a coluna V: " + c.named);
    }
}

// PostgreSQL types of a fixed size in bytes are as wide as their texts
// (the size once gave money 4 characters, macaddr 2); bytea is written as
// its bytes, not as the text "\x00ff41".
TEST_P(ImportForeignDb, FixedSizeTypesTakeTheirWholeTextAndByteaItsBytes) {
    if (!pg()) GTEST_SKIP() << "PostgreSQL types";
    connectToUtf8Database();
    if (HasFatalFailure()) return;
    const std::string name63 = std::string(60, 'n') + "xyz";
    makeTable("m197_dbf", "m money, mac macaddr, tz timetz, nm name, b bytea",
              {"'1234.56', '08:00:2b:01:02:03', '12:34:56.789+05:30', '" + name63 + "', '\\x00ff41'",
               "'-92233720368547758.08', NULL, '23:59:59.999999-15:59:59', 'x', ''"},
              "m, mac, tz, nm, b");
    const rvz::ImportRun run = importOne("m197_dbf");
    ASSERT_TRUE(run.problems.empty()) << run.problems.front();
    EXPECT_EQ(readDbf("m197.dbf"),
              (std::vector<std::string>{"M C(32,0)|MAC C(17,0)|TZ C(24,0)|NM C(63,0)|B M(10,0)|",
                                        "$1,234.56|08:00:2b:01:02:03|12:34:56.789+05:30|" + name63 + "|" +
                                            std::string("\0\xFF"
                                                        "A",
                                                        3) +
                                            "|",
                                        "-$92,233,720,368,547,758.08||23:59:59.999999-15:59:59|x||"}));
    EXPECT_TRUE(run.changed.empty()) << run.changed.front();
}

// Rows the driver's reserved columns leave out of a table another program
// made (a deleted mark, 'T' or '*', in SR_DELETED or D_E_L_E_T_; the
// versions DT__HIST keeps from the current view) are counted, with why, in
// the report, the log and on the screen.
TEST_P(ImportForeignDb, RowsTheDriversColumnsLeaveOutAreCountedWithWhy) {
    connectToUtf8Database();
    if (HasFatalFailure()) return;
    // As the program's start sets it: deleted rows are not read.
    struct Deleted {
        bool was = std::exchange(rt::settings().deleted, true);
        ~Deleted() { rt::settings().deleted = was; }
    } deletedOn;
    makeTable("m187_dbf", "nome VARCHAR(10), sr_deleted CHAR(1)", {"'a', ' '", "'b', 'T'", "'c', '*'"},
              "nome, sr_deleted");
    makeTable("m188_dbf", "nome VARCHAR(10), d_e_l_e_t_ CHAR(1)", {"'a', ' '", "'b', '*'", "'c', '*'"},
              "nome, d_e_l_e_t_");
    makeTable("m189_dbf", "nome VARCHAR(10), dt__hist DATE",
              {"'a', '2000-01-01'", "'b', '2999-01-01'", "'c', NULL", "'d', '2001-01-01'"}, "nome, dt__hist");
    const std::string why = " registros deixados de fora: ";
    const std::string deleted = "marcados como apagados ('T' ou '*') na coluna ";
    struct Case {
        const char* stem;
        std::vector<std::string> rows;
        std::string told;
    } cases[] = {
        {"m187", {"NOME C(10,0)|", "a|"}, "2 de 3" + why + deleted + "SR_DELETED, que o driver reserva"},
        {"m188", {"NOME C(10,0)|", "a|"}, "2 de 3" + why + deleted + "D_E_L_E_T_, que o driver reserva"},
        {"m189",
         {"NOME C(10,0)|DT__HIST D(8,0)|", "a|20000101|", "d|20010101|"},
         "2 de 4" + why +
             "versoes do historico que nao sao as vigentes na data atual, pela coluna DT__HIST, que o "
             "driver reserva"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stem);
        rvz::testing::ScreenAtKeyWait at;
        const rvz::ImportRun run = importOne(std::string(c.stem) + "_dbf");
        ASSERT_TRUE(run.problems.empty()) << run.problems.front();
        EXPECT_EQ(readDbf(std::string(c.stem) + ".dbf"), c.rows);
        const std::string line = "Tabela " + std::string(c.stem) + "_DBF: " + c.told;
        EXPECT_EQ(run.leftOut, std::vector<std::string>{line});
        EXPECT_NE(readFile(run.reportFile)
                      .find("Registros Deixados de Fora\r\n" + std::string(42, '-') + "\r\n" + line + "\r\n"),
                  std::string::npos)
            << readFile(run.reportFile);
        EXPECT_NE(readFile("sqlerror.log").find(": " + line), std::string::npos);
        EXPECT_TRUE(rvz::testing::shownWholeInAlert(at.dumps(), line));
    }
}

// A column is read by the name the server gives it ("MixCase", which
// PostgreSQL keeps apart from mixcase); a name no DBF field takes leaves
// the table out naming the rule it breaks, the name as the server has it.
TEST_P(ImportForeignDb, ColumnsAreReadByTheirNamesAndANameNoFieldTakesIsToldByItsRule) {
    connectToUtf8Database();
    if (HasFatalFailure()) return;
    const auto q = [&](const std::string& name) { return pg() ? "\"" + name + "\"" : "`" + name + "`"; };
    makeTable("m170_dbf", q("MixCase") + " NUMERIC(30,2), " + q("OtherCol") + " VARCHAR(5)", {"12.5, 'x'"},
              q("MixCase") + ", " + q("OtherCol"));
    rvz::ImportRun run = importOne("m170_dbf");
    ASSERT_TRUE(run.problems.empty()) << run.problems.front();
    EXPECT_EQ(readDbf("m170.dbf"), (std::vector<std::string>{"MIXCASE N(20,2)|OTHERCOL C(5,0)|", "12.50|x|"}));

    makeTable("m171_dbf", q("1abc") + " INT", {"1"}, q("1abc"));
    run = importOne("m171_dbf");
    ASSERT_EQ(run.problems.size(), 1u);
    EXPECT_EQ(run.problems[0],
              "Tabela m171_DBF, arquivo m171.dbf: Nao conseguiu criar o arquivo m171.dbf: field 1ABC: "
              "a name must begin with a letter or _");

    // Named in UTF-8, as another program names it.
    exec(pg() ? "SET client_encoding TO 'UTF8'" : "SET NAMES utf8mb4");
    exec("CREATE TABLE m172_dbf (" + q("a\xC3\xA7\xC3\xA3o") + " NUMERIC(30,2), sr_recno " +
         (pg() ? "BIGSERIAL)" : "BIGINT NOT NULL UNIQUE AUTO_INCREMENT)"));
    exec(pg() ? "SET client_encoding TO 'LATIN1'" : "SET NAMES latin1");
    run = importOne("m172_dbf");
    ASSERT_EQ(run.problems.size(), 1u);
    EXPECT_EQ(run.problems[0],
              "Tabela m172_DBF, arquivo m172.dbf: Nao conseguiu criar o arquivo m172.dbf: field "
              "A\xE7\xE3O: a name holds only the letters A to Z, digits and _, not \"\xE7\"");
}

// A table no DBF file can take is left out naming what was found: a table
// of no columns, an xml column.  A read the server stops in the middle is
// told with the server's own reason.
TEST_P(ImportForeignDb, TablesNoFileTakesAreLeftOutNamingWhatWasFound) {
    if (!pg()) GTEST_SKIP() << "PostgreSQL tables (MariaDB has no table without columns, nor xml)";
    connectToUtf8Database();
    if (HasFatalFailure()) return;
    exec("CREATE TABLE m198_dbf ()");
    exec("CREATE TABLE m199_dbf (doc xml, sr_recno BIGSERIAL)");
    exec("INSERT INTO m199_dbf (doc) VALUES ('<a>1</a>')");
    exec("CREATE TABLE divisor (d INT, sr_recno BIGSERIAL)");
    exec("INSERT INTO divisor (d) VALUES (1), (0)");
    exec("CREATE VIEW m200_dbf AS SELECT 10 / d AS q, sr_recno FROM divisor");
    struct Case {
        const char* table;
        const char* why;
    } cases[] = {
        {"m198", "Nao conseguiu abrir a tabela m198_DBF: Table has no columns: M198_DBF"},
        {"m199", "A coluna DOC e do tipo xml, que nenhum campo DBF guarda"},
        {"m200",
         "Falha ao copiar a tabela m200_DBF: Fetch error reading M200_DBF: (-1) PGRES_FATAL_ERROR - ERROR: "
         "division by zero"},
    };
    for (const Case& c : cases) {
        const rvz::ImportRun run = importOne(std::string(c.table) + "_dbf");
        ASSERT_EQ(run.problems.size(), 1u) << c.table;
        EXPECT_EQ(
            run.problems[0].rfind("Tabela " + std::string(c.table) + "_DBF, arquivo " + c.table + ".dbf: " + c.why, 0),
            0u)
            << run.problems[0];
    }
}

// A table the account may not read is found (it is there) and left out
// with the server's words for it, never as a table that does not exist;
// one that does not exist is still told so.
TEST_P(ImportForeignDb, ATableTheAccountMayNotReadIsLeftOutWithTheServersWordsNotAsMissing) {
    connectToTestDatabase();
    if (HasFatalFailure()) return;
    const int admin = static_cast<int>(rt::nameNumber("NCNN"));
    rvz::SR_DROPTABLE("m197_dbf");
    makeTable("m197_dbf", "nome CHAR(10)", {"'um'"}, "nome");
    const std::string login = "rvz_nosel_" + std::to_string(::getpid());
    const std::string password = "senha y2";
    const std::string db = server_.database;
    if (pg()) {
        exec("CREATE ROLE " + login + " LOGIN PASSWORD '" + password + "'");
        for (const std::string& grant : {"GRANT CONNECT ON DATABASE " + db, std::string("GRANT USAGE ON SCHEMA public"),
                                         std::string("GRANT ALL ON ALL TABLES IN SCHEMA public"),
                                         std::string("GRANT ALL ON ALL SEQUENCES IN SCHEMA public")})
            exec(grant + " TO " + login);
        exec("REVOKE SELECT ON m197_dbf FROM " + login);
    } else {
        exec("CREATE USER '" + login + "'@'%' IDENTIFIED BY '" + password + "'");
        // Every table but m197_dbf, which the account sees (it may insert)
        // but may not read.
        rt::Value tables;
        rvz::SR_CONNECTION* c = rvz::SR_GETCNN(admin);
        ASSERT_EQ(c->Exec("SELECT table_name FROM information_schema.tables WHERE table_schema = DATABASE() AND "
                          "table_name <> 'm197_dbf'",
                          false, true, &tables),
                  rvz::sqlrc::Success);
        c->Commit();
        for (const rt::Value& t : *tables.arr())
            exec("GRANT ALL ON `" + db + "`.`" + rt::ALLTRIM(t.at(0).str()) + "` TO '" + login + "'@'%'");
        exec("GRANT INSERT ON `" + db + "`.`m197_dbf` TO '" + login + "'@'%'");
    }
    rvz::testing::ServerInfo limited = server_;
    limited.user = login;
    limited.password = password;
    const int n = rvz::SR_ADDCONNECTION(backend().type, limited.connectionString());
    EXPECT_GT(n, 0) << errorsText();
    if (n > 0) {
        rt::setName("NCNN", n);
        rvz::SR_SETACTIVECONNECTION(n);
        // The table is there for the account (the catalogue says so), even
        // though it may not read it: no question, no "not found".
        EXPECT_TRUE(rvz::SR_EXISTTABLE("m197_dbf", std::nullopt, n));
        keys("{CTRL-Y}m197_dbf{ENTER}S");
        const rvz::testing::ScreenAtKeyWait shots;
        const rvz::ImportRun unread = rvz::runImport();
        EXPECT_TRUE(shots.showed("Achou o arquivo no banco de dados m197_DBF"));
        EXPECT_FALSE(shots.showed("Nao Achou"));
        EXPECT_FALSE(shots.showed("Confirma este Arquivo"));
        rvz::SR_ENDCONNECTION(n);
        rt::setName("NCNN", admin);
        rvz::SR_SETACTIVECONNECTION(admin);
        // (MariaDB tells an account with no right on a table that it may
        // not read it, whether it is there or not.)
        keys("{CTRL-Y}m196_dbf{ENTER}SS ");
        const rvz::ImportRun missing = rvz::runImport();
        ASSERT_EQ(unread.problems.size(), 1u);
        EXPECT_EQ(
            unread.problems[0].rfind("Tabela m197_DBF, arquivo m197.dbf: Nao conseguiu abrir a tabela m197_DBF: ", 0),
            0u)
            << unread.problems[0];
        EXPECT_NE(unread.problems[0].find(pg() ? "permission denied" : "SELECT command denied"), std::string::npos)
            << unread.problems[0];
        EXPECT_EQ(unread.problems[0].find(rvz::SR_MSG(32)), std::string::npos) << unread.problems[0];
        ASSERT_EQ(missing.problems.size(), 1u);
        EXPECT_NE(missing.problems[0].find(rvz::SR_MSG(32)), std::string::npos) << missing.problems[0];
    }
    if (pg()) {
        for (const std::string& revoke : {std::string("REVOKE ALL ON ALL TABLES IN SCHEMA public"),
                                          std::string("REVOKE ALL ON ALL SEQUENCES IN SCHEMA public"),
                                          std::string("REVOKE ALL ON SCHEMA public"), "REVOKE ALL ON DATABASE " + db})
            exec(revoke + " FROM " + login);
        exec("DROP ROLE " + login);
    } else {
        exec("DROP USER '" + login + "'@'%'");
    }
    rvz::SR_DROPTABLE("m197_dbf");
}

RVZ_INSTANTIATE_SERVERS(ImportForeignDb);

}  // namespace
