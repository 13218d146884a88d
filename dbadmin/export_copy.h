#pragma once
// The copy of one DBF file's records into its SQL table.
//
// Rows go in batches through the server's bulk interface (PostgreSQL COPY,
// MySQL/MariaDB LOAD DATA or many-row INSERT), one transaction per batch.
// A batch the server refuses is split in halves, and each half sent again
// as a batch, left half first, down to single rows; a single refused row
// then takes the one-row-per-transaction path, which reports it as it
// always has.
// Rows therefore go in in file order (the first of two equal keys wins),
// and an interrupted run loses at most the batch in flight.
//
// Record numbers follow the file: the n-th record copied is record n of
// the table, whichever rows the database refused.
#include <cstdint>
#include <functional>
#include <string>

#include "dbadmin/export_report.h"

namespace rvz {

struct ExportCopyResult {
    std::int64_t copied = 0;
    std::int64_t refused = 0;
    // The connection to the server was lost: the copy stopped there, and
    // the rows not copied were not reported as refused.
    bool connectionLost = false;
    std::string lostReason;  // the driver's words
    // The server refused the table itself, whatever the row (the table or
    // a column gone, no permission, a read-only database): the copy of the
    // file stopped there, and the rows not copied were not reported as
    // refused.
    bool tableRefused = false;
    std::string refusedReason;  // the server's words
    // A signal asked the program to stop (rt::stopSignal): the copy stopped
    // at the next batch, what was sent unfinished taken back.
    bool interrupted = false;
    // The indexes left for after the rows could not be built.
    bool indexesFailed = false;
    std::string indexError;
};

// How the rows travel.  The defaults are the production ones; tests make
// batches small to put refusals at chosen places.
struct ExportCopyOptions {
    // Rows (and bytes) per batch; 1 or less = one row per transaction.
    int batchRows = 5000;
    std::size_t batchBytes = std::size_t{8} << 20;
    // A record whose values hold more bytes than this (a large memo) goes
    // in a batch of its own: a batch then holds at most batchBytes of rows
    // below this size, and a large record is held once, with its text.
    std::size_t aloneBytes = std::size_t{1} << 20;
    // Rows per batch in place of batchRows where each batch is one LOAD
    // DATA statement on the one load session (MySQL/MariaDB): there every
    // batch costs the server a statement and a commit of its own, and
    // nothing loads beside it.  0 = batchRows.
    int loadDataBatchRows = 50000;
    // A new table's plain indexes are taken off while its rows go in (and
    // built again after them) once the file has at least this many
    // records: below it, keeping them up to date row by row costs less
    // than the statements that take them off and put them back.
    std::int64_t deferIndexRows = 10000;
    // Sessions that build a table's indexes at the same time after its rows
    // (PostgreSQL), once the table has at least `parallelIndexRows` rows.
    int indexSessions = 4;
    std::int64_t parallelIndexRows = 20000;
    // Sessions that load the batches of a file side by side (PostgreSQL),
    // once the file has at least `parallelLoadRows` records; 1 or less =
    // every batch on the connection itself.
    int loadSessions = 4;
    std::int64_t parallelLoadRows = 20000;
    // The next file's table is made on a session of its own while the rows
    // of the current one go in (TablesAhead), where the server offers one.
    bool tablesAhead = true;
    // Called with the rows copied so far after each batch (or row) went in:
    // tests break the connection there.
    std::function<void(std::int64_t copied)> afterCommit;
    // Called by the export before it takes each file (tests).
    std::function<void(const std::string& file)> beforeFile;
};

struct ExportCopyJob {
    int sourceArea = 0;
    int destArea = 0;
    std::string keyExpression;  // evaluated on the source record for the report
    std::string file;           // the DBF file, for the log
    // The table was created by this run and is empty: its plain indexes are
    // built after the rows are in.
    bool freshTable = false;
    // The destination area was made with the table and stands at its top.
    bool positioned = false;
    // Run once while the server takes the file's last rows, where the copy
    // can go on before the server's answer (the export makes the next
    // file's table meanwhile); not run when the copy never waits so.  It
    // must not touch the destination's connection, and leaves the current
    // work area as it found it.
    std::function<void()> meanwhile;
};

// Copies every visible record of the source area, from its first one, into
// the destination area: every source field into the destination field of
// the same name.  A record the database refuses for its own values (a
// duplicate key, a value out of range, a check) is rolled back and
// reported under the file's heading (its key value is the key expression
// evaluated on the source record, or "recno()-" + its number without a
// key); the copy goes on with the next record.  A record refused for any
// other reason (it cannot be read, a value does not suit its column) is
// reported the same way and its reason written to "sqlerror.log".  A
// statement the server refuses whatever its values (RefusalKind::Statement)
// stops the copy: tableRefused says why.
// `progress` is called with the running count of records read, before
// each record on the one-row path and after each batch on the batch path.
ExportCopyResult copiarRegistros(const ExportCopyJob& job, ExportReport& report,
                                 const std::function<void(std::int64_t)>& progress,
                                 const ExportCopyOptions& options = {});

}  // namespace rvz
