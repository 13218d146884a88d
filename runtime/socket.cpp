/*
 * Provides a handle-based TCP layer over POSIX sockets for IPv4. Every open socket lives in one
 * process-wide map from an int handle to a Sock record holding its descriptor, time-out, last
 * error, byte count, progress callback and read-ahead bytes. Handles start at 1 and only grow, so
 * 0 signals failure from the functions that open sockets. Descriptors are non-blocking: each
 * blocking operation loops over the system call, waits with poll up to a deadline fixed once from
 * the socket's time-out, and records the outcome on the socket and as the layer's last error.
 */
#include "runtime/socket.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <optional>

#include "runtime/unique_fd.h"

namespace rt {

namespace {

// Listener records are rejected by send and receive; every read drains pending before it touches
// the descriptor.
struct Sock {
    UniqueFd fd;
    bool listener = false;
    int timeoutMs = -1;
    int error = 0;
    long lastCount = 0;
    SocketProgress progress;
    std::string pending;  // bytes read past the end of a line
    std::string peer;
};

// lastError is set by calls that fail before any Sock exists and by noteCall on each completed
// operation.
struct Layer {
    std::map<int, Sock> sockets;
    int nextHandle = 1;
    int initCount = 0;
    int lastError = 0;
};

Layer& layer() {
    static Layer l;
    return l;
}

Sock* find(int handle) {
    auto it = layer().sockets.find(handle);
    return it == layer().sockets.end() ? nullptr : &it->second;
}

int add(Sock s) {
    auto& l = layer();
    const int h = l.nextHandle++;
    l.sockets.emplace(h, std::move(s));
    return h;
}

using Clock = std::chrono::steady_clock;

// Milliseconds left before the deadline (-1: no deadline).
int remaining(std::optional<Clock::time_point> deadline) {
    // Once the deadline has passed this gives 0, so poll checks without blocking and the caller
    // sees a time-out.
    if (!deadline) return -1;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

std::optional<Clock::time_point> deadlineAfter(int timeoutMs) {
    if (timeoutMs < 0) return std::nullopt;
    return Clock::now() + std::chrono::milliseconds(timeoutMs);
}

// Waits for the events; 1 ready, 0 time-out, -1 error (errno set).
int waitFor(int fd, short events, int timeoutMs) {
    pollfd p{fd, events, 0};
    for (;;) {
        const int r = ::poll(&p, 1, timeoutMs);
        // After a signal poll restarts with the full timeoutMs, not with the time left.
        if (r < 0 && errno == EINTR) continue;
        // Setting errno on a time-out lets callers record ETIMEDOUT like any other failure.
        if (r == 0) errno = ETIMEDOUT;
        return r > 0 ? 1 : r;
    }
}

// "a.b.c.d" or a host name (IPv4 only).  "" is the given fallback.
bool resolve(std::string_view address, int port, in_addr_t fallback, sockaddr_in& out) {
    std::memset(&out, 0, sizeof out);
    out.sin_family = AF_INET;
    out.sin_port = htons(static_cast<std::uint16_t>(port));
    // An empty address takes the fallback: any interface when listening, loopback when connecting.
    if (address.empty()) {
        out.sin_addr.s_addr = htonl(fallback);
        return true;
    }
    const std::string text(address);
    // Dotted addresses are used directly; anything else is looked up and the first IPv4 result is
    // taken.
    if (::inet_pton(AF_INET, text.c_str(), &out.sin_addr) == 1) return true;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(text.c_str(), nullptr, &hints, &found) != 0 || !found) {
        // getaddrinfo reports through its return value rather than errno, so every lookup failure
        // becomes EADDRNOTAVAIL.
        errno = EADDRNOTAVAIL;
        return false;
    }
    out.sin_addr = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr;
    ::freeaddrinfo(found);
    return true;
}

void noteCall(Sock& s, int error) {
    s.error = error;
    layer().lastError = error;
}

void progress(Sock& s, long bytes) {
    // Negative results are stored as 0, but the callback still gets the raw value, including 0 or
    // -1 from reads.
    s.lastCount = bytes > 0 ? bytes : 0;
    if (s.progress) {
        // The callback may change the socket's callback; call a copy.
        SocketProgress cb = s.progress;
        cb(bytes);
    }
}

}  // namespace

bool socketInit() {
    ++layer().initCount;
    return true;
}

void socketCleanup() {
    if (layer().initCount > 0) --layer().initCount;
}

int socketListen(int port, std::string_view address, int backlog) {
    sockaddr_in addr{};
    // Port 0 is accepted, letting the system pick one; socketLocalPort reports which.
    if (port < 0 || port > 65535 || !resolve(address, port, INADDR_ANY, addr)) {
        layer().lastError = port < 0 || port > 65535 ? EINVAL : errno;
        return 0;
    }
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (fd.get() < 0) {
        layer().lastError = errno;
        return 0;
    }
    // A restarted listener must get its port back while old connections of
    // the previous run linger in TIME_WAIT.
    const int one = 1;
    ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd.get(), backlog) != 0) {
        layer().lastError = errno;
        return 0;
    }
    Sock s;
    s.fd = std::move(fd);
    s.listener = true;
    layer().lastError = 0;
    return add(std::move(s));
}

int socketAccept(int listener) {
    Sock* l = find(listener);
    if (!l || !l->listener) {
        layer().lastError = EBADF;
        return 0;
    }
    // The deadline is fixed once, so retries after EINTR or an aborted connection share one time
    // budget.
    const auto deadline = deadlineAfter(l->timeoutMs);
    for (;;) {
        sockaddr_in peer{};
        socklen_t len = sizeof peer;
        const int fd = ::accept4(l->fd.get(), reinterpret_cast<sockaddr*>(&peer), &len, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd >= 0) {
            Sock c;
            c.fd = UniqueFd(fd);
            // An accepted socket inherits the listener's time-out and records the peer's dotted
            // address.
            c.timeoutMs = l->timeoutMs;
            char text[INET_ADDRSTRLEN] = {};
            ::inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
            c.peer = text;
            noteCall(*l, 0);
            return add(std::move(c));
        }
        if (errno == EINTR || errno == ECONNABORTED) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            noteCall(*l, errno);
            return 0;
        }
        // With no connection waiting, wait up to the time left, then try accept again.
        const int r = waitFor(l->fd.get(), POLLIN, remaining(deadline));
        if (r <= 0) {
            noteCall(*l, errno);
            return 0;
        }
    }
}

int socketConnect(std::string_view address, int port, int timeoutMs) {
    sockaddr_in addr{};
    // Unlike socketListen, port 0 is rejected here.
    if (port <= 0 || port > 65535) {
        layer().lastError = EINVAL;
        return 0;
    }
    if (!resolve(address, port, INADDR_LOOPBACK, addr)) {
        layer().lastError = errno;
        return 0;
    }
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (fd.get() < 0) {
        layer().lastError = errno;
        return 0;
    }
    // A non-blocking connect normally returns EINPROGRESS; writability then marks completion, and
    // SO_ERROR tells success from refusal.
    if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        if (errno != EINPROGRESS) {
            layer().lastError = errno;
            return 0;
        }
        if (waitFor(fd.get(), POLLOUT, timeoutMs) <= 0) {
            layer().lastError = errno;
            return 0;
        }
        int err = 0;
        socklen_t len = sizeof err;
        ::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &err, &len);
        if (err != 0) {
            layer().lastError = err;
            return 0;
        }
    }
    // The new socket starts with no time-out whatever timeoutMs was, and its peer is the address
    // text as given, which may be a host name or empty.
    Sock s;
    s.fd = std::move(fd);
    s.peer = std::string(address);
    layer().lastError = 0;
    return add(std::move(s));
}

long socketSend(int handle, std::string_view data) {
    Sock* s = find(handle);
    if (!s || s->listener) {
        layer().lastError = EBADF;
        return -1;
    }
    const auto deadline = deadlineAfter(s->timeoutMs);
    std::size_t sent = 0;
    int error = 0;
    // Loops until every byte is sent, the deadline passes or an error occurs, reporting each
    // accepted chunk to the progress callback.
    while (sent < data.size()) {
        // MSG_NOSIGNAL: a peer that went away is an error code, not SIGPIPE.
        const ssize_t n = ::send(s->fd.get(), data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            progress(*s, n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (waitFor(s->fd.get(), POLLOUT, remaining(deadline)) > 0) continue;
        }
        error = errno;
        break;
    }
    noteCall(*s, error);
    s->lastCount = static_cast<long>(sent);
    // A partial send returns the count sent, with the error still kept on the socket; -1 only when
    // nothing went out.
    if (error != 0 && sent == 0) return -1;
    return static_cast<long>(sent);
}

namespace {

// One read of what is there, waiting up to timeoutMs for it: bytes, 0 for
// a closed peer, -1 with errno on a time-out or error.
long readSome(Sock& s, std::string& out, std::size_t max, int timeoutMs) {
    // Leftover bytes from a line read are served first, without reading the descriptor even if
    // more has arrived.
    if (!s.pending.empty()) {
        const std::size_t n = std::min(max, s.pending.size());
        out.append(s.pending, 0, n);
        s.pending.erase(0, n);
        return static_cast<long>(n);
    }
    char buf[4096];
    for (;;) {
        const ssize_t n = ::recv(s.fd.get(), buf, std::min(max, sizeof buf), 0);
        if (n >= 0) {
            out.append(buf, static_cast<std::size_t>(n));
            return static_cast<long>(n);
        }
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return -1;
        if (waitFor(s.fd.get(), POLLIN, timeoutMs) <= 0) return -1;
        timeoutMs = 0;  // data is there now; a second wait would be a bug
    }
}

}  // namespace

std::string socketRecvLine(int handle, std::size_t maxLen) {
    Sock* s = find(handle);
    if (!s || s->listener) {
        layer().lastError = EBADF;
        return {};
    }
    const auto deadline = deadlineAfter(s->timeoutMs);
    std::string line;
    int error = 0;
    for (;;) {
        // Bytes after the first newline go back to the front of pending for the next read.
        const auto lf = line.find('\n');
        if (lf != std::string::npos) {
            s->pending.insert(0, line.substr(lf + 1));
            line.resize(lf);
            // A CR before the LF is dropped, so CRLF and LF lines read alike.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            break;
        }
        // With no newline within maxLen bytes the line is cut at maxLen, and the excess stays in
        // pending.
        if (line.size() >= maxLen) {
            s->pending.insert(0, line.substr(maxLen));
            line.resize(maxLen);
            break;
        }
        // Asks for one byte beyond maxLen so a newline right at the limit is seen: with maxLen 10
        // and 4 bytes collected, up to 7 more are read.
        const long n = readSome(*s, line, maxLen + 1 - line.size(), remaining(deadline));
        progress(*s, n);
        // A closed peer ends the line with ECONNRESET; the partial text read so far is still
        // returned.
        if (n == 0) {
            error = ECONNRESET;
            break;
        }
        if (n < 0) {
            error = errno;
            break;
        }
    }
    noteCall(*s, error);
    // lastCount is the length of the returned line, not the number of bytes received.
    s->lastCount = static_cast<long>(line.size());
    return line;
}

long socketRecv(int handle, std::string& out, std::size_t max) {
    Sock* s = find(handle);
    // max 0 on an existing socket is EINVAL and an unknown handle is EBADF; neither changes the
    // socket's own error.
    if (!s || s->listener || max == 0) {
        layer().lastError = s ? EINVAL : EBADF;
        return -1;
    }
    const long n = readSome(*s, out, max, s->timeoutMs);
    const int error = n < 0 ? errno : 0;
    progress(*s, n);
    noteCall(*s, error);
    return n;
}

int socketDataReady(int handle, int timeoutMs) {
    Sock* s = find(handle);
    if (!s) {
        layer().lastError = EBADF;
        return -1;
    }
    // Bytes already in pending count as ready without polling.
    if (!s->pending.empty()) return 1;
    const int r = waitFor(s->fd.get(), POLLIN, timeoutMs);
    noteCall(*s, r < 0 ? errno : 0);
    return r;
}

void socketSetTimeout(int handle, int timeoutMs) {
    // Any negative value is stored as -1, meaning no time-out; unknown handles are ignored.
    if (Sock* s = find(handle)) s->timeoutMs = timeoutMs < 0 ? -1 : timeoutMs;
}

int socketTimeout(int handle) {
    const Sock* s = find(handle);
    return s ? s->timeoutMs : -1;
}

void socketSetProgress(int handle, SocketProgress cb) {
    if (Sock* s = find(handle)) s->progress = std::move(cb);
}

long socketLastCount(int handle) {
    const Sock* s = find(handle);
    return s ? s->lastCount : 0;
}

int socketErrorCode(int handle) {
    const Sock* s = find(handle);
    return s ? s->error : EBADF;
}

std::string socketErrorText(int handle) {
    const int code = socketErrorCode(handle);
    return code == 0 ? std::string() : std::string(std::strerror(code));
}

int socketLastErrorCode() { return layer().lastError; }

std::string socketLastErrorText() {
    const int code = layer().lastError;
    return code == 0 ? std::string() : std::string(std::strerror(code));
}

std::string socketPeerAddress(int handle) {
    const Sock* s = find(handle);
    return s ? s->peer : std::string();
}

int socketLocalPort(int handle) {
    const Sock* s = find(handle);
    if (!s) return 0;
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    if (::getsockname(s->fd.get(), reinterpret_cast<sockaddr*>(&addr), &len) != 0) return 0;
    return ntohs(addr.sin_port);
}

// Once erased, the handle behaves as unknown in every later call.
bool socketClose(int handle) { return layer().sockets.erase(handle) > 0; }

bool socketIsOpen(int handle) { return find(handle) != nullptr; }

std::size_t socketOpenCount() { return layer().sockets.size(); }

}  // namespace rt
