#pragma once
// A TCP listener on 127.0.0.1 that accepts every connection and never
// sends or reads a byte: a server that hangs before its greeting.  The
// connections stay open until the listener is destroyed.
#include <thread>
#include <vector>

namespace rvz::testing {

class SilentListener {
public:
    SilentListener();  // listens on a free port
    ~SilentListener();
    SilentListener(const SilentListener&) = delete;
    SilentListener& operator=(const SilentListener&) = delete;

    int port() const { return port_; }
    bool ok() const { return listenFd_ >= 0; }

private:
    void run();

    int listenFd_ = -1;
    int wake_[2] = {-1, -1};
    int port_ = 0;
    std::vector<int> accepted_;  // touched by the thread only until it joins
    std::thread thread_;
};

}  // namespace rvz::testing
