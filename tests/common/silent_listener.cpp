/*
 * A background thread polls the listening socket and a pipe, accepting each connection and keeping
 * its descriptor. The destructor writes a byte to the pipe to end the thread, joins it, then
 * closes every descriptor.
 */
#include "common/silent_listener.h"

#include "common/loopback.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace rvz::testing {

SilentListener::SilentListener() {
    listenFd_ = listenOnLoopback(64, port_);
    if (listenFd_ < 0) return;
    if (::pipe(wake_) != 0) {
        ::close(listenFd_);
        listenFd_ = -1;
        return;
    }
    thread_ = std::thread([this] { run(); });
}

SilentListener::~SilentListener() {
    if (thread_.joinable()) {
        [[maybe_unused]] auto n = ::write(wake_[1], "x", 1);
        thread_.join();
    }
    for (int fd : accepted_) ::close(fd);
    for (int fd : {listenFd_, wake_[0], wake_[1]})
        if (fd >= 0) ::close(fd);
}

void SilentListener::run() {
    for (;;) {
        pollfd p[2] = {{listenFd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        // A failed poll, e.g. one interrupted by a signal, is simply retried.
        if (::poll(p, 2, -1) < 0) continue;
        if (p[1].revents) return;
        if (p[0].revents & POLLIN) {
            const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) accepted_.push_back(fd);
        }
    }
}

}  // namespace rvz::testing
