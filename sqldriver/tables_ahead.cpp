#include "sqldriver/tables_ahead.h"

#include <utility>

#include "sqldriver/round_trips.h"

namespace rvz {

struct TablesAhead::Job {
    AheadPlan plan;
    // Written by the thread; read by the caller once `done`.
    bool done = false;
    State state = State::Failed;
    std::optional<bool> existed;
    std::optional<FieldList> fields;
    std::int64_t trips = 0;  // the waits of the work for it, counted once it is over
};

namespace {

// Statements sent as one text.
std::string joined(const std::vector<std::string>& statements) {
    std::string text;
    for (const std::string& s : statements) text += (text.empty() ? "" : "\n;") + s;
    return text;
}

}  // namespace

std::shared_ptr<TablesAhead> TablesAhead::open(SR_CONNECTION& connection) {
    std::unique_ptr<AheadSession> session = connection.OpenAheadSession();
    if (!session) return nullptr;
    std::shared_ptr<TablesAhead> ahead(new TablesAhead(std::move(session)));
    connection.tablesAhead = ahead;
    return ahead;
}

TablesAhead::TablesAhead(std::unique_ptr<AheadSession> session)
    : session_(std::move(session)), thread_([this] { work(); }) {}

TablesAhead::~TablesAhead() {
    std::vector<std::shared_ptr<Job>> left;
    {
        std::lock_guard lock(mutex_);
        for (auto& [key, job] : jobs_) left.push_back(job);
    }
    for (const std::shared_ptr<Job>& job : left) {
        {
            std::unique_lock lock(mutex_);
            done_.wait(lock, [&] { return job->done; });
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
        }
        task(*session_);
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
    done_.wait(lock, [&] { return *ran; });
}

bool TablesAhead::start(AheadPlan plan) {
    auto job = std::make_shared<Job>();
    job->plan = std::move(plan);
    {
        std::lock_guard lock(mutex_);
        if (jobs_.count(job->plan.key)) return false;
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
    const bool there = s.run(p.probe);
    if (!there && s.lost()) return;
    job.existed = there;
    if (there) {
        if (!p.oneText) s.rollback();
        job.state = State::There;
        return;
    }
    if (p.oneText) {
        if (!s.run(joined({"BEGIN", joined(p.make), "COMMIT"}))) {
            s.rollback();
            return;
        }
    } else {
        // Making the table commits it (and what came before it): a failure
        // after it takes it back by hand.
        bool made = false;
        for (const std::string& sql : p.make) {
            if (!s.run(sql)) {
                s.rollback();
                if (made)
                    for (const std::string& u : p.undo) s.run(u);
                return;
            }
            if (sql == p.createText) made = true;
        }
    }
    job.fields = s.describe(p.qualified, p.describeSql);
    if (!p.oneText) s.rollback();
    if (!job.fields) {
        for (const std::string& u : p.undo) s.run(u);
        return;
    }
    job.state = State::Made;
}

std::shared_ptr<TablesAhead::Job> TablesAhead::finished(const std::string& key) {
    std::unique_lock lock(mutex_);
    auto it = jobs_.find(key);
    if (it == jobs_.end()) return nullptr;
    std::shared_ptr<Job> job = it->second;
    done_.wait(lock, [&] { return job->done; });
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

void TablesAhead::forget(const std::shared_ptr<Job>& job) {
    {
        std::lock_guard lock(mutex_);
        auto it = jobs_.find(job->plan.key);
        if (it != jobs_.end() && it->second == job) jobs_.erase(it);
    }
    countRoundTrips(job->trips);
}

void TablesAhead::letGo(const std::shared_ptr<Job>& job) {
    if (job->state == State::Made)
        onThread([&](AheadSession& s) {
            RoundTripTally tally;
            for (const std::string& u : job->plan.undo) s.run(u);
            job->trips += tally.count();
        });
    forget(job);
}

std::optional<AheadTable> TablesAhead::take(const std::string& key, const std::string& createText) {
    const std::shared_ptr<Job> job = finished(key);
    if (!job) return std::nullopt;
    forget(job);
    // A table made otherwise is left to the create, which replaces it.
    if (job->state != State::Made || job->plan.createText != createText) return std::nullopt;
    return AheadTable{std::move(*job->fields), job->plan.sequenceAt};
}

void TablesAhead::release(const std::string& key) {
    if (const std::shared_ptr<Job> job = finished(key)) letGo(job);
}

}  // namespace rvz
