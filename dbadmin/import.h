#pragma once
// Import of SQL tables of the open database into DBF files in the current
// folder: one table named by the operator, or every table of the suite
// ("T").  Menu options D and E call it by name ("IMPORTAR").
//
// Each table is copied through its own temporary file (import_copy.h), so
// a table that fails leaves its older DBF untouched; the operator is told
// of each such table as it happens.  A new DBF that cannot be opened is
// offered again; when the operator gives up, the message is shown and the
// program ends.
#include <string>
#include <vector>

#include "runtime/value.h"

namespace rvz {

// WPAR "T" = every table of the database; anything else one table.
void IMPORTAR(const rt::Value& WPAR = {});

// What one run did.
struct ImportRun {
    std::vector<std::string> imported;  // DBF files written ("m001.dbf")
    std::vector<std::string> problems;  // one operator line per table left out
    bool ended = false;                 // a new DBF could not be opened: the program ends
};
// IMPORTAR with its outcome, without ending the program.
ImportRun runImport(const rt::Value& WPAR = {});

// Registers IMPORTAR by name for the menu.
void registerImportRoutines();

}  // namespace rvz
