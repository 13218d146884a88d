/*
 * Creates a database on a test server under a name unique within the process, and drops it on
 * destruction only when its creation worked. Every statement goes through run(), which opens a
 * query-only connection of its own, runs the one statement, closes it and then restores the
 * connection that was active before. PostgreSQL databases are dropped through dropPgDatabase;
 * others get a plain DROP DATABASE.
 */
#include "control_scratch_db.h"

#include <unistd.h>

#include <atomic>

#include "drop_database.h"
#include "sqldriver/sqlconnection.h"

namespace rvz::testing {

std::string ScratchDatabase::uniqueName() {
    static std::atomic<int> counter{0};
    // Process id plus a per-process counter, so scratch databases from one process differ and
    // concurrent test processes do not collide, e.g. rvz_ctl_4242_1 then rvz_ctl_4242_2.
    return "rvz_ctl_" + std::to_string(::getpid()) + "_" + std::to_string(++counter);
}

ScratchDatabase::ScratchDatabase(const ServerInfo& server, int connectionType)
    : ScratchDatabase(server, connectionType, uniqueName(), std::string()) {}

ScratchDatabase::ScratchDatabase(const ServerInfo& server, int connectionType, std::string name,
                                 const std::string& options)
    : server_(server), type_(connectionType), name_(std::move(name)) {
    ok_ = run("CREATE DATABASE " + name_ + options);
}

std::unique_ptr<ScratchDatabase> ScratchDatabase::withOptions(const ServerInfo& server, int connectionType,
                                                              const std::string& options) {
    return std::unique_ptr<ScratchDatabase>(new ScratchDatabase(server, connectionType, uniqueName(), options));
}

ScratchDatabase::ScratchDatabase(const ServerInfo& server, int connectionType, std::string name)
    : server_(server), type_(connectionType), name_(std::move(name)) {
    ok_ = run("CREATE DATABASE " + name_);
}

ScratchDatabase::~ScratchDatabase() {
    // A failed CREATE means nothing is dropped, so a database of a given name that already existed
    // is left alone.
    if (!ok_) return;
    if (type_ == conntype::PostgreSQL) dropPgDatabase([this](const std::string& sql) { return run(sql); }, name_);
    else run("DROP DATABASE " + name_);
}

ServerInfo ScratchDatabase::server() const {
    ServerInfo s = server_;
    s.database = name_;
    return s;
}

// Runs one statement outside any transaction on a connection of its own,
// without touching the registry's active connection or control tables.
bool ScratchDatabase::run(const std::string& sql) {
    int previous = SR_GETACTIVECONNECTION();
    // Adding conntype::QueryOnly to the type asks for a query-only connection of that kind; a
    // handle of zero or less means none was made and run() reports failure.
    int n = SR_ADDCONNECTION(type_ + conntype::QueryOnly, server_.connectionString());
    if (n <= 0) return false;
    SR_CONNECTION* c = SR_GETCNN(n);
    // PostgreSQL runs CREATE/DROP DATABASE only outside a transaction block.
    if (type_ == conntype::PostgreSQL) c->Exec("COMMIT", false);
    int rc = c->Exec(sql, false);
    if (type_ == conntype::PostgreSQL) c->Exec("BEGIN", false);
    SR_ENDCONNECTION(n);
    // Restores the active connection read before the add; when there was none (zero or less),
    // nothing is set.
    if (previous > 0) SR_SETACTIVECONNECTION(previous);
    return sqlrc::succeeded(rc);
}

}  // namespace rvz::testing
