#include "sqldriver/mysql_column_types.h"

#include "sqldriver/sqltext.h"
#include "sqldriver/switches.h"

namespace rvz {

using sqltext::trim;
using sqltext::upper;

std::string mySqlMemoType() {
    std::string t = upper(trim(SR_SETMYSQLMEMODATATYPE()));
    if (t.empty()) return "MEDIUMTEXT";
    if (auto p = t.find("BLOB"); p != std::string::npos) t.replace(p, 4, "TEXT");
    return t;
}

std::string mySqlNumericType() {
    const std::string t = upper(trim(SR_SETMYSQLNUMERICDATATYPE()));
    if (t.empty() || t == "REAL" || t == "FLOAT" || t == "DOUBLE" || t == "DOUBLE PRECISION") return "DECIMAL";
    return t;
}

}  // namespace rvz
