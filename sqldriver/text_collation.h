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
// A named collation stands quoted as a name (`name` on MySQL/MariaDB,
// "name" on PostgreSQL): one the server does not have is refused by the
// server under its own name.
std::string textCollation(int nSystemID);

// Whether `name` is shaped as the server names its collations, so that it
// can stand in a statement as it is.  MySQL/MariaDB: letters, digits and
// "_" only, as every collation those servers list ("latin1_bin",
// "utf8mb4_unicode_520_ci", "uca1400_ai_ci").  PostgreSQL: such words
// joined by single ".", "-" or "@" ("pt_BR.utf8", "C.UTF-8", "und-x-icu",
// "sr_RS@latin"), never at either end nor two in a row ("latin1_bin--" is
// none).  An empty name is none.  SR_SETCOLLATION, which serves both
// servers, takes a name of either shape.
bool isCollationName(std::string_view name, int nSystemID);

}  // namespace rvz
