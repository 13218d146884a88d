#pragma once
// A TCP relay on 127.0.0.1 in front of a test server that can freeze: it
// then passes nothing either way and reads nothing, every socket staying
// open, as a server that hung or a network that drops its packets.  It
// freezes when told, or once a client has sent a given text and the
// server's answer has then passed for a given number of bytes (a statement
// left without its answer, or a stream of rows stopped midway), or the
// client's own bytes after the text have (rows being sent, stopped midway:
// the client's sends then fill the sockets' buffers and wait).  Every
// session through it freezes at once.  A test that must not hang on a
// client that waits for ever severs the relay: every socket through it is
// shut, as a network that gave up.
#include <atomic>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace rvz::testing {

class FreezingRelay {
public:
    FreezingRelay(std::string host, int port);
    ~FreezingRelay();
    FreezingRelay(const FreezingRelay&) = delete;
    FreezingRelay& operator=(const FreezingRelay&) = delete;

    bool ok() const { return listen_ >= 0; }
    int port() const { return port_; }
    void freeze() { frozen_ = true; }
    // Freezes once a client sent `marker` (the bytes holding it go on to
    // the server) and the server then sent `answerBytes` bytes to it.
    void freezeAfter(const std::string& marker, std::size_t answerBytes = 0);
    // Freezes once a client sent `marker` and then `clientBytes` more bytes
    // (those go on to the server, none after them).
    void freezeAfterSent(const std::string& marker, std::size_t clientBytes);
    bool frozen() const { return frozen_; }
    // Shuts every socket through the relay (both sides).
    void sever();

private:
    void acceptLoop();
    void serve(int client);

    std::string host_;
    int serverPort_ = 0;
    int listen_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<bool> frozen_{false};
    std::mutex m_;
    std::string marker_;  // "" = none armed
    std::size_t answerBytes_ = 0;
    bool countClient_ = false;  // answerBytes_ counts the client's bytes
    std::vector<int> open_;     // the sockets of the sessions, for sever()
    std::thread acceptor_;
    std::vector<std::thread> sessions_;  // touched by the acceptor only until it joins
};

}  // namespace rvz::testing
