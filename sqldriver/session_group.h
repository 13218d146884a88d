#pragma once
// The sessions of one connection, given up together.  A connection works
// over several sessions: its own, its second one (control tables, locks),
// and those it opens for a run (the copy lanes and index builds of
// PostgreSQL, MariaDB's load, the session that makes tables ahead).  When
// the operator gives up waiting for the server on any of them
// (answer_wait.h), the server is not answering the connection: the others
// are given up with it, or the run would only meet the silence again on
// the next one.  Every session's socket is shut at once (shutdown: the
// client library's descriptor stays its own to close), so a helper thread
// blocked on one returns, and from then on every session of the group
// fails as one the server closed, telling kAnswerGivenUp.
#include <atomic>
#include <mutex>
#include <vector>

namespace rvz {

class SessionGroup {
public:
    SessionGroup() = default;
    ~SessionGroup();
    SessionGroup(const SessionGroup&) = delete;
    SessionGroup& operator=(const SessionGroup&) = delete;

    // A session's socket, from its sign-in until it closes: the group keeps
    // a descriptor of its own for it (a client library closes its own the
    // moment it finds the connection broken, and the number may then name
    // another file), answered as the token that remove() takes; -1 when
    // none could be had.  One added after the group was given up is shut
    // at once.
    int add(int fd);
    void remove(int token);
    // The operator gave up: every socket of the group is shut.
    void giveUp();
    bool givenUp() const { return givenUp_.load(std::memory_order_acquire); }

private:
    std::mutex mutex_;
    std::vector<int> sockets_;  // the group's own descriptors
    std::atomic<bool> givenUp_{false};
};

}  // namespace rvz
