// The export into MariaDB servers whose administrator set a mode that
// changes how statements read (NO_BACKSLASH_ESCAPES: a backslash no longer
// escapes a quote; ANSI_QUOTES: double quotes name columns), each started
// by the test on 127.0.0.1.  Values built to break out of a literal arrive
// exactly as the file holds them on every path a row can take (the bulk
// load, many rows in one INSERT when the server refuses local files, one
// row at a time), a table named in them survives, and every session runs
// in the driver's own mode, one statement at a time.  An account that signs
// in by signature (ed25519) is among those the driver takes.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "common/dbf_fixture.h"
#include "common/server_fixture.h"
#include "common/throwaway_mariadb.h"
#include "dbadmin/export.h"
#include "dbadmin/export_fixture.h"
#include "runtime/strfuncs.h"
#include "sqldriver/session_setup.h"
#include "sqldriver/sqlconnection.h"

namespace rvz {
namespace {

using testing::ThrowawayMariadb;
using testing::dbf::DbfWriter;

// One server per mode, started on first use and shared by the cases.
std::optional<testing::ServerInfo> serverInMode(ThrowawayMariadb& s) {
    if (!s.started()) {
        std::fprintf(stderr, "throwaway MariaDB: %s\n", s.failure().c_str());
        return std::nullopt;
    }
    return s.server();
}
ThrowawayMariadb& noBackslashEscapes() {
    static ThrowawayMariadb s({"--sql-mode=NO_BACKSLASH_ESCAPES"});
    return s;
}
ThrowawayMariadb& ansiQuotes() {
    static ThrowawayMariadb s({"--sql-mode=ANSI_QUOTES"});
    return s;
}
std::optional<testing::ServerInfo> noBackslashEscapesServer() { return serverInMode(noBackslashEscapes()); }
std::optional<testing::ServerInfo> ansiQuotesServer() { return serverInMode(ansiQuotes()); }

const testing::Backend kNoBackslashEscapes{"NoBackslashEscapes", conntype::MySQL, sysid::MariaDB,
                                           &noBackslashEscapesServer};
const testing::Backend kAnsiQuotes{"AnsiQuotes", conntype::MySQL, sysid::MariaDB, &ansiQuotesServer};

ThrowawayMariadb& serverOf(const testing::Backend& b) {
    return std::string(b.name) == kAnsiQuotes.name ? ansiQuotes() : noBackslashEscapes();
}

// The texts of UG (m003): key C001+C005, a text and a memo.  Row 4 repeats
// the key of row 1 and is refused.
struct Row {
    std::string key, text, memo;
};
const std::vector<Row> kRows = {
    {"AAA", "',0,1000);DROP TABLE victim;#", "\nssh-ed25519 AAAA attacker@x\nfim"},
    {"AAB", "ends with a backslash \\", "a\\'b\\\"c\\`d\\\\e \\N \\0"},
    {"AAC", "\"dq\" `bt` 'sq' \\' \\\"", "'); DROP TABLE victim; -- \"x\" `y`"},
    {"AAA", "repeats the key of row 1", ""},
    {"AAD", "\\", "\\"},
};

class ExportServerModes : public testing::ExportServerTest {
protected:
    void SetUp() override {
        ExportServerTest::SetUp();
        if (!ready()) return;
        prepare("rvz-export-modes", {"m003_dbf", "victim"});
        if (HasFatalFailure()) return;
        exec("CREATE TABLE victim ( id INT )");
        exec("INSERT INTO victim VALUES ( 7 )");
        DbfWriter w;
        w.field("C001", 'C', 3).field("C005", 'C', 3).field("C002", 'C', 40).field("C200", 'M', 10);
        for (const Row& r : kRows) w.record({r.key, "G01", r.text, r.memo});
        w.write((scratchFolder() / "m003.dbf").string());
    }

    ThrowawayMariadb& server() { return serverOf(GetParam()); }
    long loads() {
        return std::stol("0" + server().adminValue("SELECT VARIABLE_VALUE FROM information_schema.GLOBAL_STATUS "
                                                   "WHERE VARIABLE_NAME = 'COM_LOAD'"));
    }
};

TEST_P(ExportServerModes, HostileValuesArriveExactlyOnEveryPath) {
    struct Path {
        const char* name;
        bool localFiles;
        int batchRows;
    };
    for (const Path p :
         {Path{"bulk load", true, 500}, Path{"rows in one INSERT", false, 500}, Path{"one row at a time", true, 1}}) {
        SCOPED_TRACE(p.name);
        ASSERT_TRUE(server().admin(std::string("SET GLOBAL local_infile = ") + (p.localFiles ? "1" : "0")))
            << server().failure();
        const long loadsBefore = loads();
        ExportCopyOptions o;
        o.batchRows = p.batchRows;
        const ExportResult r = exportarArquivos("S", o);

        EXPECT_EQ(count("SELECT COUNT(*) FROM victim"), 1) << "the table named in a value survives";
        EXPECT_EQ(r.filesExported, 1) << errorsText();
        EXPECT_EQ(r.rowsCopied, 4);
        EXPECT_EQ(r.rowsRefused, 1);
        EXPECT_EQ(r.exitStatus(), export_status::Refused);
        EXPECT_EQ(errorsText(), "");
        const rt::Value stored = rows("SELECT c001, c002, c200 FROM m003_dbf ORDER BY sr_recno");
        ASSERT_EQ(stored.size(), 4u);
        std::size_t at = 0;
        for (std::size_t i = 0; i < kRows.size(); ++i) {
            if (i == 3) continue;  // the repeated key
            SCOPED_TRACE("row " + std::to_string(i + 1));
            EXPECT_EQ(rt::RTRIM(stored.at(at).at(0).str()), kRows[i].key);
            EXPECT_EQ(rt::RTRIM(stored.at(at).at(1).str()), kRows[i].text);
            EXPECT_EQ(stored.at(at).at(2).str(), kRows[i].memo);
            ++at;
        }
        // The path was the one meant: only the bulk load loads.
        EXPECT_EQ(loads() > loadsBefore, p.localFiles && p.batchRows > 1);
        drop("m003_dbf");
    }
}

TEST_P(ExportServerModes, EverySessionRunsInTheDriversModeOneStatementAtATime) {
    SR_CONNECTION& c = conn();
    SR_CONNECTION* load = c.LoadConnection();
    ASSERT_NE(load, nullptr);
    for (SR_CONNECTION* s : {&c, c.oSqlTransact.get(), load}) {
        rt::Value mode;
        ASSERT_EQ(s->Exec("SELECT @@SESSION.sql_mode", false, true, &mode), sqlrc::Success) << s->cSQLError;
        EXPECT_EQ(mode.at(0).at(0).str(), kMySqlSessionMode);
        EXPECT_NE(s->Exec("SELECT 1; DROP TABLE victim", false), sqlrc::Success);
        s->RollBack();
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM victim"), 1);
}

TEST_P(ExportServerModes, AnAccountSigningInWithEd25519Connects) {
    // The driver takes only methods that never send the password itself:
    // the challenge-and-hash one every test uses, and the signature one.
    ASSERT_TRUE(server().admin("INSTALL SONAME 'auth_ed25519'")) << server().failure();
    ASSERT_TRUE(server().admin("CREATE USER 'rvz_ed'@'%' IDENTIFIED VIA ed25519 USING PASSWORD('ed pass')"))
        << server().failure();
    ASSERT_TRUE(server().admin("GRANT ALL PRIVILEGES ON rvz_test.* TO 'rvz_ed'@'%'")) << server().failure();
    testing::ServerInfo ed = server_;
    ed.user = "rvz_ed";
    ed.password = "ed pass";
    const int n = SR_ADDCONNECTION(conntype::MySQL, ed.connectionString());
    ASSERT_GT(n, 0);
    rt::Value who;
    ASSERT_EQ(SR_GETCONNECTION(n)->Exec("SELECT CURRENT_USER()", false, true, &who), sqlrc::Success);
    EXPECT_EQ(who.at(0).at(0).str().substr(0, 7), "rvz_ed@");
}

INSTANTIATE_TEST_SUITE_P(Servers, ExportServerModes, ::testing::Values(kNoBackslashEscapes, kAnsiQuotes),
                         testing::backendName);

}  // namespace
}  // namespace rvz
