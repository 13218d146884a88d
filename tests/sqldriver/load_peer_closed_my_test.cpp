// A MariaDB load whose session the server ends while the rows are being
// sent: the server closes its side of the connection at once but may keep
// the socket, unread, for as long as it takes to roll the load back.  A
// relay on 127.0.0.1 between the driver and the test server plays that
// server: once the load's data is flowing it closes its side towards the
// client and reads nothing more.  The load must fail as on a lost
// connection within seconds, with no statement time-out set (the menu's
// case), instead of waiting for the relay to let go; and so it does when
// the test server's own session is killed while the rows stream.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "common/loopback.h"
#include "common/server_fixture.h"
#include "sqldriver/sqlconnection.h"
#include "sqldriver/switches.h"

namespace rvz {
namespace {

using Clock = std::chrono::steady_clock;

// Passes bytes both ways; in a session whose client sends "LOAD DATA
// LOCAL", once `cutAfter` bytes of what follows went through, it shuts its
// side towards the client, closes the server's, and reads nothing more
// from the client until `holdFor` has passed (or the relay ends).
class ClosingRelay {
public:
    ClosingRelay(std::string host, int port, std::size_t cutAfter, std::chrono::seconds holdFor)
        : host_(std::move(host)), serverPort_(port), cutAfter_(cutAfter), holdFor_(holdFor) {
        listen_ = testing::listenOnLoopback(16, port_);
        if (listen_ < 0) return;
        // Small buffers: the client's sends soon wait for the relay to read.
        const int small = 64 * 1024;
        ::setsockopt(listen_, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        acceptor_ = std::thread([this] { acceptLoop(); });
    }
    ~ClosingRelay() {
        stop_ = true;
        if (acceptor_.joinable()) acceptor_.join();
        for (std::thread& t : sessions_) t.join();
        if (listen_ >= 0) ::close(listen_);
    }
    int port() const { return port_; }
    bool cut() const { return cut_; }

private:
    void acceptLoop() {
        while (!stop_) {
            pollfd p{listen_, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            const int client = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client >= 0) sessions_.emplace_back([this, client] { serve(client); });
        }
    }

    int connectServer() const { return testing::connectTcp(host_, serverPort_); }

    static bool sendAll(int fd, const char* data, std::size_t n) {
        while (n > 0) {
            const ssize_t w = ::send(fd, data, n, MSG_NOSIGNAL);
            if (w <= 0) return false;
            data += w;
            n -= static_cast<std::size_t>(w);
        }
        return true;
    }

    void serve(int client) {
        const int server = connectServer();
        const std::string marker = "LOAD DATA LOCAL";
        std::string tail;  // the client's last bytes, where the marker may begin
        bool loading = false;
        std::size_t afterMarker = 0;
        bool open = server >= 0;
        while (open && !stop_) {
            pollfd p[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
            if (::poll(p, 2, 100) <= 0) continue;
            char buf[65536];
            if (p[1].revents & (POLLIN | POLLHUP | POLLERR)) {
                const ssize_t n = ::read(server, buf, sizeof buf);
                open = n > 0 && sendAll(client, buf, static_cast<std::size_t>(n));
            }
            if (!open || !(p[0].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            const ssize_t n = ::read(client, buf, sizeof buf);
            if (n <= 0) break;
            open = sendAll(server, buf, static_cast<std::size_t>(n));
            if (loading) {
                afterMarker += static_cast<std::size_t>(n);
                if (afterMarker >= cutAfter_) {
                    // The server's side goes: the client reads the end of
                    // the connection, its rows stay unread.
                    cut_ = true;
                    ::shutdown(client, SHUT_WR);
                    ::close(server);
                    const auto until = Clock::now() + holdFor_;
                    while (!stop_ && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(20));
                    ::close(client);
                    return;
                }
                continue;
            }
            tail += std::string(buf, static_cast<std::size_t>(n));
            loading = tail.find(marker) != std::string::npos;
            if (tail.size() > marker.size()) tail.erase(0, tail.size() - marker.size());
        }
        ::close(client);
        if (server >= 0) ::close(server);
    }

    std::string host_;
    int serverPort_ = 0;
    std::size_t cutAfter_;
    std::chrono::seconds holdFor_;
    int listen_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<bool> cut_{false};
    std::thread acceptor_;
    std::vector<std::thread> sessions_;  // touched by the acceptor only until it joins
};

class LoadPeerClosed : public testing::ServerTest {
protected:
    // Rows of the one-column table, sent again and again.
    static std::string oneMegabyteOfRows() {
        std::string rows;
        while (rows.size() < (1u << 20)) rows += std::string(59, 'x') + "\n";
        return rows;
    }
};

TEST_P(LoadPeerClosed, ALoadTheServerClosedUnderEndsWithinSeconds) {
    ASSERT_GT(openMain(), 0);
    exec("DROP TABLE IF EXISTS rvz_peer_closed");
    exec("CREATE TABLE rvz_peer_closed ( c CHAR(60) )");
    driverSwitches().answerTimeout = 0;  // as in the menu: no statement time-out

    // The relay holds the connection far longer than the wait allowed.
    const auto hold = std::chrono::seconds(40);
    ClosingRelay relay(server_.host, server_.port, 1 << 20, hold);
    ASSERT_GT(relay.port(), 0);
    testing::ServerInfo via = server_;
    via.host = "127.0.0.1";
    via.port = relay.port();
    const int n = SR_ADDCONNECTION(conntype::MySQL, via.connectionString());
    ASSERT_GT(n, 0);
    SR_CONNECTION* load = SR_GETCNN(n)->LoadConnection();
    ASSERT_NE(load, nullptr);

    // 64 MB of rows, far more than the sockets' buffers hold.
    const std::string chunk = oneMegabyteOfRows();
    ASSERT_TRUE(load->CopyBegin("LOAD DATA LOCAL INFILE 'rows' INTO TABLE rvz_peer_closed ( c )"));
    for (int i = 0; i < 64; ++i) ASSERT_TRUE(load->CopyData(chunk));
    const auto start = Clock::now();
    const int rc = load->CopyEnd();
    const double waited = std::chrono::duration<double>(Clock::now() - start).count();
    EXPECT_TRUE(relay.cut()) << "the relay never closed";
    EXPECT_NE(rc, sqlrc::Success);
    EXPECT_LT(waited, 10.0);
    EXPECT_TRUE(load->sessionLost());
    EXPECT_NE(load->cSQLError.find("closed the session"), std::string::npos) << load->cSQLError;
    SR_ENDCONNECTION(n);
    exec("DROP TABLE rvz_peer_closed");
}

// The same on the test server itself: the load session killed from another
// session while its rows stream.
TEST_P(LoadPeerClosed, ALoadWhoseSessionIsKilledMidStreamEndsAtOnce) {
    ASSERT_GT(openMain(), 0);
    exec("DROP TABLE IF EXISTS rvz_peer_killed");
    exec("CREATE TABLE rvz_peer_killed ( c CHAR(60) )");
    driverSwitches().answerTimeout = 0;
    const int n = SR_ADDCONNECTION(conntype::MySQL, server_.connectionString());
    ASSERT_GT(n, 0);
    SR_CONNECTION* load = SR_GETCNN(n)->LoadConnection();
    ASSERT_NE(load, nullptr);
    ASSERT_TRUE(load->CopyBegin("LOAD DATA LOCAL INFILE 'rows' INTO TABLE rvz_peer_killed ( c )"));
    const std::string chunk = oneMegabyteOfRows();
    for (int i = 0; i < 400; ++i) ASSERT_TRUE(load->CopyData(chunk));
    const std::string kill = "KILL " + std::to_string(load->uSid.toInt());
    Clock::time_point killed;
    std::thread killer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        killed = Clock::now();
        exec(kill);
    });
    const int rc = load->CopyEnd();
    const auto ended = Clock::now();
    killer.join();
    EXPECT_NE(rc, sqlrc::Success);
    EXPECT_GT(ended, killed) << "the rows were all sent before the kill: more rows";
    EXPECT_LT(std::chrono::duration<double>(ended - killed).count(), 5.0);
    EXPECT_TRUE(load->sessionLost());
    SR_ENDCONNECTION(n);
    exec("DROP TABLE rvz_peer_killed");
}

INSTANTIATE_TEST_SUITE_P(MariaDB, LoadPeerClosed, ::testing::Values(testing::kMariadb), testing::backendName);

}  // namespace
}  // namespace rvz
