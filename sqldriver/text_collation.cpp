#include "sqldriver/text_collation.h"

#include "sqldriver/session_setup.h"
#include "sqldriver/sqlconnection.h"
#include "sqldriver/switches.h"

namespace rvz {

std::string textCollation(int nSystemID) {
    const bool my = nSystemID == sysid::MySQL || nSystemID == sysid::MariaDB;
    const std::string named = SR_SETCOLLATION();
    if (!named.empty()) return my ? " COLLATE " + named : " COLLATE \"" + named + "\"";
    if (my) return std::string(" COLLATE ") + kMySqlCharacterSet + "_bin";
    return {};
}

bool isCollationName(std::string_view name) {
    for (char ch : name) {
        const bool plain = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') ||
                           ch == '_' || ch == '.' || ch == '-' || ch == '@';
        if (!plain) return false;
    }
    return true;
}

}  // namespace rvz
