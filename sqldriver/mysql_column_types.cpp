/*
 * Turns the memo and numeric type switches into MySQL/MariaDB column types, and picks the
 * date-time types by the server's version number.
 */
#include "sqldriver/mysql_column_types.h"

#include "sqldriver/sqlconnection.h"
#include "sqldriver/sqltext.h"
#include "sqldriver/switches.h"

namespace rvz {

using sqltext::trim;
using sqltext::upper;

std::string mySqlMemoType() {
    std::string t = upper(trim(SR_SETMYSQLMEMODATATYPE()));
    if (t.empty()) return "MEDIUMTEXT";
    // Only the first "BLOB" is replaced, so LONGBLOB becomes LONGTEXT.
    if (auto p = t.find("BLOB"); p != std::string::npos) t.replace(p, 4, "TEXT");
    return t;
}

std::string mySqlNumericType() {
    const std::string t = upper(trim(SR_SETMYSQLNUMERICDATATYPE()));
    if (t.empty() || t == "REAL" || t == "FLOAT" || t == "DOUBLE" || t == "DOUBLE PRECISION") return "DECIMAL";
    return t;
}

std::string mySqlDateTimeType(const SR_CONNECTION& c, bool timeOfDay) {
    // The version is compared as one number, for example MySQL 5.6.4 as 50604.
    const bool fractions = c.nVersion >= (c.lMariaDb ? 50300 : 50604);
    if (!fractions) return timeOfDay ? "time" : "DATETIME";
    return timeOfDay ? "time(3)" : "DATETIME(3)";
}

}  // namespace rvz
