// The real program against a server that accepts the connection and never
// answers: an unattended export on either driver gives up after the
// program's own connect time-out and ends with status 1 and the connection
// message, instead of hanging a scheduled run forever.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "common/scratch_folder.h"
#include "common/silent_listener.h"
#include "common/test_files.h"

namespace {

namespace fs = std::filesystem;

struct Outcome {
    int status = -1;
    std::string output;
    double seconds = 0;
};

// Runs the shell command with a hard limit (a hang fails the test instead
// of blocking the suite).
Outcome run(const std::string& command, int limitSeconds) {
    Outcome r;
    const auto start = std::chrono::steady_clock::now();
    FILE* p = popen(
        ("timeout -k 5 " + std::to_string(limitSeconds) + " sh -c " + rvz::testing::shellQuoted(command) + " 2>&1")
            .c_str(),
        "r");
    if (!p) return r;
    char buf[4096];
    while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) r.output.append(buf, n);
    const int rc = pclose(p);
    r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return r;
}

TEST(SilentServer, UnattendedExportGivesUpWithStatusOneOnBothDrivers) {
    const std::string exe = rvz::testing::programPath();
    if (!fs::exists(exe)) GTEST_SKIP() << "roviveza not built at " << exe;
    rvz::testing::SilentListener silent;
    ASSERT_TRUE(silent.ok());
    const rvz::testing::ScratchFolder folder("rvz_silent_e2e");
    const fs::path& dir = folder.path();
    for (const char* type : {"P", "M"}) {
        SCOPED_TRACE(type);
        const Outcome r =
            run("cd " + rvz::testing::shellQuoted(dir.string()) + " && env -u RVZ_KEYS RVZ_CONSOLE=memory " +
                    rvz::testing::shellQuoted(exe) + " EXP " + type + " 127.0.0.1:" + std::to_string(silent.port()) +
                    " korvo nobody secret </dev/null >/dev/null",
                90);
        EXPECT_EQ(r.status, 1) << r.output;  // 124 would be the hard limit
        EXPECT_LT(r.seconds, 60.0);
        EXPECT_NE(r.output.find("Erro de Conexao"), std::string::npos) << r.output;
    }
}

}  // namespace
