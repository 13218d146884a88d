/*
 * Relays TCP between clients on a loopback port and a test server, with one thread per session,
 * and can halt all traffic at once. The acceptor thread polls the listening socket until stop_ is
 * set and starts serve() for each client. serve() connects onward, registers both sockets in open_
 * under m_ for sever(), and copies bytes both ways until a side closes. The marker and byte limit
 * set by freezeAfter or freezeAfterSent are read under m_. The shared frozen_ flag stops every
 * session, which then only sleeps while its sockets stay open.
 */
#include "common/freezing_relay.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

#include "common/loopback.h"

namespace rvz::testing {

namespace {

bool sendAll(int fd, const char* data, std::size_t n) {
    while (n > 0) {
        // MSG_NOSIGNAL makes a send to a closed peer fail with an error instead of raising SIGPIPE
        // in the test process.
        const ssize_t w = ::send(fd, data, n, MSG_NOSIGNAL);
        if (w <= 0) return false;
        data += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

}  // namespace

FreezingRelay::FreezingRelay(std::string host, int port) : host_(std::move(host)), serverPort_(port) {
    listen_ = listenOnLoopback(64, port_);
    if (listen_ >= 0) acceptor_ = std::thread([this] { acceptLoop(); });
}

FreezingRelay::~FreezingRelay() {
    stop_ = true;
    if (acceptor_.joinable()) acceptor_.join();
    // The acceptor is joined first, so sessions_ no longer grows while it is walked; each session
    // loop sees stop_ within one poll or sleep interval.
    for (std::thread& t : sessions_) t.join();
    if (listen_ >= 0) ::close(listen_);
}

void FreezingRelay::freezeAfter(const std::string& marker, std::size_t answerBytes) {
    std::lock_guard<std::mutex> lock(m_);
    marker_ = marker;
    answerBytes_ = answerBytes;
    countClient_ = false;
}

void FreezingRelay::freezeAfterSent(const std::string& marker, std::size_t clientBytes) {
    std::lock_guard<std::mutex> lock(m_);
    marker_ = marker;
    answerBytes_ = clientBytes;
    countClient_ = true;
}

void FreezingRelay::sever() {
    std::lock_guard<std::mutex> lock(m_);
    for (int fd : open_) ::shutdown(fd, SHUT_RDWR);
}

void FreezingRelay::acceptLoop() {
    while (!stop_) {
        pollfd p{listen_, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0) continue;
        const int client = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client >= 0) sessions_.emplace_back([this, client] { serve(client); });
    }
}

void FreezingRelay::serve(int client) {
    const int server = connectTcp(host_, serverPort_);
    {
        std::lock_guard<std::mutex> lock(m_);
        open_.push_back(client);
        if (server >= 0) open_.push_back(server);
    }
    std::string tail;        // the client's last bytes, where the marker may begin
    bool armed = false;      // this client sent the marker
    bool byClient = false;   // what passes after it is counted on the client's side
    std::size_t passed = 0;  // the bytes counted since
    bool open = server >= 0;
    while (open && !stop_) {
        if (frozen_) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            continue;
        }
        pollfd p[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
        if (::poll(p, 2, 50) <= 0) continue;
        char buf[16384];
        // Server to client first. A counted answer is read only up to the bytes left: with a limit
        // of 100 and 70 passed, at most 30 are read, so exactly the limit reaches the client.
        if (p[1].revents & (POLLIN | POLLHUP | POLLERR)) {
            std::size_t room = sizeof buf;
            std::size_t limit = 0;
            const bool counted = armed && !byClient;
            if (counted) {
                std::lock_guard<std::mutex> lock(m_);
                limit = answerBytes_;
            }
            if (counted && limit > passed) room = std::min(room, limit - passed);
            const ssize_t n = ::read(server, buf, room);
            open = n > 0 && sendAll(client, buf, static_cast<std::size_t>(n));
            if (counted && open) {
                passed += static_cast<std::size_t>(n);
                if (passed >= limit) frozen_ = true;
            }
            // Once frozen, the client's waiting bytes are left unread.
            if (frozen_) continue;
        }
        if (!open || !(p[0].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        std::size_t room = sizeof buf;
        std::size_t limit = 0;
        if (armed && byClient) {
            std::lock_guard<std::mutex> lock(m_);
            limit = answerBytes_;
            // With client-side counting, reads are capped to what is left before the limit, so no
            // byte past it reaches the server.
            room = std::min(room, limit - passed);
        }
        const ssize_t n = ::read(client, buf, room);
        if (n <= 0) break;
        open = sendAll(server, buf, static_cast<std::size_t>(n));
        if (armed) {
            if (byClient && open) {
                passed += static_cast<std::size_t>(n);
                if (passed >= limit) frozen_ = true;
            }
            continue;
        }
        std::string marker;
        {
            std::lock_guard<std::mutex> lock(m_);
            marker = marker_;
            limit = answerBytes_;
            byClient = countClient_;
        }
        // With no marker armed, nothing is searched and tail stays as it was.
        if (marker.empty()) continue;
        // tail keeps the last marker.size() bytes from earlier reads, so a marker split across two
        // reads is still found.
        tail += std::string(buf, static_cast<std::size_t>(n));
        if (tail.find(marker) != std::string::npos) {
            armed = true;
            {
                std::lock_guard<std::mutex> lock(m_);
                // Clearing the shared marker arms only the first session that sends it; other
                // sessions keep relaying until frozen_ stops them too.
                marker_.clear();  // one client's statement, once
            }
            // With a limit of zero the relay freezes as soon as the marker has passed.
            if (limit == 0) frozen_ = true;
        } else if (tail.size() > marker.size()) {
            tail.erase(0, tail.size() - marker.size());
        }
    }
    {
        std::lock_guard<std::mutex> lock(m_);
        // Removed from open_ under the lock before closing, so sever() never shuts a descriptor
        // number later reused by another socket.
        std::erase(open_, client);
        std::erase(open_, server);
    }
    ::close(client);
    if (server >= 0) ::close(server);
}

}  // namespace rvz::testing
