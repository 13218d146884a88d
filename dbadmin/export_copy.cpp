#include "dbadmin/export_copy.h"

#include <optional>
#include <vector>

#include "dbadmin/export_row_copy.h"
#include "runtime/clock.h"
#include "runtime/error.h"
#include "runtime/names.h"
#include "runtime/workarea.h"
#include "sqldriver/sqldrv_bulk.h"
#include "sqldriver/sqldrv_index_defer.h"
#include "sqldriver/sqlworkarea.h"

namespace rvz {

namespace {

// The counter on the screen moves at least this often while a batch fills.
constexpr std::int64_t kProgressMs = 250;

// The state of one file's copy, shared by both paths.
struct CopyState {
    const ExportCopyJob& job;
    const ExportCopyOptions& options;
    const std::function<void(std::int64_t)>& progress;
    ExportRowCopier& rows;
    ExportCopyResult& out;
    std::int64_t counter = 0;

    void copied(std::int64_t n) {
        out.copied += n;
        rt::setName("V_PASSOU_BD", true);
        if (options.afterCommit) options.afterCommit(out.copied);
    }
    void lost(const std::string& reason) {
        out.connectionLost = true;
        out.lostReason = reason;
        rt::setName("V_PASSOU_BD", false);
    }
    // The source's current record alone, in a transaction of its own.
    void alone(std::int64_t recno) {
        switch (rows.copy(recno)) {
            case ExportRowCopier::Outcome::Copied: copied(1); break;
            case ExportRowCopier::Outcome::Refused: ++out.refused; break;
            case ExportRowCopier::Outcome::Lost: lost(rows.lostReason()); break;
        }
    }
};

void copyRowByRow(CopyState& s, rt::WorkArea& src) {
    for (src.goTop(); !src.eof(); src.skip(1)) {
        if (s.progress) s.progress(++s.counter);
        else ++s.counter;
        s.alone(s.counter);
        if (s.out.connectionLost) return;
    }
}

// The rows in batches.  While the server takes one batch the next is read
// and staged: streamed as it is staged (PostgreSQL), or staged in a second
// batch while the first is sent (MySQL/MariaDB).
class BatchCopy {
public:
    BatchCopy(CopyState& s, rt::WorkArea& src, SR_WORKAREA& table)
        : s_(s), src_(src), table_(table), writer_(table, fieldNames(s.rows.fields())) {}

    bool usable() const { return writer_.usable(); }

    void run() {
        values_.resize(s_.rows.fields().size());
        // The table's computed keys read the fields of the source record
        // from the values just read, not from the file again.
        rt::RowValuesBinding readFields(s_.job.sourceArea, fieldNames(s_.rows.fields()));
        lastProgress_ = rt::clock().monotonicMs();
        for (src_.goTop(); !src_.eof(); src_.skip(1)) {
            ++s_.counter;
            if (staging_->batch.rows() == 0 && !staging_->batch.streaming()) writer_.startStream(staging_->batch);
            if (!readRow() || !addRow(readFields)) {
                // The row goes alone, after every row before it.
                settle();
                flush(*staging_);
                if (s_.out.connectionLost) return;
                s_.alone(s_.counter);
                if (s_.out.connectionLost) return;
                continue;
            }
            staging_->sourceRecnos.push_back(src_.recNo());
            if (staging_->batch.rows() >= static_cast<std::size_t>(s_.options.batchRows) ||
                staging_->batch.bytes() >= s_.options.batchBytes) {
                dispatch();
                if (s_.out.connectionLost) return;
            } else if ((s_.counter & 255) == 0) {
                const std::int64_t now = rt::clock().monotonicMs();
                if (now - lastProgress_ >= kProgressMs) showProgress(now);
            }
        }
        settle();
        flush(*staging_);
    }

private:
    struct Staged {
        BulkBatch batch;
        std::vector<std::int64_t> sourceRecnos;  // the source record of each staged row
    };

    static std::vector<std::string> fieldNames(const std::vector<ExportFieldCopy>& map) {
        std::vector<std::string> names;
        for (const ExportFieldCopy& f : map) names.push_back(f.name);
        return names;
    }

    void showProgress(std::int64_t now) {
        lastProgress_ = now;
        if (s_.progress) s_.progress(s_.counter);
    }

    // The values of the source's current record; false when it cannot be
    // read (the row then goes alone, and is refused with its reason).
    bool readRow() {
        const auto& map = s_.rows.fields();
        return !rt::protect([&] {
            for (std::size_t i = 0; i < map.size(); ++i) values_[i] = src_.getValue(map[i].from);
        });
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

    // A full batch: sent while the next is staged where the server allows
    // it, else sent now.
    void dispatch() {
        settle();
        if (s_.out.connectionLost) return;
        if (writer_.sendAhead(staging_->batch)) {
            // The batch stays where it is while it is sent; the other one
            // takes the next rows.
            std::swap(staging_, sending_);
            staging_->batch.clear();
            staging_->sourceRecnos.clear();
            return;
        }
        flush(*staging_);
    }

    // The batch sent ahead, once the server answered.
    void settle() {
        if (!writer_.sending()) return;
        handle(*sending_, writer_.wait());
    }

    // Sends what is staged.
    void flush(Staged& st) {
        if (st.batch.rows() > 0 || st.batch.streaming()) handle(st, writer_.finish(st.batch));
        st.batch.clear();
        st.sourceRecnos.clear();
    }

    // What the server answered for a whole batch.  A refused batch is sent
    // again in parts: split where the server said it refused a row (the
    // rows before it go together, that row alone, then the rest), else in
    // halves; a single refused row goes alone.
    void handle(Staged& st, BulkResult r) {
        const std::int64_t resume = src_.recNo();
        movedSource_ = false;
        done(st, 0, st.batch.rows(), r);
        if (movedSource_) src_.goTo(resume);
        st.batch.clear();
        st.sourceRecnos.clear();
        showProgress(rt::clock().monotonicMs());
    }

    // The answer for staged rows [first, last) sent together.
    void done(Staged& st, std::size_t first, std::size_t last, BulkResult r) {
        switch (r) {
            case BulkResult::Done: {
                // Rows the server skipped as duplicate keys are refused as
                // they would be alone.
                const std::vector<std::size_t> skipped = writer_.skippedRows();
                s_.copied(static_cast<std::int64_t>(last - first - skipped.size()));
                for (std::size_t i : skipped) {
                    alone(st, i);
                    if (s_.out.connectionLost) return;
                }
                break;
            }
            case BulkResult::Lost: s_.lost(writer_.error()); break;
            case BulkResult::Refused: refused(st, first, last, writer_.refusedRow()); break;
        }
    }

    void refused(Staged& st, std::size_t first, std::size_t last, std::optional<std::size_t> named) {
        if (last - first == 1) {
            alone(st, first);
            return;
        }
        if (named && *named >= first && *named < last) {
            if (*named > first) send(st, first, *named);
            if (!s_.out.connectionLost) alone(st, *named);
            if (!s_.out.connectionLost && *named + 1 < last) send(st, *named + 1, last);
            return;
        }
        const std::size_t mid = first + (last - first) / 2;
        send(st, first, mid);
        if (!s_.out.connectionLost) send(st, mid, last);
    }

    void send(Staged& st, std::size_t first, std::size_t last) { done(st, first, last, writer_.send(st.batch, first, last)); }

    void alone(Staged& st, std::size_t row) {
        movedSource_ = true;
        src_.goTo(st.sourceRecnos[row]);
        s_.alone(st.batch.recno(row));
    }

    CopyState& s_;
    rt::WorkArea& src_;
    SR_WORKAREA& table_;
    SqlBulkWriter writer_;
    std::vector<rt::Value> values_;
    Staged slots_[2];
    Staged* staging_ = &slots_[0];
    Staged* sending_ = &slots_[1];
    bool movedSource_ = false;
    std::int64_t lastProgress_ = 0;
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
    if (!table) {
        rt::AreaSelect onSource(job.sourceArea);
        copyRowByRow(state, *src);
        return out;
    }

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
            if (job.freshTable) deferred = DeferredIndexes::takeOff(*table);
            batch->run();
        } else {
            copyRowByRow(state, *src);
        }
    }
    table->lUseSequences = usedSequences;
    if (out.connectionLost) return out;
    setRecnoSequence(*table, state.counter);
    if (deferred && !deferred->empty()) {
        const int sessions = state.counter >= options.parallelIndexRows ? options.indexSessions : 1;
        std::string error;
        if (!deferred->putBack(sessions, error)) {
            if (table->oSql && table->oSql->sessionLost()) state.lost(error);
            else out.indexesFailed = true, out.indexError = error;
        }
    }
    return out;
}

}  // namespace rvz
