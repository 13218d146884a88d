/*
 * Reads each test server's details from prefixed environment variables. When RVZ_TEST_DB is set,
 * it points them at a database of that name, created at most once per process and server kind.
 * postgresServer and mariadbServer chain fromEnv into ownDatabase, and connectionString renders
 * the result in the driver's form.
 */
#include "server_env.h"

#include <libpq-fe.h>
#include <mysql.h>

#include <cstdlib>
#include <map>
#include <mutex>

namespace rvz::testing {
namespace {

std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

std::optional<ServerInfo> fromEnv(const std::string& prefix, int standardPort) {
    ServerInfo s;
    s.host = env((prefix + "HOST").c_str());
    // An unset or empty HOST means the server is not configured; the other variables may all be
    // missing.
    if (s.host.empty()) return std::nullopt;
    std::string port = env((prefix + "PORT").c_str());
    // An empty PORT falls back to the standard one, e.g. RVZ_PG_PORT unset gives 5432.
    s.port = port.empty() ? standardPort : std::atoi(port.c_str());
    s.user = env((prefix + "USER").c_str());
    s.password = env((prefix + "PASSWORD").c_str());
    s.database = env((prefix + "DATABASE").c_str());
    return s;
}

// CREATE DATABASE on the server's base database; "already exists" is fine.
bool createPostgres(const ServerInfo& base, const std::string& name) {
    const std::string port = std::to_string(base.port);
    const char* keys[] = {"host", "port", "user", "password", "dbname", "connect_timeout", nullptr};
    const char* values[] = {base.host.c_str(),
                            port.c_str(),
                            base.user.c_str(),
                            base.password.c_str(),
                            base.database.c_str(),
                            "10",
                            nullptr};
    PGconn* c = PQconnectdbParams(keys, values, 0);
    bool ok = PQstatus(c) == CONNECTION_OK;
    if (ok) {
        PGresult* r = PQexec(c, ("CREATE DATABASE \"" + name + "\"").c_str());
        const char* state = PQresultErrorField(r, PG_DIAG_SQLSTATE);
        // SQLSTATE 42P04 (duplicate database) counts as success, so a later run against a kept
        // server still works.
        ok = PQresultStatus(r) == PGRES_COMMAND_OK || (state && std::string(state) == "42P04");
        PQclear(r);
    }
    PQfinish(c);
    return ok;
}

bool createMariadb(const ServerInfo& base, const std::string& name) {
    MYSQL* c = mysql_init(nullptr);
    if (!c) return false;
    unsigned int timeout = 10;
    // The timeout is in seconds, like connect_timeout on the PostgreSQL path, so an unreachable
    // server fails the lookup rather than hanging.
    mysql_options(c, MYSQL_OPT_CONNECT_TIMEOUT, &timeout);
    bool ok = mysql_real_connect(c, base.host.c_str(), base.user.c_str(), base.password.c_str(), base.database.c_str(),
                                 static_cast<unsigned>(base.port), nullptr, 0) != nullptr;
    if (ok) ok = mysql_query(c, ("CREATE DATABASE IF NOT EXISTS `" + name + "`").c_str()) == 0;
    mysql_close(c);
    return ok;
}

// Under ctest every server-test binary has a database of its own
// (RVZ_TEST_DB, made on first use), so binaries run side by side while the
// cases of one binary run one after another.
std::optional<ServerInfo> ownDatabase(std::optional<ServerInfo> s, bool postgres) {
    const std::string own = env("RVZ_TEST_DB");
    if (!s || own.empty()) return s;
    static std::mutex mutex;
    // Both statics are shared by every thread of the process. A key keeps the outcome of its one
    // creation attempt, so after a failed create every later call returns nullopt without
    // retrying.
    static std::map<std::string, bool> made;
    std::lock_guard<std::mutex> lock(mutex);
    const std::string key = (postgres ? "pg:" : "my:") + own;
    auto it = made.find(key);
    if (it == made.end()) it = made.emplace(key, postgres ? createPostgres(*s, own) : createMariadb(*s, own)).first;
    if (!it->second) return std::nullopt;
    s->database = own;
    return s;
}

}  // namespace

std::string ServerInfo::connectionString() const {
    std::string c = "HST=" + host + ";DTB=" + database + ";UID=" + user + ";PWD=" + password;
    // Example: host h, database d, user u, password p and port 5432 give
    // HST=h;DTB=d;UID=u;PWD=p;PRT=5432; a port of 0 leaves PRT out.
    if (port != 0) c += ";PRT=" + std::to_string(port);
    return c;
}

std::optional<ServerInfo> postgresServer() { return ownDatabase(fromEnv("RVZ_PG_", 5432), true); }
std::optional<ServerInfo> mariadbServer() { return ownDatabase(fromEnv("RVZ_MY_", 3306), false); }

// Only the exact text true counts; CI unset or set to anything else means a local run.
bool inCi() { return env("CI") == "true"; }

}  // namespace rvz::testing
