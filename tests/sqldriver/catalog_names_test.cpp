// Without a server: the file-name to SQL-name mapping, the statements a
// nested transaction sends (through the scripted fake connection), the
// session settings and the multi-language registry keys.
#include <gtest/gtest.h>

#include <filesystem>

#include "common/sql_fake_driver.h"
#include "sqldriver/catalog_functions.h"
#include "sqldriver/control_tables.h"
#include "sqldriver/driver_schema.h"
#include "sqldriver/multilang_registry.h"
#include "sqldriver/session_setup.h"
#include "sqldriver/switches.h"
#include "sqldriver/transactions.h"

namespace rvz {
namespace {

using testing::fakeScript;
using testing::kFakeType;

// Checks, without a server, how the driver maps data-file names to SQL names, how multi-language
// registry keys are matched, which session statements it sends per server kind and which
// PostgreSQL schema an owner gives. The fixture resets the driver, its switches and the scripted
// fake connection, opens one fake connection and clears the fake's log, so each transaction test
// sees only the statements its own calls send. Those tests then read the log, or make chosen
// statements fail through the script's answers, to check what a nested commit, an aborted
// transaction or a guarded statement sends.
TEST(CatalogNames, FileNamesMapToSqlNames) {
    auto cwd = std::filesystem::current_path();
    // The folder is named by the process id and made the current directory, so a path into it can
    // be mapped the same as a bare file name.
    auto dir = std::filesystem::temp_directory_path() / ("data_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::filesystem::current_path(dir);
    // The Windows-style case names this same folder under a drive letter.
    const std::string here = dir.filename().string();
    struct Case {
        std::string file, sql;
    };
    const Case cases[] = {
        {"C:\\" + here + "\\M001.DBF", "M001_DBF"},
        {dir.string() + "/m001.dbf", "M001_DBF"},
        {"m001.ntx", "M001"},
        {"m610_dbf_x.cdx", "M610_DBF_X"},
        {"  m001.dbf  ", "M001_DBF"},
        {"\\\\server\\share\\abc.def.dbf", "__SERVER_SHARE_ABC_DEF_DBF"},
        {"/other/place/m002.dbf", "OTHER_PLACE_M002_DBF"},
        {"a_very_long_directory_name/and_a_long_file_name.dbf", "ORY_NAME_AND_A_LONG_FILE_NAME_DBF"},
    };
    // An expected name longer than 30 characters is cut to its last 30: the 33-character
    // "ORY_NAME_AND_A_LONG_FILE_NAME_DBF" loses its first 3 and becomes
    // "_NAME_AND_A_LONG_FILE_NAME_DBF".
    for (const Case& k : cases)
        EXPECT_EQ(sqlTableName(k.file), k.sql.substr(k.sql.size() > 30 ? k.sql.size() - 30 : 0)) << k.file;
    // The old directory is restored before the folder is removed, since the folder is still the
    // current one.
    std::filesystem::current_path(cwd);
    std::filesystem::remove_all(dir);
}

TEST(CatalogNames, MultiLanguageKeysIgnoreCaseAndPadding) {
    ADDTOMLHASH(
        rt::Value::array({rt::Value("CUSTOMER"), rt::Value("NAME"), rt::Value("C"), rt::Value("10"), rt::Value("0")}));
    EXPECT_TRUE(GETMLHASH("customer", "name").isArray());
    EXPECT_TRUE(GETMLHASH(" Customer ", "NAME ").isArray());
    // A prefix of the column name is no match: keys must agree in full once case and padding are
    // set aside.
    EXPECT_TRUE(GETMLHASH("customer", "nam").isNil());
}

TEST(CatalogNames, SessionSettingsSetEncodingAndTheDriversMode) {
    auto pg = sessionSettingStatements(sysid::PostgreSQL, true);
    EXPECT_EQ(pg.front(), "SET CLIENT_ENCODING to 'LATIN1'");
    // A mode of the driver's own, whatever the server's is: strict, "||"
    // joins texts, and nothing that changes how a literal or a name is read
    // (written out here, so a mode added to the driver's shows).
    const std::string mode =
        "sql_mode = 'PIPES_AS_CONCAT,STRICT_TRANS_TABLES,ERROR_FOR_DIVISION_BY_ZERO,"
        "NO_ENGINE_SUBSTITUTION'";
    for (int id : {sysid::MySQL, sysid::MariaDB}) {
        auto my = sessionSettingStatements(id, false);
        // Three statements each for MySQL and MariaDB; the second sets the driver's sql_mode, and
        // the third must not contain "UNCOMMITTED".
        ASSERT_EQ(my.size(), 3u);
        EXPECT_EQ(my[1], "set session " + mode);
        EXPECT_EQ(my[2].find("UNCOMMITTED"), std::string::npos);
    }
    EXPECT_NE(mySqlSessionStart().find("SESSION " + mode), std::string::npos) << mySqlSessionStart();
}

// The schema of an owner as PostgreSQL names it: a bare name folded to
// lower case, a quoted one as it stands; the statement quotes it.
TEST(CatalogNames, TheDriversSchemaIsTheOwnersAsTheServerNamesIt) {
    // A blank owner gives "public"; a trailing dot is dropped; a quoted owner keeps its case and
    // its doubled quotes become one.
    const std::pair<const char*, const char*> cases[] = {{"", "public"},          {" ", "public"},
                                                         {"Sales.", "sales"},     {" sales ", "sales"},
                                                         {"\"Sales\".", "Sales"}, {"\"a\"\"b\"", "a\"b"}};
    for (const auto& [owner, schema] : cases) EXPECT_EQ(schemaOfOwner(owner), schema) << owner;
    EXPECT_EQ(schemaStatement("a\"b"), "SET search_path TO \"a\"\"b\"");
}

class FakeTransactions : public ::testing::Test {
protected:
    void SetUp() override {
        SR_END();
        resetDriverSwitches();
        testing::resetFake();
        n_ = SR_ADDCONNECTION(kFakeType, "HST=h");
        ASSERT_GT(n_, 0);
        fakeScript().log.clear();
    }
    void TearDown() override { SR_END(); }
    // Only COMMIT and ROLLBACK lines of the fake's log are kept, so other statements sent
    // meanwhile do not matter.
    std::vector<std::string> commits() const {
        std::vector<std::string> out;
        for (const std::string& s : fakeScript().log)
            if (s == "COMMIT" || s == "ROLLBACK") out.push_back(s);
        return out;
    }
    int n_ = 0;
};

TEST_F(FakeTransactions, ThreeNestedCommitsSendOneCommitAtTheLast) {
    for (int i = 0; i < 3; ++i) SR_BEGINTRANSACTION(n_);
    // The log is cleared after the three begins, so only what the commits send is checked.
    fakeScript().log.clear();
    EXPECT_TRUE(SR_COMMITTRANSACTION(n_));
    EXPECT_TRUE(SR_COMMITTRANSACTION(n_));
    // The two inner commits only lower the nesting count and send nothing.
    EXPECT_TRUE(commits().empty());
    EXPECT_TRUE(SR_COMMITTRANSACTION(n_));
    EXPECT_EQ(commits(), std::vector<std::string>{"COMMIT"});
    EXPECT_EQ(SR_TRANSACTIONCOUNT(n_), 0);
}

TEST_F(FakeTransactions, AbortedTransactionIsRolledBackNotCommitted) {
    SR_BEGINTRANSACTION(n_);
    fakeScript().log.clear();
    // The script makes "SELECT 1" fail with an aborted-transaction message; ending then sends
    // ROLLBACK and reports failure.
    fakeScript().answers.push_back({"SELECT 1", -1, "current transaction is aborted", {}, {}, true});
    EXPECT_FALSE(SR_ENDTRANSACTION(n_));
    EXPECT_EQ(commits(), std::vector<std::string>{"ROLLBACK"});
}

TEST_F(FakeTransactions, GuardedStatementRunsUnderASavepoint) {
    fakeScript().answers.push_back({"SELECT * FROM gone", -1, "no such table", {}, {}, true});
    EXPECT_EQ(execGuarded(*SR_GETCNN(n_), "SELECT * FROM gone"), -1);
    EXPECT_EQ(SR_GETCNN(n_)->cSQLError, "no such table");
    // The failing statement sits between a savepoint and a rollback to it, and the savepoint is
    // released last, while the error text stays on the connection.
    EXPECT_EQ(fakeScript().log,
              (std::vector<std::string>{"SAVEPOINT RVZ_GUARD", "SELECT * FROM gone", "ROLLBACK TO SAVEPOINT RVZ_GUARD",
                                        "RELEASE SAVEPOINT RVZ_GUARD"}));
}

}  // namespace
}  // namespace rvz
