#pragma once
// Whether the server closed a session's socket, asked without waiting and
// without reading from it: what the server sent before it closed (its
// farewell) stays for whoever reads the session next, and a session whose
// answer is under way elsewhere is not disturbed.  A server that ends a
// session (pg_terminate_backend, KILL, its own time-outs, a restart) closes
// its side at once; an idle session learns of it only when it next sends,
// and a run must not wait for that to know it lost one of its sessions.
namespace rvz {

// True when the other end shut the socket down, the socket failed, or
// there is no socket (a negative descriptor).
bool peerClosed(int fd);

}  // namespace rvz
