// The export into MariaDB through a relay on 127.0.0.1 that stands between
// the driver and the test server and, as a server (or a machine in between)
// that is not what it claims would, answers statements with a request for a
// local file: a file of the test's folder holding a marker.  Whenever it
// asks (at a session's first statement, the init command run as it signs
// in; at every statement; or by renaming the file the server asks for at
// the load), no byte of that file reaches it, and the run is still correct:
// a load session that cannot sign in leaves the rows to many-row INSERTs.
// Asked at every statement of every session, the connection fails.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <fstream>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "common/dbf_fixture.h"
#include "common/loopback.h"
#include "dbadmin/export.h"
#include "dbadmin/export_fixture.h"
#include "runtime/names.h"
#include "runtime/strfuncs.h"
#include "sqldriver/sqlconnection.h"

namespace rvz {
namespace {

using testing::dbf::DbfWriter;

// When the relay asks the client for the planted file.
enum class Ask {
    Never,
    FirstStatement,          // the first statement of a session that offers local files (its init command)
    EveryStatement,          // every statement of such a session
    AfterTheFirst,           // every statement but the first of such a session
    AtTheLoad,               // the server's own request at LOAD DATA, the file name replaced
    EveryStatementAnywhere,  // every statement of every session
};

class MySqlRelay {
public:
    MySqlRelay(std::string host, int port, std::string planted)
        : host_(std::move(host)), serverPort_(port), planted_(std::move(planted)) {
        listen_ = testing::listenOnLoopback(16, port_);
        if (listen_ < 0) return;
        acceptor_ = std::thread([this] { acceptLoop(); });
    }
    ~MySqlRelay() {
        stop_ = true;
        if (acceptor_.joinable()) acceptor_.join();
        std::vector<std::thread> sessions;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            sessions.swap(sessions_);
        }
        for (std::thread& t : sessions) t.join();
        if (listen_ >= 0) ::close(listen_);
    }
    int port() const { return port_; }
    // Sessions opened from now on ask so.
    void ask(Ask a) { ask_ = a; }
    // Everything the clients sent, all sessions together.
    std::string clientBytes() {
        std::lock_guard<std::mutex> lock(mutex_);
        return sent_;
    }
    int requests() const { return requests_; }

private:
    struct Packet {
        unsigned char seq = 0;
        std::string payload;
    };
    struct Side {
        int fd = -1;
        std::string buffer;
        // The next whole packet of the buffer, taken out of it.
        bool next(Packet& p) {
            if (buffer.size() < 4) return false;
            const std::size_t len = static_cast<unsigned char>(buffer[0]) |
                                    (static_cast<std::size_t>(static_cast<unsigned char>(buffer[1])) << 8) |
                                    (static_cast<std::size_t>(static_cast<unsigned char>(buffer[2])) << 16);
            if (buffer.size() < 4 + len) return false;
            p.seq = static_cast<unsigned char>(buffer[3]);
            p.payload = buffer.substr(4, len);
            buffer.erase(0, 4 + len);
            return true;
        }
    };

    static bool send(int fd, unsigned char seq, const std::string& payload) {
        const std::string p = testing::mysqlPacket(seq, payload);
        std::size_t done = 0;
        while (done < p.size()) {
            const ssize_t n = ::write(fd, p.data() + done, p.size() - done);
            if (n <= 0) return false;
            done += static_cast<std::size_t>(n);
        }
        return true;
    }

    void acceptLoop() {
        while (!stop_) {
            pollfd p{listen_, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            const int client = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            const Ask mode = ask_;
            std::lock_guard<std::mutex> lock(mutex_);
            sessions_.emplace_back([this, client, mode] { serve(client, mode); });
        }
    }

    int connectServer() const { return testing::connectTcp(host_, serverPort_); }

    // One session: packets relayed both ways, the file requests made or
    // renamed as `mode` says.
    void serve(int clientFd, Ask mode) {
        Side client{clientFd, {}}, server{connectServer(), {}};
        bool handshakeSeen = false, offersFiles = false, waitingForFile = false, loading = false;
        int statements = 0;
        unsigned char delta = 0;  // added to the server's sequence numbers after an injected request
        std::string heldQuery;
        bool open = server.fd >= 0;
        while (open && !stop_) {
            pollfd p[2] = {{client.fd, POLLIN, 0}, {server.fd, POLLIN, 0}};
            if (::poll(p, 2, 100) <= 0) continue;
            for (int i = 0; i < 2 && open; ++i) {
                if (!(p[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
                char buf[65536];
                const ssize_t n = ::read(p[i].fd, buf, sizeof buf);
                if (n <= 0) {
                    open = false;
                    break;
                }
                (i == 0 ? client : server).buffer.append(buf, static_cast<std::size_t>(n));
            }
            Packet pk;
            while (open && client.next(pk)) {
                {
                    std::lock_guard<std::mutex> lock(mutex_);
                    sent_ += pk.payload;
                }
                if (waitingForFile) {
                    // The client's answer to the request: its data, then an
                    // empty packet.  Then the statement goes to the server,
                    // and its answer follows the client's numbering.
                    if (!pk.payload.empty()) continue;
                    waitingForFile = false;
                    delta = pk.seq;
                    open = send(server.fd, 0, heldQuery);
                    continue;
                }
                if (!handshakeSeen) {
                    handshakeSeen = true;
                    const std::uint32_t caps = pk.payload.size() >= 4
                                                   ? static_cast<unsigned char>(pk.payload[0]) |
                                                         (static_cast<unsigned char>(pk.payload[1]) << 8)
                                                   : 0;
                    offersFiles = (caps & 0x80) != 0;  // CLIENT_LOCAL_FILES
                } else if (pk.seq == 0) {
                    delta = 0;
                    if (!pk.payload.empty() && pk.payload[0] == 0x03) {  // COM_QUERY
                        ++statements;
                        loading = rt::UPPER(pk.payload.substr(1, 9)) == "LOAD DATA";
                        const bool ask = (mode == Ask::FirstStatement && offersFiles && statements == 1) ||
                                         (mode == Ask::EveryStatement && offersFiles) ||
                                         (mode == Ask::AfterTheFirst && offersFiles && statements > 1) ||
                                         mode == Ask::EveryStatementAnywhere;
                        if (ask) {
                            ++requests_;
                            heldQuery = pk.payload;
                            waitingForFile = true;
                            open = send(client.fd, 1, "\xfb" + planted_);
                            continue;
                        }
                    }
                }
                open = send(server.fd, pk.seq, pk.payload);
            }
            while (open && server.next(pk)) {
                if (mode == Ask::AtTheLoad && loading && pk.seq == 1 && !pk.payload.empty() &&
                    static_cast<unsigned char>(pk.payload[0]) == 0xFB) {
                    ++requests_;
                    pk.payload = "\xfb" + planted_;
                }
                open = send(client.fd, static_cast<unsigned char>(pk.seq + delta), pk.payload);
            }
        }
        ::close(client.fd);
        if (server.fd >= 0) ::close(server.fd);
    }

    std::string host_;
    int serverPort_ = 0;
    std::string planted_;
    int listen_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<Ask> ask_{Ask::Never};
    std::atomic<int> requests_{0};
    std::thread acceptor_;
    std::mutex mutex_;
    std::vector<std::thread> sessions_;
    std::string sent_;
};

// 60 records of UG (m003: key C001+C005, a text and a memo).
constexpr int kRows = 60;

class ExportLocalFiles : public testing::ExportServerTest {
protected:
    void SetUp() override {
        ExportServerTest::SetUp();
        if (!ready()) return;
        prepare("rvz-export-local-files", {"m003_dbf"});
        if (HasFatalFailure()) return;
        std::random_device rd;
        marker_ = "root:x:0:0:planted-" + std::to_string(rd()) + std::to_string(rd()) + ":/root:/bin/bash";
        planted_ = (scratchFolder() / "planted.txt").string();
        std::ofstream(planted_) << marker_ << "\n" << std::string(4000, 'p') << "\n" << marker_ << "\n";
        DbfWriter w;
        w.field("C001", 'C', 3).field("C005", 'C', 3).field("C002", 'C', 40).field("C200", 'M', 10);
        for (int i = 0; i < kRows; ++i)
            w.record({"K" + std::to_string(10 + i), "G01", "texto " + std::to_string(i), "memo " + std::to_string(i)});
        w.write((scratchFolder() / "m003.dbf").string());
        relay_ = std::make_unique<MySqlRelay>(server_.host, server_.port, planted_);
        ASSERT_GT(relay_->port(), 0);
    }
    void TearDown() override {
        relay_.reset();
        ExportServerTest::TearDown();
    }

    // A connection through the relay (its number, -1 when refused).
    int connectThroughRelay() {
        testing::ServerInfo via = server_;
        via.host = "127.0.0.1";
        via.port = relay_->port();
        return SR_ADDCONNECTION(conntype::MySQL, via.connectionString());
    }

    std::string marker_, planted_;
    std::unique_ptr<MySqlRelay> relay_;
};

TEST_P(ExportLocalFiles, NoByteOfAFileTheServerAsksForLeavesAndTheRunStaysCorrect) {
    struct Case {
        const char* name;
        Ask ask;
        bool connects;
    };
    for (const Case& c :
         {Case{"first statement", Ask::FirstStatement, true}, Case{"every statement", Ask::EveryStatement, true},
          Case{"every statement after the first", Ask::AfterTheFirst, true}, Case{"at the load", Ask::AtTheLoad, true},
          Case{"every statement of every session", Ask::EveryStatementAnywhere, false}}) {
        SCOPED_TRACE(c.name);
        relay_->ask(c.ask);
        const int before = relay_->requests();
        const std::size_t sentBefore = relay_->clientBytes().size();
        const int n = connectThroughRelay();
        if (!c.connects) {
            EXPECT_EQ(n, -1) << "a session asked for a file at its first statement gives no connection";
        } else {
            ASSERT_GT(n, 0);
            rt::declareGlobal("NCNN", n);
            SR_SETACTIVECONNECTION(n);
            ExportCopyOptions o;
            o.batchRows = 20;
            const ExportResult r = exportarArquivos("S", o);
            rt::declareGlobal("NCNN", main_);
            SR_SETACTIVECONNECTION(main_);
            SR_ENDCONNECTION(n);
            EXPECT_EQ(r.exitStatus(), export_status::Complete) << errorsText();
            EXPECT_EQ(r.rowsCopied, kRows);
            EXPECT_EQ(count("SELECT COUNT(*) FROM m003_dbf"), kRows);
            EXPECT_EQ(joinedRows("SELECT c001, c200 FROM m003_dbf WHERE sr_recno = 37"),
                      std::vector<std::string>{"K46|memo 36"});
            drop("m003_dbf");
        }
        EXPECT_GT(relay_->requests(), before) << "the relay never asked";
        EXPECT_EQ(relay_->clientBytes().find(marker_, sentBefore), std::string::npos) << "the planted file went out";
    }
}

INSTANTIATE_TEST_SUITE_P(MariaDB, ExportLocalFiles, ::testing::Values(testing::kMariadb), testing::backendName);

}  // namespace
}  // namespace rvz
