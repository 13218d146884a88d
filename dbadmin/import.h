#pragma once
// Import of SQL tables of the open database into DBF files in the current
// folder: one table named by the operator, or every table of the suite
// ("T").  Menu options D and E call it by name ("IMPORTAR").
//
// Each table is copied through its own temporary file (import_copy.h), so
// a table that fails leaves its older DBF untouched.  Tables that could not
// be imported are shown one by one and, when there were any, listed in the
// report file "importacao_<yyyymmdd>_<hhmm>.log" of the current folder.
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
    std::string reportFile;             // "" when nothing was left out
};
// IMPORTAR with its outcome.
ImportRun runImport(const rt::Value& WPAR = {});

// Registers IMPORTAR by name for the menu.
void registerImportRoutines();

}  // namespace rvz
