#pragma once
// How a table of the database maps to the DBF file the import writes.
//
// A table of the suite is named after its DBF file with the four-character
// tail "_DBF" (m001.dbf <-> m001_dbf).  The import reads the table "<stem>_DBF"
// and writes "<stem>.dbf" in lower case, the name the export lists again.
#include <optional>
#include <string>
#include <string_view>

namespace rvz {

struct ImportNames {
    std::string dbf;    // lower-case base name without extension: "m001"
    std::string table;  // the table that is read: "m001_DBF"
};

// The names for a table name as listed or typed ("m001_dbf", "M001_DBF",
// "m001.dbf").  nullopt when the name does not end in "_dbf" or ".dbf"
// (any letter case) or when what stays is not a plain file name (letters,
// digits, "_" and "-" only): such a name would write outside the folder or
// under a name the export never finds.
std::optional<ImportNames> importNames(std::string_view name);

// The table the SQL driver reads for the file: its name in lower case with
// "_dbf" ("m001" -> "m001_dbf"), the one name its file-name mapping gives
// back as it is.  Another table that maps to the same file ("M001_DBF",
// "m001.dbf") is not that table, and a name past the mapping's 30
// characters is read as another table's (the last 30 characters).
std::string importedTableName(const ImportNames& names);

// Whether the all-tables mode takes a listed name: not one of the driver's
// own tables ("SR..."), and a table of the suite (starting with "M").
bool importTakesInAllMode(std::string_view name);

}  // namespace rvz
