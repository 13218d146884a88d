#pragma once
// What the end-to-end tests of the program at a real terminal share: the
// program in a tmux pane of 80x25 in the test's folder, signed in through
// option A as an operator types it, over a database of the test's own that
// holds the table m001_dbf (made as the program makes its tables, with
// `rows` rows).  The test's own connection stays on the test database, so
// the sessions in the scratch database are the program's alone.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/server_fixture.h"
#include "common/test_files.h"
#include "common/tmux_pane.h"
#include "runtime/workarea.h"
#include "sqldriver/sqlconnection.h"
#include "sqldriver/sqlworkarea.h"
#include "sqldriver/switches.h"

namespace rvz::testing {

class ConsoleProgramE2e : public ServerTest {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        if (!ready()) return;
        exe_ = programPath();
        if (!std::filesystem::exists(exe_)) GTEST_SKIP() << "roviveza not built at " << exe_;
        if (!tmuxInstalled()) GTEST_SKIP() << "tmux is not installed";
        enterScratchFolder("rvz-console-e2e");
        SR_SETFASTOPEN(true);
        ASSERT_TRUE(SQLDRV_REGISTER());
        ASSERT_GT(openMain(), 0);
        useScratchDatabase();
    }

    // m001_dbf in the scratch database: a few rows through the driver,
    // the rest by one statement.
    void makeTable(int rows) {
        const int n = connect();
        ASSERT_GT(n, 0);
        rt::OpenInfo info;
        info.name = "m001_dbf";
        info.alias = "MK";
        info.driver = "SQLDRV";
        info.connection = n;
        info.area = rt::workAreas().freeArea();
        ASSERT_TRUE(rt::workAreas().create(info, {{"C001", 'C', 10, 0}, {"C496", 'C', 40, 0}}, true));
        rt::dbAppend();
        rt::fieldPutByName("C001", "K1");
        rt::fieldPutByName("C496", "row 1");
        rt::dbCommit();
        rt::workAreas().close(info.area);
        SR_CONNECTION& c = *SR_GETCNN(n);
        if (rows > 1) {
            const std::string last = std::to_string(rows);
            const std::string more =
                isPg() ? "INSERT INTO m001_dbf (c001, c496, sr_deleted) "
                         "SELECT 'K' || g, 'row ' || g, ' ' FROM generate_series(2, " + last + ") g"
                       : "INSERT INTO m001_dbf (C001, C496, SR_DELETED) "
                         "SELECT CONCAT('K', seq), CONCAT('row ', seq), ' ' FROM seq_2_to_" + last;
            ASSERT_EQ(c.Exec(more, false), sqlrc::Success) << c.cSQLError;
        }
        c.Commit();
        SR_ENDCONNECTION(n);
        SR_SETACTIVECONNECTION(main_);
    }

    // The program in a pane; its menu is up.
    std::unique_ptr<TmuxPane> program(const std::string& name) {
        auto t = std::make_unique<TmuxPane>(
            name,
            "cd " + shellQuoted(scratchFolder().string()) +
                " && env -u RVZ_CONSOLE -u RVZ_KEYS -u RVZ_SCREEN_DUMP TERM=xterm-256color " + shellQuoted(exe_) +
                "; echo EXITED:$?; sleep 60",
            80, 25);
        EXPECT_TRUE(t->waitFor("O P C O E S")) << t->capture();
        return t;
    }
    static void type(TmuxPane& t, const std::string& text) { t.cmd("send-keys -t rvz -l " + shellQuoted(text)); }

    // Option A as an operator fills it in, to the scratch database at
    // `port` (the server's, or a relay's); true once the program said it is
    // connected and the message went.
    bool signIn(TmuxPane& t, int port) {
        if (!fillSignIn(t, port)) return false;
        if (!t.waitFor("Conexao OK, Numero da Conexao")) return false;
        t.keys("Enter");
        return t.waitFor(connectionLine());
    }

    // Option A's form filled in and sent; false when the form never came.
    bool fillSignIn(TmuxPane& t, int port) {
        t.keys("A");
        if (!t.waitFor("Modulo de Comunicar")) return false;
        type(t, isPg() ? "P" : "M");
        for (const std::string& value : {server_.host + ":" + std::to_string(port), server_.database, server_.user}) {
            type(t, value);
            t.keys("C-y Enter");
        }
        type(t, server_.password);
        t.keys("C-y Enter");
        return true;
    }

    // The start of the menu's line for the program's connection.
    std::string connectionLine() const { return std::string(">>> ") + (isPg() ? "PostgreSql" : "MySql"); }

    // The program's sessions, as the server lists them (the scratch
    // database holds no other).  The ids are read as text: MariaDB shows
    // its processlist ids as bigint(4), a width the 5th digit overflows.
    std::vector<std::string> programSessions() {
        const std::string sql =
            isPg() ? "SELECT pid::text FROM pg_stat_activity WHERE datname = '" + server_.database + "'"
                   : "SELECT CAST(id AS CHAR) FROM information_schema.processlist WHERE db = '" + server_.database +
                         "'";
        std::vector<std::string> out;
        for (const std::string& row : joinedRows(sql)) out.push_back(row);
        return out;
    }

    // The server ends every session of the program, as an administrator
    // would; the number ended.
    int endProgramSessions() {
        int ended = 0;
        for (const std::string& id : programSessions()) {
            SR_CONNECTION& c = conn();
            const int rc = c.Exec(isPg() ? "SELECT pg_terminate_backend(" + id + ")" : "KILL " + id, false);
            c.Commit();
            if (sqlrc::succeeded(rc)) ++ended;
        }
        return ended;
    }

    std::string exe_;
};

}  // namespace rvz::testing
