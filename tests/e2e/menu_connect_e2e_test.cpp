// The real program without a station file: the connect dialog of the menu
// reaches the PostgreSQL test server and the menu shows the connection line.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "common/scratch_folder.h"
#include "common/server_env.h"
#include "common/test_files.h"

namespace {

namespace fs = std::filesystem;

std::string typed(const std::string& s) {
    std::string out;
    for (char c : s) out += c == '{' ? "{LBRACE}" : c == '}' ? "{RBRACE}" : std::string(1, c);
    return out;
}

TEST(MenuProgram, ConnectDialogReachesPostgresAndTheMenuShowsIt) {
    RVZ_REQUIRE_PG(pg);
    const std::string exe = rvz::testing::programPath();
    if (!fs::exists(exe)) GTEST_SKIP() << "roviveza not built at " << exe;
    const rvz::testing::ScratchFolder folder("rvz_menu_e2e");
    const fs::path& dir = folder.path();
    const std::string script = "AP" + typed(pg.host + ":" + std::to_string(pg.port)) + "{CTRL-Y}{ENTER}" +
                               typed(pg.database) + "{CTRL-Y}{ENTER}" + typed(pg.user) + "{CTRL-Y}{ENTER}" +
                               typed(pg.password) + "{CTRL-Y}{ENTER}{WAIT}";
    // Keys and password travel in the environment, never on a command line.
    ::setenv("RVZ_KEYS", script.c_str(), 1);
    ::setenv("RVZ_CONSOLE", "memory", 1);
    ::setenv("RVZ_SCREEN_DUMP", (dir / "screen.txt").c_str(), 1);
    const std::string cmd = "cd '" + dir.string() + "' && '" + exe + "' </dev/null >/dev/null 2>&1";
    const int rc = std::system(cmd.c_str());
    ::unsetenv("RVZ_KEYS");
    ::unsetenv("RVZ_CONSOLE");
    ::unsetenv("RVZ_SCREEN_DUMP");
    EXPECT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 0) << rc;
    std::ifstream in(dir / "screen.txt");
    const std::string screen((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(screen.find(">>> PostgreSql = Conexao.: 1 = Dados.: " + pg.database + " = Usuario.: " + pg.user + " <<<"),
              std::string::npos)
        << screen;
}

}  // namespace
