// A server on 127.0.0.1 that speaks the MySQL handshake and then asks for
// an authentication method that sends the password itself (in clear text,
// or encrypted with a key the server hands out): the MySQL driver gives no
// answer, the connection fails naming the method, and no byte of the
// password leaves.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "common/loopback.h"
#include "common/scratch_folder.h"
#include "common/test_files.h"
#include "sqldriver/sqlconnection.h"
#include "sqldriver/sqlmy.h"
#include "sqldriver/switches.h"

namespace rvz {
namespace {

constexpr const char* kPassword = "s3cret-Passw0rd";

// One connection: the greeting naming `greetingMethod`, the client's answer,
// then (when `switchTo` is given) a request to switch to that method, and
// whatever the client sends until it hangs up.
class FakeServer {
public:
    FakeServer(std::string greetingMethod, std::string switchTo, std::string switchData)
        : greeting_(std::move(greetingMethod)), switchTo_(std::move(switchTo)), switchData_(std::move(switchData)) {
        listen_ = testing::listenOnLoopback(1, port_);
        if (listen_ < 0) return;
        thread_ = std::thread([this] { serve(); });
    }
    ~FakeServer() {
        if (thread_.joinable()) thread_.join();
        if (listen_ >= 0) ::close(listen_);
    }
    int port() const { return port_; }
    // After the client is done: everything it sent, and what came after the
    // switch request.
    const std::string& received() {
        if (thread_.joinable()) thread_.join();
        return received_;
    }
    std::size_t sentAfterSwitch() {
        received();
        return afterSwitch_;
    }

private:
    std::string greetingPayload() const {
        std::string g;
        g += '\x0a';
        g += std::string("5.5.5-10.11.0-MariaDB") + '\0';
        g += std::string("\x07\x00\x00\x00", 4);  // connection id
        g += "abcdefgh";                          // challenge, first part
        g += '\0';
        // Protocol 4.1, secure connection, transactions, long passwords and
        // flags, with database; no TLS.  Then latin1, autocommit, and the
        // upper flags: multi statements and results, plugin authentication.
        g += std::string("\x0f\xa2", 2);
        g += '\x08';
        g += std::string("\x02\x00", 2);
        g += std::string("\x0b\x00", 2);
        g += '\x15';
        g += std::string(10, '\0');
        g += std::string("ijklmnopqrst") + '\0';  // challenge, second part
        g += greeting_ + '\0';
        return g;
    }
    // Reads what the client sends within `ms`; false when it hung up.
    bool readSome(int fd, std::string& into, int ms) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, ms) <= 0) return true;
        char buf[4096];
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) return false;
        into.append(buf, static_cast<std::size_t>(n));
        return true;
    }
    void serve() {
        pollfd p{listen_, POLLIN, 0};
        if (::poll(&p, 1, 10000) <= 0) return;
        const int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) return;
        const std::string hello = testing::mysqlPacket(0, greetingPayload());
        bool open = ::write(fd, hello.data(), hello.size()) == static_cast<ssize_t>(hello.size());
        // The client's answer to the greeting.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (open && received_.size() < 4 && std::chrono::steady_clock::now() < until)
            open = readSome(fd, received_, 200);
        if (open && !switchTo_.empty()) {
            const std::string ask = testing::mysqlPacket(2, '\xfe' + switchTo_ + '\0' + switchData_);
            open = ::write(fd, ask.data(), ask.size()) == static_cast<ssize_t>(ask.size());
            const std::size_t before = received_.size();
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
            while (open && std::chrono::steady_clock::now() < end) open = readSome(fd, received_, 200);
            afterSwitch_ = received_.size() - before;
        } else {
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
            while (open && std::chrono::steady_clock::now() < end) open = readSome(fd, received_, 200);
        }
        ::close(fd);
    }

    std::string greeting_, switchTo_, switchData_;
    int listen_ = -1;
    int port_ = 0;
    std::thread thread_;
    std::string received_;
    std::size_t afterSwitch_ = 0;
};

class MySqlAuth : public ::testing::Test {
protected:
    void SetUp() override {
        folder_.enter();  // the driver's logs land here
        SR_END();
        resetDriverSwitches();
        driverSwitches().connectTimeout = 5;
        registerMySqlConnectionClass();
    }
    void TearDown() override {
        SR_END();
        resetDriverSwitches();
    }
    int connectTo(int port) {
        return SR_ADDCONNECTION(conntype::MySQL,
                                "HST=127.0.0.1;PRT=" + std::to_string(port) + ";DTB=korvo;UID=korvo;PWD=" + kPassword);
    }
    testing::ScratchFolder folder_{"rvz-mysql-auth"};
};

TEST_F(MySqlAuth, AServerAskingForThePasswordItselfGetsNothing) {
    struct Case {
        const char* greeting;
        const char* switchTo;
        std::string data;
    };
    const std::string challenge = std::string("0123456789abcdefghij") + '\0';
    for (const Case& c : {Case{"mysql_native_password", "mysql_clear_password", ""},
                          Case{"mysql_native_password", "dialog", "\x04Password: "},
                          Case{"mysql_native_password", "sha256_password", challenge},
                          Case{"mysql_native_password", "caching_sha2_password", challenge},
                          Case{"mysql_clear_password", "", ""}, Case{"dialog", "", ""}}) {
        SCOPED_TRACE(std::string(c.greeting) + " -> " + c.switchTo);
        FakeServer server(c.greeting, c.switchTo, c.data);
        ASSERT_GT(server.port(), 0);
        EXPECT_EQ(connectTo(server.port()), -1);
        EXPECT_EQ(server.received().find(kPassword), std::string::npos) << "the password went out in clear text";
        if (*c.switchTo) {
            EXPECT_EQ(server.sentAfterSwitch(), 0u) << "the client answered the switch";
        }
        EXPECT_EQ(testing::readFile(folder_ / "sqlerror.log").find(kPassword), std::string::npos);
        // The refusal names the method the server asked for, whole (PAM's
        // "dialog" came out as a piece of another name).
        const std::string asked = *c.switchTo ? c.switchTo : c.greeting;
        const std::string log = testing::readFile(folder_ / "sql1.log");
        const std::string last = log.substr(log.rfind("Connection Error"));
        EXPECT_NE(last.find("Authentication plugin '" + asked + "' refused"), std::string::npos) << last;
    }
}

}  // namespace
}  // namespace rvz
