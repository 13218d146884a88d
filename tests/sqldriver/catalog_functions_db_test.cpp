// Catalogue functions against both servers: existence tests, listing,
// renaming and dropping tables and registered indexes together with their
// control-table rows.
#include "control_fixture.h"

#include <chrono>

#include "common/other_session.h"
#include "runtime/strfuncs.h"
#include "sqldriver/catalog_functions.h"
#include "sqldriver/sqltext.h"

namespace rvz::ctltest {
namespace {

class Catalogue : public ControlTest {
protected:
    void SetUp() override {
        ControlTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        n_ = connect();
        ASSERT_GT(n_, 0);
        SR_CONNECTION& c = conn(n_);
        // A table as the SQL work area leaves it: registered, with one
        // registered index (bag M901_DBF_X, tag 01).
        if (isPg()) run(c, "CREATE SEQUENCE m901_dbf_sq START 1");
        run(c, std::string("CREATE TABLE m901_dbf ( c001 CHAR(10), sr_recno ") +
                   (isPg() ? "NUMERIC(15,0) DEFAULT nextval('m901_dbf_sq') NOT NULL UNIQUE )"
                           : "BIGINT(15) NOT NULL UNIQUE AUTO_INCREMENT )"));
        run(c, "CREATE INDEX m901_dbf_x_01 ON m901_dbf ( c001 )");
        run(c, "INSERT INTO SR_MGMNTTABLES ( TABLE_, SIGNATURE_, TYPE_ ) VALUES ( 'M901_DBF', 'MGMNT 1.72', 'TABLE' )");
        run(c,
            "INSERT INTO SR_MGMNTINDEXES ( TABLE_, IDXNAME_, PHIS_NAME_, IDXKEY_, TAG_, TAGNUM_ ) VALUES "
            "( 'M901_DBF', 'M901_DBF_X', 'M901_DBF_X_01', 'C001', '01', '000001' )");
    }
    SR_CONNECTION& c() { return conn(n_); }
    std::int64_t registered(const std::string& table, const std::string& name) {
        return count(c(), "SELECT COUNT(*) FROM " + table + " WHERE TABLE_ = '" + name + "'");
    }
    bool physicalIndex(const std::string& table) {
        return count(c(), isPg() ? "SELECT COUNT(*) FROM pg_indexes WHERE indexname = 'm901_dbf_x_01'"
                                 : "SELECT COUNT(*) FROM information_schema.statistics WHERE table_schema = "
                                   "DATABASE() AND table_name = '" +
                                       table + "' AND index_name = 'm901_dbf_x_01'") > 0;
    }
    int n_ = 0;
};

TEST_P(Catalogue, ExistenceTestsAndLists) {
    struct Case {
        const char* file;
        bool exists;
    };
    const Case cases[] = {
        {"m901.dbf", true},
        {"M901.DBF", true},
        {"m901_dbf", true},
        {"m999.dbf", false},
        {"m901_dbf_x.ntx", true},
        {"m999_x.cdx", false},
        {"x'; DROP TABLE m901_dbf; --", false},
    };
    for (const Case& k : cases) EXPECT_EQ(SR_FILE(k.file), k.exists) << k.file;
    EXPECT_TRUE(SR_EXISTTABLE("m901.dbf", std::nullopt, n_));
    EXPECT_TRUE(SR_EXISTINDEX("m901_dbf_x"));

    rt::Value tables = SR_LISTTABLES();
    bool listed = false;
    for (const rt::Value& t : *tables.arr()) listed = listed || t.str() == "M901_DBF";
    EXPECT_TRUE(listed);
    rt::Value created = SR_LISTCREATEDTABLES();
    ASSERT_EQ(created.size(), 2u);  // the query log and this one
    rt::Value idx = SR_LISTINDEX("m901_dbf");
    ASSERT_EQ(idx.size(), 1u);
    EXPECT_EQ(idx.at(0).at(0).str(), "M901_DBF_X");
    EXPECT_EQ(sqltext::trim(idx.at(0).at(5).str()), "01");

    // A probe inside an open transaction leaves it usable.
    c().Exec("INSERT INTO m901_dbf ( c001 ) VALUES ( 'kept' )");
    EXPECT_FALSE(SR_EXISTTABLE("m999.dbf", std::nullopt, n_));
    EXPECT_EQ(c().Commit(), 0);
    EXPECT_EQ(count(c(), "SELECT COUNT(*) FROM m901_dbf"), 1);
    EXPECT_TRUE(errors_.empty());
}

// The catalogue of the driver's schema tells whether a table is there: one
// another session holds under its strongest lock is there (and told at
// once, not after the lock's wait), a view is there, and only the table of
// the driver's schema and of the name's exact text counts.
TEST_P(Catalogue, ExistenceIsTheCataloguesNotWhetherTheTableCanBeRead) {
    run(c(), "CREATE VIEW m904_dbf AS SELECT c001 FROM m901_dbf");
    run(c(), isPg() ? "CREATE TABLE \"M905_DBF\" ( c001 CHAR(1) )" : "CREATE TABLE `M905_DBF` ( c001 CHAR(1) )");
    if (isPg()) {
        run(c(), "CREATE SCHEMA rvz_outro");
        run(c(), "CREATE TABLE rvz_outro.m906_dbf ( c001 CHAR(1) )");
    }
    // A reading of the table would wait this long at most (on either
    // session of the connection).
    for (SR_CONNECTION* s : {&c(), c().oSqlTransact.get()})
        if (s) run(*s, isPg() ? "SET lock_timeout = '2s'" : "SET SESSION lock_wait_timeout = 2");
    testing::OtherSession other(server_, isPg());
    ASSERT_TRUE(other.ok());
    ASSERT_EQ(other.run(isPg() ? "BEGIN" : "SELECT 1"), "");
    ASSERT_EQ(other.run(isPg() ? "LOCK TABLE m901_dbf IN ACCESS EXCLUSIVE MODE" : "LOCK TABLES m901_dbf WRITE"), "");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(SR_EXISTTABLE("m901.dbf", std::nullopt, n_));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    EXPECT_EQ(other.run(isPg() ? "COMMIT" : "UNLOCK TABLES"), "");
    struct Case {
        const char* file;
        bool exists;
    } cases[] = {{"m904.dbf", true}, {"m905.dbf", false}, {"m906.dbf", false}};
    for (const Case& k : cases) EXPECT_EQ(SR_EXISTTABLE(k.file, std::nullopt, n_), k.exists) << k.file;
    if (isPg()) {
        EXPECT_TRUE(SR_EXISTTABLE("m906.dbf", std::string("rvz_outro"), n_));
    }
    EXPECT_TRUE(errors_.empty());
}

TEST_P(Catalogue, DropIndexByTagRemovesIndexThenRegistration) {
    EXPECT_TRUE(SR_DROPINDEX("01"));
    EXPECT_FALSE(physicalIndex("m901_dbf"));
    EXPECT_EQ(registered("SR_MGMNTINDEXES", "M901_DBF"), 0);
    EXPECT_FALSE(SR_DROPINDEX("01")) << "nothing registered any more";

    // A registration whose physical index is already gone is cleared.
    run(c(),
        "INSERT INTO SR_MGMNTINDEXES ( TABLE_, IDXNAME_, PHIS_NAME_ ) VALUES ( 'M901_DBF', 'GONE_X', 'GONE_X_01' )");
    EXPECT_TRUE(SR_DROPINDEX("gone_x.ntx"));
    EXPECT_EQ(registered("SR_MGMNTINDEXES", "M901_DBF"), 0);
    EXPECT_TRUE(errors_.empty());
}

TEST_P(Catalogue, RenameMovesTableAndRegistrations) {
    EXPECT_FALSE(SR_RENAMETABLE("m900_dbf", "m902_dbf")) << "not registered";
    run(c(), "INSERT INTO SR_MGMNTTABLES ( TABLE_ ) VALUES ( 'M903_DBF' )");
    EXPECT_FALSE(SR_RENAMETABLE("m901_dbf", "m903_dbf")) << "target registered";

    ASSERT_TRUE(SR_RENAMETABLE("m901_dbf", "m902_dbf"));
    EXPECT_FALSE(SR_EXISTTABLE("m901_dbf"));
    EXPECT_TRUE(SR_EXISTTABLE("m902_dbf"));
    EXPECT_EQ(registered("SR_MGMNTTABLES", "M902_DBF"), 1);
    EXPECT_EQ(SR_LISTINDEX("m902_dbf").size(), 1u);
    // New rows still get their record numbers.
    run(c(), "INSERT INTO m902_dbf ( c001 ) VALUES ( 'a' )");
    EXPECT_EQ(count(c(), "SELECT MAX(sr_recno) FROM m902_dbf"), 1);
}

// PostgreSQL: a table made under the name of one renamed away by hand draws
// its record numbers from a sequence of its own under a name apart; renamed
// through the driver, it takes that sequence along and leaves the one of
// its old name to the table that draws from it.
TEST_P(Catalogue, RenameTakesTheTablesOwnSequenceAlong) {
    if (!isPg()) GTEST_SKIP() << "MySQL/MariaDB number rows without sequences";
    run(c(), "ALTER TABLE m901_dbf RENAME TO m901_old");
    run(c(), "CREATE SEQUENCE m901_dbf_sq_2 START 1");
    run(c(),
        "CREATE TABLE m901_dbf ( c001 CHAR(10), sr_recno NUMERIC(15,0) DEFAULT nextval('m901_dbf_sq_2') NOT NULL )");
    run(c(), "ALTER SEQUENCE m901_dbf_sq_2 OWNED BY m901_dbf.sr_recno");
    ASSERT_TRUE(SR_RENAMETABLE("m901_dbf", "m902_dbf"));
    auto drawsFrom = [&](const std::string& table) {
        return rt::ALLTRIM(
            rows(c(), "SELECT pg_get_expr(adbin, adrelid) FROM pg_attrdef WHERE adrelid = '" + table + "'::regclass")
                .at(0)
                .at(0)
                .str());
    };
    EXPECT_EQ(drawsFrom("m901_old"), "nextval('m901_dbf_sq'::regclass)");
    EXPECT_EQ(drawsFrom("m902_dbf"), "nextval('m901_dbf_sq_2'::regclass)");
    run(c(), "INSERT INTO m902_dbf ( c001 ) VALUES ( 'a' )");
    EXPECT_EQ(count(c(), "SELECT MAX(sr_recno) FROM m902_dbf"), 1);
    run(c(), "DROP TABLE m902_dbf");
    run(c(), "DROP TABLE m901_old");
    run(c(), "DROP SEQUENCE m901_dbf_sq");
}

TEST_P(Catalogue, DropTableWipesItsControlRowsOnlyWhenDropped) {
    run(c(), "INSERT INTO SR_MGMNTLANG ( TABLE_, COLUMN_ ) VALUES ( 'M901_DBF', 'C001' )");
    run(c(), "INSERT INTO SR_MGMNTCONSTRAINTS ( SOURCETABLE_, CONSTRNAME_ ) VALUES ( 'M901_DBF', 'K' )");
    run(c(), "INSERT INTO SR_MGMNTTABLES ( TABLE_ ) VALUES ( 'M998_DBF' )");

    EXPECT_FALSE(SR_DROPTABLE("m998_dbf")) << "no such table";
    ASSERT_EQ(errors_.size(), 1u) << "the statement error is raised";
    EXPECT_EQ(errors_[0].genCode, 99);
    EXPECT_EQ(registered("SR_MGMNTTABLES", "M998_DBF"), 1);

    EXPECT_TRUE(SR_DROPTABLE("m901.dbf"));
    EXPECT_FALSE(SR_EXISTTABLE("m901.dbf"));
    for (const char* t : {"SR_MGMNTTABLES", "SR_MGMNTINDEXES", "SR_MGMNTLANG"})
        EXPECT_EQ(registered(t, "M901_DBF"), 0) << t;
    EXPECT_EQ(count(c(), "SELECT COUNT(*) FROM SR_MGMNTCONSTRAINTS WHERE SOURCETABLE_ = 'M901_DBF'"), 0);
}

RVZ_INSTANTIATE_SERVERS(Catalogue);

}  // namespace
}  // namespace rvz::ctltest
