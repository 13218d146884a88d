#include "sqldriver/sqlmy_session.h"

#include <errmsg.h>
#include <mysql.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <iconv.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <utility>

#include "runtime/strfuncs.h"
#include "sqldriver/codepage.h"
#include "sqldriver/peer_closed.h"
#include "sqldriver/refusal_codes.h"
#include "sqldriver/round_trips.h"
#include "sqldriver/session_setup.h"
#include "sqldriver/sqlfieldconv.h"
#include "sqldriver/sqllog.h"

namespace rvz {

namespace {

int gOpenSessions = 0;

// A statement this long (or a load's data) can fill the socket's buffers,
// and sending it then waits for the server to read.
constexpr std::size_t kWatchedStatementBytes = 256 * 1024;

// Watches the session's socket while a long statement or a load's data is
// sent.  A server that ended the session (KILL, a restart) closes its side
// of the connection at once but may hold the socket for minutes more (the
// killed statement's rollback): a client blocked sending rows it no longer
// reads would wait for that, or for the system's own time-outs.  The peer's
// close is seen at once on the socket, and the send is then cut short
// through the client library (mariadb_cancel): the statement fails as on a
// lost connection.  A server never closes its side while it still reads.
class PeerCloseWatch {
public:
    explicit PeerCloseWatch(st_mysql* handle) : handle_(handle) {
        const int fd = static_cast<int>(mysql_get_socket(handle));
        wake_ = ::eventfd(0, EFD_CLOEXEC);
        if (fd < 0 || wake_ < 0) return;
        thread_ = std::thread([this, fd] { watch(fd); });
    }
    ~PeerCloseWatch() {
        if (thread_.joinable()) {
            const std::uint64_t one = 1;
            [[maybe_unused]] const ssize_t n = ::write(wake_, &one, sizeof one);
            thread_.join();
        }
        if (wake_ >= 0) ::close(wake_);
    }
    PeerCloseWatch(const PeerCloseWatch&) = delete;
    PeerCloseWatch& operator=(const PeerCloseWatch&) = delete;

    // The server had closed the session: the statement was cut short.
    bool cut() const { return cut_; }

private:
    void watch(int fd) {
        for (;;) {
            pollfd p[2] = {{fd, POLLRDHUP, 0}, {wake_, POLLIN, 0}};
            if (::poll(p, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            if (p[1].revents) return;
            if (p[0].revents & (POLLRDHUP | POLLHUP | POLLERR)) {
                cut_ = true;
                mariadb_cancel(handle_);
                return;
            }
        }
    }

    st_mysql* handle_;
    int wake_ = -1;
    std::atomic<bool> cut_{false};
    std::thread thread_;
};

// mysql_native_password answers a challenge with a hash of the password's
// hash; client_ed25519 signs the challenge.  The others the client library
// knows send the password itself: in clear text (mysql_clear_password,
// dialog), or encrypted with a public key the server hands out when the
// connection has no TLS (caching_sha2_password, sha256_password), which a
// server that is not what it claims can decrypt.
constexpr const char* kMySqlAuthMethods = "mysql_native_password,client_ed25519";

// The methods that send the password are each taken by a stand-in of ours
// that answers nothing and fails the sign-in naming the method the server
// asked for.  Left to the client library's own list of allowed methods,
// such a request fails too, but its text names whatever its buffer holds
// by then ('ve_password' for PAM's "dialog").
constexpr std::array<const char*, 4> kRefusedAuthMethods = {"mysql_clear_password", "dialog", "sha256_password",
                                                            "caching_sha2_password"};

// An authentication plugin of the client library: the head every plugin
// has (mysql.h) and the one call this kind adds.  The library's own header
// for it includes headers the Debian package does not ship.
struct AuthPlugin {
    MYSQL_CLIENT_PLUGIN_HEADER
    int (*authenticate_user)(void* vio, MYSQL* mysql);
};
constexpr int kAuthenticationPlugin = 2;             // its kind
constexpr unsigned kAuthenticationVersion = 0x0100;  // the interface it speaks
constexpr int kAuthenticationFailed = 0;             // its answer: failed, the error set

template <std::size_t I>
int refuseAuthMethod(void*, MYSQL* mysql) {
    const std::string text = std::string("Authentication plugin '") + kRefusedAuthMethods[I] +
                             "' refused: it sends the password itself; the driver signs in only with "
                             "mysql_native_password or client_ed25519";
    // The error the library keeps when a plugin fails with it set.
    mysql->net.last_errno = CR_PLUGIN_NOT_ALLOWED;
    std::snprintf(mysql->net.sqlstate, sizeof mysql->net.sqlstate, "%s", "HY000");
    std::snprintf(mysql->net.last_error, sizeof mysql->net.last_error, "%s", text.c_str());
    return kAuthenticationFailed;
}

template <std::size_t I>
AuthPlugin standIn() {
    AuthPlugin p{};
    p.type = kAuthenticationPlugin;
    p.interface_version = kAuthenticationVersion;
    p.name = kRefusedAuthMethods[I];
    p.author = "roviveza";
    p.desc = "refuses a method that sends the password";
    p.version[0] = 1;
    p.license = "GPL";
    p.authenticate_user = &refuseAuthMethod<I>;
    return p;
}

template <std::size_t... I>
std::array<AuthPlugin, sizeof...(I)> standIns(std::index_sequence<I...>) {
    return {standIn<I>()...};
}

// Registers the stand-ins (the client library forgets them when it ends)
// and answers the methods a session may use: the two that never send the
// password, and each refused one whose name is ours, so that a server
// asking for it meets the stand-in.  A method loaded before under its own
// name stays out, and the library's list refuses it.
std::string allowedAuthMethods(MYSQL* handle) {
    static std::array<AuthPlugin, kRefusedAuthMethods.size()> plugins =
        standIns(std::make_index_sequence<kRefusedAuthMethods.size()>());
    std::string allowed = kMySqlAuthMethods;
    for (auto& p : plugins) {
        auto* plugin = reinterpret_cast<st_mysql_client_plugin*>(&p);
        if (!mysql_client_register_plugin(handle, plugin) &&
            mysql_client_find_plugin(handle, p.name, kAuthenticationPlugin) != plugin)
            continue;
        allowed += ',';
        allowed += p.name;
    }
    // "already loaded" is no error of the session's.
    handle->net.last_errno = 0;
    handle->net.last_error[0] = '\0';
    return allowed;
}

FieldInfo described(std::string_view name, char type, int len, int dec, int code) {
    FieldInfo f;
    f.name = rt::UPPER(name);
    f.serverName = name;
    f.type = type;
    f.len = len;
    f.dec = dec;
    f.sqlType = code;
    return f;
}

void sessionClosed() {
    if (gOpenSessions > 0) --gOpenSessions;
    if (gOpenSessions == 0) mysql_library_end();
}

// What the client library waits for (MYSQL_WAIT_*), as poll() events.
short pollEventsOf(int status) {
    short events = 0;
    if (status & MYSQL_WAIT_READ) events |= POLLIN;
    if (status & MYSQL_WAIT_WRITE) events |= POLLOUT;
    if (status & MYSQL_WAIT_EXCEPT) events |= POLLPRI;
    return events;
}

// The events poll() saw, as the client library's MYSQL_WAIT_* of those it
// asked for (all it asked for when none matches: a hang-up or an error
// is read by the library itself).
int readyOf(short seen, int asked) {
    int ready = 0;
    if (seen & (POLLIN | POLLHUP | POLLERR)) ready |= MYSQL_WAIT_READ;
    if (seen & (POLLOUT | POLLHUP | POLLERR)) ready |= MYSQL_WAIT_WRITE;
    if (seen & POLLPRI) ready |= MYSQL_WAIT_EXCEPT;
    ready &= asked;
    return ready == 0 ? asked : ready;
}

}  // namespace

int mysOpenSessions() { return gOpenSessions; }

std::optional<FieldInfo> mysDescribeType(std::string_view name, int type, unsigned long length, unsigned decimals,
                                         bool notNull, bool unsignedNumber) {
    std::optional<FieldInfo> f;
    const int len = static_cast<int>(std::min<unsigned long>(length, 1000000000UL));
    switch (type) {
        case MYSQL_TYPE_NEWDECIMAL: {
            // The server describes DECIMAL(n,d) by the characters it takes to
            // show: its n digits, a point when d > 0 and a sign unless
            // unsigned (DECIMAL(12,2) shows as 14).  Its width is n, as on
            // PostgreSQL; its scale is always fixed (MariaDB goes to 38).
            const int point = decimals > 0 ? 1 : 0;
            const int sign = unsignedNumber ? 0 : 1;
            f = described(name, 'N', std::max(1, len - point - sign), static_cast<int>(decimals), 2);
            break;
        }
        case MYSQL_TYPE_DECIMAL:
        case MYSQL_TYPE_FLOAT:
        case MYSQL_TYPE_DOUBLE:
            // A float or double declared without (n,d) reports 31 decimals,
            // meaning "not fixed": read it as PostgreSQL reads a double.
            if (decimals >= 31) f = described(name, 'N', 18, 6, 2);
            else f = described(name, 'N', len, static_cast<int>(decimals), 2);
            f->floating = type == MYSQL_TYPE_FLOAT || type == MYSQL_TYPE_DOUBLE;
            f->single = type == MYSQL_TYPE_FLOAT;
            break;
        case MYSQL_TYPE_TINY:
            // Every tinyint holds a logical, whatever its display width: the
            // suite's tables made their logicals plain TINYINT (tinyint(4)),
            // the driver now makes them TINYINT(1).
            f = described(name, 'L', 1, 0, -7);
            break;
        // The integers by their declared (display) width, never wider than
        // the type's widest value with its sign: bigint(15), the record
        // number, is N 15.
        case MYSQL_TYPE_SHORT: f = described(name, 'N', std::clamp(len, 1, 6), 0, 2); break;
        case MYSQL_TYPE_LONG: f = described(name, 'N', std::clamp(len, 1, 11), 0, 2); break;
        case MYSQL_TYPE_LONGLONG: f = described(name, 'N', std::clamp(len, 1, 20), 0, 2); break;
        case MYSQL_TYPE_INT24: f = described(name, 'N', std::clamp(len, 1, 8), 0, 2); break;
        case MYSQL_TYPE_TIMESTAMP:
        case MYSQL_TYPE_DATETIME: f = described(name, 'T', 8, 0, -40); break;
        case MYSQL_TYPE_DATE: f = described(name, 'D', 8, 0, 9); break;
        case MYSQL_TYPE_TIME: f = described(name, 'T', 4, 0, 10); break;
        case MYSQL_TYPE_TINY_BLOB:
        case MYSQL_TYPE_MEDIUM_BLOB:
        case MYSQL_TYPE_LONG_BLOB:
        case MYSQL_TYPE_BLOB: f = described(name, 'M', 10, 0, -1); break;
        case MYSQL_TYPE_VARCHAR:
        case MYSQL_TYPE_VAR_STRING:
        case MYSQL_TYPE_STRING: f = described(name, 'C', len, 0, 1); break;
        default: return std::nullopt;
    }
    f->nullable = !notNull;
    return f;
}

void MysSession::ResultFree::operator()(st_mysql_res* r) const { mysql_free_result(r); }

MysSession::MysSession(const MysConnectParams& p, std::shared_ptr<SessionGroup> group) : group_(std::move(group)) {
    if (group_ && group_->givenUp()) {
        errno_ = CR_SERVER_LOST;
        error_ = kAnswerGivenUp;
        return;
    }
    if (gOpenSessions == 0) mysql_library_init(0, nullptr, nullptr);
    handle_ = mysql_init(nullptr);
    if (!handle_) {
        errno_ = 2008;  // out of memory
        error_ = "MySQL client could not create a connection handle";
        if (gOpenSessions == 0) mysql_library_end();
        return;
    }
    ++gOpenSessions;
    // The library's non-blocking context: the sign-in is stepped with it
    // wherever it runs, and where the console watches the session's calls
    // are stepped too (their waits read the operator's Esc); the blocking
    // calls work as ever.
    const bool steppable = mysql_options(handle_, MYSQL_OPT_NONBLOCK, nullptr) == 0;
    nonblocking_ = steppable && answerWatched();
    if (p.timeout > 0) {
        unsigned timeout = p.timeout;
        mysql_options(handle_, MYSQL_OPT_CONNECT_TIMEOUT, &timeout);
    }
    if (p.answerTimeout > 0) {
        unsigned wait = p.answerTimeout;
        mysql_options(handle_, MYSQL_OPT_READ_TIMEOUT, &wait);
        mysql_options(handle_, MYSQL_OPT_WRITE_TIMEOUT, &wait);
    }
    // The suite's text is single-byte: widths are counted in characters and
    // bytes travel unchanged.
    mysql_options(handle_, MYSQL_SET_CHARSET_NAME, kMySqlCharacterSet);
    // Literals and names are read as the driver writes them, whatever the
    // server's own settings (or a command it runs at each sign-in) say: the
    // character set and the SQL mode are set before the first statement,
    // and a server that refuses them gives no session.
    mysql_options(handle_, MYSQL_INIT_COMMAND, mySqlSessionStart().c_str());
    // Only authentication methods that never send the password itself: a
    // server (or a machine in between) that asks for the password in clear
    // text, or encrypted with a key it hands out, gets no answer.
    mysql_optionsv(handle_, MARIADB_OPT_RESTRICTED_AUTH, allowedAuthMethods(handle_).c_str());
    // Only a session that loads rows offers local files, and it serves them
    // from memory alone: the handler is ours before the session exists, so
    // a server asking for a file while the session signs in (or at its
    // first statement, the init command) meets it, never the client
    // library's own handler, which reads the file named from disk.
    mysql_set_local_infile_handler(handle_, &MysSession::localInit, &MysSession::localRead, &MysSession::localEnd,
                                   &MysSession::localError, this);
    unsigned int localFiles = p.localFiles ? 1 : 0;
    mysql_options(handle_, MYSQL_OPT_LOCAL_INFILE, &localFiles);
    // One statement per text: a value that ended its literal could not add
    // a statement of its own.  Several results stay possible (procedures).
    unsigned long flags = CLIENT_MULTI_RESULTS;
    if (p.compress) flags |= CLIENT_COMPRESS;
    countRoundTrip();
    std::string cut;
    if (!signIn(p, flags, steppable, cut) || !cut.empty()) {
        noteError();
        if (!cut.empty()) {
            errno_ = CR_SERVER_LOST;
            error_ = cut;
        }
        // A failed attempt releases its handle at once.
        mysql_close(handle_);
        handle_ = nullptr;
        sessionClosed();
        return;
    }
    connected_ = true;
    guardSocket(p);
    if (group_) groupSocket_ = group_->add(static_cast<int>(mysql_get_socket(handle_)));
    readPacketLimit();
}

bool MysSession::signIn(const MysConnectParams& p, unsigned long flags, bool steppable, std::string& cut) {
    const char* database = p.database.empty() ? nullptr : p.database.c_str();
    if (!steppable)
        return mysql_real_connect(handle_, p.host.c_str(), p.user.c_str(), p.password.c_str(), database, p.port,
                                  nullptr, flags) != nullptr;
    // Stepped here rather than waited for in the client library, so that
    // the sign-in can be left before its time-out.  The time-out spans the
    // whole sign-in (a server that hangs after its greeting too), at
    // least 2 seconds; a session signing in on a helper thread ends at once
    // when its group is given up; where the operator watches
    // (answer_wait.h) a silent server is told after a few seconds and Esc
    // gives the sign-in up, the whole connection with it, as a statement's
    // wait is.
    using Clock = std::chrono::steady_clock;
    const std::optional<Clock::time_point> deadline =
        p.timeout > 0 ? std::optional(Clock::now() + std::chrono::seconds(std::max(2U, p.timeout))) : std::nullopt;
    AnswerWait wait;
    MYSQL* connected = nullptr;
    bool shut = false;  // the socket shut once the sign-in was cut short
    int status = mysql_real_connect_start(&connected, handle_, p.host.c_str(), p.user.c_str(), p.password.c_str(),
                                          database, p.port, nullptr, flags);
    while (status != 0) {
        const int asked = status & (MYSQL_WAIT_READ | MYSQL_WAIT_WRITE | MYSQL_WAIT_EXCEPT);
        const short events = pollEventsOf(status);
        // The library's own wait (its connect time-out) ends as it would.
        const std::optional<Clock::time_point> libraryEnd =
            (status & MYSQL_WAIT_TIMEOUT)
                ? std::optional(Clock::now() + std::chrono::milliseconds(mysql_get_timeout_value_ms(handle_)))
                : std::nullopt;
        const int fd = static_cast<int>(mysql_get_socket(handle_));
        int ready = 0;
        while (ready == 0) {
            if (cut.empty() && group_ && group_->givenUp()) cut = kAnswerGivenUp;
            if (cut.empty() && deadline && Clock::now() >= *deadline)
                cut = "no answer from the server while signing in, in " + std::to_string(std::max(2U, p.timeout)) +
                      " seconds";
            // Cut short: the socket is shut (or the library's own wait
            // ends), so the sign-in goes on and fails at once.
            if (!cut.empty() && !shut) {
                shut = mariadb_cancel(handle_) == 0;
                if (!shut && (status & MYSQL_WAIT_TIMEOUT)) {
                    ready = MYSQL_WAIT_TIMEOUT;
                    break;
                }
            }
            if (libraryEnd && Clock::now() >= *libraryEnd) {
                ready = MYSQL_WAIT_TIMEOUT;
                break;
            }
            short seen = 0;
            switch (wait.wait(fd, events, 100, &seen)) {
                case AnswerWait::Outcome::Ready: ready = readyOf(seen, asked); break;
                case AnswerWait::Outcome::TimedOut:
                    if (!cut.empty() || wait.tick()) break;
                    [[fallthrough]];
                case AnswerWait::Outcome::GivenUp:
                    if (cut.empty()) {
                        cut = kAnswerGivenUp;
                        if (group_) group_->giveUp();
                    }
                    break;
            }
        }
        status = mysql_real_connect_cont(&connected, handle_, ready);
    }
    return connected != nullptr;
}

void MysSession::readPacketLimit() {
    // The largest packet the server takes from this session, fixed when it
    // signed in.  A statement above it is not refused like any other: the
    // server drops the session, so it is never sent.
    constexpr std::string_view kAsk = "SELECT @@max_allowed_packet";
    countRoundTrip();
    AnswerWait wait;
    if (query(wait, kAsk) != 0) {
        noteGivenUp(wait);
        return;
    }
    if (MYSQL_RES* r = storeResult(wait)) {
        MYSQL_ROW row = mysql_fetch_row(r);
        if (row && row[0]) maxPacket_ = std::strtoull(row[0], nullptr, 10);
        mysql_free_result(r);
    }
    noteGivenUp(wait);
}

std::size_t MysSession::statementLimit() const {
    // A statement travels as one packet of its text and the command byte,
    // and the server takes a packet only below its max_allowed_packet.
    if (maxPacket_ < 2) return 0;
    return static_cast<std::size_t>(maxPacket_ - 2);
}

void MysSession::guardSocket(const MysConnectParams& p) {
    // A peer that vanished (server host down, network cut) is noticed by
    // the system instead of being waited for without end.  A local socket
    // file refuses these options, which is harmless: it cannot vanish so.
    const int fd = static_cast<int>(mysql_get_socket(handle_));
    if (fd < 0) return;
    auto set = [fd](int level, int option, int value) { ::setsockopt(fd, level, option, &value, sizeof value); };
    if (p.keepAliveIdle > 0) {
        set(SOL_SOCKET, SO_KEEPALIVE, 1);
        set(IPPROTO_TCP, TCP_KEEPIDLE, p.keepAliveIdle);
        set(IPPROTO_TCP, TCP_KEEPINTVL, std::max(1, p.keepAliveInterval));
        set(IPPROTO_TCP, TCP_KEEPCNT, std::max(1, p.keepAliveCount));
    }
    if (p.tcpUserTimeout > 0) set(IPPROTO_TCP, TCP_USER_TIMEOUT, p.tcpUserTimeout * 1000);
}

MysSession::~MysSession() {
    freeResult();
    if (handle_) {
        mysql_close(handle_);
        if (group_) group_->remove(groupSocket_);
        handle_ = nullptr;
        sessionClosed();
    }
}

void MysSession::noteError() {
    errno_ = handle_ ? mysql_errno(handle_) : 2006;
    error_ = handle_ ? mysql_error(handle_) : "MySQL server has gone away";
    // Shut because the operator gave another session of the connection up:
    // said so, whatever the client library made of the shut socket.
    if (errno_ != 0 && group_ && group_->givenUp()) {
        errno_ = CR_SERVER_LOST;
        error_ = kAnswerGivenUp;
    }
    // The client library has closed a connection it lost: nothing more
    // goes on this session.
    if (errno_ == CR_SERVER_GONE_ERROR || errno_ == CR_SERVER_LOST || errno_ == CR_SERVER_LOST_EXTENDED)
        connected_ = false;
}

bool MysSession::gone() {
    if (group_ && group_->givenUp()) {
        // A session of the connection was given up: this one with it.
        connected_ = false;
        errno_ = CR_SERVER_LOST;
        error_ = kAnswerGivenUp;
    }
    return !connected_;
}

bool MysSession::stepping() const { return nonblocking_ && connected_ && answerWatched(); }

// The library's non-blocking form of one call: `start` begins it, `cont`
// goes on once the socket is ready for what it waits for; each answers 0
// when the call is done, else the events it waits for (MYSQL_WAIT_*).
template <typename Start, typename Cont>
void MysSession::stepped(AnswerWait& wait, Start start, Cont cont) {
    const int fd = static_cast<int>(mysql_get_socket(handle_));
    int status = start();
    while (status != 0) {
        const int asked = status & (MYSQL_WAIT_READ | MYSQL_WAIT_WRITE | MYSQL_WAIT_EXCEPT);
        const short events = pollEventsOf(status);
        const int timeoutMs =
            (status & MYSQL_WAIT_TIMEOUT) ? static_cast<int>(mysql_get_timeout_value_ms(handle_)) : -1;
        short seen = 0;
        int ready = asked;
        switch (wait.wait(fd, events, timeoutMs, &seen)) {
            case AnswerWait::Outcome::Ready: ready = readyOf(seen, asked); break;
            case AnswerWait::Outcome::TimedOut: ready = MYSQL_WAIT_TIMEOUT; break;
            case AnswerWait::Outcome::GivenUp:
                // The socket is shut: the call goes on and fails at once.
                mariadb_cancel(handle_);
                break;
        }
        status = cont(ready);
    }
}

bool MysSession::noteGivenUp(const AnswerWait& wait) {
    if (!wait.givenUp()) return false;
    // The server is given up for every session of the connection.
    if (group_) group_->giveUp();
    errno_ = CR_SERVER_LOST;
    error_ = kAnswerGivenUp;
    connected_ = false;
    return true;
}

int MysSession::query(AnswerWait& wait, std::string_view sql) {
    const auto len = static_cast<unsigned long>(sql.size());
    if (!stepping()) return mysql_real_query(handle_, sql.data(), len);
    int rc = 0;
    stepped(wait, [&] { return mysql_real_query_start(&rc, handle_, sql.data(), len); },
            [&](int ready) { return mysql_real_query_cont(&rc, handle_, ready); });
    return rc;
}

st_mysql_res* MysSession::storeResult(AnswerWait& wait) {
    if (!stepping()) return mysql_store_result(handle_);
    MYSQL_RES* r = nullptr;
    stepped(wait, [&] { return mysql_store_result_start(&r, handle_); },
            [&](int ready) { return mysql_store_result_cont(&r, handle_, ready); });
    return r;
}

int MysSession::nextResult(AnswerWait& wait) {
    if (!stepping()) return mysql_next_result(handle_);
    int rc = 0;
    stepped(wait, [&] { return mysql_next_result_start(&rc, handle_); },
            [&](int ready) { return mysql_next_result_cont(&rc, handle_, ready); });
    return rc;
}

char** MysSession::fetchRow(AnswerWait& wait) {
    MYSQL_RES* r = result_.get();
    if (!stepping()) return mysql_fetch_row(r);
    MYSQL_ROW row = nullptr;
    stepped(wait, [&] { return mysql_fetch_row_start(&row, r); },
            [&](int ready) { return mysql_fetch_row_cont(&row, r, ready); });
    return row;
}

bool MysSession::commitOrRollback(AnswerWait& wait, bool commit) {
    my_bool failed = 0;
    if (!stepping()) {
        failed = commit ? mysql_commit(handle_) : mysql_rollback(handle_);
    } else if (commit) {
        stepped(wait, [&] { return mysql_commit_start(&failed, handle_); },
                [&](int ready) { return mysql_commit_cont(&failed, handle_, ready); });
    } else {
        stepped(wait, [&] { return mysql_rollback_start(&failed, handle_); },
                [&](int ready) { return mysql_rollback_cont(&failed, handle_, ready); });
    }
    return failed == 0;
}

void MysSession::freeResult() {
    if (!result_) return;
    if (!stepping()) {
        result_.reset();
        return;
    }
    // A stream's unread rows are read away here: from a server that stopped
    // sending, as long as the operator waits.
    MYSQL_RES* r = result_.release();
    AnswerWait wait;
    stepped(wait, [&] { return mysql_free_result_start(r); },
            [&](int ready) { return mysql_free_result_cont(r, ready); });
    noteGivenUp(wait);
}

Refusal MysSession::refusal() const {
    Refusal r;
    r.kind = mysRefusalKind(errno_);
    if (errno_ != 0) {
        r.code = std::to_string(errno_);
        r.reason = rt::oneLine(error_);
    }
    return r;
}

int MysSession::resultStatus() const {
    switch (errno_) {
        case 0: return 0;
        case 1046:
        case 2000:
        case 2006:
        case 2013:
        case 2014: return -1;
        default: return static_cast<int>(errno_);
    }
}

std::uint64_t MysSession::version() const { return handle_ ? mysql_get_server_version(handle_) : 0; }
std::string MysSession::serverInfo() const {
    const char* info = handle_ ? mysql_get_server_info(handle_) : nullptr;
    return info ? info : "";
}
std::uint64_t MysSession::threadId() const { return handle_ ? mysql_thread_id(handle_) : 0; }

bool MysSession::commitsByItself(std::string_view sql) {
    std::size_t i = 0;
    while (i < sql.size() && (sql[i] == ' ' || sql[i] == '\t' || sql[i] == '\r' || sql[i] == '\n')) ++i;
    std::string head;
    for (; i < sql.size() && head.size() < 24; ++i)
        head += static_cast<char>(std::toupper(static_cast<unsigned char>(sql[i])));
    for (const char* word : {"CREATE TABLE ", "CREATE INDEX ", "DROP TABLE ", "DROP INDEX ", "ALTER TABLE "})
        if (head.starts_with(word)) return true;
    return false;
}

bool MysSession::beginStatement() {
    clear();
    pending_ = true;
    row_ = -1;
    affected_ = 0;
    errno_ = 0;
    error_.clear();
    if (gone()) {
        if (errno_ == 0) {
            errno_ = 2006;
            error_ = "MySQL server has gone away";
        }
        return false;
    }
    return true;
}

void MysSession::exec(std::string_view sql) {
    const bool wasPending = pending_;
    if (!beginStatement()) return;
    if (const std::size_t limit = statementLimit(); limit > 0 && sql.size() > limit) {
        errno_ = kStatementTooLarge;
        error_ = statementTooLong(sql.size(), limit);
        pending_ = wasPending;  // not sent
        return;
    }
    countRoundTrip();
    int sent = 0;
    bool cut = false;
    AnswerWait wait;
    if (local_ || sql.size() >= kWatchedStatementBytes) {
        const PeerCloseWatch watch(handle_);
        sent = query(wait, sql);
        cut = watch.cut();
    } else {
        sent = query(wait, sql);
    }
    if (sent != 0) {
        if (noteGivenUp(wait)) return;
        noteError();
        if (cut && !(group_ && group_->givenUp()))
            error_ += " (the server closed the session while the statement was sent)";
        // A table that is not there fails the statement before it touches
        // anything (the probe for a table): no transaction began with it.
        if (errno_ == kNoSuchTable) pending_ = wasPending;
        return;
    }
    result_.reset(storeResult(wait));
    cols_ = static_cast<int>(mysql_field_count(handle_));
    if (!result_ && cols_ > 0) {
        if (!noteGivenUp(wait)) noteError();
        cols_ = 0;
        return;
    }
    affected_ = result_ ? 0 : mysql_affected_rows(handle_);
    rowCount_ = result_ ? mysql_num_rows(result_.get()) : 0;
    // A statement that changes a table's definition commits what came
    // before it and itself: no transaction stands after it.
    if (commitsByItself(sql)) pending_ = false;
    // Further results of a multi-statement text: read and dropped, an error
    // among them is the statement's error.
    while (mysql_more_results(handle_)) {
        int rc = nextResult(wait);
        if (rc > 0) {
            if (!noteGivenUp(wait)) noteError();
            result_.reset();
            cols_ = 0;
            return;
        }
        if (rc < 0) break;
        if (MYSQL_RES* extra = storeResult(wait)) mysql_free_result(extra);
        if (noteGivenUp(wait)) {
            result_.reset();
            cols_ = 0;
            return;
        }
    }
}

void LoadFeed::add(std::string_view data, bool kept) {
    if (data.empty()) return;
    {
        std::lock_guard lock(mutex_);
        if (abandoned_ || closed_) return;
        // A deque keeps its pieces where they are: a view of a copy held
        // in one stays good.
        pieces_.push_back(Piece{kept ? std::string() : std::string(data), {}});
        pieces_.back().view = kept ? data : std::string_view(pieces_.back().owned);
    }
    ready_.notify_one();
}

void LoadFeed::close() {
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }
    ready_.notify_one();
}

void LoadFeed::abandon() {
    std::lock_guard lock(mutex_);
    abandoned_ = true;
    pieces_.clear();
}

std::size_t LoadFeed::read(char* buf, std::size_t len) {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [&] { return closed_ || !pieces_.empty(); });
    std::size_t done = 0;
    while (done < len && !pieces_.empty()) {
        const std::string_view p = pieces_.front().view;
        const std::size_t n = std::min(len - done, p.size() - offset_);
        std::memcpy(buf + done, p.data() + offset_, n);
        done += n;
        offset_ += n;
        if (offset_ == p.size()) {
            pieces_.pop_front();
            offset_ = 0;
        }
    }
    return done;
}

int MysSession::localInit(void** state, const char*, void* session) {
    auto* self = static_cast<MysSession*>(session);
    *state = self;
    // Only while loadLocal runs is there anything to send.
    return self->local_ ? 0 : 1;
}

int MysSession::localRead(void* state, char* buf, unsigned int len) {
    auto* self = static_cast<MysSession*>(state);
    if (!self->local_) return -1;
    return static_cast<int>(self->local_->read(buf, len));
}

void MysSession::localEnd(void*) {}

int MysSession::localError(void* state, char* msg, unsigned int len) {
    auto* self = static_cast<MysSession*>(state);
    const char* text = self && self->local_ ? "local data could not be read"
                                            : "the client sends no local file it was not told to send";
    if (len > 0) {
        std::strncpy(msg, text, len - 1);
        msg[len - 1] = '\0';
    }
    return 2000;  // CR_UNKNOWN_ERROR
}

void MysSession::loadLocal(std::string_view sql, LoadFeed& feed) {
    local_ = &feed;
    exec(sql);
    local_ = nullptr;
    // Rows added from now on go nowhere (a load refused before it asked
    // for them, or cut short).
    feed.abandon();
}

unsigned MysSession::warnings() const { return connected_ ? mysql_warning_count(handle_) : 0; }

int MysSession::fetch() {
    if (errno_ != 0 || !result_) return -2;
    if (row_ < static_cast<std::int64_t>(rowCount_)) ++row_;
    // Rows are taken in order from the stored result (seeking each time
    // would walk the whole list again for every row).
    currentRow_ = nullptr;
    currentLengths_ = nullptr;
    if (row_ < static_cast<std::int64_t>(rowCount_)) {
        currentRow_ = mysql_fetch_row(result_.get());
        if (currentRow_) currentLengths_ = mysql_fetch_lengths(result_.get());
    }
    return row_ < static_cast<std::int64_t>(rowCount_) ? 0 : 100;
}

// Brings the text of a column kept in another character set into the
// DBF's code page: UTF-8 directly, any other set through iconv to UTF-8
// first.  The result never takes more room than the text (each character
// becomes one byte), so it is written where the text stands.
class MysSession::Recoder {
public:
    explicit Recoder(const char* encoding) {
        if (encoding && std::string_view(encoding) != "UTF-8") {
            cd_ = ::iconv_open("UTF-8", encoding);
            if (cd_ == reinterpret_cast<iconv_t>(-1)) cd_ = nullptr;
            other_ = true;
        }
    }
    ~Recoder() {
        if (cd_) ::iconv_close(cd_);
    }
    Recoder(const Recoder&) = delete;
    Recoder& operator=(const Recoder&) = delete;

    // Answers the new length; `replaced`: characters written as "?".
    std::size_t recode(char* text, std::size_t len, bool& replaced) {
        std::size_t count = 0;
        if (!other_) {
            const std::size_t n = utf8ToDbfCodePage(text, len, count, C1Controls::OnlyUndefinedBytes);
            replaced = count > 0;
            return n;
        }
        if (!cd_) {
            // A set this machine cannot read: every byte past ASCII is told.
            for (std::size_t i = 0; i < len; ++i)
                if (static_cast<unsigned char>(text[i]) >= 0x80) {
                    text[i] = '?';
                    ++count;
                }
            replaced = count > 0;
            return len;
        }
        utf8_.resize(len * 4 + 4);
        ::iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        char* in = text;
        std::size_t inLeft = len;
        char* out = utf8_.data();
        std::size_t outLeft = utf8_.size();
        while (inLeft > 0) {
            if (::iconv(cd_, &in, &inLeft, &out, &outLeft) != static_cast<std::size_t>(-1)) break;
            if (errno != EILSEQ && errno != EINVAL) break;
            // A byte that is no character of the set: "?".
            *out++ = '?';
            --outLeft;
            ++in;
            --inLeft;
            ++count;
        }
        std::size_t more = 0;
        const std::size_t n = utf8ToDbfCodePage(utf8_.data(), static_cast<std::size_t>(out - utf8_.data()), more,
                                                C1Controls::OnlyUndefinedBytes);
        count += more;
        // One byte per character of the set, which took at least one.
        const std::size_t kept = std::min(n, len);
        std::memcpy(text, utf8_.data(), kept);
        replaced = count > 0;
        return kept;
    }

private:
    iconv_t cd_ = nullptr;
    bool other_ = false;
    std::string utf8_;
};

bool MysSession::execStreamed(std::string_view sql, bool ownCharsets) {
    if (!beginStatement()) return false;
    if (ownCharsets) {
        // Results in the columns' own character sets: the server converts
        // nothing (and writes no "?"), the metadata names each column's set.
        constexpr std::string_view kRaw = "SET character_set_results = NULL";
        countRoundTrip();
        AnswerWait wait;
        if (query(wait, kRaw) != 0) {
            if (!noteGivenUp(wait)) noteError();
            return false;
        }
        ownCharsets_ = true;
    }
    countRoundTrip();
    AnswerWait wait;
    if (query(wait, sql) != 0) {
        if (!noteGivenUp(wait)) noteError();
        return false;
    }
    result_.reset(mysql_use_result(handle_));
    cols_ = static_cast<int>(mysql_field_count(handle_));
    if (!result_) {
        noteError();
        cols_ = 0;
        return false;
    }
    rowCount_ = 0;
    if (ownCharsets_) planOwnCharsets();
    return true;
}

void MysSession::planOwnCharsets() {
    recoders_.clear();
    const MYSQL_FIELD* fields = mysql_fetch_fields(result_.get());
    const unsigned n = mysql_num_fields(result_.get());
    for (unsigned i = 0; i < n; ++i) {
        const unsigned nr = fields[i].charsetnr;
        const MARIADB_CHARSET_INFO* cs = nr == 63 ? nullptr : mariadb_get_charset_by_nr(nr);
        const std::string_view encoding = cs && cs->encoding ? cs->encoding : "";
        // Binary data, Latin-1 (MariaDB's is code page 1252 and its five
        // gaps: the DBF's bytes) and ASCII come as they are kept.
        if (nr == 63 || encoding == "LATIN1" || encoding == "ASCII") {
            recoders_.push_back(nullptr);
            continue;
        }
        // A set this client does not know is read as UTF-8 (anything else
        // in it shows as "?", told).
        recoders_.push_back(std::make_unique<Recoder>(cs && cs->encoding ? cs->encoding : "UTF-8"));
    }
    recodedLengths_.assign(n, 0);
    replaced_.assign(n, 0);
    // Nothing to recode (the suite's own tables): the rows go as they come.
    if (std::none_of(recoders_.begin(), recoders_.end(), [](const auto& r) { return r != nullptr; })) recoders_.clear();
}

void MysSession::recodeRow() {
    for (std::size_t i = 0; i < recoders_.size(); ++i) {
        recodedLengths_[i] = currentLengths_[i];
        replaced_[i] = 0;
        char* data = currentRow_[i];
        if (!recoders_[i] || !data) continue;
        bool replaced = false;
        recodedLengths_[i] = recoders_[i]->recode(data, currentLengths_[i], replaced);
        replaced_[i] = replaced ? 1 : 0;
    }
    currentLengths_ = recodedLengths_.data();
}

int MysSession::fetchStreamed() {
    if (errno_ != 0 || !result_) return -1;
    AnswerWait wait;
    currentRow_ = fetchRow(wait);
    if (!currentRow_) {
        currentLengths_ = nullptr;
        if (noteGivenUp(wait)) return -1;
        if (mysql_errno(handle_) != 0) {
            noteError();
            return -1;
        }
        return 100;
    }
    currentLengths_ = mysql_fetch_lengths(result_.get());
    if (!recoders_.empty() && currentLengths_) recodeRow();
    // The rows read so far count as the result's: rawCell reads this one.
    rowCount_ = static_cast<std::uint64_t>(++row_) + 1;
    return 0;
}

void MysSession::clear() {
    currentRow_ = nullptr;
    currentLengths_ = nullptr;
    freeResult();
    cols_ = 0;
    row_ = -2;
    rowCount_ = 0;
    if (ownCharsets_) {
        // Every other statement reads in the session's Latin-1 again.
        ownCharsets_ = false;
        recoders_.clear();
        const std::string back = std::string("SET character_set_results = ") + kMySqlCharacterSet;
        AnswerWait wait;
        if (connected_ && query(wait, back) != 0 && !noteGivenUp(wait)) noteError();
    }
}

int MysSession::commit() {
    if (gone()) return -1;
    // Nothing was sent since the last commit or rollback: no transaction
    // stands, and the server is not asked.
    if (!pending_) return 0;
    countRoundTrip();
    AnswerWait wait;
    if (!commitOrRollback(wait, true)) {
        if (!noteGivenUp(wait)) noteError();
        return -1;
    }
    pending_ = false;
    return 0;
}

int MysSession::rollback() {
    if (gone()) return -1;
    countRoundTrip();
    AnswerWait wait;
    if (!commitOrRollback(wait, false)) {
        if (!noteGivenUp(wait)) noteError();
        return -1;
    }
    pending_ = false;
    return 0;
}

int MysSession::kill(std::uint64_t id) {
    if (gone()) return -1;
    countRoundTrip();
    return mysql_kill(handle_, static_cast<unsigned long>(id));
}

bool MysSession::alive() {
    // The client library never reconnects on its own here: a session the
    // server ended stays ended and the ping fails.
    if (!connected()) return false;
    countRoundTrip();
    AnswerWait wait;
    int rc = 0;
    if (!stepping()) {
        rc = mysql_ping(handle_);
    } else {
        stepped(wait, [&] { return mysql_ping_start(&rc, handle_); },
                [&](int ready) { return mysql_ping_cont(&rc, handle_, ready); });
    }
    if (rc == 0) return true;
    if (!noteGivenUp(wait)) noteError();
    // A session that does not answer a ping is of no further use.
    connected_ = false;
    return false;
}

bool MysSession::closedByServer() const {
    return !connected() || !handle_ || peerClosed(static_cast<int>(mysql_get_socket(handle_)));
}

bool MysSession::setAutocommit(bool on) {
    if (gone()) return false;
    countRoundTrip();
    if (!stepping()) return mysql_autocommit(handle_, on ? 1 : 0) == 0;
    AnswerWait wait;
    my_bool failed = 0;
    stepped(wait, [&] { return mysql_autocommit_start(&failed, handle_, on ? 1 : 0); },
            [&](int ready) { return mysql_autocommit_cont(&failed, handle_, ready); });
    return !noteGivenUp(wait) && failed == 0;
}

FieldList MysSession::queryAttr(bool log) const {
    FieldList list;
    if (!result_) return list;
    MYSQL_FIELD* fields = mysql_fetch_fields(result_.get());
    unsigned n = mysql_num_fields(result_.get());
    for (unsigned i = 0; i < n; ++i) {
        const MYSQL_FIELD& m = fields[i];
        auto f = mysDescribeType(m.name ? m.name : "", static_cast<int>(m.type), m.length, m.decimals,
                                 (m.flags & NOT_NULL_FLAG) != 0, (m.flags & UNSIGNED_FLAG) != 0);
        if (!f) {
            if (log)
                SR_DRIVERLOG(logfile::MySql,
                             "Invalid data type in query : " + std::to_string(static_cast<int>(m.type)) + "\n");
            f = FieldInfo{};
            f->name = rt::UPPER(m.name ? m.name : "");
            f->type = 'U';
        }
        // Not BINARY (its pad byte is not a blank), ENUM or SET.
        f->blankPadded = m.type == MYSQL_TYPE_STRING && m.charsetnr != 63 && (m.flags & (ENUM_FLAG | SET_FLAG)) == 0;
        // A text that is not binary: its collation, not its bytes, compares
        // it (the server marks binary collations with BINARY_FLAG).
        f->caseBlind = (f->type == 'C' || f->type == 'M') && m.charsetnr != 63 && (m.flags & BINARY_FLAG) == 0;
        f->pos = static_cast<int>(i) + 1;
        list.push_back(std::move(*f));
    }
    return list;
}

void MysSession::lineProcessed(const FieldList& fields, bool translate, rt::Array& out) const {
    out.assign(fields.size(), rt::Value());
    if (!result_ || row_ < 0 || row_ >= static_cast<std::int64_t>(rowCount_)) return;
    for (std::size_t i = 0; i < fields.size(); ++i) out[i] = cellProcessed(fields[i], translate);
}

rt::Value MysSession::cellProcessed(const FieldInfo& f, bool translate) const {
    CellConversion how;
    how.logicalIsNumber = true;
    how.logFile = logfile::MySql;
    how.translate = translate;
    const char* data = nullptr;
    std::size_t len = 0;
    if (!rawCell(f.pos, data, len)) return emptyCell(f, how);
    return convertCell(f, data, len, how);
}

void MysSession::rawCells(const int* columns, std::size_t count, CellText* out) const {
    for (std::size_t i = 0; i < count; ++i) {
        out[i].ok = rawCell(columns[i], out[i].data, out[i].len);
        const std::size_t col = static_cast<std::size_t>(columns[i] - 1);
        out[i].replaced = out[i].ok && col < replaced_.size() && ownCharsets_ && replaced_[col] != 0;
    }
}

bool MysSession::rawCell(int column, const char*& data, std::size_t& len) const {
    const int col = column - 1;
    if (!result_ || row_ < 0 || row_ >= static_cast<std::int64_t>(rowCount_) || !currentRow_ || !currentLengths_ ||
        column <= 0 || col >= cols_)
        return false;
    data = currentRow_[col];
    len = data ? currentLengths_[col] : 0;
    return true;
}

}  // namespace rvz
