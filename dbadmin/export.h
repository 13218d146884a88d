#pragma once
// Export of DBF files into SQL tables: menu option B and the whole work of
// the unattended mode "EXP".
//
// The DBF files of the current folder that match the mask ("m___.dbf":
// the suite's own files) become SQL tables of the active connection (NCNN),
// one table per file named after it in lower case ("m001.dbf" ->
// "m001_dbf"), created with the structure the catalogue gives (its primary
// key included), opened with the catalogue's indexes, and filled one row
// per transaction.  Rows the database refuses (a duplicate key) are listed
// in the report "korvo<stamp>.log"; every run that reached the copy leaves
// the timing file "duracao_<stamp>.txt".  Either replaces the running
// user's own file of that name (a run in the same minute): whoever looks
// for the name reads the latest run's.  Another user's file, a link or
// anything but a regular file under the name is left as it is, and the
// file becomes "korvo<stamp>_2.log", "duracao_<stamp>_2.txt" and so on.
//
// Exit statuses of the unattended run (also listed in the README):
//   0  every listed file and every row was exported;
//   1  failure: no connection, another export running into the same
//      database or its run lock not to be taken for another reason (nothing
//      is done then), a file with a duplicate field name
//      (nothing is exported then), a file that cannot be read, a table that
//      cannot be created or opened or whose indexes cannot be built, the
//      connection lost during the run (it stops at that file), a report or
//      timing file that cannot be written;
//   2  refusals only: rows the database refused, or files not exported
//      (among them a catalogued name over fields its keys cannot use: the
//      table exported before is kept, and a name under which, or under
//      whose memo's name, stands no file to read: a pipe, a folder, a
//      device, a link to nothing or another user's link, each told with
//      its kind and listed in the report; and a file whose name leads to
//      no table of its own: a table name past the 30 characters the driver
//      reads, or a table another file of the run goes to, "M003.DBF" and
//      "m003.dbf": the first in the run's order is exported).
//   128 + the signal: SIGINT, SIGTERM or SIGHUP stopped it (at the next
//      batch's end: what was sent unfinished is taken back, the tables made
//      ahead for the files not reached dropped, the run lock let go; no
//      report or timing file is written).
// A failure the run met before (a log refused because of what stands under
// its name) is never lowered to 0 or 2 when the export ends.
#include <cstdint>
#include <string>
#include <string_view>

#include "dbadmin/export_copy.h"
#include "runtime/error.h"

namespace rvz {

namespace export_status {
constexpr int Complete = 0;
constexpr int Failed = 1;
constexpr int Refused = rt::kExitPartial;
}  // namespace export_status

struct ExportResult {
    bool cancelled = false;       // Esc at a question or the confirmation refused: nothing done
    bool duplicateField = false;  // a file names a field twice: nothing exported
    bool busy = false;            // another export holds the database: nothing done
    bool lockFailed = false;      // the run's lock could not be taken for another reason: nothing done
    bool schemaRefused = false;   // no tables can be made in the driver's schema: nothing done
    bool exported = false;        // the copy pass ran (the timing file exists)
    int files = 0;                // files the mask listed
    int filesExported = 0;        // tables created and filled (rows may have been refused)
    int filesSkipped = 0;         // not exported: replacement or export refused, outside the catalogue,
                                  // its fields do not serve the catalogue's keys, or its name leads to no
                                  // table of its own
    int filesFailed = 0;          // unreadable, or its table could not be created or opened
    int filesRefused = 0;         // what stands under its name (or its memo's) is no file to read: a pipe,
                                  // a folder, a device, a link to nothing or another user's link
    int filesUnwritten = 0;       // report or timing file that could not be written
    std::int64_t rowsCopied = 0;
    std::int64_t rowsRefused = 0;
    bool connectionLost = false;  // the connection to the server was lost: the run stopped
    std::string lostFile;         // the file it cut short
    int stopSignal = 0;           // SIGINT, SIGTERM or SIGHUP stopped the run (its number): the program quits
    std::string timingFile;       // name of the timing file written, "" when none
    std::string reportFile;       // name of the report written, "" when none

    int exitStatus() const;
};

// The whole export without ending the program: W_EXP_DBF "S" = unattended
// (no question: mask "m___.dbf", indexes on, existing tables replaced,
// files outside the catalogue exported).  A duplicate field name ends the
// run before anything is exported, with duplicateField set.
// `options` say how the rows travel (tests make batches small).
ExportResult exportarArquivos(std::string_view W_EXP_DBF, const ExportCopyOptions& options = {});

// The menu's action: exportarArquivos, then a duplicate field name ends the
// program (status 1), a signal that stopped the run ends it (128 + the
// signal), and an unattended run records its exit status (a graver one
// recorded before stays).
// Answers true when every file and row was exported.
bool EXPORTAR(std::string_view W_EXP_DBF);

// Registers EXPORTAR (the menu calls it by name) and the structure
// routines it relies on.
void registerExportRoutines();

}  // namespace rvz
