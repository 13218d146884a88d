#pragma once
// Rows appended to the SQL table of a work area in batches, each batch in
// one transaction through the server's bulk interface: PostgreSQL COPY ...
// FROM STDIN, MySQL/MariaDB LOAD DATA LOCAL fed from memory (the same text
// form), or INSERTs carrying many rows where the server refuses local
// loads (as many as the server's statement limit asks for: a row that
// alone passes it refuses its batch, named as the refused row).
//
// A row goes in exactly as an append of the work area would write it: the
// value of each field as FIELDPUT keeps it (SR_WORKAREA::ValueForColumn),
// every column's text as the INSERT writes it (SR_WORKAREA::ColumnValueText),
// the synthetic index columns worked out from the registered key
// expressions on the current work area, and the record number the caller
// gives (written explicitly, so record numbers follow the caller's order
// whatever the server refuses).  Staged rows stay in memory until clear(),
// so a batch the server refused can be sent again in parts.
//
// Batches can go ahead: the server takes one while the caller stages the
// next.  On MySQL/MariaDB one batch goes ahead at a time, on the
// connection's load session (SR_CONNECTION::LoadConnection), which alone
// offers the server local files; rows it loads are committed only while the
// connection's own session stands.  On PostgreSQL a few further sessions
// (copy lanes, openLanes()) take a batch each, so several server processes
// load rows at once; each batch stays its own transaction, and the caller
// settles the batches in the order it sent them, so rows still go in in
// file order: a batch is committed only after every batch before it, and a
// batch that held a key of an earlier batch still open waits for that one
// (waitsForEarlier()), so the first of two equal keys wins as it would row
// by row.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "runtime/value.h"
#include "sqldriver/sqlworkarea.h"

namespace rvz {

class SqlBulkWriter;
class CopyLane;
class SyntheticKeys;

enum class BulkResult {
    Done,     // every row of the batch is in and committed
    Refused,  // the server refused the batch: nothing of it is in
    Lost,     // the connection (or a copy lane's session) is gone
    Failed,   // the server refused the statement itself, whatever its rows (the table or a column
              // gone, no permission: RefusalKind::Statement): nothing of it is in, and no row would
              // go in alone either
};

// The keys of a batch's rows, as numbers worked out from their texts (copy
// lanes): a set that only grows until it is cleared.
class BulkKeys {
public:
    bool contains(std::uint64_t key) const;
    void insert(std::uint64_t key);
    void clear();

private:
    std::vector<std::uint64_t> slots_;  // 0 = free
    std::size_t count_ = 0;
};

// Rows staged for the server, in the form the writer sends them.
class BulkBatch {
public:
    BulkBatch() = default;
    ~BulkBatch() { clear(); }
    BulkBatch(const BulkBatch&) = delete;
    BulkBatch& operator=(const BulkBatch&) = delete;

    std::size_t rows() const { return recnos_.size(); }
    std::size_t bytes() const { return buffer_.size(); }
    std::int64_t recno(std::size_t row) const { return recnos_[row]; }
    bool streaming() const { return streaming_; }
    // Sent ahead (SqlBulkWriter::sendAhead), its answer not yet settled.
    bool ahead() const { return ahead_; }
    // The last row staged holds a key that a batch sent before this one
    // holds too, and that batch is not settled: it is not sent until every
    // batch before this one is settled and resume() is called.
    bool waitsForEarlier() const { return waiting_; }
    // Forgets the staged rows; a copy left open is ended without them.
    void clear();
    // Gives back the memory of the staged text (clear() keeps it for the
    // next batch): after a batch that held one large row.
    void trim() { std::string().swap(buffer_); }

private:
    friend class SqlBulkWriter;
    std::string buffer_;                   // COPY lines, or "(...)," tuples
    std::vector<std::size_t> offsets_{0};  // where each row starts; one more at the end
    std::vector<std::int64_t> recnos_;
    BulkKeys keys_;                      // the keys of its rows (copy lanes only)
    SqlBulkWriter* writer_ = nullptr;    // the writer that staged the rows
    SR_CONNECTION* copyOpen_ = nullptr;  // the connection whose copy streams this batch
    int lane_ = -1;                      // the copy lane that carries this batch, -1 = none
    bool streaming_ = false;
    bool streamOk_ = false;
    bool ahead_ = false;
    bool waiting_ = false;
    std::size_t sent_ = 0;
    std::size_t aheadFirst_ = 0;  // the staged rows sent ahead: [aheadFirst_, aheadLast_)
    std::size_t aheadLast_ = 0;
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

    // PostgreSQL: loads batches over up to `count` copy lanes from now on,
    // when the table's only unique index is its primary key on plain
    // columns (or it has none): then equal keys can be seen in the rows
    // before the server sees them.  Answers how many lanes opened (0: the
    // batches go on the connection as before).
    int openLanes(int count);
    int lanes() const { return static_cast<int>(lanes_.size()); }
    // Each batch goes in as one statement on one session, the next waiting
    // for it (MySQL/MariaDB LOAD DATA): each batch costs the server a
    // statement and a commit, so larger batches go in sooner.
    bool loadsOneBatchAtATime() const { return copyText_ && !pg_; }

    // Stages one row with record number `recno`; the synthetic index columns
    // are worked out on the current work area.  False (nothing staged) when
    // a value cannot be written this way: the caller writes that row alone.
    bool add(BulkBatch& batch, std::span<const rt::Value> values, std::int64_t recno);

    // Streams the batch while it is staged (PostgreSQL: the copy starts now,
    // on a free lane when there are lanes, and rows travel as they are
    // added, so the server works while the next rows are read); finish()
    // ends it.  Without streaming, finish() sends every staged row.  With
    // lanes, call it only when canStart().
    void startStream(BulkBatch& batch);
    bool canStart() const;
    // The batch's rows go on (after waitsForEarlier()).
    void resume(BulkBatch& batch);
    // Every batch sent before this one must be settled (when it waits for
    // earlier ones, it goes on now).  `meanwhile` runs while the server takes
    // the batch's last rows, where the connection lets the caller go on
    // before its answer (PostgreSQL's copy on the connection): the caller's
    // own work for what comes after, which must not touch the connection.
    BulkResult finish(BulkBatch& batch, const std::function<void()>& meanwhile = {});
    // Sends staged rows [first, last) in one transaction, on the connection.
    BulkResult send(BulkBatch& batch, std::size_t first, std::size_t last);

    // Sends every staged row of the batch while the caller goes on staging
    // the next batch: on a copy lane (the one streaming it, or a free one),
    // or on MySQL/MariaDB on the connection.  The batch must not be touched
    // until settle() answers how it went.  False: not possible now (use
    // finish(), or settle the batch ahead first when !canSendAhead()).
    bool canSendAhead(const BulkBatch& batch) const;
    bool sendAhead(BulkBatch& batch);
    // Staged rows [first, last) of a batch not streaming, ahead in a copy of
    // their own (copy lanes only; false without them).
    bool sendAhead(BulkBatch& batch, std::size_t first, std::size_t last);
    // Without waiting: the server has answered for a batch sent ahead.
    bool answered(BulkBatch& batch);
    // Waits for the server's answer for a batch sent ahead and commits it.
    // Batches sent ahead are settled in the order they were sent.
    BulkResult settle(BulkBatch& batch);
    // A batch sent ahead (or streaming) taken back without its rows going
    // in: after it the batch is as staged and sent nowhere.
    void takeBack(BulkBatch& batch);

    // The server's words for the last refusal or loss (after Failed, its
    // message alone, without the statement).
    const std::string& error() const { return error_; }
    // After a refused batch: the staged row the server named as the one it
    // refused, when it named one (every row before it went in, then was
    // rolled back with the batch).
    std::optional<std::size_t> refusedRow() const { return refusedRow_; }
    // That row was refused before anything was sent: the statement of it
    // alone is longer than the server takes (error() gives its size and the
    // limit).  Its INSERT through the work area is longer still, so the
    // row is refused for that reason, not sent again.
    bool refusedUnsent() const { return refusedUnsent_; }
    // After a batch that went in: its staged rows the server skipped as
    // duplicate keys (MySQL/MariaDB), in order; each is refused as a row
    // alone would be.
    const std::vector<std::size_t>& skippedRows() const { return skipped_; }
    // The server's words for the first row it skipped.
    const std::string& skippedReason() const { return skippedReason_; }

private:
    friend class BulkBatch;
    struct Column {
        int position = 0;  // 1-based in the work area's columns
        int source = -1;   // index into add()'s values, -1 = none
        bool recno = false;
        bool synthetic = false;
        bool plainText = false;
        // A plain number, date or logical column: its value's text goes the
        // short way (appendPlainValue).
        char plainValue = 0;
        char key = 0;  // type letter when the column is part of the unique key (lanes)
    };
    bool stage(std::string& out, std::span<const rt::Value> values, std::int64_t recno);
    void appendField(std::string& out, const SqlValueText& text);
    void appendPlainText(std::string& out, const SR_COLUMN& col, std::string_view given);
    void appendMemoText(std::string& out, const SR_COLUMN& col, std::string_view given);
    bool appendPlainValue(std::string& out, const Column& c, const SR_COLUMN& col, const rt::Value& given);
    void appendSynthetic(std::string& out, const Column& c, std::span<const rt::Value> values);
    BulkResult finishCopy(const BulkBatch& batch, std::size_t first, std::size_t last, bool ok,
                          const std::function<void()>& meanwhile = {});
    BulkResult checkedCopy(const BulkBatch& batch, std::size_t first, std::size_t last, bool ok);
    bool findSkipped(const BulkBatch& batch, std::size_t first, std::size_t last, std::int64_t count);
    BulkResult outcome(bool ok);
    void pushStream(BulkBatch& batch, bool all);
    int freeLane() const;
    bool startLane(BulkBatch& batch);
    BulkResult settleLane(BulkBatch& batch);
    void releaseLane(BulkBatch& batch);
    std::uint64_t keyOf(const std::string& out) const;
    void trackKey(BulkBatch& batch, std::uint64_t key);
    void release(BulkBatch& batch);

    SR_WORKAREA& wa_;
    SR_CONNECTION* conn_ = nullptr;
    bool usable_ = false;
    bool pg_ = false;
    bool copyText_ = false;  // rows in the COPY text form (COPY, LOAD DATA); else INSERT tuples
    std::vector<Column> columns_;
    std::unique_ptr<SyntheticKeys> keysOfIndexes_;  // the synthetic columns' values, worked out per row
    std::string keyText_;                           // the one worked out last
    std::string copyStatement_;                     // COPY or LOAD DATA
    std::string insertPrefix_;                      // MySQL/MariaDB without LOAD DATA
    std::string error_;
    BulkBatch* ahead_ = nullptr;  // the batch sent ahead on the connection (MySQL/MariaDB)
    std::optional<std::size_t> refusedRow_;
    bool refusedUnsent_ = false;  // refusedRow_ passes the statement limit
    std::vector<std::size_t> skipped_;
    std::string skippedReason_;
    // Copy lanes, and the batch each one carries.
    std::vector<std::unique_ptr<CopyLane>> lanes_;
    std::vector<BulkBatch*> laneBatch_;
    bool trackKeys_ = false;
    bool lockWaitSet_ = false;                                   // the connection's lock wait bounded while lanes load
    std::vector<std::pair<std::size_t, std::size_t>> keyParts_;  // where the key's fields lie in the row staged last
};

// Appends `text` as one field of the COPY text format (which LOAD DATA
// reads too): backslash, tab, line feed and carriage return escaped.  A NUL
// byte is stored as the one-row INSERT stores it: MySQL/MariaDB keep it
// ("\0" in the load text); PostgreSQL's texts cannot hold one and its
// statements leave it out, so with `pg` the text leaves it out too.
void appendCopyText(std::string& out, std::string_view text, bool pg);

// Moves the record-number sequence of the table open in `wa` (PostgreSQL)
// so that the next number it gives is last + 1; nothing on MySQL/MariaDB,
// whose counter follows the numbers written.  A sequence does not roll
// back: it moves at once, whatever the transaction does.
void setRecnoSequence(SR_WORKAREA& wa, std::int64_t last);

}  // namespace rvz
