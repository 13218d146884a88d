/*
 * Maps a typed or listed table name to its lower-case DBF stem and the table that is read, and
 * back to the driver's own name; the stem passes plainFileName before any name is built from it.
 */
#include "dbadmin/import_names.h"

#include <algorithm>
#include <cctype>

#include "runtime/strfuncs.h"

namespace rvz {

namespace {

bool plainFileName(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-';
    });
}

}  // namespace

std::optional<ImportNames> importNames(std::string_view name) {
    const std::string n = rt::LOWER(name);
    // Four characters or fewer leave no stem, so "_dbf" alone is refused.
    if (n.size() <= 4) return std::nullopt;
    const std::string tail = n.substr(n.size() - 4);
    if (tail != "_dbf" && tail != ".dbf") return std::nullopt;
    std::string stem = n.substr(0, n.size() - 4);
    if (!plainFileName(stem)) return std::nullopt;
    // The stem is already lower case; only the tail of the table that is read is upper case.
    return ImportNames{stem, stem + "_DBF"};
}

std::string importedTableName(const ImportNames& names) { return rt::LOWER(names.dbf) + "_dbf"; }

bool importTakesInAllMode(std::string_view name) {
    if (name.empty()) return false;
    const char first = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
    const bool driverTable =
        name.size() >= 2 && first == 'S' && std::toupper(static_cast<unsigned char>(name[1])) == 'R';
    return !driverTable && first == 'M';
}

}  // namespace rvz
