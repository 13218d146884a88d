#pragma once
// Import of SQL tables of the open database into DBF files in the current
// folder: one table named by the operator, or every table of the suite
// ("T").  Menu options D and E call it by name ("IMPORTAR").
//
// Each table is copied through its own temporary file (import_copy.h), so
// a table that fails leaves its older DBF untouched; the operator is told
// of each such table as it happens.  A new DBF that cannot be opened is
// offered again; when the operator gives up, the message is shown and the
// program ends.  Every table left out (with its whole reason) and every
// numeric field widened is listed in the run's report in the folder, with
// every value written other than the server holds it (each also in
// "sqlerror.log", and one line per table on the screen: how many and the
// first),
// "importacao_<yyyymmdd_hhmm>.log" (replacing the user's own report of a run
// of the same minute; "_2", "_3" ... when another user's file, a link or
// anything but a regular file holds the name), whose name the operator is
// told.
#include <string>
#include <string_view>
#include <vector>

#include "dbadmin/import_names.h"
#include "runtime/value.h"

namespace rvz {

// WPAR "T" = every table of the database; anything else one table.
void IMPORTAR(const rt::Value& WPAR = {});

// What one run did.
struct ImportRun {
    std::vector<std::string> imported;  // DBF files written ("m001.dbf")
    std::vector<std::string> problems;  // one operator line per table left out, naming it
    std::vector<std::string> widened;   // numeric fields widened, one line each
    std::vector<std::string> changed;   // values written other than the server holds them, one line each
    std::vector<std::string> leftOut;   // rows the driver's rules left out of a table, one line per rule
    bool ended = false;                 // a new DBF could not be opened: the program ends
    std::string reportFile;             // the report written, "" when none was needed (or it failed)
};

// The screen's line for a table whose values were written changed: how
// many, and the first of `lines` (the report lists them).
std::string importChangesLine(const ImportNames& names, std::int64_t count, const std::vector<std::string>& lines);

// The line that tells a table was left out: the table and its DBF file,
// then why, all on one line (a driver's answer comes on several, the
// statement among them).
std::string importProblemLine(const ImportNames& names, std::string_view problem);

// The report of a run ("" when nothing was left out, widened or changed): lines
// ended by CR LF, as the export's report.
std::string importReportText(const ImportRun& run);
// "importacao_<stamp>.log" for a stamp "yyyymmdd_hhmm".
std::string importReportFileName(std::string_view stamp);
// IMPORTAR with its outcome, without ending the program.
ImportRun runImport(const rt::Value& WPAR = {});

// Registers IMPORTAR by name for the menu.
void registerImportRoutines();

}  // namespace rvz
