#include "dbadmin/export_copy.h"

#include <algorithm>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "dbadmin/export_row_copy.h"
#include "runtime/clock.h"
#include "runtime/error.h"
#include "runtime/names.h"
#include "runtime/stop_signal.h"
#include "runtime/workarea.h"
#include "sqldriver/session_watch.h"
#include "sqldriver/sqldrv_bulk.h"
#include "sqldriver/sqldrv_index_defer.h"
#include "sqldriver/sqlworkarea.h"

namespace rvz {

namespace {

// The counter on the screen moves at least this often while a batch fills.
constexpr std::int64_t kProgressMs = 250;
// The first batch of a load that takes batches whole: a share of the full
// size, and never under so many rows.
constexpr std::size_t kFirstBatchShare = 16;
constexpr std::size_t kFirstBatchRows = 1000;

// The state of one file's copy, shared by both paths.
struct CopyState {
    const ExportCopyJob& job;
    const ExportCopyOptions& options;
    const std::function<void(std::int64_t)>& progress;
    ExportRowCopier& rows;
    ExportCopyResult& out;
    SR_CONNECTION* conn = nullptr;  // the table's connection
    std::int64_t counter = 0;

    void copied(std::int64_t n) {
        out.copied += n;
        rt::setName("V_PASSOU_BD", true);
        if (options.afterCommit) options.afterCommit(out.copied);
        // The sessions of the run that wait meanwhile (the run lock's, the
        // one making the next tables, the connection's own while copy
        // sessions load) still stand: one the server ended stops the copy
        // here, at no cost of a round trip.
        if (conn && !stopped())
            if (std::string why = endedSession(*conn); !why.empty()) lost(why);
    }
    void lost(const std::string& reason) {
        out.connectionLost = true;
        out.lostReason = reason;
        rt::setName("V_PASSOU_BD", false);
    }
    // The server refused the table itself: nothing more of the file goes.
    void tableRefused(const std::string& reason) {
        out.tableRefused = true;
        out.refusedReason = reason;
        rt::setName("V_PASSOU_BD", false);
    }
    // The copy of the file cannot go on (or a signal asked the program to
    // stop: it stops here, at a batch's end).
    bool stopped() const { return out.connectionLost || out.tableRefused || rt::stopSignal() != 0; }
    // The source's current record alone, in a transaction of its own.
    void alone(std::int64_t recno) {
        switch (rows.copy(recno)) {
            case ExportRowCopier::Outcome::Copied: copied(1); break;
            case ExportRowCopier::Outcome::Refused: ++out.refused; break;
            case ExportRowCopier::Outcome::Lost: lost(rows.lostReason()); break;
            case ExportRowCopier::Outcome::Failed: tableRefused(rows.failureReason()); break;
        }
    }
    // Rows sent together that stop the copy: the connection lost, or the
    // table refused.
    void stop(BulkResult r, const std::string& reason) {
        if (r == BulkResult::Lost) lost(reason);
        else tableRefused(reason);
    }
};

void copyRowByRow(CopyState& s, rt::WorkArea& src) {
    for (src.goTop(); !src.eof(); src.skip(1)) {
        if (s.progress) s.progress(++s.counter);
        else ++s.counter;
        s.alone(s.counter);
        if (s.stopped()) return;
    }
}

// The rows in batches.  While the server takes one batch the next is read
// and staged: streamed as it is staged (PostgreSQL, over several copy lanes
// for a large file), or staged while the batch before it is sent
// (MySQL/MariaDB).  Batches sent ahead are settled in file order.
class BatchCopy {
public:
    BatchCopy(CopyState& s, rt::WorkArea& src, SR_WORKAREA& table)
        : s_(s), src_(src), writer_(table, fieldNames(s.rows.fields())), staging_(std::make_unique<Staged>()) {}

    bool usable() const { return writer_.usable(); }
    // Several sessions load the rows side by side (PostgreSQL).
    void openLanes(int count) { writer_.openLanes(count); }

    void run() {
        const bool oneAtATime = writer_.loadsOneBatchAtATime();
        const std::size_t fullBatch = static_cast<std::size_t>(
            oneAtATime && s_.options.loadDataBatchRows > 0 ? s_.options.loadDataBatchRows : s_.options.batchRows);
        // Where a batch goes in only once it is staged whole, the first ones
        // are smaller and double up to the full size: the server starts on
        // rows at once instead of waiting for a whole batch, and each batch
        // is staged while the one before it, half its size, goes in.
        std::size_t batchRows =
            oneAtATime ? std::max(fullBatch / kFirstBatchShare, std::min(fullBatch, kFirstBatchRows)) : fullBatch;
        values_.resize(s_.rows.fields().size());
        // The table's computed keys read the fields of the source record
        // from the values just read, not from the file again.
        rt::RowValuesBinding readFields(s_.job.sourceArea, fieldNames(s_.rows.fields()));
        lastProgress_ = rt::clock().monotonicMs();
        for (src_.goTop(); !src_.eof(); src_.skip(1)) {
            if (rt::stopSignal() != 0) {
                abandon();
                return;
            }
            ++s_.counter;
            if (staging_->batch.rows() == 0 && !staging_->batch.streaming() && !begin()) return;
            const bool read = readRow();
            if (read && recordBytes() > s_.options.aloneBytes) {
                if (!copyLarge(readFields)) return;
                continue;
            }
            if (!read || !addRow(readFields)) {
                // The row goes alone, after every row before it; that path
                // reads it again.
                forgetValues();
                if (!flushStaging()) return;
                s_.alone(s_.counter);
                if (s_.stopped()) return;
                continue;
            }
            staging_->sourceRecnos.push_back(src_.recNo());
            // A row whose key a batch still open holds waits in the batch
            // (not sent) until that batch is settled: when this one goes.
            if (staging_->batch.rows() >= batchRows || staging_->batch.bytes() >= s_.options.batchBytes) {
                if (!dispatch()) return;
                batchRows = std::min(fullBatch, batchRows * 2);
            } else if ((s_.counter & 255) == 0) {
                const std::int64_t now = rt::clock().monotonicMs();
                if (now - lastProgress_ >= kProgressMs) showProgress(now);
            }
        }
        // The last rows are the server's (sent ahead, or going as the last
        // batch ends): what the caller has to do next is done meanwhile.
        last_ = true;
        if (staging_->batch.rows() > 0 && !dispatch()) return;
        if (!ahead_.empty()) meanwhile();
        flushStaging();
    }

private:
    struct Staged {
        BulkBatch batch;
        std::vector<std::int64_t> sourceRecnos;  // the source record of each staged row
        std::size_t first = 0, last = 0;         // the rows sent ahead
    };

    static std::vector<std::string> fieldNames(const std::vector<ExportFieldCopy>& map) {
        std::vector<std::string> names;
        for (const ExportFieldCopy& f : map) names.push_back(f.name);
        return names;
    }

    // Nothing more of the file goes: the connection is lost, or the server
    // refused the table.
    bool stopped() const { return s_.stopped(); }

    void showProgress(std::int64_t now) {
        lastProgress_ = now;
        if (s_.progress) s_.progress(s_.counter);
    }

    // The values of the source's current record; false when it cannot be
    // read, or a value cannot go into its column as it stands (the row then
    // goes alone, and is refused with its reason).
    bool readRow() {
        const auto& map = s_.rows.fields();
        bool fit = true;
        return !rt::protect([&] {
            for (std::size_t i = 0; i < map.size(); ++i) {
                src_.getValueInto(map[i].from, values_[i]);
                if (map[i].columnDecimals >= 0 && unfitValue(map[i], values_[i])) fit = false;
            }
        }) && fit;
    }

    // The bytes of the values read (their texts: a large record is large
    // by its memos).
    std::size_t recordBytes() const {
        std::size_t n = 0;
        for (const rt::Value& v : values_)
            if (v.isString()) n += v.str().size();
        return n;
    }
    void forgetValues() {
        for (rt::Value& v : values_) v = rt::Value();
    }

    // A record larger than aloneBytes goes in a batch of its own, once every
    // row before it is in, and on the connection itself: it never waits in
    // a batch beside others, so what memory holds for it is the record and
    // its staged text, not several batches besides.  Its own bulk load is
    // the only statement that carries it: refused there, it is refused with
    // the server's words and not sent again row by row, since one INSERT
    // of such a record can pass what the server takes in one statement
    // (MySQL/MariaDB's max_allowed_packet, which ends the session), where
    // the bulk load streams it.  False when the copy stopped.
    bool copyLarge(rt::RowValuesBinding& readFields) {
        if (!flushStaging()) return false;
        Staged& st = *staging_;
        if (!addRow(readFields)) {
            forgetValues();
            s_.alone(s_.counter);
            return !stopped();
        }
        st.sourceRecnos.push_back(src_.recNo());
        forgetValues();  // the staged text is what goes
        const BulkResult r = writer_.send(st.batch, 0, 1);
        switch (r) {
            case BulkResult::Done:
                // Skipped as a duplicate key (MySQL/MariaDB's load): refused
                // as the one-row path refuses it.
                if (writer_.skippedRows().empty()) s_.copied(1);
                else refuseCurrent(writer_.skippedReason());
                break;
            case BulkResult::Refused: refuseCurrent(writer_.error()); break;
            case BulkResult::Lost:
            case BulkResult::Failed: s_.stop(r, writer_.error()); break;
        }
        st.batch.clear();
        st.batch.trim();
        st.sourceRecnos.clear();
        showProgress(rt::clock().monotonicMs());
        return !stopped();
    }

    // The source's current record, refused by the server (or unsent, as
    // longer than it takes).
    void refuseCurrent(const std::string& reason) {
        ++s_.out.refused;
        rt::setName("V_PASSOU_BD", false);
        s_.rows.refused(reason.empty() ? std::nullopt : std::optional<std::string>(reason));
    }

    // Stages the row read; false when it must go alone (a value or a
    // computed key it cannot carry, or an error working one out: the row
    // path meets it again and reports the row).
    bool addRow(rt::RowValuesBinding& readFields) {
        bool added = false;
        readFields.use(values_);
        const bool failed = rt::protect([&] { added = writer_.add(staging_->batch, values_, s_.counter); }).has_value();
        readFields.release();
        return added && !failed;
    }

    // A new batch starts streaming, on a session that is free; false when
    // the copy stopped on the way.
    bool begin() {
        while (!writer_.canStart() && !ahead_.empty())
            if (!settleOldest()) return false;
        writer_.startStream(staging_->batch);
        return true;
    }

    // The staged batch's rows that wait for a batch still open go on, once
    // every batch before it is settled.
    bool settleEarlier() {
        if (!staging_->batch.waitsForEarlier()) return true;
        if (!drain()) return false;
        writer_.resume(staging_->batch);
        return true;
    }

    // A full batch: sent ahead while the next is staged where the server
    // allows it, else sent now.  False when the copy stopped.
    bool dispatch() {
        if (!settleEarlier()) return false;
        while (!writer_.canSendAhead(staging_->batch) && !ahead_.empty())
            if (!settleOldest()) return false;
        if (goAhead(staging_, 0, staging_->batch.rows())) {
            staging_ = spare();
            // Batches the server is done with are committed now: their rows
            // are safe, and their sessions free.
            while (!ahead_.empty() && writer_.answered(ahead_.front()->batch))
                if (!settleOldest()) return false;
            return true;
        }
        return flushStaging();
    }

    // Staged rows [first, last) sent ahead and queued; false (nothing done)
    // when they cannot go ahead now.
    bool goAhead(std::unique_ptr<Staged>& st, std::size_t first, std::size_t last) {
        if (!writer_.sendAhead(st->batch, first, last)) return false;
        st->first = first;
        st->last = last;
        ahead_.push_back(std::move(st));
        return true;
    }

    // Every batch sent ahead, settled in order.
    bool drain() {
        while (!ahead_.empty())
            if (!settleOldest()) return false;
        return !stopped();
    }

    // What is staged goes now, after every batch sent before it.
    bool flushStaging() {
        if (!settleEarlier() || !drain()) return false;
        flush(*staging_);
        return !stopped();
    }

    // The oldest batch sent ahead, once the server answered.  A batch that
    // did not go in is dealt with before any batch sent after it is settled:
    // its rows before the refused one go in, that row goes alone, and the
    // rest goes ahead again, first in line.  The batches sent after it stay
    // where they are: none of them holds a key of its rows (those waited),
    // so nothing they hold stands in the way of its rows.
    bool settleOldest() {
        std::unique_ptr<Staged> st = std::move(ahead_.front());
        ahead_.pop_front();
        const BulkResult r = writer_.settle(st->batch);
        const std::optional<std::size_t> named = writer_.refusedRow();
        if (r == BulkResult::Refused && named && *named >= st->first && *named < st->last) {
            const std::int64_t resume = src_.recNo();
            movedSource_ = false;
            if (*named > st->first) send(*st, st->first, *named);
            if (!stopped()) alone(*st, *named);
            if (movedSource_) src_.goTo(resume);
            const std::size_t rest = *named + 1, last = st->last;
            if (!stopped() && rest < last) {
                if (writer_.sendAhead(st->batch, rest, last)) {
                    st->first = rest;
                    ahead_.push_front(std::move(st));
                    return true;
                }
                handle(*st, rest, last, writer_.send(st->batch, rest, last));
            }
            recycle(std::move(st));
            showProgress(rt::clock().monotonicMs());
        } else {
            handle(*st, st->first, st->last, r);
            recycle(std::move(st));
        }
        if (stopped()) abandon();
        return !stopped();
    }

    // Nothing sent and not settled stays: the copy stops here.
    void abandon() {
        for (auto& l : ahead_) writer_.takeBack(l->batch);
        if (staging_->batch.streaming()) writer_.takeBack(staging_->batch);
    }

    // The caller's work while the server takes the file's last rows, once.
    void meanwhile() {
        if (std::function<void()> f = std::exchange(meanwhile_, nullptr)) f();
    }

    // Sends what is staged, now.
    void flush(Staged& st) {
        if (st.batch.rows() > 0 || st.batch.streaming())
            handle(st, 0, st.batch.rows(),
                   writer_.finish(st.batch, last_ && meanwhile_ ? std::function<void()>([this] { meanwhile(); })
                                                                : std::function<void()>()));
        st.batch.clear();
        st.sourceRecnos.clear();
    }

    std::unique_ptr<Staged> spare() {
        if (spare_.empty()) return std::make_unique<Staged>();
        std::unique_ptr<Staged> st = std::move(spare_.back());
        spare_.pop_back();
        return st;
    }
    void recycle(std::unique_ptr<Staged> st) {
        st->batch.clear();
        st->sourceRecnos.clear();
        st->first = st->last = 0;
        spare_.push_back(std::move(st));
    }

    // What the server answered for staged rows [first, last) sent together.
    // A refused part is sent again in parts: split where the server said it
    // refused a row (the rows before it go together, that row alone, then
    // the rest), else in halves; a single refused row goes alone.
    void handle(Staged& st, std::size_t first, std::size_t last, BulkResult r) {
        const std::int64_t resume = src_.recNo();
        movedSource_ = false;
        done(st, first, last, r);
        if (movedSource_) src_.goTo(resume);
        showProgress(rt::clock().monotonicMs());
    }

    void done(Staged& st, std::size_t first, std::size_t last, BulkResult r) {
        switch (r) {
            case BulkResult::Done: {
                // Rows the server skipped as duplicate keys are refused as
                // they would be alone.
                const std::vector<std::size_t> skipped = writer_.skippedRows();
                s_.copied(static_cast<std::int64_t>(last - first - skipped.size()));
                for (std::size_t i : skipped) {
                    alone(st, i);
                    if (stopped()) return;
                }
                break;
            }
            case BulkResult::Refused: refused(st, first, last, writer_.refusedRow()); break;
            case BulkResult::Lost:
            case BulkResult::Failed: s_.stop(r, writer_.error()); break;
        }
    }

    void refused(Staged& st, std::size_t first, std::size_t last, std::optional<std::size_t> named) {
        const bool inRange = named && *named >= first && *named < last;
        if (inRange && writer_.refusedUnsent()) {
            // Longer than the server takes, alone too: refused with the
            // reason and the size that decided it, the rows around it sent.
            const std::string reason = writer_.error();
            if (*named > first) send(st, first, *named);
            if (!stopped()) refuseStaged(st, *named, reason);
            if (!stopped() && *named + 1 < last) send(st, *named + 1, last);
            return;
        }
        if (last - first == 1) {
            alone(st, first);
            return;
        }
        if (inRange) {
            if (*named > first) send(st, first, *named);
            if (!stopped()) alone(st, *named);
            if (!stopped() && *named + 1 < last) send(st, *named + 1, last);
            return;
        }
        const std::size_t mid = first + (last - first) / 2;
        send(st, first, mid);
        if (!stopped()) send(st, mid, last);
    }

    void send(Staged& st, std::size_t first, std::size_t last) {
        done(st, first, last, writer_.send(st.batch, first, last));
    }

    void alone(Staged& st, std::size_t row) {
        movedSource_ = true;
        src_.goTo(st.sourceRecnos[row]);
        s_.alone(st.batch.recno(row));
    }

    void refuseStaged(Staged& st, std::size_t row, const std::string& reason) {
        movedSource_ = true;
        src_.goTo(st.sourceRecnos[row]);
        refuseCurrent(reason);
    }

    CopyState& s_;
    rt::WorkArea& src_;
    SqlBulkWriter writer_;  // before the batches: they end their copies through it
    std::vector<rt::Value> values_;
    std::unique_ptr<Staged> staging_;
    std::deque<std::unique_ptr<Staged>> ahead_;  // sent ahead, in file order
    std::vector<std::unique_ptr<Staged>> spare_;
    bool movedSource_ = false;
    std::int64_t lastProgress_ = 0;
    std::function<void()> meanwhile_ = s_.job.meanwhile;
    bool last_ = false;  // the file's last rows are on their way
};

}  // namespace

ExportCopyResult copiarRegistros(const ExportCopyJob& job, ExportReport& report,
                                 const std::function<void(std::int64_t)>& progress, const ExportCopyOptions& options) {
    RT_ROUTINE("EXPORTAR__COPIAR");
    ExportCopyResult out;
    rt::WorkAreas& areas = rt::workAreas();
    rt::WorkArea* src = areas.area(job.sourceArea);
    if (!src || !areas.area(job.destArea)) return out;
    ExportRowCopier rows(job.sourceArea, job.destArea, job.keyExpression, job.file, report);
    CopyState state{job, options, progress, rows, out};
    SR_WORKAREA* table = rows.table();
    state.conn = table ? table->oSql : nullptr;
    if (!table) {
        rt::AreaSelect onSource(job.sourceArea);
        copyRowByRow(state, *src);
        out.interrupted = rt::stopSignal() != 0;
        return out;
    }

    // The table's first positioning, which the first row going alone would
    // make and which reads a page of the rows in, is made now, while the
    // table is empty: later it would read rows whose memos may be
    // megabytes each.
    if (job.freshTable && !job.positioned) areas.area(job.destArea)->goTop();
    const bool usedSequences = table->lUseSequences;
    // The record numbers this copy writes are at most the source's count:
    // the table's own sequence goes past them from the start, so whatever
    // stops the copy, a row appended later never takes a number in use.
    setRecnoSequence(*table, src->recCount());
    std::optional<DeferredIndexes> deferred;
    {
        rt::AreaSelect onSource(job.sourceArea);
        std::optional<BatchCopy> batch;
        if (options.batchRows > 1) batch.emplace(state, *src, *table);
        if (batch && batch->usable()) {
            if (job.freshTable && src->recCount() >= options.deferIndexRows)
                deferred = DeferredIndexes::takeOff(*table);
            if (src->recCount() >= options.parallelLoadRows) batch->openLanes(options.loadSessions);
            batch->run();
        } else {
            copyRowByRow(state, *src);
        }
    }
    table->lUseSequences = usedSequences;
    out.interrupted = rt::stopSignal() != 0;
    // A table the server refused is not worked on further: its indexes
    // left for after the rows are not built on it.
    if (state.stopped()) return out;
    // Past the last number given (already there when every record was).
    if (state.counter != src->recCount()) setRecnoSequence(*table, state.counter);
    // Index builds held while the table was opened wait for the rows
    // whichever way they went.
    if (!deferred) deferred = DeferredIndexes::held(*table);
    if (!deferred->empty()) {
        const int sessions = state.counter >= options.parallelIndexRows ? options.indexSessions : 1;
        std::string error;
        bool lost = false;
        if (!deferred->putBack(sessions, error, &lost)) {
            if (lost) state.lost(error);
            else out.indexesFailed = true, out.indexError = error;
        }
    }
    return out;
}

}  // namespace rvz
