// The connect dialog of the real program at a real terminal (tmux, 80x25)
// on both servers, started in a folder whose station file names the server:
// values longer than the loaded ones (trimmed as the file gives them) typed
// over them are sent whole; after a refused connection the form starts
// again at the type, even when the operator pressed keys while the server
// was being reached.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "common/control_scratch_db.h"
#include "common/server_fixture.h"
#include "common/silent_listener.h"
#include "common/test_files.h"
#include "common/tmux_pane.h"
#include "startup/station_file.h"
#include "startup/station_record.h"

namespace rvz {
namespace {

namespace fs = std::filesystem;
using testing::shellQuoted;

// The server's IPv4 address and port written in `width` characters: the
// last part of the address in octal, after as many leading zeros as it
// takes (the resolver reads "127.0.0.0001" as 127.0.0.1).  nullopt when the
// host is no IPv4 address.
std::optional<std::string> widenedHost(const std::string& host, int port, std::size_t width) {
    unsigned a = 0, b = 0, c = 0, d = 0;
    char tail = 0;
    if (std::sscanf(host.c_str(), "%u.%u.%u.%u%c", &a, &b, &c, &d, &tail) != 4 || a > 255 || b > 255 || c > 255 ||
        d > 255)
        return std::nullopt;
    char octal[8];
    std::snprintf(octal, sizeof octal, "%o", d);
    const std::string head = std::to_string(a) + "." + std::to_string(b) + "." + std::to_string(c) + ".";
    const std::string portText = ":" + std::to_string(port);
    const std::size_t used = head.size() + std::string(octal).size() + portText.size();
    if (used >= width) return std::nullopt;
    return head + std::string(width - used, '0') + octal + portText;
}

class ConnectDialogE2e : public testing::ServerTest {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        if (!ready()) return;
        exe_ = testing::programPath();
        if (!fs::exists(exe_)) GTEST_SKIP() << "roviveza not built at " << exe_;
        if (!testing::tmuxInstalled()) GTEST_SKIP() << "tmux is not installed";
        enterScratchFolder("rvz-connect-dialog");
        useScratchDatabase();
        if (!ready()) return;
        // The station file: the server as a short host, the scratch database.
        station::Record r;
        r.tipo = isPg() ? "P" : "M";
        r.usuario = server_.user;
        r.senha = server_.password;
        r.database = server_.database;
        r.host = server_.host + ":" + std::to_string(server_.port);
        ASSERT_TRUE(
            station::writeFile((scratchFolder() / "korvo.ini").string(), *station::build(r), "plum_vexa_trowd"));
    }

    std::unique_ptr<testing::TmuxPane> start() {
        auto t = std::make_unique<testing::TmuxPane>(
            "rvz_connect_dialog",
            "cd " + shellQuoted(scratchFolder().string()) +
                " && env -u RVZ_CONSOLE -u RVZ_KEYS -u RVZ_SCREEN_DUMP TERM=xterm-256color " + shellQuoted(exe_) +
                "; echo EXITED:$?; sleep 60",
            80, 25);
        EXPECT_TRUE(t->waitFor("O P C O E S")) << t->capture();
        t->keys("A");
        EXPECT_TRUE(t->waitFor("Modulo de Comunicar")) << t->capture();
        return t;
    }

    static void type(testing::TmuxPane& t, const std::string& text) {
        t.cmd("send-keys -t rvz -l " + shellQuoted(text));
    }

    // Where the terminal's cursor is, as "column,row".
    static std::string cursor(testing::TmuxPane& t) {
        std::string at = t.cmd("display -p -t rvz '#{cursor_x},#{cursor_y}'");
        while (!at.empty() && (at.back() == '\n' || at.back() == ' ')) at.pop_back();
        return at;
    }

    std::string letter() const { return isPg() ? "P" : "M"; }

    std::string exe_;
};

// Columns and row of the type field: the label "P-PostGres/M-MySql.:" at
// column 5 of row 5, the field one column after it.
const std::string kOnTheType = "26,5";

TEST_P(ConnectDialogE2e, LongerValuesTypedOverTheLoadedOnesAreSentWhole) {
    const std::optional<std::string> host = widenedHost(server_.host, server_.port, 40);
    if (!host) GTEST_SKIP() << "the server's host " << server_.host << " is no IPv4 address to write in 40 characters";
    std::string name = std::to_string(::getpid());
    name = "rvz_dlg_" + std::string(12 - std::min<std::size_t>(12, name.size()), '0') + name;
    ASSERT_EQ(name.size(), 20u);
    testing::ScratchDatabase target(server_, backend().type, name);
    ASSERT_TRUE(target.ok());

    auto t = start();
    ASSERT_FALSE(HasFailure());
    ASSERT_TRUE(t->waitFor("Host...........: " + server_.host + ":" + std::to_string(server_.port))) << t->capture();
    type(*t, letter());  // one character: the cursor moves on to the host
    // Typed over the loaded values, no clearing first: longer than them,
    // what is typed is all that is left.
    type(*t, *host);
    t->keys("Enter");
    type(*t, name);
    t->keys("Enter");
    type(*t, server_.user);
    t->keys("Enter");
    type(*t, server_.password);
    t->keys("Enter");
    ASSERT_TRUE(t->waitFor("Conexao OK, Numero da Conexao")) << t->capture();
    t->keys("Enter");
    // (The line is wider than the screen on PostgreSQL: its end is cut.)
    ASSERT_TRUE(t->waitFor(" = Dados.: " + name + " = Usuario.: " + server_.user)) << t->capture();
    t->keys("Escape");
    ASSERT_TRUE(t->waitFor("EXITED:")) << t->capture();
    EXPECT_NE(t->capture().find("EXITED:0"), std::string::npos) << t->capture();
}

TEST_P(ConnectDialogE2e, AfterARefusedConnectionTheFormStartsAgainAtTheType) {
    // A server that takes the connection and says nothing: the connect
    // waits until the listener goes, then fails.
    auto silent = std::make_unique<testing::SilentListener>();
    ASSERT_TRUE(silent->ok());
    auto t = start();
    ASSERT_FALSE(HasFailure());
    type(*t, letter());
    t->keys("C-y");
    type(*t, "127.0.0.1:" + std::to_string(silent->port()));
    t->keys("Enter Enter Enter");
    type(*t, "x");
    t->keys("Enter");
    ASSERT_TRUE(t->waitFor(isPg() ? "Banco PostgreSql" : "Banco MySql")) << t->capture();
    // An operator who presses Enter twice while it waits.
    t->keys("Enter Enter");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    silent.reset();
    // The message waits for a key of its own (or its time), and the form
    // comes back with the cursor on the type.
    ASSERT_TRUE(t->waitFor("Erro de Conexao , olhe o sql1.log")) << t->capture();
    std::string at;
    for (int i = 0; i < 100 && (at = cursor(*t)) != kOnTheType; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(at, kOnTheType) << t->capture();
    ASSERT_EQ(t->capture().find("Erro de Conexao"), std::string::npos) << t->capture();

    // The type typed first goes into the type; the rest connects.
    type(*t, letter());
    t->keys("C-y");
    type(*t, server_.host + ":" + std::to_string(server_.port));
    t->keys("Enter");
    type(*t, server_.database);
    t->keys("C-y Enter");
    type(*t, server_.user);
    t->keys("C-y Enter");
    type(*t, server_.password);
    t->keys("Enter");
    ASSERT_TRUE(t->waitFor("Conexao OK, Numero da Conexao")) << t->capture();
    t->keys("Enter");
    ASSERT_TRUE(t->waitFor(" = Dados.: " + server_.database + " = Usuario.: " + server_.user + " <<<"))
        << t->capture();
    t->keys("Escape");
    ASSERT_TRUE(t->waitFor("EXITED:0")) << t->capture();
}

RVZ_INSTANTIATE_SERVERS(ConnectDialogE2e);

}  // namespace
}  // namespace rvz
