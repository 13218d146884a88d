// A driver error while a real unattended export ("roviveza EXP") makes a
// table is told for that file as every refusal of a table is: on standard
// error and in "sqlerror.log" (with the statement and the server's
// complaint), naming the file and the server's words; the run does not end
// through the error handler ("Erro sem operador"), goes on with the other
// files and exits with status 1; nothing of the table is left; nobody is
// there to read an error-log row, so the table m610_dbf gets none although
// it exists (read over a separate connection); the password of the
// connection appears nowhere.
//
// The failure is provoked the way an operator meets it: the database holds a
// type named like the table the export must create, so the driver does not
// see a table there, and the server refuses CREATE TABLE.
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/control_scratch_db.h"
#include "common/dbf_fixture.h"
#include "common/scratch_folder.h"
#include "common/server_env.h"
#include "common/test_files.h"
#include "sqldriver/sqlconnection.h"

namespace rvz {
namespace {

namespace fs = std::filesystem;

const char* const kCreateSequence = "CREATE SEQUENCE m610_dbf_sq START 1";
// The error-log table (alias Y0) as the program creates it on PostgreSQL.
const char* const kCreateLog =
    "CREATE TABLE m610_dbf ( c901 TEXT, c902 DATE, c903 CHAR (5) NOT NULL, c904 CHAR (1) NOT NULL, "
    "executavel CHAR (20) NOT NULL, ja_enviou CHAR (1) NOT NULL, c001 CHAR (3) NOT NULL, c262 DATE, "
    "c263 CHAR (5) NOT NULL, c262e DATE, c263e CHAR (5) NOT NULL, "
    "sr_recno NUMERIC (15,0) default (nextval('m610_dbf_sq')) NOT NULL UNIQUE, "
    "sr_deleted CHAR (1) NOT NULL default ' ' )";
// Not a table, but it takes the name the export needs for m990.dbf.
const char* const kBlockingType = "CREATE TYPE m990_dbf AS (a int)";

using PgConn = std::unique_ptr<PGconn, decltype(&PQfinish)>;
using PgResult = std::unique_ptr<PGresult, decltype(&PQclear)>;

PgConn pgConnect(const testing::ServerInfo& s) {
    const std::string port = std::to_string(s.port);
    const char* keys[] = {"host", "port", "user", "password", "dbname", nullptr};
    const char* values[] = {s.host.c_str(),     port.c_str(),       s.user.c_str(),
                            s.password.c_str(), s.database.c_str(), nullptr};
    return PgConn(PQconnectdbParams(keys, values, 0), &PQfinish);
}

TEST(ErrorInExportRun, DriverErrorWhileATableIsMadeIsToldForItsFileAndFailsTheRun) {
    const std::string exe = rvz::testing::programPath();
    if (!fs::exists(exe)) GTEST_SKIP() << "roviveza not built at " << exe;
    auto s = testing::postgresServer();
    if (!s) {
        if (testing::inCi()) FAIL() << "PostgreSQL test server missing";
        GTEST_SKIP() << "PostgreSQL test server not configured (run scripts/test.sh)";
    }
    testing::ScratchDatabase scratch(*s, conntype::PostgreSQL);
    ASSERT_TRUE(scratch.ok());
    const testing::ServerInfo server = scratch.server();
    {
        PgConn setup = pgConnect(server);
        ASSERT_EQ(PQstatus(setup.get()), CONNECTION_OK) << PQerrorMessage(setup.get());
        for (const char* sql : {kCreateSequence, kCreateLog, kBlockingType}) {
            PgResult r(PQexec(setup.get(), sql), &PQclear);
            ASSERT_EQ(PQresultStatus(r.get()), PGRES_COMMAND_OK) << PQerrorMessage(setup.get());
        }
    }

    const rvz::testing::ScratchFolder folder("rvz_error_exp_e2e");
    const fs::path& dir = folder.path();
    testing::dbf::DbfWriter().field("C001", 'C', 3).record({"ONE"}).write((dir / "m990.dbf").string());
    testing::dbf::DbfWriter().field("C001", 'C', 3).record({"TWO"}).record({"SIX"}).write((dir / "m991.dbf").string());

    // "roviveza EXP <type> <host:port> <database> <user> <password>", no terminal.
    const std::string host = server.host + ":" + std::to_string(server.port);
    const fs::path out = dir / "out.txt";
    const std::string cmd = "cd " + rvz::testing::shellQuoted(dir.string()) +
                            " && env -u RVZ_KEYS RVZ_CONSOLE=memory " + rvz::testing::shellQuoted(exe) + " EXP P " +
                            rvz::testing::shellQuoted(host) + " " + rvz::testing::shellQuoted(server.database) + " " +
                            rvz::testing::shellQuoted(server.user) + " " + rvz::testing::shellQuoted(server.password) +
                            " >" + rvz::testing::shellQuoted(out.string()) + " 2>&1 </dev/null";
    const int rc = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(rc));
    const std::string said = rvz::testing::readFile(out);
    EXPECT_EQ(WEXITSTATUS(rc), 1) << said;

    // Told for its file, with the server's words; the next file went in.
    const std::string told =
        "Arquivo m990.dbf interrompido pelo banco de dados, registros copiados: 0 de 1: relation \"m990_dbf\" already "
        "exists";
    EXPECT_NE(said.find(told), std::string::npos) << said;
    EXPECT_EQ(said.find("Erro sem operador"), std::string::npos) << said;
    const std::string log = rvz::testing::readFile(dir / "sqlerror.log");
    EXPECT_NE(log.find(told), std::string::npos) << log;
    EXPECT_NE(log.find("CREATE TABLE \"m990_dbf\""), std::string::npos) << log;
    EXPECT_NE(log.find("SQLExecDirect Error"), std::string::npos) << log;
    std::string everyLog = log;
    if (fs::is_directory(dir / "relat"))
        for (const auto& e : fs::directory_iterator(dir / "relat")) everyLog += rvz::testing::readFile(e.path());
    EXPECT_EQ(everyLog.find(server.password), std::string::npos) << "password in a log";
    EXPECT_EQ(said.find(server.password), std::string::npos) << "password on the console output";

    // No row in the error-log table, read over a separate connection.
    PgConn check = pgConnect(server);
    ASSERT_EQ(PQstatus(check.get()), CONNECTION_OK) << PQerrorMessage(check.get());
    PgResult rows(PQexec(check.get(), "SELECT c901 FROM m610_dbf"), &PQclear);
    ASSERT_EQ(PQresultStatus(rows.get()), PGRES_TUPLES_OK) << PQerrorMessage(check.get());
    EXPECT_EQ(PQntuples(rows.get()), 0);
    PgResult next(PQexec(check.get(), "SELECT c001 FROM m991_dbf ORDER BY sr_recno"), &PQclear);
    ASSERT_EQ(PQresultStatus(next.get()), PGRES_TUPLES_OK) << PQerrorMessage(check.get());
    EXPECT_EQ(PQntuples(next.get()), 2);
    // Nothing of the table that could not be made: its sequence, its
    // registration.
    PgResult left(PQexec(check.get(),
                         "SELECT (SELECT COUNT(*) FROM pg_class WHERE relname LIKE 'm990_dbf_sq%') + "
                         "(SELECT COUNT(*) FROM SR_MGMNTTABLES WHERE TABLE_ = 'M990_DBF')"),
                  &PQclear);
    ASSERT_EQ(PQresultStatus(left.get()), PGRES_TUPLES_OK) << PQerrorMessage(check.get());
    EXPECT_EQ(std::string(PQgetvalue(left.get(), 0, 0)), "0");
    check.reset();
}

}  // namespace
}  // namespace rvz
