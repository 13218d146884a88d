#pragma once
// The set-up every database test shares: the test server of a backend (a
// missing one skips the test locally and fails it under CI), an error
// handler that records run-time errors and lets the failing operation go
// on, the driver switches back at their defaults, an optional scratch
// folder (the driver writes its log files into the current folder) and
// scratch database, connections to the server, and tables dropped with
// everything the driver keeps beside them (the PostgreSQL sequence and the
// SR_MGMNT* control rows).
//
//   class MyDb : public rvz::testing::ServerTest {          // or ConsoleServerTest
//       void SetUp() override {
//           ServerTest::SetUp();
//           if (!ready()) return;
//           SR_SETFASTOPEN(true);
//           ASSERT_TRUE(SQLDRV_REGISTER());
//           ASSERT_GT(openMain(), 0);
//           dropBeforeAndAfter({"m001_dbf"});
//       }
//   };
//   RVZ_INSTANTIATE_SERVERS(MyDb);
//
// PostgresTest / ConsolePostgresTest are the same for PostgreSQL-only tests
// (TEST_F, no parameter).
#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/console_fixture.h"
#include "common/control_scratch_db.h"
#include "common/scratch_folder.h"
#include "common/server_env.h"
#include "runtime/error.h"
#include "runtime/value.h"
#include "sqldriver/sqlconnection.h"

namespace rt {
class WorkArea;
}

namespace rvz::testing {

// One field of a table structure as the driver takes it:
// {name, type, width, decimals}.
inline rt::Value fieldRow(const char* name, const char* type, int width, int decimals = 0) {
    return rt::arr({name, type, width, decimals});
}
// A whole structure: fieldRows({{"C001", "C", 3}, {"VALOR", "N", 12, 2}}).
struct FieldSpec {
    const char* name;
    const char* type;
    int width;
    int decimals = 0;
};
inline rt::Value fieldRows(std::initializer_list<FieldSpec> list) {
    rt::Array rows;
    for (const FieldSpec& f : list) rows.push_back(fieldRow(f.name, f.type, f.width, f.decimals));
    return rt::Value::array(std::move(rows));
}

// One test server as a test parameter.
struct Backend {
    const char* name;  // "PostgreSQL" / "MariaDB": also the test-name suffix
    int type;          // connection type of SR_ADDCONNECTION
    int systemId;      // what the connection reports in nSystemID
    std::optional<ServerInfo> (*server)();
    bool isPg() const { return type == conntype::PostgreSQL; }
};
void PrintTo(const Backend& b, std::ostream* os);

inline const Backend kPostgres{"PostgreSQL", conntype::PostgreSQL, sysid::PostgreSQL, &postgresServer};
inline const Backend kMariadb{"MariaDB", conntype::MySQL, sysid::MariaDB, &mariadbServer};
inline const Backend kBackends[] = {kPostgres, kMariadb};

std::string backendName(const ::testing::TestParamInfo<Backend>& info);

// Runs a parameterised suite once on each test server.
#define RVZ_INSTANTIATE_SERVERS(Suite)                                                       \
    INSTANTIATE_TEST_SUITE_P(Servers, Suite, ::testing::ValuesIn(::rvz::testing::kBackends), \
                             ::rvz::testing::backendName)

// The state and helpers; the fixtures below drive it from SetUp/TearDown.
class ServerSession {
public:
    // False when the current test was skipped or has failed fatally (the
    // derived SetUp then returns at once).
    static bool ready() { return !::testing::Test::IsSkipped() && !::testing::Test::HasFatalFailure(); }

    bool isPg() const { return backend_.isPg(); }
    const Backend& backend() const { return backend_; }

    // Moves into a new empty folder /tmp/<stem>-XXXXXX until TearDown,
    // which removes it.
    void enterScratchFolder(const std::string& stem);
    const std::filesystem::path& scratchFolder() const;
    // Points server_ at a new database of its own, dropped at TearDown;
    // `options` go after CREATE DATABASE <name> (an encoding, a character set).
    void useScratchDatabase(const std::string& options = {});

    // The SQL driver registered with fast open, and tables opened by alias
    // (the catalogue and G_BD_ABRE / A1_BD_CLOS_, with the routines they
    // reach by name: registerTableRoutines) ready to use.
    void openTablesByAlias();

    // A new connection to server_ (session set-up and control tables); its
    // number, 0 when the server refused.
    int connect(int typeOffset = 0);
    // The main connection: connect()ed, kept in main_ and given to the
    // program as "NCNN".  Its number (0 on failure).
    int openMain();
    SR_CONNECTION& conn() const;
    // Opens the SQL table shared under `alias` in a free work area on the
    // given connection (a second session sees the table as another process
    // would); the main connection stays active.  nullptr when it failed.
    rt::WorkArea* openOnConnection(int connection, const std::string& table, const std::string& alias);

    // Runs a statement on the main connection that must work, then commits.
    void exec(const std::string& sql);
    // Rows of a query on the main connection (an empty array on failure).
    rt::Value rows(const std::string& sql);
    std::int64_t count(const std::string& sql);
    // The rows of a query, each as its right-trimmed columns joined by "|"
    // (dates as yyyymmdd): whole rows compare in one expectation.
    std::vector<std::string> joinedRows(const std::string& sql);

    // Drops the table on the main connection with its sequence (PostgreSQL)
    // and its rows in the driver's control tables; a missing table is fine.
    void drop(const std::string& table);
    // Drops the tables now and again at TearDown (a test's fixed tables).
    void dropBeforeAndAfter(std::initializer_list<const char*> tables);
    // Remembers a table to drop at TearDown (the last one first); returns it.
    std::string dropAtEnd(std::string table);

    // Tables the catalogue knows, through their aliases (openTablesByAlias
    // first).  Creates the table on the main connection and opens it once
    // under `alias`, which gives it its tags as the program's opener would.
    void createByAlias(const std::string& table, const rt::Value& fields, std::string_view alias);
    // Appends a row of {field, value} through the alias as the program does
    // (the driver fills the hidden columns), then unlocks and commits while
    // other work areas keep their locks; closes the alias again when this
    // opened it.
    void appendByAlias(std::string_view alias, const std::vector<std::pair<std::string, rt::Value>>& values);

    // Every recorded error as "operation: description" lines.
    std::string errorsText() const;

protected:
    // Finds the server (skipping or failing the test when it is missing),
    // resets the driver switches and installs the error collector.
    void openSession(const Backend& backend);
    // Closes the work areas, ends the main connection's transaction, drops
    // the tables, ends every connection and puts everything back.
    void closeSession();

    Backend backend_{};
    ServerInfo server_;
    int main_ = 0;
    std::vector<rt::Error> errors_;

private:
    bool open_ = false;
    rt::ErrorHandler previous_;
    std::vector<std::string> dropAtEnd_;
    std::unique_ptr<ScratchDatabase> scratchDb_;
    std::optional<ScratchFolder> scratchFolder_;
};

// A test run once per test server (GetParam() is the backend).
template <class Base>
class BasicServerTest : public Base, public ::testing::WithParamInterface<Backend>, public ServerSession {
protected:
    void SetUp() override {
        Base::SetUp();
        if (ready()) openSession(GetParam());
    }
    void TearDown() override {
        closeSession();
        Base::TearDown();
    }
};

// A test of the PostgreSQL server only.
template <class Base>
class BasicPostgresTest : public Base, public ServerSession {
protected:
    void SetUp() override {
        Base::SetUp();
        if (ready()) openSession(kPostgres);
    }
    void TearDown() override {
        closeSession();
        Base::TearDown();
    }
};

// Classes rather than aliases, so that a derived fixture can name its base
// as ServerTest::SetUp().
class ServerTest : public BasicServerTest<::testing::Test> {};
class ConsoleServerTest : public BasicServerTest<ConsoleTest> {};
class PostgresTest : public BasicPostgresTest<::testing::Test> {};
class ConsolePostgresTest : public BasicPostgresTest<ConsoleTest> {};

}  // namespace rvz::testing
