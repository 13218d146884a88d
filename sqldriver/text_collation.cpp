/*
 * Builds the COLLATE clause written after a text column's type, and checks whether a collation
 * name has the shape a server gives its collations; both functions choose their rules by whether
 * the server is MySQL or MariaDB.
 */
#include "sqldriver/text_collation.h"

#include "sqldriver/session_setup.h"
#include "sqldriver/sqlconnection.h"
#include "sqldriver/switches.h"

namespace rvz {

namespace {

bool wordChar(char ch) {
    return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '_';
}

bool mySqlFamily(int nSystemID) { return nSystemID == sysid::MySQL || nSystemID == sysid::MariaDB; }

}  // namespace

std::string textCollation(int nSystemID) {
    const bool my = mySqlFamily(nSystemID);
    const std::string named = SR_SETCOLLATION();
    // A named collation wins on every server; only without one does MySQL/MariaDB fall back to its
    // binary collation.
    if (!named.empty()) return my ? " COLLATE `" + named + "`" : " COLLATE \"" + named + "\"";
    if (my) return std::string(" COLLATE ") + kMySqlCharacterSet + "_bin";
    return {};
}

bool isCollationName(std::string_view name, int nSystemID) {
    const bool joinersAllowed = !mySqlFamily(nSystemID);
    bool afterWord = false;  // the last character was a letter, digit or "_"
    for (char ch : name) {
        if (wordChar(ch)) {
            afterWord = true;
        } else if (joinersAllowed && afterWord && (ch == '.' || ch == '-' || ch == '@')) {
            // Clearing afterWord makes a joiner fail when it follows another one or starts the
            // name: "C.UTF-8" passes, while "a..b" fails at the second dot.
            afterWord = false;
        } else {
            return false;
        }
    }
    // False for an empty name or for one that ends in a joiner.
    return afterWord;
}

}  // namespace rvz
