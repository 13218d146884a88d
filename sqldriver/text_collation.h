#pragma once
// The collation of the text columns (character and memo) a table gets when
// the driver creates it, adds a column to it or re-defines one, so that
// keys compare on the server as the DBF files and their indexes compare
// them.
//
// The collation SR_SETCOLLATION names, when it names one.  Otherwise, on
// MySQL/MariaDB, the binary collation of the sessions' character set
// (latin1_bin): a server's default collation (latin1_swedish_ci) ignores
// case and accents, so keys the DBF index tells apart ("ab", "Ab", "AB";
// "e", "E", "é", "É") would be one key there, and its order would not be
// the files'.  Binary, two keys are equal only where their bytes are, and
// they sort by their bytes, as the DBF index sorts them.  PostgreSQL keeps
// the database's own collation.
#include <string>
#include <string_view>

namespace rvz {

// " COLLATE <name>" to write after a text column's type, or "" for none.
std::string textCollation(int nSystemID);

// A name SR_SETCOLLATION takes: letters, digits, "_", ".", "-" and "@"
// only (PostgreSQL's "pt_BR.utf8", "und-x-icu" among them), so that it can
// stand in a statement as it is.
bool isCollationName(std::string_view name);

}  // namespace rvz
