#pragma once
// What the end-to-end tests of the unattended export share: the real
// program in a test folder of its own, run against each test server with
// "roviveza EXP <P|M> <host:port> <database> <user> <password>", and the
// tables they use dropped before and after (with the driver's sequence and
// control rows).
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "common/scratch_folder.h"
#include "common/server_env.h"
#include "common/test_files.h"
#include "runtime/strfuncs.h"
#include "runtime/workarea.h"
#include "sqldriver/sqlconnection.h"
#include "sqldriver/sqlworkarea.h"
#include "sqldriver/switches.h"

namespace rvz::testing {

struct ExportBackend {
    const char* name;
    const char* letter;  // EXP's type argument
    int type;
    std::optional<ServerInfo> (*server)();
};
inline void PrintTo(const ExportBackend& b, std::ostream* os) { *os << b.name; }
inline const ExportBackend kExportBackends[] = {
    {"PostgreSQL", "P", conntype::PostgreSQL, &postgresServer},
    {"MariaDB", "M", conntype::MySQL, &mariadbServer},
};

class ExportE2eFixture : public ::testing::TestWithParam<ExportBackend> {
protected:
    // Finds the program and the server (skipping locally, failing under CI
    // when one is missing), makes a scratch folder named after `stem`,
    // connects, and drops `tables`.
    void start(const std::string& stem, std::vector<std::string> tables) {
        exe_ = programPath();
        if (!std::filesystem::exists(exe_)) GTEST_SKIP() << "roviveza not built at " << exe_;
        auto s = GetParam().server();
        if (!s) {
            if (inCi()) FAIL() << GetParam().name << " test server missing";
            GTEST_SKIP() << GetParam().name << " test server not configured (run scripts/test.sh)";
        }
        server_ = *s;
        folder_.emplace(stem);
        dir_ = folder_->path();
        resetDriverSwitches();
        SR_USEDELETEDS(false);
        SR_SETFASTOPEN(true);
        ASSERT_TRUE(SQLDRV_REGISTER());
        conn_ = SR_ADDCONNECTION(GetParam().type, server_.connectionString());
        ASSERT_GT(conn_, 0);
        tables_ = std::move(tables);
        for (const std::string& t : tables_) drop(t);
    }
    void TearDown() override {
        rt::workAreas().closeAll();
        if (conn_ > 0) {
            for (const std::string& t : tables_) drop(t);
            SR_END();
        }
    }

    void drop(const std::string& t) {
        SR_CONNECTION* c = SR_GETCNN(conn_);
        c->Exec("DROP TABLE " + t, false);
        c->Commit();
        if (GetParam().type == conntype::PostgreSQL) {
            c->Exec("DROP SEQUENCE " + t + "_sq", false);
            c->Commit();
        }
        c->Exec("DELETE FROM SR_MGMNTINDEXES WHERE TABLE_ = '" + rt::UPPER(t) + "'", false);
        c->Exec("DELETE FROM SR_MGMNTTABLES WHERE TABLE_ = '" + rt::UPPER(t) + "'", false);
        c->Commit();
    }

    // Runs the export in the test folder, its output in "out.txt"; answers
    // the exit status.  With `addressSpaceKb` the program runs under that
    // limit of its address space (ulimit -v).  `peakKb` receives the
    // program's own peak resident memory, as the system tells it when the
    // test waits for that process (the shell that starts it becomes it).
    // Until it starts, that process is a copy of the test process: a test
    // measuring the peak keeps itself smaller than the program.
    int runExport(long addressSpaceKb = 0, long* peakKb = nullptr) {
        const std::string host = server_.host + ":" + std::to_string(server_.port);
        const std::string limit = addressSpaceKb > 0 ? "ulimit -v " + std::to_string(addressSpaceKb) + " && " : "";
        const std::string cmd = "cd " + shellQuoted(dir_.string()) + " && " + limit +
                                "exec env -u RVZ_KEYS RVZ_CONSOLE=memory " + shellQuoted(exe_) + " EXP " +
                                GetParam().letter + " " + shellQuoted(host) + " " + shellQuoted(server_.database) +
                                " " + shellQuoted(server_.user) + " " + shellQuoted(server_.password) + " >" +
                                shellQuoted((dir_ / "out.txt").string()) + " 2>&1 </dev/null";
        const pid_t pid = ::fork();
        if (pid < 0) return -1;
        if (pid == 0) {
            ::execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        int status = 0;
        rusage usage{};
        while (::wait4(pid, &status, 0, &usage) < 0)
            if (errno != EINTR) return -1;
        if (peakKb) *peakKb = usage.ru_maxrss;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::string exe_;
    std::optional<ScratchFolder> folder_;
    std::filesystem::path dir_;  // folder_'s
    ServerInfo server_;
    int conn_ = 0;
    std::vector<std::string> tables_;
};

}  // namespace rvz::testing
