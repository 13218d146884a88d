#pragma once
// The table catalogue of the suite: every table by alias and by file, with
// its description, primary key, index tags and opening options.
//
// The rows are data (dbaccess/catalogue.tsv, compiled in); this header gives
// the parsed form and the two lookups everything else needs.  The routines
// that work through it by name (ABRIR_ARQ and its parts) are in
// dbaccess/catalogue_lookup.h.
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace rvz {

struct CatalogueIndex {
    std::string tag;     // file + "a", "b", "c" ...
    std::string key;     // key expression as the SQL tables use it
    std::string dbfKey;  // key expression in DBF files (usually the same)
};

struct CatalogueEntry {
    std::string alias;     // upper case, unique
    std::string file;      // "m001", "m3261", "conf": lower case, unique
    char closeFlag = 'S';  // 'S', 'N', 'B', or '*' for the caller's flag
    bool otherDatabase = false;
    std::string description;
    std::string primaryKey;  // empty: none
    int keyIndex = 0;        // 1-based tag of the primary key, 0 = none
    std::vector<CatalogueIndex> indexes;

    std::string sqlTable() const { return file + "_dbf"; }
    std::string indexBag() const { return sqlTable() + "_x"; }
    // "M001.DBF": the name the dictionary lookup compares with.
    std::string dbfFileName() const;
    // Which of the four lookup routines holds the entry, by file number:
    // 0 ABRIR_ARQ (m001-m300), 1 CON001 (m301-m429), 2 CON002 (m430-m542),
    // 3 CON003 (m543 on, and "conf").  Sub-numbered files ("m3261") go with
    // their first three digits.
    int part() const;
    // The fields named by the primary key, in key order ("C001+C005" gives
    // {"C001", "C005"}); empty without a key.
    std::vector<std::string> primaryKeyFields() const;
};

class Catalogue {
public:
    // The catalogue compiled into the program.  Parsed on first use; a
    // defect in the data raises a run-time error and leaves it empty.
    static const Catalogue& builtIn();

    // Parses catalogue text (the format described at the top of
    // catalogue.tsv).  nullopt with a message naming the line on a defect:
    // wrong field count, bad alias or flag, duplicate alias or file, a key
    // index past the tags, more than ten tags.
    static std::optional<Catalogue> parse(std::string_view text, std::string& error);

    const std::vector<CatalogueEntry>& entries() const { return entries_; }

    // Lookup by alias, trimmed and compared upper-cased; nullptr when absent.
    const CatalogueEntry* findAlias(std::string_view alias) const;
    // Lookup by DBF file name ("m001.dbf", any case); nullptr when absent.
    const CatalogueEntry* findDbfFile(std::string_view fileName) const;

private:
    std::vector<CatalogueEntry> entries_;
    std::unordered_map<std::string, std::size_t> byAlias_;
    std::unordered_map<std::string, std::size_t> byDbfFile_;
};

}  // namespace rvz
