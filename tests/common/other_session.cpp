/*
 * Opens a second session to a test server directly through libpq or the MySQL client library,
 * outside the driver under test. The constructor connects with a 10-second timeout and a Latin-1
 * client encoding, keeping any connect error in Impl. run() executes a statement and returns its
 * error text. value() returns the first column of the first row, and id() returns the server's id
 * for this session. The destructor closes whichever handle was opened.
 */
#include "common/other_session.h"

#include <libpq-fe.h>
#include <mysql.h>

namespace rvz::testing {

struct OtherSession::Impl {
    bool postgres = false;
    PGconn* pg = nullptr;
    MYSQL* my = nullptr;
    std::string failed;
};

OtherSession::OtherSession(const ServerInfo& s, bool postgres) : impl_(std::make_unique<Impl>()) {
    impl_->postgres = postgres;
    if (postgres) {
        const std::string port = std::to_string(s.port);
        const char* keys[] = {"host", "port", "user", "password", "dbname", "connect_timeout", "client_encoding",
                              nullptr};
        const char* values[] = {s.host.c_str(), port.c_str(), s.user.c_str(), s.password.c_str(),
                                s.database.c_str(), "10", "LATIN1", nullptr};
        impl_->pg = PQconnectdbParams(keys, values, 0);
        // The handle is kept even when the connect fails, so the destructor's PQfinish still frees
        // it; ok() depends only on failed being empty.
        if (PQstatus(impl_->pg) != CONNECTION_OK) impl_->failed = PQerrorMessage(impl_->pg);
        return;
    }
    impl_->my = mysql_init(nullptr);
    unsigned int timeout = 10;
    mysql_options(impl_->my, MYSQL_OPT_CONNECT_TIMEOUT, &timeout);
    mysql_options(impl_->my, MYSQL_SET_CHARSET_NAME, "latin1");
    if (!mysql_real_connect(impl_->my, s.host.c_str(), s.user.c_str(), s.password.c_str(), s.database.c_str(),
                            static_cast<unsigned>(s.port), nullptr, 0))
        impl_->failed = mysql_error(impl_->my);
}

OtherSession::~OtherSession() {
    if (impl_->pg) PQfinish(impl_->pg);
    if (impl_->my) mysql_close(impl_->my);
}

bool OtherSession::ok() const { return impl_->failed.empty(); }

std::string OtherSession::run(const std::string& sql) {
    // A session that never connected returns its connect error, so the caller sees why it failed.
    if (!ok()) return impl_->failed;
    if (impl_->postgres) {
        PGresult* r = PQexec(impl_->pg, sql.c_str());
        const ExecStatusType st = PQresultStatus(r);
        std::string error = st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK ? "" : PQresultErrorMessage(r);
        // A failed status without a message still returns non-empty text, since "" means success
        // to callers.
        if (error.empty() && st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) error = "failed";
        PQclear(r);
        return error;
    }
    if (mysql_query(impl_->my, sql.c_str()) != 0) return mysql_error(impl_->my);
    // Every result of a multi-statement query is read and freed, which the MySQL client needs
    // before the connection takes another query; an error in a later statement shows in
    // mysql_errno after the loop.
    do {
        if (MYSQL_RES* res = mysql_store_result(impl_->my)) mysql_free_result(res);
    } while (mysql_next_result(impl_->my) == 0);
    return mysql_errno(impl_->my) == 0 ? "" : mysql_error(impl_->my);
}

std::string OtherSession::value(const std::string& sql) {
    // Every failure, and a result with no rows, gives an empty string.
    if (!ok()) return {};
    std::string out;
    if (impl_->postgres) {
        PGresult* r = PQexec(impl_->pg, sql.c_str());
        if (PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) > 0) out = PQgetvalue(r, 0, 0);
        PQclear(r);
        return out;
    }
    if (mysql_query(impl_->my, sql.c_str()) != 0) return {};
    if (MYSQL_RES* res = mysql_store_result(impl_->my)) {
        // A NULL first column leaves the result empty.
        if (MYSQL_ROW row = mysql_fetch_row(res); row && row[0]) out = row[0];
        mysql_free_result(res);
    }
    return out;
}

std::string OtherSession::id() {
    return value(impl_->postgres ? "SELECT pg_backend_pid()" : "SELECT CONNECTION_ID()");
}

}  // namespace rvz::testing
