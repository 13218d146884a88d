/*
 * Brings up a private MariaDB server for a test: the constructor prepares a data folder in the
 * scratch folder, runs mariadb-install-db, starts mariadbd on a free loopback port, and then
 * creates the test user and a latin1 database over the root socket before it records the
 * connection details. Each step writes its reason into failure_ and returns early. server_
 * therefore stays empty, and started() stays false, unless every step succeeded. admin and
 * adminValue both go through rootQuery, which opens a new socket connection for each statement.
 * stop ends the server process; the destructor calls it, and so does each failed start attempt.
 */
#include "common/throwaway_mariadb.h"

#include <arpa/inet.h>
#include <mysql.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <random>
#include <thread>

#include "common/test_files.h"

namespace rvz::testing {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Account and database the constructor creates. The account gets all privileges from any host
// ('%').
constexpr const char* kUser = "rvz_user";
constexpr const char* kDatabase = "rvz_test";

// A port nobody listens on right now (the server may still lose it to
// another program before it binds: start() then tries again).
int freePort() {
    // The zero-filled address has port 0, so bind lets the kernel choose an unused loopback port,
    // and getsockname reports it. The socket is closed before returning so the server can bind the
    // port. The result is 0 when no socket could be made or bound.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return 0;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    ::close(fd);
    return port;
}

// Letters, digits and a blank: it travels in the connection string.
std::string makePassword() {
    // The alphabet has 56 characters and omits l, o, I, O, 0 and 1. sizeof kChars - 1 leaves out
    // the terminating NUL, so each index stays within 0..55.
    static const char kChars[] = "abcdefghijkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    std::random_device rd;
    // Every password is 15 characters: the fixed "rv " prefix with its blank, then 12 random
    // characters.
    std::string p = "rv ";
    for (int i = 0; i < 12; ++i) p += kChars[rd() % (sizeof kChars - 1)];
    return p;
}

// Gives a folder to the mysql account. Returns false when that account does not exist or chown
// fails; the constructor treats this as fatal only when it runs as root.
bool chownToMysql(const std::string& path) {
    const passwd* pw = ::getpwnam("mysql");
    return pw && ::chown(path.c_str(), pw->pw_uid, pw->pw_gid) == 0;
}

}  // namespace

ThrowawayMariadb::ThrowawayMariadb(std::vector<std::string> serverOptions) {
    // Without a scratch folder there is nowhere to install, so the constructor gives up before
    // touching anything.
    if (folder_.path().empty()) {
        failure_ = "no scratch folder";
        return;
    }
    // asRoot decides two things: whether the folders are chowned to mysql, and whether
    // --user=mysql is passed to both tools. The 0711 mode below lets that account pass through the
    // scratch folder without listing it.
    const bool asRoot = ::geteuid() == 0;
    // The server runs as the mysql user when this is root: its folder is
    // its own, and the folders above it let it through.
    ::chmod(folder_.path().c_str(), 0711);
    // All server state lives under this subfolder: data, tmp, socket, pid file and log. It is the
    // folder handed to the mysql account.
    dataOwnerFolder_ = (folder_ / "my").string();
    fs::create_directory(dataOwnerFolder_);
    if (asRoot && !chownToMysql(dataOwnerFolder_)) {
        failure_ = "no mysql user to run the server as";
        return;
    }
    // rootQuery connects as root through this Unix socket, with no password. Test clients use TCP
    // instead.
    socket_ = dataOwnerFolder_ + "/mysqld.sock";
    // Temporary tables of its own: servers installed at the same moment
    // in one shared /tmp have been seen removing each other's.
    fs::create_directory(dataOwnerFolder_ + "/tmp");
    if (asRoot && !chownToMysql(dataOwnerFolder_ + "/tmp")) {
        failure_ = "no mysql user to run the server as";
        return;
    }
    // install and start fill failure_ themselves. The user and database are created only once the
    // server answers.
    if (!install(asRoot) || !start(asRoot, serverOptions)) return;
    const std::string password = makePassword();
    // The three statements run in order and stop at the first refusal, whose reason rootQuery has
    // already stored. The database's latin1/latin1_swedish_ci matches the server defaults that
    // start passes.
    if (!admin(std::string("CREATE USER '") + kUser + "'@'%' IDENTIFIED BY '" + password + "'") ||
        !admin(std::string("GRANT ALL PRIVILEGES ON *.* TO '") + kUser + "'@'%'") ||
        !admin(std::string("CREATE DATABASE ") + kDatabase + " CHARACTER SET latin1 COLLATE latin1_swedish_ci"))
        return;
    // server_ is set here, last, so started() becomes true only after every earlier step has
    // succeeded.
    ServerInfo s;
    s.host = "127.0.0.1";
    s.port = port_;
    s.user = kUser;
    s.password = password;
    s.database = kDatabase;
    server_ = s;
}

// If start never succeeded, or stop already ran, process_ is empty and stop returns at once.
ThrowawayMariadb::~ThrowawayMariadb() { stop(); }

bool ThrowawayMariadb::install(bool asRoot) {
    rt::ProcessSpec spec;
    spec.argv = {"mariadb-install-db",
                 "--no-defaults",
                 "--datadir=" + dataOwnerFolder_ + "/data",
                 "--tmpdir=" + dataOwnerFolder_ + "/tmp",
                 "--auth-root-authentication-method=normal",
                 "--skip-test-db",
                 "--skip-name-resolve"};
    // --user=mysql is inserted after --no-defaults so that --no-defaults remains the first option.
    // Output and errors are merged into r.out, which is used as the failure text.
    if (asRoot) spec.argv.insert(spec.argv.begin() + 2, "--user=mysql");
    spec.mergeErrors = true;
    spec.timeout = 120s;
    const rt::ProcessResult r = rt::runProcess(spec);
    if (r.ok()) return true;
    // r.started tells a tool that ran and failed (its output kept as the reason) apart from one
    // that could not be launched at all.
    failure_ = r.started ? "mariadb-install-db failed: " + r.out : "no mariadb-install-db on PATH";
    return false;
}

bool ThrowawayMariadb::start(bool asRoot, const std::vector<std::string>& options) {
    const std::string log = dataOwnerFolder_ + "/server.log";
    // Up to five attempts, each on a newly picked port. Only a log that says "Address already in
    // use" leads to another attempt; any other failure ends start at once.
    for (int attempt = 0; attempt < 5; ++attempt) {
        port_ = freePort();
        rt::ProcessSpec spec;
        spec.argv = {"mariadbd",
                     "--no-defaults",
                     "--datadir=" + dataOwnerFolder_ + "/data",
                     "--tmpdir=" + dataOwnerFolder_ + "/tmp",
                     "--socket=" + socket_,
                     "--port=" + std::to_string(port_),
                     "--bind-address=127.0.0.1",
                     "--pid-file=" + dataOwnerFolder_ + "/mysqld.pid",
                     "--log-error=" + log,
                     "--skip-name-resolve",
                     "--character-set-server=latin1",
                     "--collation-server=latin1_swedish_ci",
                     "--innodb-buffer-pool-size=32M"};
        if (asRoot) spec.argv.insert(spec.argv.begin() + 2, "--user=mysql");
        // The test's own options go last, after the fixed defaults above.
        spec.argv.insert(spec.argv.end(), options.begin(), options.end());
        int startError = 0;
        // An empty process_ means mariadbd could not be launched. startError is not examined.
        process_ = rt::Process::start(spec, startError);
        if (!process_) {
            failure_ = "no mariadbd on PATH";
            return false;
        }
        // Readiness is probed with SELECT 1 over the root socket every 100 ms for up to 60
        // seconds. The loop stops early once poll() reports that the process has ended.
        const auto until = std::chrono::steady_clock::now() + 60s;
        while (std::chrono::steady_clock::now() < until && !process_->poll()) {
            if (admin("SELECT 1")) return true;
            std::this_thread::sleep_for(100ms);
        }
        // The log is read before stop so that the server's last words can become failure_. stop
        // also empties process_ for the next attempt. Example: another program takes the port
        // between freePort and the server's bind, the log reports the address in use, and the loop
        // retries with a new port.
        const std::string words = readFile(log);
        stop();
        if (words.find("Address already in use") == std::string::npos) {
            failure_ = "mariadbd did not start: " + words;
            return false;
        }
    }
    // Reached only after five port collisions in a row.
    failure_ = "mariadbd found no free port";
    return false;
}

bool ThrowawayMariadb::admin(const std::string& sql) { return rootQuery(sql, nullptr); }

// A refused query, a query with no rows and a first cell that is NULL all give "".
std::string ThrowawayMariadb::adminValue(const std::string& sql) {
    std::string value;
    return rootQuery(sql, &value) ? value : std::string();
}

// Every call opens its own root connection through socket_, with a five-second connect timeout,
// runs one statement and closes the connection again.
bool ThrowawayMariadb::rootQuery(const std::string& sql, std::string* firstCell) {
    MYSQL* c = mysql_init(nullptr);
    if (!c) return false;
    unsigned int timeout = 5;
    mysql_options(c, MYSQL_OPT_CONNECT_TIMEOUT, &timeout);
    // The && skips the query when the connect fails; both kinds of failure reach the else branch
    // with mysql_error's text.
    bool ok = mysql_real_connect(c, nullptr, "root", nullptr, nullptr, 0, socket_.c_str(), 0) != nullptr &&
              mysql_real_query(c, sql.data(), static_cast<unsigned long>(sql.size())) == 0;
    if (ok) {
        // mysql_store_result gives null for statements without a result set, such as CREATE USER,
        // and these still count as success.
        if (MYSQL_RES* r = mysql_store_result(c)) {
            MYSQL_ROW row = mysql_fetch_row(r);
            if (firstCell && row && row[0]) *firstCell = row[0];
            mysql_free_result(r);
        }
    } else {
        // Each refused SELECT 1 in start's readiness loop overwrites this text until the server
        // answers.
        failure_ = sql + ": " + mysql_error(c);
    }
    mysql_close(c);
    return ok;
}

// Sends SIGTERM and waits up to 30 seconds in 50 ms steps, then sends SIGKILL and waits without a
// limit. A process that has already ended is only released. The final reset makes later calls
// return at once.
void ThrowawayMariadb::stop() {
    if (!process_) return;
    if (!process_->poll()) {
        process_->kill(SIGTERM);
        const auto until = std::chrono::steady_clock::now() + 30s;
        while (!process_->poll() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(50ms);
        if (!process_->poll()) {
            process_->kill(SIGKILL);
            process_->wait();
        }
    }
    process_.reset();
}

}  // namespace rvz::testing
