// A driver error in an unattended export run reaching the handler installed
// at start: the run leaves "relat/*_01.log" naming the error, writes the
// row of the error-log table m610_dbf on PostgreSQL (read back over a
// separate connection), exits non-zero, and the password of the connection
// appears in neither.
//
// The export itself runs every database step inside protected blocks and
// reports its failures (refused rows, tables it cannot create or open) as
// results, so no driver error of the export reaches the handler.  The run
// is therefore reproduced in a child process the way EXP mode sets it up:
// the handler installed first, the export flag set, the main connection
// made by the program's own routine from the command-line values; then a statement the server refuses is
// sent through the driver with its error message on, which is how any
// routine outside a protected block meets a server failure.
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
#include "common/server_env.h"
#include "errors/errorsys.h"
#include "runtime/names.h"
#include "sqldriver/sqlconnection.h"
#include "startup/entry.h"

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
// A table the database does not hold: the server refuses the statement.
const char* const kMissingTable = "rvz_e2e_sem_tabela";

using PgConn = std::unique_ptr<PGconn, decltype(&PQfinish)>;
using PgResult = std::unique_ptr<PGresult, decltype(&PQclear)>;

PgConn pgConnect(const testing::ServerInfo& s) {
    const std::string port = std::to_string(s.port);
    const char* keys[] = {"host", "port", "user", "password", "dbname", nullptr};
    const char* values[] = {s.host.c_str(), port.c_str(), s.user.c_str(), s.password.c_str(), s.database.c_str(),
                            nullptr};
    return PgConn(PQconnectdbParams(keys, values, 0), &PQfinish);
}

std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The child: an unattended export run up to the failing statement.  Its exit
// status is the handler's; 90+ means the run never reached it.
[[noreturn]] void runChild(const fs::path& dir, const testing::ServerInfo& server) {
    std::error_code ec;
    fs::current_path(dir, ec);
    if (ec) ::_exit(90);
    ::setenv("RVZ_CONSOLE", "memory", 1);
    ::unsetenv("RVZ_KEYS");
    // As MAIN starts an EXP run: the handler first, the program's globals,
    // the export flag, then the main connection from the command line.
    ERRORSYS();
    rt::declareGlobal("V_ARQUIVO_EXECUTAVEL", "roviveza");
    rt::declareGlobal("VUSU", "KOR");
    for (auto name : {"V_IP_LOCALHOST", "V_DATABASE", "V_USUARIO", "V_SENHA", "WARQUI1", "WBASED1", "WUSUAR1"})
        rt::declareGlobal(name, "");
    rt::declareGlobal("V_MYSQL_POSTRGRES", " ");
    rt::declareGlobal("NCNN", 0);
    rt::declareGlobal("W_EXP_DBF", "S");
    CONECTAR_COM_KORVO_INI("S", rt::Value("P"), rt::Value(server.host + ":" + std::to_string(server.port)),
                           rt::Value(server.database), rt::Value(server.user), rt::Value(server.password));
    const int ncnn = static_cast<int>(rt::nameNumber("NCNN"));
    if (ncnn <= 0) ::_exit(91);
    SR_CONNECTION* c = SR_GETCNN(ncnn);
    if (!c || !c->oSqlTransact) ::_exit(92);
    c->Exec(std::string("SELECT c001 FROM ") + kMissingTable, true);
    ::_exit(93);  // the handler returned to a run nobody watches
}

TEST(ErrorInExportRun, DriverErrorLeavesLogFileAndRowAndFailsTheRun) {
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
        for (const char* sql : {kCreateSequence, kCreateLog}) {
            PgResult r(PQexec(setup.get(), sql), &PQclear);
            ASSERT_EQ(PQresultStatus(r.get()), PGRES_COMMAND_OK) << PQerrorMessage(setup.get());
        }
    }

    const fs::path dir = fs::path(::testing::TempDir()) / ("rvz_error_exp_e2e_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);

    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) runChild(dir, server);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    const int code = WEXITSTATUS(status);
    EXPECT_NE(code, 0);
    EXPECT_LT(code, 90) << "the run did not end through the error handler";

    // The first log file, naming the statement and the server's complaint.
    std::vector<fs::path> firsts;
    if (fs::is_directory(dir / "relat"))
        for (const auto& e : fs::directory_iterator(dir / "relat")) {
            const std::string name = e.path().filename().string();
            if (name.size() > 7 && name.compare(name.size() - 7, 7, "_01.log") == 0) firsts.push_back(e.path());
        }
    ASSERT_EQ(firsts.size(), 1u);
    const std::string log = readFile(firsts[0]);
    EXPECT_NE(log.find(kMissingTable), std::string::npos) << log;
    EXPECT_NE(log.find("SQLExecDirect Error"), std::string::npos) << log;
    EXPECT_EQ(log.find(server.password), std::string::npos) << "password in " << firsts[0];

    // The row, read over a separate connection.
    PgConn check = pgConnect(server);
    ASSERT_EQ(PQstatus(check.get()), CONNECTION_OK) << PQerrorMessage(check.get());
    PgResult rows(PQexec(check.get(), "SELECT c901, c001, ja_enviou, sr_deleted FROM m610_dbf"), &PQclear);
    ASSERT_EQ(PQresultStatus(rows.get()), PGRES_TUPLES_OK) << PQerrorMessage(check.get());
    ASSERT_EQ(PQntuples(rows.get()), 1);
    const std::string text = PQgetvalue(rows.get(), 0, 0);
    EXPECT_NE(text.find(kMissingTable), std::string::npos) << text;
    EXPECT_EQ(text.find(server.password), std::string::npos) << "password in the row";
    EXPECT_EQ(std::string(PQgetvalue(rows.get(), 0, 1)), "KOR");
    check.reset();

    fs::remove_all(dir);
}

}  // namespace
}  // namespace rvz
