#include "sqldriver/tables_ahead.h"

#include <utility>

#include "runtime/strfuncs.h"
#include "sqldriver/answer_wait.h"
#include "sqldriver/catalog_functions.h"
#include "sqldriver/round_trips.h"
#include "sqldriver/sqllog.h"
#include "sqldriver/sqltext.h"
#include "sqldriver/transactions.h"

namespace rvz {

struct TablesAhead::Job {
    AheadPlan plan;
    // Written by the thread; read by the caller once `done`.
    bool done = false;
    State state = State::Failed;
    std::optional<bool> existed;
    std::optional<FieldList> fields;
    // Which table was made, as plan.identity answers it ("" where the server
    // cannot tell, or it was not read).
    std::string identity;
    // Something of it may stand though it failed (a table made, its
    // registration not): it is let go as a table made.
    bool leftover = false;
    // The connection read it as the table made, empty (confirmOn).
    bool confirmed = false;
    std::int64_t trips = 0;  // the waits of the work for it, counted once it is over
};

namespace {

// Statements sent as one text.
std::string joined(const std::vector<std::string>& statements) {
    std::string text;
    for (const std::string& s : statements) text += (text.empty() ? "" : "\n;") + s;
    return text;
}

std::string firstCellText(const rt::Value& rows) {
    if (!rows.isArray() || rows.size() == 0 || !rows.at(0).isArray() || rows.at(0).size() == 0) return {};
    const rt::Value& v = rows.at(0).at(0);
    return v.isString() ? sqltext::trim(v.str()) : std::string();
}

// The connection itself, driven as the session of its own is, for what
// that session cannot do any more: on the caller's thread, in the
// connection's transaction, its lock waits as long as the connection's.
class OnConnection final : public AheadSession {
public:
    explicit OnConnection(SR_CONNECTION& c) : c_(c) {}

    bool run(std::string_view sql) override {
        const bool ok = sqlrc::succeeded(c_.Exec(sql, false));
        error_ = ok ? std::string() : c_.cSQLError;
        return ok;
    }
    std::optional<std::string> value(std::string_view sql) override {
        rt::Value rows;
        if (!sqlrc::succeeded(c_.Exec(sql, false, true, &rows))) {
            error_ = c_.cSQLError;
            return std::nullopt;
        }
        error_.clear();
        return firstCellText(rows);
    }
    std::optional<FieldList> describe(std::string_view, std::string_view) override { return std::nullopt; }
    bool commit() override {
        const bool ok = sqlrc::succeeded(c_.Commit());
        if (!ok) error_ = c_.cSQLError;
        return ok;
    }
    void rollback() override { c_.RollBack(); }
    bool lost() override { return c_.sessionLost(); }
    std::string error() const override { return error_; }
    bool ended() override { return c_.sessionClosedByServer(); }

private:
    SR_CONNECTION& c_;
    std::string error_;
};

// Whether the probe finds the table there (its one cell says so).
bool tableThere(AheadSession& s, const std::string& probe) {
    const std::optional<std::string> answer = s.value(probe);
    return answer && existTableAnswer(*answer);
}

constexpr const char* kClosedByServer = "the server closed the session";

}  // namespace

std::shared_ptr<TablesAhead> TablesAhead::open(SR_CONNECTION& connection) {
    std::unique_ptr<AheadSession> session = connection.OpenAheadSession();
    if (!session) return nullptr;
    std::shared_ptr<TablesAhead> ahead(new TablesAhead(std::move(session), connection));
    connection.tablesAhead = ahead;
    return ahead;
}

TablesAhead::TablesAhead(std::unique_ptr<AheadSession> session, SR_CONNECTION& connection)
    : session_(std::move(session)), connection_(connection), thread_([this] { work(); }) {}

TablesAhead::~TablesAhead() {
    std::vector<std::shared_ptr<Job>> left;
    {
        std::lock_guard lock(mutex_);
        for (auto& [key, job] : jobs_) left.push_back(job);
    }
    for (const std::shared_ptr<Job>& job : left) {
        {
            std::unique_lock lock(mutex_);
            waitForThread(lock, [&] { return job->done; });
        }
        letGo(job);
    }
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
    RoundTripTally tally;
    session_.reset();
    countRoundTrips(tally.count());
}

void TablesAhead::work() {
    for (;;) {
        std::function<void(AheadSession&)> task;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] { return stop_ || !tasks_.empty(); });
            if (tasks_.empty()) return;
            task = std::move(tasks_.front());
            tasks_.pop_front();
            busy_ = true;
        }
        task(*session_);
        {
            std::lock_guard lock(mutex_);
            busy_ = false;
            if (lost_.empty() && session_->lost())
                lost_ = session_->error().empty() ? std::string(kClosedByServer) : session_->error();
        }
        done_.notify_all();
    }
}

void TablesAhead::post(std::function<void(AheadSession&)> task) {
    {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    wake_.notify_one();
}

void TablesAhead::onThread(const std::function<void(AheadSession&)>& task) {
    auto ran = std::make_shared<bool>(false);
    post([this, &task, ran](AheadSession& s) {
        task(s);
        std::lock_guard lock(mutex_);
        *ran = true;
    });
    std::unique_lock lock(mutex_);
    waitForThread(lock, [&] { return *ran; });
}

void TablesAhead::waitForThread(std::unique_lock<std::mutex>& lock, const std::function<bool()>& done) {
    // The thread waits on the server: where the operator watches, this wait
    // goes in ticks, and giving it up gives the connection up, which shuts
    // the thread's session (and every other of the connection), so its
    // work ends at once.
    waitForWork(lock, done_, done, [this] { connection_.GiveUp(); });
}

std::string TablesAhead::lost() {
    std::lock_guard lock(mutex_);
    // Asked of the session only while the thread leaves it alone.
    if (lost_.empty() && !busy_ && tasks_.empty() && session_->ended()) lost_ = kClosedByServer;
    return lost_;
}

bool TablesAhead::start(AheadPlan plan) {
    auto job = std::make_shared<Job>();
    job->plan = std::move(plan);
    {
        std::lock_guard lock(mutex_);
        if (!lost_.empty() || jobs_.count(job->plan.key)) return false;
        jobs_[job->plan.key] = job;
    }
    post([this, job](AheadSession& s) {
        RoundTripTally tally;
        make(s, *job);
        std::lock_guard lock(mutex_);
        job->trips += tally.count();
        job->done = true;
    });
    return true;
}

// The work for one table, on the thread.  Nothing it read stays held when
// it ends (MySQL/MariaDB keep what a transaction read locked until it ends).
void TablesAhead::make(AheadSession& s, Job& job) {
    const AheadPlan& p = job.plan;
    job.state = State::Failed;
    const bool there = tableThere(s, p.probe);
    if (!there && s.lost()) return;
    job.existed = there;
    if (there) {
        if (!p.oneText) s.rollback();
        job.state = State::There;
        return;
    }
    std::string why;
    if (p.oneText) {
        // Made and committed in one transaction, which table it is read
        // right after, in the same text.
        std::vector<std::string> text = {"BEGIN", joined(p.make), "COMMIT"};
        if (!p.identity.empty()) text.push_back(p.identity);
        const std::optional<std::string> made = s.value(joined(text));
        if (!made) {
            s.rollback();
            // Only the reading after the commit can have failed with the
            // table made: it is left whole, as which table it is is unknown.
            job.leftover = !s.lost() && tableThere(s, p.probe);
            return;
        }
        job.identity = sqltext::trim(*made);
    } else {
        // Making the table commits it (and what came before it): a failure
        // after it takes it back by hand.
        bool made = false;
        for (const std::string& sql : p.make) {
            if (!s.run(sql)) {
                s.rollback();
                if (made) job.leftover = undo(s, job, why, false) != Undone::Done;
                return;
            }
            if (sql == p.createText) made = true;
        }
        job.identity = sqltext::trim(p.madeIdentity);
    }
    job.fields = s.describe(p.qualified, p.describeSql);
    if (!p.oneText) s.rollback();
    if (!job.fields) {
        job.leftover = undo(s, job, why, false) != Undone::Done;
        return;
    }
    job.state = State::Made;
}

TablesAhead::Undone TablesAhead::undo(AheadSession& s, const Job& job, std::string& why, bool checked) {
    const AheadPlan& p = job.plan;
    if (p.undo.empty()) return Undone::Done;
    if (checked && !p.identity.empty()) {
        if (job.identity.empty()) {
            why = "which table stands under its name was not known";
            return Undone::NotTheTableMade;
        }
        // Where it can be, locked first, so the table read is the table
        // dropped, and all of it in one transaction.
        std::optional<std::string> now;
        const bool locked = p.lock.empty() || (s.run("BEGIN") && s.run(p.lock));
        if (!locked || !(now = s.value(p.identity))) {
            why = s.error();
            s.rollback();
            return Undone::Failed;
        }
        if (sqltext::trim(*now) != job.identity) {
            s.rollback();
            why = "another table stands under its name, or it holds rows";
            return Undone::NotTheTableMade;
        }
    }
    // Else the drop first, which commits by itself on MySQL/MariaDB: the
    // control rows go only once the table is gone, never while it stays.
    for (const std::string& sql : p.undo)
        if (!s.run(sql)) {
            why = s.error();
            s.rollback();
            return Undone::Failed;
        }
    if (!s.commit()) {
        why = s.error();
        return Undone::Failed;
    }
    return Undone::Done;
}

std::shared_ptr<TablesAhead::Job> TablesAhead::finished(const std::string& key) {
    std::unique_lock lock(mutex_);
    auto it = jobs_.find(key);
    if (it == jobs_.end()) return nullptr;
    std::shared_ptr<Job> job = it->second;
    waitForThread(lock, [&] { return job->done; });
    return job;
}

TablesAhead::State TablesAhead::state(const std::string& key) {
    const std::shared_ptr<Job> job = finished(key);
    return job ? job->state : State::None;
}

std::optional<bool> TablesAhead::existed(const std::string& key) {
    const std::shared_ptr<Job> job = finished(key);
    return job ? job->existed : std::nullopt;
}

bool TablesAhead::confirmOn(SR_CONNECTION& c, const std::string& key) {
    const std::shared_ptr<Job> job = finished(key);
    if (!job || job->state != State::Made || !job->plan.confirmAtTake || job->identity.empty()) return commitAndPing(c);
    rt::Value rows;
    if (!sqlrc::succeeded(execGuardedCommitted(c, job->plan.identity, &rows))) {
        // The server answered: no table, or not one to read, stands under
        // the name.  A create makes it as ever.
        if (!c.sessionLost()) return true;
        c.cSQLError = c.LastError();
        return false;
    }
    job->confirmed = firstCellText(rows) == job->identity;
    return true;
}

void TablesAhead::forget(const std::shared_ptr<Job>& job) {
    {
        std::lock_guard lock(mutex_);
        auto it = jobs_.find(job->plan.key);
        if (it != jobs_.end() && it->second == job) jobs_.erase(it);
    }
    countRoundTrips(job->trips);
}

void TablesAhead::letGo(const std::shared_ptr<Job>& job) {
    if (job->state == State::Made || job->leftover) {
        std::string why;
        Undone undone = Undone::Failed;
        if (lost().empty())
            onThread([&](AheadSession& s) {
                RoundTripTally tally;
                undone = undo(s, *job, why);
                job->trips += tally.count();
            });
        if (undone == Undone::Failed && !connection_.sessionClosedByServer()) {
            OnConnection onConnection(connection_);
            undone = undo(onConnection, *job, why);
        }
        if (undone != Undone::Done)
            SR_MSGLOGFILE({rt::Value("Table " + job->plan.key +
                                     " made ahead for a file not exported was not dropped: " + rt::oneLine(why))});
    }
    forget(job);
}

std::optional<AheadTable> TablesAhead::take(const std::string& key, const std::string& createText) {
    const std::shared_ptr<Job> job = finished(key);
    if (!job) return std::nullopt;
    forget(job);
    // A table made otherwise, or no longer the table made, is left to the
    // create, which replaces it.
    if (job->state != State::Made || job->plan.createText != createText) return std::nullopt;
    if (job->plan.confirmAtTake && !job->confirmed) return std::nullopt;
    return AheadTable{std::move(*job->fields), job->plan.sequenceAt};
}

void TablesAhead::release(const std::string& key) {
    if (const std::shared_ptr<Job> job = finished(key)) letGo(job);
}

}  // namespace rvz
