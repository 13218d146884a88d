/*
 * openSession and closeSession bracket each database test. The first finds the backend's server,
 * records run-time errors while letting the operation go on, and resets the driver switches. The
 * second closes work areas, ends the main transaction, drops remembered tables last-first,
 * releases the scratch database and folder, and restores the handler. The helpers between them
 * work on main_ and commit after every statement.
 */
#include "server_fixture.h"

#include <algorithm>
#include <stdexcept>

#include "common/table_routines.h"
#include "dbaccess/open_table.h"
#include "runtime/datefuncs.h"
#include "runtime/names.h"
#include "runtime/strfuncs.h"
#include "runtime/workarea.h"
#include "services/record_lock.h"
#include "sqldriver/sqltext.h"
#include "sqldriver/sqlworkarea.h"
#include "sqldriver/switches.h"
#include "sqldriver/transactions.h"

namespace rvz::testing {

void PrintTo(const Backend& b, std::ostream* os) { *os << b.name; }

std::string backendName(const ::testing::TestParamInfo<Backend>& info) { return info.param.name; }

void ServerSession::openSession(const Backend& backend) {
    backend_ = backend;
    auto s = backend.server();
    if (!s) {
        if (inCi()) FAIL() << backend.name << " test server missing";
        // Both macros return from here with open_ still false, so closeSession does nothing and
        // the fixture's ready() check stops the derived SetUp.
        GTEST_SKIP() << backend.name << " test server not configured (run scripts/test.sh)";
    }
    server_ = *s;
    // The previous handler is kept so closeSession can put it back.
    previous_ = rt::setErrorHandler([this](rt::Error& e) {
        errors_.push_back(e);
        return rt::ErrorAction::Default;
    });
    open_ = true;
    resetDriverSwitches();
}

void ServerSession::closeSession() {
    // Guarded by open_, so a skipped or failed set-up, or a second call, does nothing.
    if (!open_) return;
    rt::workAreas().closeAll();
    // Tables are dropped only when a main connection exists, after its transaction is ended.
    // dropAtEnd_ is walked backwards, so the table remembered last goes first.
    if (SR_CONNECTION* c = main_ > 0 ? SR_GETCNN(main_) : nullptr) {
        c->lTraceToScreen = false;
        SR_SETACTIVECONNECTION(main_);
        SR_ENDTRANSACTION(main_);
        for (auto it = dropAtEnd_.rbegin(); it != dropAtEnd_.rend(); ++it) drop(*it);
    }
    connectionHooks().showTrace = nullptr;
    SR_END();
    scratchDb_.reset();
    resetDriverSwitches();
    rt::setErrorHandler(previous_);
    scratchFolder_.reset();
    open_ = false;
}

void ServerSession::enterScratchFolder(const std::string& stem) {
    // The old folder is released first, so its destructor restores the current folder before the
    // new one records it as the place to return to.
    scratchFolder_.reset();
    scratchFolder_.emplace(stem);
    scratchFolder_->enter();
}

const std::filesystem::path& ServerSession::scratchFolder() const {
    static const std::filesystem::path none;
    // The function-local empty path gives callers a reference that stays valid when no folder was
    // entered.
    return scratchFolder_ ? scratchFolder_->path() : none;
}

void ServerSession::useScratchDatabase(const std::string& options) {
    scratchDb_ = options.empty() ? std::make_unique<ScratchDatabase>(server_, backend_.type)
                                 : ScratchDatabase::withOptions(server_, backend_.type, options);
    ASSERT_TRUE(scratchDb_->ok()) << "cannot create a scratch database";
    // Reached only when creation worked; from here on connect() uses the scratch database's
    // details instead of the configured server's.
    server_ = scratchDb_->server();
}

void ServerSession::openTablesByAlias() {
    SR_SETFASTOPEN(true);
    ASSERT_TRUE(SQLDRV_REGISTER());
    registerTableRoutines();
}

int ServerSession::connect(int typeOffset) {
    return SR_ADDCONNECTION(backend_.type + typeOffset, server_.connectionString());
}

rt::WorkArea* ServerSession::openOnConnection(int connection, const std::string& table, const std::string& alias) {
    if (main_ > 0) SR_SETACTIVECONNECTION(main_);
    rt::OpenInfo info;
    info.name = table;
    info.alias = alias;
    info.shared = true;
    info.driver = "SQLDRV";
    info.connection = connection;
    info.area = rt::workAreas().freeArea();
    return rt::workAreas().use(info) ? rt::workAreas().byAlias(alias) : nullptr;
}

int ServerSession::openMain() {
    main_ = connect();
    if (main_ > 0) rt::declareGlobal("NCNN", main_);
    return main_;
}

SR_CONNECTION& ServerSession::conn() const {
    SR_CONNECTION* c = SR_GETCNN(main_);
    // It throws rather than asserting because it must return a reference; gtest reports the
    // exception as a test failure.
    if (!c) throw std::runtime_error("no main connection");
    return *c;
}

void ServerSession::exec(const std::string& sql) {
    SR_CONNECTION& c = conn();
    ASSERT_EQ(c.Exec(sql, false), sqlrc::Success) << sql << ": " << c.cSQLError;
    // ASSERT_EQ returns on failure, so a failed statement is not committed.
    c.Commit();
}

rt::Value ServerSession::rows(const std::string& sql) {
    SR_CONNECTION& c = conn();
    rt::Value r;
    EXPECT_EQ(c.Exec(sql, false, true, &r), sqlrc::Success) << sql << ": " << c.cSQLError;
    c.Commit();
    // Anything but an array, such as the result of a failed query, becomes an empty array.
    return r.isArray() ? r : rt::Value::array();
}

// Reads the first column of the first row as an integer, e.g. a result of [[3]] gives 3.
std::int64_t ServerSession::count(const std::string& sql) { return rows(sql).at(0).at(0).toInt(); }

std::vector<std::string> ServerSession::joinedRows(const std::string& sql) {
    const rt::Value r = rows(sql);
    std::vector<std::string> out;
    for (std::size_t i = 0; i < r.size(); ++i) {
        std::string line;
        for (std::size_t j = 0; j < r.at(i).size(); ++j) {
            const rt::Value& v = r.at(i).at(j);
            // Dates go through DTOS and other values through padConv, each right-trimmed, e.g. 'AB
            // ' and 'C' give AB|C.
            line += (j ? "|" : "") + rt::RTRIM(v.isDate() ? rt::DTOS(v.date()) : rt::padConv(v));
        }
        out.push_back(line);
    }
    return out;
}

// Each statement is committed on its own: on PostgreSQL a failed one (the
// table or a control table missing) would spoil the rest of the transaction.
void ServerSession::drop(const std::string& table) {
    SR_CONNECTION& c = conn();
    auto quietly = [&c](const std::string& sql) {
        c.Exec(sql, false);
        c.Commit();
    };
    // CASCADE: foreign keys of other tables of the test must not keep it.
    quietly("DROP TABLE " + table + (isPg() ? " CASCADE" : ""));
    if (isPg()) {
        // Table creation cuts the sequence name to fit the server's limit.
        quietly("DROP SEQUENCE " + table.substr(0, 27) + "_sq");
        if (table.size() > 27) quietly("DROP SEQUENCE " + table + "_sq");
    }
    // Control rows are matched on the upper-cased table name.
    const std::string up = sqltext::upper(table);
    for (const char* t : {"SR_MGMNTINDEXES", "SR_MGMNTTABLES"})
        quietly(std::string("DELETE FROM ") + t + " WHERE TABLE_ = '" + up + "'");
    for (const char* t : {"SR_MGMNTCONSTRAINTS", "SR_MGMNTCONSTRSRCCOLS", "SR_MGMNTCONSTRTGTCOLS"})
        quietly(std::string("DELETE FROM ") + t + " WHERE SOURCETABLE_ = '" + up + "'");
}

void ServerSession::dropBeforeAndAfter(std::initializer_list<const char*> tables) {
    for (const char* t : tables) {
        drop(t);
        dropAtEnd(t);
    }
}

std::string ServerSession::dropAtEnd(std::string table) {
    // A name already listed is not added again, so the same table is dropped only once at
    // TearDown.
    if (std::find(dropAtEnd_.begin(), dropAtEnd_.end(), table) == dropAtEnd_.end()) dropAtEnd_.push_back(table);
    return table;
}

void ServerSession::createByAlias(const std::string& table, const rt::Value& fields, std::string_view alias) {
    SR_SETACTIVECONNECTION(main_);
    ASSERT_TRUE(rt::dbCreate(table, fields, "SQLDRV", false, {}, main_)) << table;
    ASSERT_TRUE(G_BD_ABRE(alias)) << alias;
    A1_BD_CLOS_(alias, true);
}

void ServerSession::appendByAlias(std::string_view alias,
                                  const std::vector<std::pair<std::string, rt::Value>>& values) {
    const bool opened = G_BD_ABRE(alias);
    ASSERT_TRUE(rt::workAreas().select(alias)) << alias;
    ASSERT_TRUE(rt::dbAppend()) << alias;
    for (const auto& [field, value] : values) rt::fieldPutByName(field, value);
    rt::dbUnlock();
    commitAllKeepingLocks();
    A1_BD_CLOS_(alias, rt::Value(opened));
}

std::string ServerSession::errorsText() const {
    std::string out;
    for (const rt::Error& e : errors_) out += e.operation + ": " + e.description + "\n";
    return out;
}

}  // namespace rvz::testing
