// Restoring against the real PostgreSQL: a backup restored into a newly
// created database gives the same rows in every table, and a database that
// already holds tables is never restored into.  A server that stops
// answering (a relay in front of it freezes) never holds the screen: the
// operator leaves pg_restore with Esc, and the question of how many tables
// the database holds is told as any unanswered statement is, Esc ending it.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "common/backup_fixture.h"
#include "common/freezing_relay.h"
#include "common/test_files.h"
#include "dbadmin/backup.h"
#include "dbadmin/createdb.h"
#include "dbadmin/restore.h"
#include "runtime/names.h"
#include "sqldriver/answer_wait.h"
#include "startup/server_wait_notice.h"

namespace fs = std::filesystem;
using namespace rvz::testing;

namespace {

class Restore : public BackupFolderTest {};

std::string rowCounts(const ServerInfo& pg, const std::string& db) {
    return psql(pg, db,
                "SELECT string_agg(t || '=' || n, ',' ORDER BY t) FROM ("
                "SELECT 'm610_dbf' t, count(*) n FROM m610_dbf UNION ALL "
                "SELECT 'm001_dbf', count(*) FROM m001_dbf UNION ALL "
                "SELECT 'vazia_dbf', count(*) FROM vazia_dbf) x")
        .value_or("?");
}

TEST_F(Restore, IntoANewDatabaseGivesEqualRowCountsAndNeverIntoOneWithTables) {
    RVZ_REQUIRE_PG(pg);
    const std::string from = uniqueDatabaseName("rvz_from");
    const std::string into = uniqueDatabaseName("rvz_into");
    const std::string host = pg.host + ":" + std::to_string(pg.port);
    // Both databases made by the create action (WIN1252), as in the field.
    ASSERT_TRUE(rvz::CRIA__DATABASE_BD("M", from, pg.user, pg.password, host, "", "P", pgBinDir()));
    ASSERT_TRUE(psql(pg, from,
                     "CREATE TABLE m610_dbf (c1 text, sr_recno serial primary key);"
                     "INSERT INTO m610_dbf (c1) SELECT 'linha ' || g FROM generate_series(1, 1500) g;"
                     "CREATE INDEX m610_dbf_x01 ON m610_dbf (c1);"
                     "CREATE TABLE m001_dbf (c001 char(3)); INSERT INTO m001_dbf VALUES ('KOR'), ('ADM');"
                     "CREATE TABLE vazia_dbf (c char(1));"));

    const bool dumped = rvz::IMP_DATABASE_BD("M", from, pg.user, pg.password, host, "origem.backup", "P", pgBinDir());
    const bool created = rvz::CRIA__DATABASE_BD("M", into, pg.user, pg.password, host, "", "P", pgBinDir());
    const bool restored =
        rvz::VOLTA_DATABASE_BD("M", into, pg.user, pg.password, host, "origem.backup", "P", pgBinDir(), "T");
    const std::string before = rowCounts(pg, from);
    const std::string after = restored ? rowCounts(pg, into) : "";
    // A second restore into the now filled database is refused, and its
    // rows stay as they are.
    const bool second =
        rvz::VOLTA_DATABASE_BD("M", into, pg.user, pg.password, host, "origem.backup", "P", pgBinDir(), "T");
    const std::string afterSecond = restored ? rowCounts(pg, into) : "";
    dropDatabase(pg, from);
    dropDatabase(pg, into);

    ASSERT_TRUE(dumped && created && restored) << shown();
    EXPECT_EQ(before, "m001_dbf=2,m610_dbf=1500,vazia_dbf=0");
    EXPECT_EQ(after, before);
    EXPECT_FALSE(second);
    EXPECT_EQ(afterSecond, before);
    EXPECT_NE(shown().find("ja tem tabelas"), std::string::npos);
}

// The tool's reason is longer than the status row: the operator reads it
// whole on the screen, and finds it whole, dated, in "sqlerror.log".
TEST_F(Restore, CreatingADatabaseThatExistsSaysWhyWhole) {
    RVZ_REQUIRE_PG(pg);
    const std::string db = uniqueDatabaseName("rvz_twice");
    const std::string host = pg.host + ":" + std::to_string(pg.port);
    const bool created = rvz::CRIA__DATABASE_BD("M", db, pg.user, pg.password, host, "", "P", pgBinDir());
    const bool again = rvz::CRIA__DATABASE_BD("M", db, pg.user, pg.password, host, "", "P", pgBinDir());
    dropDatabase(pg, db);
    ASSERT_TRUE(created) << shown();
    EXPECT_FALSE(again);
    const std::string whole =
        "Nao Criou a DataBase: createdb: error: database creation failed: ERROR:  database \"" + db + "\" already exists";
    EXPECT_NE(readFile(dir_ / "sqlerror.log").find(": " + whole), std::string::npos) << readFile(dir_ / "sqlerror.log");
    EXPECT_TRUE(shownWholeInAlert(screens_->dumps(), whole)) << shown();
}

TEST_F(Restore, ADamagedBackupOrAFailingRestoreLeavesTheDatabaseEmpty) {
    RVZ_REQUIRE_PG(pg);
    const std::string host = pg.host + ":" + std::to_string(pg.port);
    const std::string from = uniqueDatabaseName("rvz_src");
    ASSERT_TRUE(psql(pg, pg.database, "CREATE DATABASE " + from));
    ASSERT_TRUE(
        psql(pg, from,
             "CREATE TABLE a_dbf (c int); INSERT INTO a_dbf SELECT g FROM generate_series(1, 5000) g;"
             "CREATE TABLE b_dbf (c text); INSERT INTO b_dbf SELECT md5(g::text) FROM generate_series(1, 5000) g;"));
    const bool dumped = rvz::IMP_DATABASE_BD("M", from, pg.user, pg.password, host, "src.backup", "P", pgBinDir());
    dropDatabase(pg, from);
    ASSERT_TRUE(dumped) << shown();
    fs::copy_file(dir_ / "src.backup", dir_ / "cut.backup");
    // Cut inside the data of the second table: the tool itself would
    // restore the rows it finds and report success.
    fs::resize_file(dir_ / "cut.backup", fs::file_size(dir_ / "src.backup") - 50000);

    struct Case {
        const char* name;
        const char* file;
        const char* prepare;  // in the target database before the restore
        const char* message;
    };
    const Case cases[] = {
        {"backup cut short", "cut.backup", "SELECT 1", "backup incompleto"},
        // The second table's name is taken by a type: the tool fails after
        // it has created and filled the first table.
        {"tool fails half-way", "src.backup", "CREATE TYPE b_dbf AS (x int)", "pg_restore: error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string into = uniqueDatabaseName("rvz_bad");
        ASSERT_TRUE(psql(pg, pg.database, "CREATE DATABASE " + into));
        ASSERT_TRUE(psql(pg, into, c.prepare));
        const bool restored =
            rvz::VOLTA_DATABASE_BD("M", into, pg.user, pg.password, host, c.file, "P", pgBinDir(), "T");
        const std::string tables =
            psql(pg, into, "SELECT count(*) FROM information_schema.tables WHERE table_schema = 'public'")
                .value_or("?");
        dropDatabase(pg, into);
        EXPECT_FALSE(restored);
        EXPECT_EQ(tables, "0");
        EXPECT_NE(shown().find(std::string("Nao Voltou o Backup: ")), std::string::npos);
        EXPECT_NE(shown().find(c.message), std::string::npos) << shown();
    }
    // The tool's reason is longer than the status row: it is read whole on
    // the screen, and kept whole, dated, in "sqlerror.log".
    const std::string log = readFile(dir_ / "sqlerror.log");
    const std::size_t at = log.find("Nao Voltou o Backup: pg_restore: error: ");
    ASSERT_NE(at, std::string::npos) << log;
    std::string whole = log.substr(at, log.find('\n', at) - at);
    while (!whole.empty() && (whole.back() == '\r' || whole.back() == '\t')) whole.pop_back();
    EXPECT_GT(whole.size(), 80u);
    EXPECT_TRUE(shownWholeInAlert(screens_->dumps(), whole)) << whole << "\n" << shown();
}

TEST_F(Restore, AServerThatStopsAnsweringIsLeftWithEsc) {
    RVZ_REQUIRE_PG(pg);
    const std::string host = pg.host + ":" + std::to_string(pg.port);
    const std::string from = uniqueDatabaseName("rvz_src");
    ASSERT_TRUE(psql(pg, pg.database, "CREATE DATABASE " + from));
    ASSERT_TRUE(psql(pg, from, "CREATE TABLE a_dbf (c int); INSERT INTO a_dbf VALUES (1);"));
    const bool dumped = rvz::IMP_DATABASE_BD("M", from, pg.user, pg.password, host, "src.backup", "P", pgBinDir());
    dropDatabase(pg, from);
    ASSERT_TRUE(dumped) << shown();
    // The console's watch, telling a silent server after 300 ms.
    rvz::instalarAvisoDeServidorCalado(std::chrono::milliseconds(300));

    struct Case {
        const char* name;
        const char* freezeAt;  // what the tool sends when the server falls silent; "" = at once
        const char* said;
    };
    const Case cases[] = {
        // The table count answered, pg_restore is not, from its sign-in on
        // (Esc is read as soon as it runs: it may end before it got there).
        {"pg_restore", "pg_restore", "pg_restore abandonado pelo operador (ESC)"},
        // Esc is read once the notice shows.
        {"the table count", "", "Erro de Conexao"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string into = uniqueDatabaseName("rvz_frozen");
        ASSERT_TRUE(psql(pg, pg.database, "CREATE DATABASE " + into));
        bool restored = true;
        std::chrono::duration<double> took{};
        {
            FreezingRelay relay("127.0.0.1", pg.port);
            ASSERT_TRUE(relay.ok());
            if (*c.freezeAt) relay.freezeAfter(c.freezeAt);
            else relay.freeze();
            // A tool that waited for good would hang the test: the relay is
            // severed after a while.
            std::mutex m;
            std::condition_variable over;
            bool done = false;
            std::jthread severance([&] {
                std::unique_lock lock(m);
                if (!over.wait_for(lock, std::chrono::seconds(10), [&] { return done; })) relay.sever();
            });
            keys("{ESC}{WAIT}");
            const auto start = std::chrono::steady_clock::now();
            restored =
                rvz::VOLTA_DATABASE_BD("M", into, pg.user, pg.password, "127.0.0.1:" + std::to_string(relay.port()),
                                       "src.backup", "P", pgBinDir(), "T");
            took = std::chrono::steady_clock::now() - start;
            if (!*c.freezeAt) {
                EXPECT_TRUE(relay.frozen());
            }
            {
                std::lock_guard lock(m);
                done = true;
            }
            over.notify_all();
            relay.sever();
        }
        dropDatabase(pg, into);
        EXPECT_FALSE(restored);
        EXPECT_LT(took.count(), 5.0);
        EXPECT_NE(shown().find(c.said), std::string::npos) << shown();
    }
    rvz::installAnswerWatch(nullptr);
}

}  // namespace
