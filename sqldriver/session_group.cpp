/*
 * Keeps its own duplicate of each session's socket under one mutex, so giveUp shuts them all and
 * the destructor closes those still held.
 */
#include "sqldriver/session_group.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

namespace rvz {

SessionGroup::~SessionGroup() {
    for (int fd : sockets_) ::close(fd);
}

int SessionGroup::add(int fd) {
    if (fd < 0) return -1;
    const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (own < 0) return -1;
    std::lock_guard lock(mutex_);
    sockets_.push_back(own);
    // Both add and giveUp run under the mutex, so a socket added during giveUp is shut either here
    // or there, never missed.
    if (givenUp()) ::shutdown(own, SHUT_RDWR);
    return own;
}

void SessionGroup::remove(int token) {
    if (token < 0) return;
    std::lock_guard lock(mutex_);
    if (auto it = std::find(sockets_.begin(), sockets_.end(), token); it != sockets_.end()) {
        sockets_.erase(it);
        ::close(token);
    }
}

void SessionGroup::giveUp() {
    std::lock_guard lock(mutex_);
    givenUp_.store(true, std::memory_order_release);
    for (int fd : sockets_) ::shutdown(fd, SHUT_RDWR);
}

}  // namespace rvz
