/*
 * Turns the tab-separated catalogue text into a vector of entries, plus two maps from upper-case
 * alias and from upper-case DBF file name to positions in that vector. parse checks each row and
 * stops at the first defect, with a message naming the line. builtIn parses the compiled-in text
 * once and keeps the result for the rest of the process. The lookups trim and upper-case the query
 * before searching the maps, and each entry derives its DBF name, lookup part and key fields from
 * its own columns.
 */
#include "dbaccess/catalogue.h"

#include <algorithm>
#include <cctype>

#include "runtime/error.h"
#include "runtime/strfuncs.h"

namespace rvz {
namespace {

#include "catalogue_data.inc"

// Tags are lettered from 'a' on, so ten indexes use 'a' through 'j'.
constexpr std::size_t kMaxIndexes = 10;

// Only spaces and carriage returns are stripped, so rows saved with CRLF line ends parse the same
// as LF ones.
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\r')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// Empty pieces are kept: "a||b" split on "|" gives {"a", "", "b"}, a trailing separator gives a
// final empty piece, and an empty input gives one empty piece.
std::vector<std::string_view> split(std::string_view s, std::string_view sep) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        std::size_t at = s.find(sep, start);
        if (at == std::string_view::npos) {
            parts.push_back(s.substr(start));
            return parts;
        }
        parts.push_back(s.substr(start, at - start));
        start = at + sep.size();
    }
}

// A blank column gives no keys rather than one empty key; empty pieces inside a list are kept, and
// parse then rejects them as empty index keys.
std::vector<std::string> keyList(std::string_view field) {
    std::vector<std::string> keys;
    if (trim(field).empty()) return keys;
    for (std::string_view k : split(field, "|")) keys.emplace_back(trim(k));
    return keys;
}

// Lower-case letters fail, so aliases in the text must be written in upper case; findAlias
// upper-cases the query to match.
bool validAlias(std::string_view a) {
    // The internal-number tables ("_NV_AA0") go one past the usual six.
    if (a.size() < 2 || a.size() > 7) return false;
    return std::all_of(a.begin(), a.end(), [](char c) {
        return std::isupper(static_cast<unsigned char>(c)) || std::isdigit(static_cast<unsigned char>(c)) || c == '_';
    });
}

// Accepts "conf", or "m" followed by three digits with only lower-case letters or digits anywhere:
// "m001" and "m3261" pass, "m01" fails on length and "M001" on its first letter.
bool validFile(std::string_view f) {
    if (f == "conf") return true;
    if (f.size() < 4 || f[0] != 'm') return false;
    if (!std::all_of(f.begin() + 1, f.begin() + 4, [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
        return false;
    return std::all_of(f.begin(), f.end(), [](char c) {
        return std::islower(static_cast<unsigned char>(c)) || std::isdigit(static_cast<unsigned char>(c));
    });
}

}  // namespace

// Upper-cased so that the keys of byDbfFile_ match findDbfFile's upper-cased query: "m001" gives
// "M001.DBF".
std::string CatalogueEntry::dbfFileName() const { return rt::UPPER(file) + ".DBF"; }

int CatalogueEntry::part() const {
    if (file == "conf") return 3;
    // Reads the three digits after "m", which validFile guarantees for parsed entries: "m3261"
    // gives 326 and so part 2, "m300" gives part 0 and "m301" part 1.
    int number = std::stoi(file.substr(1, 3));
    if (number <= 300) return 0;
    if (number <= 429) return 1;
    if (number <= 542) return 2;
    return 3;
}

std::vector<std::string> CatalogueEntry::primaryKeyFields() const {
    std::vector<std::string> fields;
    if (trim(primaryKey).empty()) return fields;
    for (std::string_view f : split(primaryKey, "+")) fields.emplace_back(trim(f));
    return fields;
}

std::optional<Catalogue> Catalogue::parse(std::string_view text, std::string& error) {
    Catalogue cat;
    int lineNo = 0;
    auto fail = [&](const std::string& why) {
        error = "catalogue line " + std::to_string(lineNo) + ": " + why;
        return std::nullopt;
    };
    for (std::string_view line : split(text, "\n")) {
        ++lineNo;
        // The "#" test is made on the untrimmed line, so only a "#" in the first column marks a
        // comment; blank and comment lines still count in lineNo, so messages name the line as the
        // text numbers it.
        if (trim(line).empty() || line.front() == '#') continue;
        std::vector<std::string_view> f = split(line, "\t");
        // Trailing empty columns may be cut by an editor; more columns are a defect.
        if (f.size() < 3 || f.size() > 9) return fail("expected 3 to 9 TAB-separated fields");
        // Pads the missing trailing columns with empty views, which then read as no description,
        // no key and no indexes.
        f.resize(9);
        CatalogueEntry e;
        e.alias = std::string(trim(f[0]));
        e.file = std::string(trim(f[1]));
        if (!validAlias(e.alias)) return fail("bad alias \"" + e.alias + "\"");
        if (!validFile(e.file)) return fail("bad file \"" + e.file + "\"");
        std::string_view close = trim(f[2]);
        if (close.size() != 1 || std::string_view("SNB*").find(close[0]) == std::string_view::npos)
            return fail("close flag must be S, N, B or *");
        e.closeFlag = close[0];
        std::string_view other = trim(f[3]);
        if (!other.empty() && other != "S" && other != "N") return fail("other-database flag must be S, N or empty");
        e.otherDatabase = other == "S";
        e.description = std::string(trim(f[4]));
        e.primaryKey = std::string(trim(f[5]));
        std::string_view ki = trim(f[6]);
        if (!ki.empty()) {
            if (ki.size() != 1 || !std::isdigit(static_cast<unsigned char>(ki[0]))) return fail("bad key index");
            e.keyIndex = ki[0] - '0';
        }
        std::vector<std::string> keys = keyList(f[7]);
        std::vector<std::string> dbfKeys = keyList(f[8]);
        if (keys.size() > kMaxIndexes) return fail("more than ten indexes");
        if (!dbfKeys.empty() && dbfKeys.size() != keys.size())
            return fail("DBF index list does not match the index list");
        // The key index is 1-based, so with three tags 3 passes and 4 fails.
        if (e.keyIndex > static_cast<int>(keys.size())) return fail("key index past the last index");
        for (std::size_t i = 0; i < keys.size(); ++i) {
            if (keys[i].empty()) return fail("empty index key");
            // Tag names append a letter to the file: "m001" with three keys gives "m001a", "m001b"
            // and "m001c".
            e.indexes.push_back({e.file + static_cast<char>('a' + i), keys[i], dbfKeys.empty() ? keys[i] : dbfKeys[i]});
        }
        // pos is the slot the entry takes at push_back, so both maps are filled before the entry
        // is stored; a failed insert returns nullopt and discards the whole partial catalogue.
        std::size_t pos = cat.entries_.size();
        if (!cat.byAlias_.emplace(e.alias, pos).second) return fail("duplicate alias \"" + e.alias + "\"");
        if (!cat.byDbfFile_.emplace(e.dbfFileName(), pos).second) return fail("duplicate file \"" + e.file + "\"");
        cat.entries_.push_back(std::move(e));
    }
    return cat;
}

const Catalogue& Catalogue::builtIn() {
    // A function-local static is initialised on the first call only, so the text is parsed once;
    // if rt::raise returns, the empty catalogue built below is what every later call gets.
    static const Catalogue instance = [] {
        std::string error;
        std::optional<Catalogue> parsed = parse(kCatalogueText, error);
        if (parsed) return std::move(*parsed);
        rt::Error err;
        err.genCode = rt::gencode::Corruption;
        err.subSystem = "KORVO";
        err.description = "Catalogo de tabelas com defeito: " + error;
        err.operation = "CATALOGUE";
        rt::raise(err);
        return Catalogue{};
    }();
    return instance;
}

const CatalogueEntry* Catalogue::findAlias(std::string_view alias) const {
    // The pointer points into entries_ and stays valid as long as this catalogue does; for builtIn
    // that is the rest of the run.
    auto it = byAlias_.find(rt::UPPER(trim(alias)));
    return it == byAlias_.end() ? nullptr : &entries_[it->second];
}

const CatalogueEntry* Catalogue::findDbfFile(std::string_view fileName) const {
    auto it = byDbfFile_.find(rt::UPPER(trim(fileName)));
    return it == byDbfFile_.end() ? nullptr : &entries_[it->second];
}

}  // namespace rvz
