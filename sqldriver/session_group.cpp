#include "sqldriver/session_group.h"

#include <sys/socket.h>

#include <algorithm>

namespace rvz {

void SessionGroup::add(int fd) {
    if (fd < 0) return;
    std::lock_guard lock(mutex_);
    sockets_.push_back(fd);
    if (givenUp()) ::shutdown(fd, SHUT_RDWR);
}

void SessionGroup::remove(int fd) {
    std::lock_guard lock(mutex_);
    if (auto it = std::find(sockets_.begin(), sockets_.end(), fd); it != sockets_.end()) sockets_.erase(it);
}

void SessionGroup::giveUp() {
    std::lock_guard lock(mutex_);
    givenUp_.store(true, std::memory_order_release);
    for (int fd : sockets_) ::shutdown(fd, SHUT_RDWR);
}

}  // namespace rvz
