#pragma once
// Rows appended to the SQL table of a work area in batches, each batch in
// one transaction through the server's bulk interface: PostgreSQL COPY ...
// FROM STDIN, MySQL/MariaDB LOAD DATA LOCAL fed from memory (the same text
// form), or one INSERT carrying many rows where the server refuses local
// loads.
//
// A row goes in exactly as an append of the work area would write it: the
// value of each field as FIELDPUT keeps it (SR_WORKAREA::ValueForColumn),
// every column's text as the INSERT writes it (SR_WORKAREA::ColumnValueText),
// the synthetic index columns worked out from the registered key
// expressions on the current work area, and the record number the caller
// gives (written explicitly, so record numbers follow the caller's order
// whatever the server refuses).  Staged rows stay in memory until clear(),
// so a batch the server refused can be sent again in parts.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "runtime/value.h"
#include "sqldriver/sqlworkarea.h"

namespace rvz {

enum class BulkResult {
    Done,     // every row of the batch is in and committed
    Refused,  // the server refused the batch: nothing of it is in
    Lost,     // the connection is gone
};

// Rows staged for the server, in the form the writer sends them.
class BulkBatch {
public:
    std::size_t rows() const { return recnos_.size(); }
    std::size_t bytes() const { return buffer_.size(); }
    std::int64_t recno(std::size_t row) const { return recnos_[row]; }
    bool streaming() const { return streaming_; }
    // Forgets the staged rows (a copy left open is ended without them).
    void clear();

private:
    friend class SqlBulkWriter;
    std::string buffer_;                     // COPY lines, or "(...)," tuples
    std::vector<std::size_t> offsets_{0};    // where each row starts; one more at the end
    std::vector<std::int64_t> recnos_;
    SR_CONNECTION* copyOpen_ = nullptr;      // the connection whose copy streams this batch
    bool streaming_ = false;
    bool streamOk_ = false;
    std::size_t sent_ = 0;
};

class SqlBulkWriter {
public:
    // `fieldNames`: the fields whose values add() receives, in that order
    // (upper case; names the table lacks are ignored, as FIELDPUT by name
    // would skip them).
    SqlBulkWriter(SR_WORKAREA& wa, const std::vector<std::string>& fieldNames);
    ~SqlBulkWriter();
    SqlBulkWriter(const SqlBulkWriter&) = delete;
    SqlBulkWriter& operator=(const SqlBulkWriter&) = delete;

    // False when rows must go one at a time through the work area (a
    // date-versioned or compatibility table, multi-language columns, a
    // table without record numbers, no bulk interface).
    bool usable() const { return usable_; }

    // Stages one row with record number `recno`; the synthetic index columns
    // are worked out on the current work area.  False (nothing staged) when
    // a value cannot be written this way: the caller writes that row alone.
    bool add(BulkBatch& batch, std::span<const rt::Value> values, std::int64_t recno);

    // Streams the batch while it is staged (PostgreSQL: the copy starts now
    // and rows travel as they are added, so the server works while the next
    // rows are read); finish() ends it.  Without streaming, finish() sends
    // every staged row.
    void startStream(BulkBatch& batch);
    BulkResult finish(BulkBatch& batch);
    // Sends staged rows [first, last) in one transaction.
    BulkResult send(BulkBatch& batch, std::size_t first, std::size_t last);

    // Where the driver can (MySQL/MariaDB), sends every staged row of the
    // batch while the caller goes on staging the next one in another batch;
    // wait() answers how it went.  The connection and this batch must not
    // be touched until then.  False: not available, use finish().
    bool sendAhead(BulkBatch& batch);
    bool sending() const { return ahead_ != nullptr; }
    BulkResult wait();

    // The server's words for the last refusal or loss.
    const std::string& error() const { return error_; }
    // After a refused batch: the staged row the server named as the one it
    // refused, when it named one (every row before it went in, then was
    // rolled back with the batch).
    std::optional<std::size_t> refusedRow() const { return refusedRow_; }
    // After a batch that went in: its staged rows the server skipped as
    // duplicate keys (MySQL/MariaDB), in order; each is refused as a row
    // alone would be.
    const std::vector<std::size_t>& skippedRows() const { return skipped_; }

private:
    struct Column {
        int position = 0;     // 1-based in the work area's columns
        int source = -1;      // index into add()'s values, -1 = none
        bool recno = false;
        bool synthetic = false;
        bool plainText = false;
    };
    bool stage(std::string& out, std::span<const rt::Value> values, std::int64_t recno);
    void appendField(std::string& out, const SqlValueText& text);
    void appendPlainText(std::string& out, const SR_COLUMN& col, std::string_view given);
    BulkResult finishCopy(const BulkBatch& batch, std::size_t first, std::size_t last, bool ok);
    BulkResult checkedCopy(const BulkBatch& batch, std::size_t first, std::size_t last, bool ok);
    bool findSkipped(const BulkBatch& batch, std::size_t first, std::size_t last, std::int64_t count);
    BulkResult outcome(bool ok);
    void pushStream(BulkBatch& batch, bool all);

    SR_WORKAREA& wa_;
    SR_CONNECTION* conn_ = nullptr;
    bool usable_ = false;
    bool pg_ = false;
    bool copyText_ = false;  // rows in the COPY text form (COPY, LOAD DATA); else INSERT tuples
    std::vector<Column> columns_;
    std::string copyStatement_;   // COPY or LOAD DATA
    std::string insertPrefix_;    // MySQL/MariaDB without LOAD DATA
    std::string error_;
    BulkBatch* ahead_ = nullptr;  // the batch sendAhead() is sending
    std::optional<std::size_t> refusedRow_;
    std::vector<std::size_t> skipped_;
    std::vector<std::pair<int, std::string>> synthetic_;
};

// Moves the record-number sequence of the table open in `wa` (PostgreSQL)
// so that the next number it gives is last + 1; nothing on MySQL/MariaDB,
// whose counter follows the numbers written.  A sequence does not roll
// back: it moves at once, whatever the transaction does.
void setRecnoSequence(SR_WORKAREA& wa, std::int64_t last);

}  // namespace rvz
