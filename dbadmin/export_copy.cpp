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

class BatchCopy {
public:
    BatchCopy(CopyState& s, rt::WorkArea& src, SR_WORKAREA& table)
        : s_(s), src_(src), table_(table), writer_(table, fieldNames(s.rows.fields())) {}

    bool usable() const { return writer_.usable(); }

    void run() {
        values_.resize(s_.rows.fields().size());
        lastProgress_ = rt::clock().monotonicMs();
        for (src_.goTop(); !src_.eof(); src_.skip(1)) {
            ++s_.counter;
            if (writer_.rows() == 0 && !writer_.streaming()) writer_.startStream();
            if (!readRow() || !writer_.add(values_, s_.counter)) {
                // The row goes alone, after the rows before it.
                flush();
                if (s_.out.connectionLost) return;
                s_.alone(s_.counter);
                if (s_.out.connectionLost) return;
                continue;
            }
            sourceRecnos_.push_back(src_.recNo());
            if (writer_.rows() >= static_cast<std::size_t>(s_.options.batchRows) ||
                writer_.bytes() >= s_.options.batchBytes) {
                flush();
                if (s_.out.connectionLost) return;
            } else if ((s_.counter & 255) == 0) {
                const std::int64_t now = rt::clock().monotonicMs();
                if (now - lastProgress_ >= kProgressMs) {
                    lastProgress_ = now;
                    if (s_.progress) s_.progress(s_.counter);
                }
            }
        }
        flush();
    }

private:
    static std::vector<std::string> fieldNames(const std::vector<ExportFieldCopy>& map) {
        std::vector<std::string> names;
        for (const ExportFieldCopy& f : map) names.push_back(f.name);
        return names;
    }

    // The values of the source's current record; false when it cannot be
    // read (the row then goes alone, and is refused with its reason).
    bool readRow() {
        const auto& map = s_.rows.fields();
        return !rt::protect([&] {
            for (std::size_t i = 0; i < map.size(); ++i) values_[i] = src_.getValue(map[i].from);
        });
    }

    // Sends what is staged.  Rows of a refused batch are sent again in
    // halves; a single refused row goes alone.
    void flush() {
        const std::size_t n = writer_.rows();
        const bool wasStreaming = writer_.streaming();
        if (n > 0 || wasStreaming) {
            const std::int64_t resume = src_.recNo();
            movedSource_ = false;
            const BulkResult r = writer_.finish();
            if (r == BulkResult::Done) {
                if (n > 0) s_.copied(static_cast<std::int64_t>(n));
            }
            else if (r == BulkResult::Lost) s_.lost(writer_.error());
            else refused(0, n);
            if (movedSource_) src_.goTo(resume);
        }
        writer_.clear();
        sourceRecnos_.clear();
        lastProgress_ = rt::clock().monotonicMs();
        if (s_.progress) s_.progress(s_.counter);
    }

    // The server refused staged rows [first, last) sent together.
    void refused(std::size_t first, std::size_t last) {
        if (last - first == 1) {
            movedSource_ = true;
            src_.goTo(sourceRecnos_[first]);
            s_.alone(writer_.recno(first));
            return;
        }
        const std::size_t mid = first + (last - first) / 2;
        send(first, mid);
        if (!s_.out.connectionLost) send(mid, last);
    }

    void send(std::size_t first, std::size_t last) {
        switch (writer_.send(first, last)) {
            case BulkResult::Done: s_.copied(static_cast<std::int64_t>(last - first)); break;
            case BulkResult::Lost: s_.lost(writer_.error()); break;
            case BulkResult::Refused: refused(first, last); break;
        }
    }

    CopyState& s_;
    rt::WorkArea& src_;
    SR_WORKAREA& table_;
    SqlBulkWriter writer_;
    std::vector<rt::Value> values_;
    std::vector<std::int64_t> sourceRecnos_;  // the source record of each staged row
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
            if (table->oSql && table->oSql->ConnectionLost()) state.lost(error);
            else out.indexesFailed = true, out.indexError = error;
        }
    }
    return out;
}

}  // namespace rvz
