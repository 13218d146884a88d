// Further sessions of a PostgreSQL connection: the helpers that build
// indexes side by side (SR_PGS::ExecuteConcurrently), the copy lanes that
// load rows side by side (CopyLane) and the session that makes tables ahead
// of their use (AheadSession).  All take the connection's own settings, so
// that rows and statements mean on them what they mean on the connection:
// above all its client encoding, in which the rows are written, and the
// driver's schema (driver_schema.h), where their names lead.
#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "sqldriver/answer_wait.h"
#include "sqldriver/driver_schema.h"
#include "sqldriver/session_setup.h"
#include "sqldriver/sqlpgs.h"
#include "sqldriver/sqlpgs_session.h"
#include "sqldriver/switches.h"

namespace rvz {

namespace {

// How long a lane waits for a lock before its copy fails.  Lanes hold back
// every row whose key another unfinished copy holds, so a lane waits for a
// lock only when something outside the copy holds one (or keys compare
// equal in a way the lanes cannot see): the copy then fails and its rows go
// again on the connection, which waits as long as it takes.
constexpr const char* kLaneBegin = "BEGIN; SET LOCAL lock_timeout = '5s'";

class PgsCopyLane final : public CopyLane {
public:
    PgsCopyLane(std::unique_ptr<PgsSession> session, std::weak_ptr<void> pool,
                std::vector<std::unique_ptr<PgsSession>>* idle)
        : session_(std::move(session)), pool_(std::move(pool)), idle_(idle) {}

    ~PgsCopyLane() override {
        if (state_ != State::Idle) rollback();
        // Back to the connection's helpers, when it still has them and the
        // session is whole.
        if (auto alive = pool_.lock(); alive && !session_->bad()) idle_->push_back(std::move(session_));
    }

    bool begin(std::string_view statement) override {
        if (state_ != State::Idle) rollback();
        keepAnswer_ = false;
        session_->exec(kLaneBegin);
        if (session_->resultStatus() < 0) return false;
        state_ = State::Open;
        if (!session_->copyBegin(statement)) return false;
        state_ = State::Copying;
        return true;
    }
    bool data(std::string_view rows) override { return state_ == State::Copying && session_->copyData(rows); }
    bool end() override {
        if (state_ != State::Copying) return false;
        state_ = State::Ended;
        return session_->copyEndSend();
    }
    bool ready() override { return state_ != State::Ended || session_->answerReady(); }
    bool result() override {
        if (state_ != State::Ended) return false;
        session_->copyFinish();
        state_ = State::Open;
        return session_->resultStatus() >= 0;
    }
    bool commit() override {
        if (state_ != State::Open) return false;
        session_->exec("COMMIT");
        state_ = State::Idle;
        return session_->resultStatus() >= 0;
    }
    void rollback() override {
        if (state_ == State::Copying) session_->copyAbandon();
        else if (state_ == State::Ended) session_->copyFinish();
        state_ = State::Idle;
        const std::string error = session_->errMsg();
        const std::int64_t line = session_->copyErrorLine();
        Refusal why = session_->refusal();
        session_->exec("ROLLBACK");
        // What the server said about the copy stays the lane's answer.
        error_ = error;
        refusedLine_ = line;
        refusal_ = std::move(why);
        keepAnswer_ = true;
    }
    bool lost() override { return session_->bad(); }
    std::string error() const override { return keepAnswer_ ? error_ : session_->errMsg(); }
    std::int64_t refusedRow() const override { return keepAnswer_ ? refusedLine_ : session_->copyErrorLine(); }
    Refusal refusal() const override { return keepAnswer_ ? refusal_ : session_->refusal(); }

private:
    enum class State { Idle, Open, Copying, Ended };
    std::unique_ptr<PgsSession> session_;
    std::weak_ptr<void> pool_;
    std::vector<std::unique_ptr<PgsSession>>* idle_;
    State state_ = State::Idle;
    std::string error_;
    std::int64_t refusedLine_ = 0;
    Refusal refusal_;
    bool keepAnswer_ = false;
};

// Tables made ahead: autocommit between the texts it is handed (a text
// opens its own transaction where it wants one), and no lock awaited past a
// few seconds, so that a table another session holds lets the ahead work
// fail rather than wait.
class PgsAheadSession final : public AheadSession {
public:
    explicit PgsAheadSession(std::unique_ptr<PgsSession> session) : session_(std::move(session)) {}

    bool run(std::string_view sql) override {
        session_->exec(sql);
        const bool ok = session_->resultStatus() >= 0;
        error_ = ok ? std::string() : session_->errMsg();
        session_->clear();
        return ok;
    }
    std::optional<FieldList> describe(std::string_view qualifiedName, std::string_view selectSql) override {
        if (!run(selectSql)) return std::nullopt;
        std::optional<FieldList> fields = session_->tableAttrOf(qualifiedName, false);
        if (!fields) error_ = session_->errMsg();
        session_->clear();
        if (fields)
            for (const FieldInfo& f : *fields)
                if (f.type == 'U') return std::nullopt;
        return fields;
    }
    std::optional<std::string> value(std::string_view sql) override {
        session_->exec(sql);
        if (session_->resultStatus() < 0) {
            error_ = session_->errMsg();
            session_->clear();
            return std::nullopt;
        }
        error_.clear();
        return firstCell(*session_);
    }
    bool commit() override { return run("COMMIT"); }
    void rollback() override { run("ROLLBACK"); }
    bool lost() override { return session_->bad(); }
    std::string error() const override { return error_; }
    bool ended() override { return session_->closedByServer(); }

private:
    std::unique_ptr<PgsSession> session_;
    std::string error_;
};

}  // namespace

std::unique_ptr<AheadSession> SR_PGS::OpenAheadSession() {
    std::vector<std::unique_ptr<PgsSession>> made = newHelpers(1);
    if (made.empty()) return nullptr;
    made.front()->exec("SET lock_timeout = '" + std::to_string(std::max(1, driverSwitches().aheadLockWait)) + "s'");
    if (made.front()->resultStatus() < 0) return nullptr;
    made.front()->clear();
    return std::make_unique<PgsAheadSession>(std::move(made.front()));
}

std::vector<std::unique_ptr<PgsSession>> SR_PGS::newHelpers(int count) {
    std::vector<std::unique_ptr<PgsSession>> helpers;
    if (!session_ || count <= 0 || sessionGroup->givenUp()) return helpers;
    rt::Value settings;
    if (!sqlrc::succeeded(
            Exec("SELECT current_setting('client_encoding'), current_setting('DateStyle'), "
                 "current_setting('xmloption'), current_setting('search_path'), current_setting('TimeZone')",
                 false, true, &settings)) ||
        !settings.isArray() || settings.size() != 1 || settings.at(0).size() != 5)
        return helpers;
    std::vector<std::string> values;
    for (std::size_t i = 0; i < 5; ++i) {
        const rt::Value& v = settings.at(0).at(i);
        if (!v.isString()) return helpers;
        std::string text = v.str();
        while (!text.empty() && text.back() == ' ') text.pop_back();
        values.push_back(text);
    }
    // The driver's schema, as the connection's own sessions have it.
    values[3] = schemaSearchPath(driverSchema(*this));
    // Each session connects and takes its settings on a thread of its own:
    // the sign-in costs each one several round trips and some hashing, and
    // they need not wait for one another.  Only the client library runs on
    // these threads, each on its own session.
    const auto params = sessionParams();
    const int timeout = driverSwitches().answerTimeout;
    const std::vector<std::string> keeping = sessionKeepingStatements(sysid::PostgreSQL, serverVersion_);
    std::vector<std::unique_ptr<PgsSession>> made(static_cast<std::size_t>(count));
    auto connect = [&](std::size_t i) {
        auto helper = std::make_unique<PgsSession>(params, timeout, sessionGroup);
        if (helper->status() != 0) return;
        helper->execParams(
            "SELECT set_config('client_encoding', $1, false), set_config('DateStyle', $2, false), "
            "set_config('xmloption', $3, false), set_config('search_path', $4, false), "
            "set_config('TimeZone', $5, false), set_config('standard_conforming_strings', 'on', false)",
            values);
        if (helper->resultStatus() < 0) return;
        // Index builds sort in memory: give each session room (never less
        // than the server gives it already).
        helper->exec(
            "SELECT set_config('maintenance_work_mem', GREATEST(pg_size_bytes(current_setting("
            "'maintenance_work_mem')), 256 * 1024 * 1024) / 1024 || 'kB', false)");
        helper->clear();
        // Kept for the run, whatever the server's time-outs for idle sessions.
        for (const std::string& sql : keeping) {
            helper->exec(sql);
            if (helper->resultStatus() < 0) return;
            helper->clear();
        }
        made[i] = std::move(helper);
    };
    {
        // Waited for as an answer is (the operator may give the server up
        // meanwhile: the sessions signing in are then shut and end at once).
        std::mutex mutex;
        std::condition_variable changed;
        std::size_t running = made.size();
        std::vector<std::jthread> threads;
        for (std::size_t i = 0; i < made.size(); ++i)
            threads.emplace_back([&, i] {
                connect(i);
                std::lock_guard lock(mutex);
                --running;
                changed.notify_all();
            });
        std::unique_lock lock(mutex);
        waitForWork(lock, changed, [&] { return running == 0; }, [this] { GiveUp(); });
    }
    for (auto& h : made)
        if (h) helpers.push_back(std::move(h));
    return helpers;
}

void SR_PGS::dropHelpersOfAnotherSchema() {
    const std::string schema = driverSchema(*this);
    if (pool_->schema == schema) return;
    pool_->idle.clear();
    pool_->schema = schema;
}

std::vector<std::unique_ptr<CopyLane>> SR_PGS::OpenCopyLanes(int count) {
    dropHelpersOfAnotherSchema();
    std::vector<std::unique_ptr<PgsSession>> sessions;
    while (static_cast<int>(sessions.size()) < count && !pool_->idle.empty()) {
        std::unique_ptr<PgsSession> session = std::move(pool_->idle.back());
        pool_->idle.pop_back();
        // One the server closed while it waited in the pool is replaced:
        // a session waits there only between two files' copies, its last
        // batch committed (and the commit confirmed) or rolled back, with
        // no transaction, lock or setting of its own left (each batch sets
        // its own lock wait; the connection's settings are taken afresh),
        // so nothing of the run went with it.  Within a file a lane is
        // never replaced: one lost between two batches fails the next
        // batch it is given, and the run stops there as on a lost
        // connection (SqlBulkWriter::settleLane).
        if (!session->closedByServer()) sessions.push_back(std::move(session));
    }
    for (auto& s : newHelpers(count - static_cast<int>(sessions.size()))) sessions.push_back(std::move(s));
    std::vector<std::unique_ptr<CopyLane>> lanes;
    for (auto& s : sessions)
        lanes.push_back(std::make_unique<PgsCopyLane>(std::move(s), std::weak_ptr<void>(pool_), &pool_->idle));
    return lanes;
}

}  // namespace rvz
