// Driver switches, messages, the library error log and the small utilities.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "common/scratch_folder.h"
#include "common/test_files.h"
#include "runtime/error.h"
#include "runtime/strfuncs.h"
#include "sqldriver/sqlconnection.h"
#include "sqldriver/sqllog.h"
#include "sqldriver/sqltext.h"
#include "sqldriver/switches.h"
#include "sqldriver/text_collation.h"
#include "sqldriver/utils.h"
#include "sqldriver/utilslang.h"

namespace rvz {
namespace {

class SqlUtils : public ::testing::Test {
protected:
    void SetUp() override {
        dir_.enter();
        resetDriverSwitches();
        SR_INIT2();
    }
    void TearDown() override { SR_INIT2(); }
    static std::string read(const char* name) { return testing::readFile(name); }
    testing::ScratchFolder dir_{"rvz_sqlutils"};
};

TEST_F(SqlUtils, MessagesByLanguage) {
    EXPECT_EQ(SR_MSG(0), "");
    EXPECT_EQ(SR_MSG(33), "");
    EXPECT_EQ(SR_MSG(7), "Not connected to the SQL dabase server");
    EXPECT_EQ(SR_GETERRMESSAGEMAX(), 32);
    EXPECT_EQ(SR_SETBASELANG(8), 1);  // out of range: unchanged
    EXPECT_EQ(SR_SETBASELANG(2), 1);
    EXPECT_EQ(SR_SETBASELANG(), 2);
    EXPECT_EQ(SR_MSG(7), "N\xe3o conectado ao servidor de banco de dados");  // Latin-1
    EXPECT_EQ(SR_MSG(32), "Tabela ou View n\xe3o existente");
    SR_SETBASELANG(3);
    EXPECT_EQ(SR_MSG(19), "Invalid Index numner or tag in OrdListFocus() : ");
    SR_SETBASELANG(7);
    EXPECT_EQ(SR_MSG(19), "Invalid Index number or tag in OrdListFocus() : ");
    EXPECT_EQ(SR_SETROOTLANG(), 2);
    EXPECT_EQ(SR_SETSECONDLANG(0), 1);
}

TEST_F(SqlUtils, Switches) {
    EXPECT_EQ(SR_RECNONAME("  my_recno "), "SR_RECNO");
    EXPECT_EQ(SR_RECNONAME(), "MY_RECNO");
    EXPECT_EQ(SR_DELETEDNAME(" del "), "SR_DELETED");
    EXPECT_EQ(SR_SETSYNTHETICINDEXMINIMUN(20), 3);
    EXPECT_EQ(driverSwitches().syntheticIndexMinimum, 10);
    EXPECT_EQ(SR_GETSYNTHETICINDEXMINIMUN(), 10);  // no PostgreSQL / Oracle connection active
    EXPECT_TRUE(SR_SETFASTOPEN(false));
    EXPECT_TRUE(SR_SETEXCLUSIVEMANAGEMENT(false));  // answers "not fast open"
    EXPECT_TRUE(SR_GETFASTOPEN());
    EXPECT_EQ(SR_FETCHSIZE(), 10);
    EXPECT_EQ(SR_MAXROWCACHE(1000), 1000);
    EXPECT_TRUE(SR_USEDELETEDS(false));
    EXPECT_FALSE(SR_USEDELETEDS());
    EXPECT_EQ(SR_SETMYSQLMEMODATATYPE(), "MEDIUMBLOB");
    EXPECT_EQ(SR_SETRDDTEMP(), "DBFCDX");
    EXPECT_FALSE(SR_SETUSEXMLFIELD(rt::Value("any")).logical());
    EXPECT_EQ(SR_GETUSEXMLFIELD().str(), "any");

    EXPECT_EQ(SR_SETSVINDEX("A1B"), "");
    EXPECT_EQ(SR_GETSVINDEX(), "A1B");
    EXPECT_EQ(SR_GETSVINDEX(), "");  // one shot
    for (const char* bad : {"A B", "A.B", "AB", "ABCD"}) {
        auto err = rt::protect([&] { SR_SETSVINDEX(std::string(bad)); });
        ASSERT_TRUE(err) << bad;
        EXPECT_EQ(err->operation, "SR_SetSVIndex()");
        EXPECT_EQ(err->description, std::string("Invalid parameter: ") + bad + " - RollBack executed.");
    }
    EXPECT_EQ(SR_GETSVINDEX(), "");
}

// A collation name stands in CREATE and ALTER statements as it is: only
// what the servers name their collations with passes (every one MariaDB
// and PostgreSQL list has these shapes).
TEST_F(SqlUtils, CollationNamesAreTheServersShapesOnly) {
    const struct {
        const char* name;
        bool mySql;     // a MySQL/MariaDB collation name
        bool postgres;  // a PostgreSQL one
    } cases[] = {
        {"latin1_bin", true, true},       {"utf8mb4_unicode_520_ci", true, true},
        {"uca1400_ai_ci", true, true},    {"POSIX", true, true},
        {"pt_BR.utf8", false, true},      {"C.UTF-8", false, true},
        {"und-x-icu", false, true},       {"sr-Latn-RS-x-icu", false, true},
        {"sr_RS@latin", false, true},     {"", false, false},
        {"latin1_bin--", false, false},  // "-- " would start a comment
        {"latin1_bin-- x", false, false}, {"a--b", false, false},
        {"-latin1_bin", false, false},    {"latin1_bin.", false, false},
        {"pt_BR..utf8", false, false},    {"latin1_bin#", false, false},
        {"latin1_bin/*", false, false},   {"latin1_bin; DROP TABLE x", false, false},
        {"latin1 bin", false, false},     {"latin1_bin`", false, false},
        {"x\"y", false, false},           {"x'y", false, false},
        {"caf\xe9", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(isCollationName(c.name, sysid::MariaDB), c.mySql);
        EXPECT_EQ(isCollationName(c.name, sysid::MySQL), c.mySql);
        EXPECT_EQ(isCollationName(c.name, sysid::PostgreSQL), c.postgres);
        // The switch serves both servers: a name of either shape, or none.
        SR_SETCOLLATION("");
        const bool taken = c.mySql || c.postgres || !*c.name;
        SR_SETCOLLATION(std::string(c.name));
        EXPECT_EQ(SR_SETCOLLATION(), taken ? std::string(c.name) : std::string());
    }
    SR_SETCOLLATION("");
    EXPECT_NE(read("sqlerror.log").find("invalid collation name : latin1_bin--"), std::string::npos);
}

TEST_F(SqlUtils, LogLinesAndLibraryError) {
    SR_LOGFILE("x.log", {rt::Value("a"), rt::Value(), rt::Value("b")}, false);
    SR_LOGFILE("x.log", {rt::Value("  c "), rt::Value(12), rt::Value(true)}, false);
    EXPECT_EQ(read("x.log"), "a\t\r\nc\t12\t.T.\t\r\n");
    SR_LOGFILE("y.log", {rt::Value("z")});
    std::string stamped = read("y.log");
    EXPECT_EQ(stamped.substr(stamped.size() - 6), ": z\t\r\n");

    auto err = rt::protect([] { SR_RUNTIMEERR("Op()", "  it failed  "); });
    ASSERT_TRUE(err);
    EXPECT_EQ(err->genCode, 99);
    EXPECT_EQ(err->subSystem, "SQLDRV");
    EXPECT_EQ(err->operation, "Op()");
    EXPECT_EQ(err->osCode, 0);
    EXPECT_TRUE(err->canRetry);
    EXPECT_FALSE(err->canDefault);
    EXPECT_EQ(err->description, "  it failed   - RollBack executed.");
    EXPECT_NE(read("sqlerror.log").find(": it failed\t\r\n"), std::string::npos);
    // The error log quotes statements with row values: the owner's alone.
    EXPECT_EQ(std::filesystem::status("sqlerror.log").permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    err = rt::protect([] { SR_SETJOIN(); });
    ASSERT_TRUE(err);
    EXPECT_NE(err->description.find("SR_SetJoin() is no longer supported"), std::string::npos);
}

// The driver's logs mask every password it was given, but blank padding is
// no password: a padded value masks only what it holds.
TEST_F(SqlUtils, LogsMaskPasswordsButNotTheirPadding) {
    registerSecret(std::string(24, ' '));
    registerSecret("  segredo-do-log   ");
    const std::string line = "a" + std::string(30, ' ') + "b segredo-do-log c";
    EXPECT_EQ(scrubSecrets(line), "a" + std::string(30, ' ') + "b ****** c");
}

// Whatever a statement carries, a log line or an error text quotes its
// head and its length: a refused row with a memo of megabytes leaves a line
// of a few hundred bytes, and a password the cut would split stays masked.
TEST_F(SqlUtils, StatementsAreQuotedByTheirHeadAndLength) {
    const std::string head = "INSERT INTO m001_dbf ( c001, c002 ) VALUES ( 'A01', '";
    const std::string big = head + std::string(2'000'000, 'm') + "' )";
    struct Case {
        const char* name;
        std::string text, want;
    };
    const std::string accents = std::string(rt::kExcerptBytes - 1, 'a') + "\xC3\xA9\xC3\xA9";  // "...aéé"
    const Case cases[] = {
        {"short: whole", "SELECT 1", "SELECT 1"},
        {"at the bound: whole", std::string(rt::kExcerptBytes, 'x'), std::string(rt::kExcerptBytes, 'x')},
        {"one byte more: cut", std::string(rt::kExcerptBytes + 1, 'x'),
         std::string(rt::kExcerptBytes, 'x') + " ... (501 bytes)"},
        {"a memo of 2 MB", big,
         big.substr(0, rt::kExcerptBytes) + " ... (" + std::to_string(big.size()) + " bytes)"},
        {"no half character", accents, std::string(rt::kExcerptBytes - 1, 'a') + " ... (503 bytes)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(statementExcerpt(c.text), c.want);
    }

    // A password across the cut is masked before it: not even its first
    // letters are left.
    registerSecret("Corta-Aqui-123");
    const std::string quoted =
        statementExcerpt(std::string(rt::kExcerptBytes - 4, '-') + "Corta-Aqui-123" + std::string(900, 'z'));
    EXPECT_EQ(quoted.find("Cort"), std::string::npos) << quoted;
    EXPECT_LE(quoted.size(), rt::kExcerptBytes + 30);

    // A statement never built whole is quoted from its head, with the
    // whole statement's length, as if it had been.
    const std::string whole = "INSERT INTO t VALUES ('" + std::string(2000, 'q') + "')";
    EXPECT_EQ(statementExcerpt(std::string_view(whole).substr(0, 600), whole.size()), statementExcerpt(whole));
    EXPECT_EQ(statementExcerpt("SELECT 1", 8), "SELECT 1");

    // The refusal of a statement too long for the server: its size and the
    // limit that decided it, as README.md quotes it.
    EXPECT_EQ(statementTooLong(1400090, 1048574),
              "statement of 1400090 bytes not sent: the server takes statements of at most 1048574 bytes "
              "(max_allowed_packet 1048576)");

    // Whatever else a line quotes (a server's words), a log line is bounded.
    SR_LOGFILE("z.log", {rt::Value("reason first: " + std::string(3'000'000, 'w'))}, false);
    const std::string line = read("z.log");
    EXPECT_LT(line.size(), 65600u);
    EXPECT_EQ(line.rfind("reason first: ", 0), 0u);
    EXPECT_EQ(line.substr(line.size() - 2), "\r\n");
}

TEST_F(SqlUtils, FastHashEmptiesPastAThousandKeys) {
    SQLFASTHASH h;
    for (int i = 0; i < 1001; ++i) h.Insert(rt::Value(i), rt::Value(i));
    EXPECT_EQ(h.size(), 1001u);
    h.Insert(rt::Value("next"), rt::Value(1));
    EXPECT_EQ(h.size(), 1u);
    EXPECT_EQ(h.Find(rt::Value("next")).num(), 1);
    EXPECT_TRUE(h.Find(rt::Value(5)).isNil());
    EXPECT_FALSE(h.Update(rt::Value("absent"), rt::Value(2)));
    EXPECT_TRUE(h.Update(rt::Value("next"), rt::Value(2)));
    EXPECT_TRUE(h.Delete(rt::Value("next")));
    EXPECT_EQ(h.size(), 0u);
}

TEST_F(SqlUtils, Helpers) {
    struct Case {
        std::string got, want;
    };
    const Case cases[] = {
        {CATSEP("A.", "C1", " = ", "NULL"), "A.C1 IS NULL"},
        {CATSEP("A.", "C1", " <= ", "NULL"), "A.C1 IS NULL"},
        {CATSEP("A.", "C1", " > ", "NULL"), "A.C1 IS NOT NULL"},
        {CATSEP("A.", "C1", " < ", "NULL"), "A. 0 = 1"},
        {CATSEP("A.", "C1", " >= ", "NULL"), ""},
        {CATSEP("A.", "C1", " = ", "'x'"), "A.C1 = 'x'"},
        {COLORLETTER("1"), "B"},
        {COLORLETTER(" 14+"), "GR+"},
        {COLORLETTER("16"), "W+"},
        {COLORLETTER("x"), "W+"},
        {SR_PARSEFILENAME(" c:\\dados\\m610.dbf "), "m610"},
        {SR_PARSEFILENAME("/tmp/x.tar.gz"), "x"},
        {LIMITLEN("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789", 4), "ABCDEFGHIJKLMNOPQRSTUVWXYZ"},
        {SR_SHOWVECTOR(rt::arr({1, "a", rt::arr({rt::Value(true)})})), "{1,a,{.T.}\r\n}"},
        {SR_SHOWVECTOR(rt::Value()), "NIL"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
    EXPECT_TRUE(COLORVALID("bg"));
    EXPECT_TRUE(COLORVALID("15*"));
    EXPECT_FALSE(COLORVALID("16"));
    EXPECT_EQ(ORACLEMINVERSION("Oracle Database 19.3.0.0 Production"), 19);
    EXPECT_EQ(ORACLEMINVERSION("no version"), 0);
    EXPECT_FALSE(SR_PHFILE(rt::Value(1)));
    EXPECT_FALSE(SR_PHFILE(rt::Value(std::string(263, 'a'))));
    std::ofstream("here.txt") << "x";
    EXPECT_TRUE(SR_PHFILE(rt::Value("here.txt")));
}

TEST_F(SqlUtils, HistoricExpressions) {
    rt::Date d{sqltext::julian(2024, 3, 1)};
    std::string sql = SR_HISTEXPRESSION(0, "t_dbf", "CODE", d, 13);
    std::string a = sql.substr(7, 4), b;
    ASSERT_EQ(a[0], 'W');
    std::size_t inner = sql.find("MAX(") + 4;
    b = sql.substr(inner, 4);
    EXPECT_NE(a, b);
    EXPECT_EQ(sql, "SELECT " + a + ".* FROM t_dbf " + a + " WHERE \r\n(" + a + ".DT__HIST = (SELECT MAX(" + b +
                       ".DT__HIST) FROM t_dbf " + b + " WHERE " + a + ".CODE=" + b + ".CODE AND " + b +
                       ".DT__HIST <= '20240301'))");
    std::string where = SR_HISTEXPRESSIONWHERE(3, "t_dbf", "CODE", d, 13, "A");
    EXPECT_TRUE(sqltext::startsWith(where, "(A.DT__HIST = (SELECT MIN(W"));
    EXPECT_EQ(where.find("<="), std::string::npos);
    rt::Date before = SR_GETACTIVEDT();
    EXPECT_EQ(SR_SETACTIVEDATE(d), before);
    EXPECT_EQ(SR_GETACTIVEDT(), d);
}

}  // namespace
}  // namespace rvz
