#pragma once
// Copy of one SQL table into a DBF file (with its memo file) in the current
// folder.
//
// The new file is written under a temporary name beside the old one and
// put in place only once every row is in, the table and its memo as a pair
// that a kill on the way cannot split (import_install.h): a failure on the
// way (a table that cannot be opened, a column the DBF cannot hold, a value
// that does not fit its field, memos of a record past what a read takes, a
// database error) leaves the older DBF and its memo file exactly as they
// were, and the temporary files are removed.  A numeric value that the field made
// from its column has no room for (numeric(5,2) holding -10.50) widens
// that field just enough: the copy is made again with the wider field.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "dbadmin/import_files.h"
#include "dbadmin/import_names.h"
#include "runtime/value.h"

namespace rvz {

struct ImportHooks {
    // The table is open: its row count.
    std::function<void(std::int64_t rows)> opened;
    // Before row n (1-based) is written.
    std::function<void(std::int64_t n)> beforeRow;
    // The new DBF could not be opened after its creation: try again?
    // Unset = no.
    std::function<bool(const std::string& file)> retryOpen;
};

struct ImportOutcome {
    bool ok = false;
    std::int64_t rows = 0;  // rows written
    // For the operator when !ok; ends "(arquivo anterior mantido)" when an
    // older file of the name was there and stays.
    std::string problem;
    bool newDbfNotOpened = false;  // the new file would not open and retryOpen said no
    // Numeric fields made wider than the column's own size for a value
    // that had no room in it, one line each (the field, both sizes, the
    // record and the value).
    std::vector<std::string> widened;
    // Values written other than the server holds them (a character outside
    // the code page, a date no field holds written empty ...), one line
    // each (the table, the field, the record, the value and what was
    // written), at most kMostChangesPerField of a field and a count of the
    // rest; changedCount counts them all.
    std::vector<std::string> changed;
    std::int64_t changedCount = 0;
    // Rows of the table the driver's rules left out (marked deleted, earlier
    // versions of the history), one line per rule: how many of how many, and
    // why.
    std::vector<std::string> leftOut;
    // The older table and memo the new ones replaced, still on disk under
    // second names: removed when this goes, unless handed on (the run
    // removes them when the operator no longer waits).
    OlderFiles older;
};

// Reads `names.table` through the SQL driver on `connection` in area 1
// (alias "arq_orig"; another free area when area 1 is taken) and writes
// "<names.dbf>.dbf" with the default DBF driver.
ImportOutcome importTableToDbf(const ImportNames& names, int connection, const ImportHooks& hooks = {});

// Whether a value can be stored in a DBF field of that type and size
// without being cut, rounded or shown as stars.  Text counts without its
// trailing blanks; memos, dates and logicals always fit.
bool valueFitsDbfField(const rt::Value& value, char type, int len, int dec);

}  // namespace rvz
