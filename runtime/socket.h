#pragma once
// TCP sockets of the run-time (IPv4).
//
// Sockets are known to callers by a handle number, because the suite keeps
// them in task-table items and global settings; the descriptors behind the
// handles are owned here (RAII, close-on-exec) and closed by socketClose or
// when the process ends.
//
// Waiting is always bounded by a time-out in milliseconds: each socket has
// its own (socketSetTimeout; -1 waits without limit, the default for a new
// socket); an accepted client starts with the time-out of its listener.
// The program has one thread, so every wait blocks it: callers keep the
// time-outs short.
//
// Errors are kept per socket (socketErrorCode / socketErrorText: 0 and ""
// after a call that went well) and, for calls that produce no socket
// (a failed connect or listen), as the last error of the layer.  Codes are
// the system's errno values; a wait that ran out is ETIMEDOUT.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace rt {

// Initialise and clean up the layer.  They count their calls (as the
// socket library of other platforms does); clean-up never closes a socket
// that is still open, so a task may clean up after its client while the
// listener stays.
bool socketInit();
void socketCleanup();

// A listening socket on address:port ("" or "0.0.0.0": every address;
// port 0: a free port the system picks, see socketLocalPort).
// Returns its handle, 0 on failure (socketLastErrorCode tells why).
int socketListen(int port, std::string_view address = "127.0.0.1", int backlog = 16);
// Waits up to the listener's time-out for a client; its handle, or 0 when
// none came (the listener's error code is then ETIMEDOUT) or on error.
int socketAccept(int listener);
// Connects within timeoutMs (-1: the system's own limit).  Handle or 0.
int socketConnect(std::string_view address, int port, int timeoutMs);

// Sends all of data within the socket's time-out: the bytes sent (less than
// the size when the time-out or an error stopped it), -1 on error before
// anything was sent.
long socketSend(int handle, std::string_view data);
// Reads up to and including LF (a CR before it is dropped too) within the
// socket's time-out; returns the line without its end.  A time-out, a
// closed peer or an error returns what arrived so far (the error code
// tells).  Lines longer than maxLen are cut there; the rest stays for the
// next read.
std::string socketRecvLine(int handle, std::size_t maxLen = 65536);
// Reads what is there, up to max bytes, waiting up to the time-out for the
// first byte: bytes read (appended to out), 0 when the peer closed, -1 on a
// time-out or error.
long socketRecv(int handle, std::string& out, std::size_t max);
// Whether data (or the peer's close) is waiting within timeoutMs: 1 yes,
// 0 no, -1 error.
int socketDataReady(int handle, int timeoutMs);

void socketSetTimeout(int handle, int timeoutMs);
int socketTimeout(int handle);
// A callback called at each transfer attempt with the bytes it moved; an
// empty function removes it.
using SocketProgress = std::function<void(long bytes)>;
void socketSetProgress(int handle, SocketProgress progress);
// Bytes moved by the last send or receive on the socket.
long socketLastCount(int handle);

int socketErrorCode(int handle);
std::string socketErrorText(int handle);
int socketLastErrorCode();
std::string socketLastErrorText();

// The peer's address "a.b.c.d" ("" for a listener or unknown handle).
std::string socketPeerAddress(int handle);
// The local port the socket is bound to (0 when unknown).
int socketLocalPort(int handle);

// Closes the socket; false when the handle is unknown.
bool socketClose(int handle);
bool socketIsOpen(int handle);
// Number of open sockets (for shut-down checks and tests).
std::size_t socketOpenCount();

}  // namespace rt
