// Dropping a column of an open SQL table, and first every registered index
// that uses it: MariaDB would otherwise keep such an index with the column
// cut out of it (a different key than the registration says), and the
// registration rows of the indexes must go with them.
#include <string>

#include "sqldriver/sqldrv_alter_support.h"
#include "sqldriver/sqltext.h"
#include "sqldriver/sqlworkarea.h"

namespace rvz {

namespace {

using sqltext::trim;
using sqltext::upper;

std::string noBlanks(std::string s) {
    std::erase(s, ' ');
    return s;
}

// Whether a registered index row {PHIS_NAME_, IDXCOL_, IDXKEY_, ...} uses
// the column: its key names the column in double quotes or as a term of a
// "+" key, or it is the synthetic index of an INDKEY_nnn column.
bool usesColumn(const rt::Value& row, const std::string& column) {
    const std::string key = upper(trim(row.at(2).str()));
    if (key.find("\"" + column + "\"") != std::string::npos) return true;
    if (("+" + noBlanks(key) + "+").find("+" + column + "+") != std::string::npos) return true;
    const std::string idxCol = trim(row.at(1).str());
    return sqltext::startsWith(column, "INDKEY_") && !idxCol.empty() && column.substr(7) == idxCol;
}

// The area forgets orders and registrations of the dropped indexes.
void forgetIndexes(SR_WORKAREA& wa, const rt::Value& dropped) {
    if (!dropped.isArray()) return;
    for (const rt::Value& row : *dropped.arr()) {
        const std::string name = upper(trim(row.at(3).str()));
        const std::string tag = upper(trim(row.at(5).str()));
        std::erase_if(wa.aIndexMgmnt, [&](const SR_REGINDEX& r) {
            return upper(trim(r.idxName)) == name && upper(trim(r.tag)) == tag;
        });
        for (std::size_t i = wa.aIndex.size(); i-- > 0;) {
            const SR_ORDER& o = wa.aIndex[i];
            const std::string oName = upper(trim(o.idxName.empty() ? o.indexName : o.idxName));
            if (oName != name || upper(trim(o.tag)) != tag) continue;
            const int number = static_cast<int>(i) + 1;
            wa.aIndex.erase(wa.aIndex.begin() + static_cast<std::ptrdiff_t>(i));
            if (wa.aInfo.order == number) wa.aInfo.order = 0, wa.lOrderValid = false;
            else if (wa.aInfo.order > number) --wa.aInfo.order;
        }
    }
}

}  // namespace

bool SR_WORKAREA::DropColRules(std::string_view column, bool showErrors, rt::Value& dropped) {
    if (!oSql) return false;
    const std::string col = upper(trim(column));
    const std::string t = upper(cFileName);
    if (!dropped.isArray()) dropped = rt::Value::array();
    oSql->Commit();
    int rc = 0;
    const rt::Array registered =
        alter::rows(*this,
                    "SELECT PHIS_NAME_, IDXCOL_, IDXKEY_, IDXNAME_ ,TAGNUM_, TAG_ FROM " +
                        alter::control(*this, "SR_MGMNTINDEXES") + " WHERE TABLE_ = " + alter::literal(*this, t) +
                        " ORDER BY IDXNAME_, TAGNUM_",
                    true, &rc);
    oSql->Commit();
    int last = rc;
    for (const rt::Value& row : registered) {
        if (!usesColumn(row, col)) continue;
        const std::string phys = trim(row.at(0).str());
        std::string sql = "DROP INDEX " + alter::q(*this, phys);
        if (isMySql()) sql += " ON " + cQualifiedTableName;
        last = alter::run(*this, sql + comment("Drop index before drop column"), showErrors);
        oSql->Commit();
        if (sqlrc::succeeded(last)) {
            last = alter::run(*this,
                              "DELETE FROM " + alter::control(*this, "SR_MGMNTINDEXES") +
                                  " WHERE TABLE_ = " + alter::literal(*this, t) +
                                  " AND IDXNAME_ = " + alter::literal(*this, trim(row.at(3).str())) + " AND TAG_ = " +
                                  alter::literal(*this, trim(row.at(5).str())) + comment("Wipe index info"),
                              showErrors);
            oSql->Commit();
            if (sqlrc::succeeded(last)) dropped.arr()->push_back(rt::Value::array(*row.arr()));
        }
        if (!alter::okOrNoData(last) && !showErrors)
            alter::changeLog(
                {rt::Value(cFileName), rt::Value("Warning: DROP INDEX:"), rt::Value(phys), rt::Value(oSql->cSQLError)});
        oSql->Commit();
    }
    forgetIndexes(*this, dropped);
    if (dropped.size() > 0) alter::forgetCachedTable(*this);
    return alter::okOrNoData(last);
}

bool SR_WORKAREA::DropColumn(std::string_view column, bool showErrors, bool removeFromArea) {
    if (!oSql) return false;
    const std::string col = upper(trim(column));
    rt::Value dropped;
    DropColRules(col, false, dropped);
    const int rc =
        alter::run(*this, "ALTER TABLE " + cQualifiedTableName + " DROP COLUMN " + alter::q(*this, col), showErrors);
    oSql->Commit();
    if (!sqlrc::succeeded(rc) && !showErrors)
        alter::changeLog(
            {rt::Value(cFileName), rt::Value("Warning: DROP COLUMN:"), rt::Value(col), rt::Value(oSql->cSQLError)});
    if (sqlrc::succeeded(rc)) alter::forgetCachedTable(*this);
    if (removeFromArea && sqlrc::succeeded(rc)) alter::redescribe(*this);
    return alter::okOrNoData(rc);
}

}  // namespace rvz
