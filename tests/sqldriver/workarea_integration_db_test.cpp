// The SQL work area as the program drives it, on both real servers: tables
// opened through the run-time's work areas with the driver "SQLDRV" (the
// way the table opener does), two connections standing for two stations.
// Covers exclusive opens against other sessions, commits that must not end
// another area's row locks, refused deletes and recalls, memo text kept
// byte for byte, and record locks under the wait clause the program sets at
// connect.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "common/drop_database.h"
#include "common/server_fixture.h"
#include "runtime/error.h"
#include "runtime/workarea.h"
#include "sqldriver/sqlconnection.h"
#include "sqldriver/sqltext.h"
#include "sqldriver/sqlworkarea.h"
#include "sqldriver/switches.h"

namespace rvz {
namespace {

class IntegrationTest : public testing::ServerTest {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        if (!ready()) return;
        enterScratchFolder("rvz-integ");
        SR_USEDELETEDS(false);  // as the application runs
        SR_SETFASTOPEN(false);  // table-use locks taken on open
        ASSERT_TRUE(SQLDRV_REGISTER());
        ASSERT_EQ(openMain(), 1);
        ASSERT_EQ(connect(), 2);
    }

    // A table of this test with NAME C(10) and NOTE M, holding `rows` rows
    // NAME "r1".."rN"; its name is lower case, as the mapping makes it.
    std::string newTable(int rows) {
        static int counter = 0;
        const std::string t = "i" + std::to_string(::getpid()) + "_" + std::to_string(++counter) + "_dbf";
        dropAtEnd(t);
        rt::OpenInfo info;
        info.name = t;
        info.driver = kDriverName;
        info.connection = 1;
        info.area = 1;
        std::vector<rt::FieldInfo> fields{{"NAME", 'C', 10, 0}, {"NOTE", 'M', 10, 0}};
        EXPECT_TRUE(rt::workAreas().create(info, fields, false)) << t;
        EXPECT_TRUE(use(t, 1, true, 1));
        for (int i = 1; i <= rows; ++i) {
            EXPECT_TRUE(rt::dbAppend());
            rt::fieldPutByName("NAME", rt::Value("r" + std::to_string(i)));
        }
        rt::dbCommit();
        rt::workAreas().close(1);
        return t;
    }

    // USE through the run-time, as the table opener does.
    bool use(const std::string& table, int area, bool shared, int connection, bool readOnly = false) {
        rt::OpenInfo info;
        info.name = table;
        info.alias = "A" + std::to_string(area);
        info.shared = shared;
        info.readOnly = readOnly;
        info.connection = connection;
        info.driver = kDriverName;
        info.area = area;
        return rt::workAreas().use(info);
    }

    static rt::WorkArea& area(int n) { return *rt::workAreas().area(n); }

    std::int64_t count(const std::string& sql) {
        SR_CONNECTION* c = SR_GETCNN(1);
        rt::Value r;
        EXPECT_EQ(c->Exec(sql, false, true, &r), sqlrc::Success) << sql << ": " << c->cSQLError;
        c->Commit();
        return r.size() > 0 ? r.at(0).at(0).toInt() : -1;
    }
};

TEST_P(IntegrationTest, ExclusiveOpenShutsOutOtherSessionsUntilItCloses) {
    const std::string t = newTable(2);
    ASSERT_TRUE(use(t, 1, false, 1)) << "exclusive open on the first connection";

    struct Try {
        bool shared;
        const char* what;
    };
    for (const Try& c : {Try{true, "shared"}, Try{false, "exclusive"}}) {
        EXPECT_FALSE(use(t, 2, c.shared, 2)) << c.what << " open of another session while held exclusively";
        EXPECT_TRUE(rt::workAreas().netErr()) << c.what;
        EXPECT_EQ(rt::workAreas().area(2), nullptr) << c.what;
    }

    rt::workAreas().close(1);
    ASSERT_TRUE(use(t, 2, true, 2)) << "the table is free once the exclusive user closed";
    EXPECT_FALSE(use(t, 1, false, 1)) << "an exclusive open waits for the shared user";
    ASSERT_TRUE(use(t, 3, true, 1)) << "shared use beside another session's shared use";
    rt::workAreas().close(2);
    rt::workAreas().close(3);
    ASSERT_TRUE(use(t, 1, false, 1)) << "every mark is given back on close";
    rt::workAreas().close(1);

    // File locks of freshly opened areas (still at the end before their
    // first move) and of areas at the end are real locks too.
    ASSERT_TRUE(use(t, 1, true, 1));
    ASSERT_TRUE(use(t, 2, true, 2));
    rt::workAreas().select(1);
    EXPECT_TRUE(rt::dbFLock());
    rt::workAreas().select(2);
    EXPECT_FALSE(rt::dbFLock()) << "file lock held by the other session";
    rt::dbGoBottom();
    rt::dbSkip(1);
    ASSERT_TRUE(rt::isEof());
    EXPECT_FALSE(rt::dbFLock()) << "at the end of the table as well";
    rt::workAreas().select(1);
    rt::dbUnlock();
    rt::workAreas().select(2);
    EXPECT_TRUE(rt::dbFLock());
    rt::dbUnlock();
    rt::workAreas().closeAll();
    if (isPg()) {
        EXPECT_EQ(count("SELECT COUNT(*) FROM sr_mgmntlocks WHERE lock_ LIKE '%" + sqltext::upper(t) + "'"), 0);
    }
}

TEST_P(IntegrationTest, CommitOfOneAreaKeepsTheRowLocksOfAnotherOnTheSameSession) {
    const std::string t = newTable(3);
    ASSERT_TRUE(use(t, 1, true, 1));
    ASSERT_TRUE(use(t, 2, true, 1));
    ASSERT_TRUE(use(t, 3, true, 2));

    rt::workAreas().select(1);
    ASSERT_TRUE(rt::dbGoTo(1));
    ASSERT_TRUE(rt::dbRLock());

    // The second area changes a row without locks and commits it.
    rt::workAreas().select(2);
    ASSERT_TRUE(rt::dbGoTo(2));
    ASSERT_TRUE(rt::fieldPutByName("NAME", rt::Value("changed")));
    rt::dbCommit();

    rt::workAreas().select(3);
    EXPECT_FALSE(rt::dbRLock(1)) << "the first area's row lock survived the other area's commit";

    rt::workAreas().select(1);
    rt::dbUnlock();
    rt::workAreas().select(3);
    EXPECT_TRUE(rt::dbRLock(1));
    ASSERT_TRUE(rt::dbGoTo(2));
    EXPECT_TRUE(rt::dbRLock(2)) << "the change was committed when the last lock went";
    EXPECT_EQ(rt::fieldGetByName("NAME").str(), "changed   ");
    rt::dbUnlock();
}

TEST_P(IntegrationTest, RefusedDeleteAndRecallReportFailureAndTheRowStays) {
    SR_USEDELETEDS(true);  // the table gets its deleted-flag column
    const std::string t = newTable(4);
    SR_USEDELETEDS(false);
    ASSERT_TRUE(use(t, 1, true, 1, /*readOnly=*/true));
    // A single-row window: the next skip reads a page, which must not step
    // over a row that a refused delete left in place.
    ASSERT_TRUE(rt::dbGoTo(2));
    EXPECT_FALSE(rt::dbDelete());
    EXPECT_FALSE(rt::isDeleted());
    rt::dbSkip(1);
    EXPECT_EQ(rt::recNo(), 3);
    EXPECT_FALSE(rt::dbRecall());
    EXPECT_FALSE(area(1).zap());
    EXPECT_EQ(count("SELECT COUNT(*) FROM " + t), 4);

    // With the deleted-flag column in use both work and say so.
    SR_USEDELETEDS(true);
    ASSERT_TRUE(use(t, 2, true, 1));
    ASSERT_TRUE(rt::dbGoTo(2));
    EXPECT_TRUE(rt::dbDelete());
    EXPECT_TRUE(rt::isDeleted());
    EXPECT_TRUE(rt::dbRecall());
    EXPECT_FALSE(rt::isDeleted());
    rt::dbCommit();
    EXPECT_EQ(count("SELECT COUNT(*) FROM " + t + " WHERE sr_deleted = 'T'"), 0);
}

TEST_P(IntegrationTest, CommitTheDatabaseRefusesIsToldAndTheNextRowsStayInATransaction) {
    if (!isPg()) GTEST_SKIP() << "needs a constraint checked at commit, which MariaDB does not have";
    const std::string t = newTable(1);
    exec("ALTER TABLE " + t + " ADD CONSTRAINT " + t + "_name UNIQUE (name) DEFERRABLE INITIALLY DEFERRED");
    ASSERT_TRUE(use(t, 1, true, 1));
    // A new row stays locked in a shared area: its commit comes with the
    // unlock.
    ASSERT_TRUE(rt::dbAppend());
    rt::fieldPutByName("NAME", rt::Value("r1"));  // accepted now, refused at commit
    EXPECT_TRUE(rt::dbCommit());
    EXPECT_FALSE(rt::dbUnlock());

    // The rows after it are still inside a transaction: a rollback takes
    // them back.
    ASSERT_TRUE(rt::dbAppend());
    rt::fieldPutByName("NAME", rt::Value("r2"));
    EXPECT_TRUE(rt::dbCommit());
    SR_GETCNN(1)->RollBack();
    rt::workAreas().close(1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM " + t), 1);

    ASSERT_TRUE(use(t, 1, true, 1));
    ASSERT_TRUE(rt::dbAppend());
    rt::fieldPutByName("NAME", rt::Value("r3"));
    EXPECT_TRUE(rt::dbUnlock());
    rt::workAreas().close(1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM " + t), 2);
}

TEST_P(IntegrationTest, MemoTextKeepsEveryByteWhileCharacterColumnsPad) {
    const std::string t = newTable(0);
    const std::vector<std::string> notes{"ends in blanks   ", "line\r\n  \r\n", "  lead", "x \t "};
    ASSERT_TRUE(use(t, 1, true, 1));
    for (const std::string& n : notes) {
        ASSERT_TRUE(rt::dbAppend());
        rt::fieldPutByName("NAME", rt::Value("ab  "));
        rt::fieldPutByName("NOTE", rt::Value(n));
    }
    rt::dbCommit();
    rt::workAreas().close(1);

    ASSERT_TRUE(use(t, 1, true, 2));
    rt::dbGoTop();
    for (const std::string& n : notes) {
        ASSERT_FALSE(rt::isEof());
        EXPECT_EQ(rt::fieldGetByName("NOTE").str(), n);
        EXPECT_EQ(rt::fieldGetByName("NAME").str(), "ab        ");
        rt::dbSkip(1);
    }
    // The literal of a fixed character value drops its padding; a memo's
    // keeps it.
    SR_WORKAREA* o = SR_GETWORKAREA(1);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->Quoted(rt::Value::memo("a  ")), isPg() ? "E'a  '" : "'a  '");
    EXPECT_EQ(o->Quoted(rt::Value("a  ")), isPg() ? "E'a'" : "'a  '");
}

TEST_P(IntegrationTest, RecordLockUnderTheProgramsWaitClauseFailsFastForTheOtherSession) {
    const std::string t = newTable(2);
    for (int n : {1, 2}) SR_GETCNN(n)->cLockWait = " NOWAIT ";  // as the program sets it at connect
    ASSERT_TRUE(use(t, 1, true, 1));
    ASSERT_TRUE(use(t, 2, true, 2));

    rt::workAreas().select(1);
    ASSERT_TRUE(rt::dbGoTo(1));
    EXPECT_TRUE(rt::dbRLock()) << SR_GETCNN(1)->cSQLError;

    rt::workAreas().select(2);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(rt::dbRLock(1));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3)) << "the try must not wait";
    EXPECT_TRUE(rt::dbRLock(2)) << SR_GETCNN(2)->cSQLError;
    rt::dbUnlock();
    rt::workAreas().select(1);
    rt::dbUnlock();
}

// Runs one statement outside any transaction on a query-only connection
// of its own (CREATE / DROP DATABASE refuse a transaction block).
bool runOutsideTransaction(const testing::ServerInfo& server, const std::string& sql) {
    const int previous = SR_GETACTIVECONNECTION();
    const int n = SR_ADDCONNECTION(conntype::PostgreSQL + conntype::QueryOnly, server.connectionString());
    if (n <= 0) return false;
    SR_CONNECTION* c = SR_GETCNN(n);
    c->Exec("COMMIT", false);
    const int rc = c->Exec(sql, false);
    c->Exec("BEGIN", false);
    SR_ENDCONNECTION(n);
    if (previous > 0) SR_SETACTIVECONNECTION(previous);
    return sqlrc::succeeded(rc);
}

// Encodings of the database are a PostgreSQL matter.
class PgEncodingTest : public IntegrationTest {};

TEST_P(PgEncodingTest, DatabasesOfAnySingleByteEncodingOpenAndKeepAccentedTextByteForByte) {
    struct Case {
        const char* encoding;
        std::string text;     // single-byte, as the suite writes it
        const char* unicode;  // the same letters as the server must store them
    };
    const Case cases[] = {
        {"WIN1252", "\xE7\xE3\xE9\x80", "U&'\\00E7\\00E3\\00E9\\20AC'"},  // the encoding the program creates
        {"LATIN9", "\xE7\xE3\xE9\xA4", "U&'\\00E7\\00E3\\00E9\\20AC'"},
        {"UTF8", "\xE7\xE3\xE9\xFC", "U&'\\00E7\\00E3\\00E9\\00FC'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.encoding);
        const std::string db = "rvz_enc_" + std::to_string(::getpid()) + "_" + sqltext::lower(c.encoding);
        ASSERT_TRUE(runOutsideTransaction(server_, "CREATE DATABASE " + db + " TEMPLATE template0 ENCODING '" +
                                                       c.encoding + "' LC_COLLATE 'C' LC_CTYPE 'C'"));
        testing::ServerInfo there = server_;
        there.database = db;
        const std::string t = "enc_dbf";
        std::string stored, note;
        std::int64_t matches = -1;
        {
            const int n = SR_ADDCONNECTION(conntype::PostgreSQL, there.connectionString());
            EXPECT_GT(n, 0) << "the program must open the databases it creates";
            if (n > 0) {
                rt::OpenInfo info;
                info.name = t;
                info.driver = kDriverName;
                info.connection = n;
                info.area = 1;
                ASSERT_TRUE(rt::workAreas().create(info, {{"NAME", 'C', 10, 0}, {"NOTE", 'M', 10, 0}}, false));
                ASSERT_TRUE(use(t, 1, true, n)) << (errors_.empty() ? "" : errors_.back().description);
                ASSERT_TRUE(rt::dbAppend());
                rt::fieldPutByName("NAME", rt::Value(c.text));
                rt::fieldPutByName("NOTE", rt::Value(c.text + " memo"));
                rt::dbCommit();
                rt::workAreas().close(1);
                SR_ENDCONNECTION(n);
            }
            // Read back on a fresh session.
            const int m = SR_ADDCONNECTION(conntype::PostgreSQL, there.connectionString());
            if (n > 0 && m > 0) {
                ASSERT_TRUE(use(t, 1, true, m));
                rt::dbGoTop();
                stored = rt::fieldGetByName("NAME").str();
                note = rt::fieldGetByName("NOTE").str();
                rt::workAreas().close(1);
                rt::Value r;
                SR_GETCNN(m)->Exec("SELECT COUNT(*) FROM " + t + " WHERE RTRIM(name) = " + c.unicode, false, true, &r);
                matches = r.size() > 0 ? r.at(0).at(0).toInt() : -1;
            }
            if (m > 0) SR_ENDCONNECTION(m);
        }
        SR_SETACTIVECONNECTION(1);
        EXPECT_TRUE(testing::dropPgDatabase([&](const std::string& sql) { return runOutsideTransaction(server_, sql); },
                                            db));
        EXPECT_EQ(stored, c.text + std::string(10 - c.text.size(), ' '));
        EXPECT_EQ(note, c.text + " memo");
        EXPECT_EQ(matches, 1) << "the server holds the letters meant, not other characters";
    }
}

RVZ_INSTANTIATE_SERVERS(IntegrationTest);
INSTANTIATE_TEST_SUITE_P(Servers, PgEncodingTest, ::testing::Values(testing::kPostgres), testing::backendName);

}  // namespace
}  // namespace rvz
