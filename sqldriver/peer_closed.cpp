/*
 * Polls the descriptor once with a zero timeout for hang-up or error events, retrying only when a
 * signal interrupts the poll.
 */
#include "sqldriver/peer_closed.h"

#include <poll.h>

#include <cerrno>

namespace rvz {

bool peerClosed(int fd) {
    if (fd < 0) return true;
    pollfd p{fd, POLLRDHUP, 0};
    for (;;) {
        const int r = ::poll(&p, 1, 0);
        if (r == 0) return false;
        if (r > 0) return (p.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0;
        // Any other poll error answers false, meaning not closed.
        if (errno != EINTR) return false;
    }
}

}  // namespace rvz
