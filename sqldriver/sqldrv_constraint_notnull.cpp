// NOT NULL rules of single columns.  Adding one first turns the column's
// NULLs into the blank value of its type (a blank, 0, or the date
// 1755-01-01 that the suite reads as "no date"), since the database would
// refuse the rule otherwise.
//
// On MariaDB a rule is changed by re-defining the column (MODIFY); the
// column keeps exactly the type the server declares for it, so a wide text
// or an exact number is never turned into another type on the way.
#include <string>

#include "sqldriver/sqldrv_alter_support.h"
#include "sqldriver/sqlquote.h"
#include "sqldriver/sqltext.h"
#include "sqldriver/sqlworkarea.h"

namespace rvz {

namespace {

// The blank value that replaces NULL before the rule, by column type;
// empty for the types that cannot take the rule.
std::string blankFor(const SR_WORKAREA& wa, char type) {
    switch (type) {
        case 'C': return "' '";
        case 'N': return "0";
        case 'D': return SR_CDBVALUE(rt::Value(rt::Date{sqltext::julian(1755, 1, 1)}), wa.oSql->nSystemID);
        default: return "";
    }
}

bool ruleTypeOk(char type) { return type == 'C' || type == 'N' || type == 'D'; }

}  // namespace

bool SR_WORKAREA::AddRuleNotNull(std::string_view column) {
    const int at = alter::columnIndex(*this, column);
    if (at < 0 || !oSql) return true;
    SR_COLUMN& col = aFields[static_cast<std::size_t>(at)];
    const std::string blank = blankFor(*this, col.type);
    if (blank.empty()) return false;
    oSql->Commit();
    const std::string name = alter::q(*this, col.name);
    const int filled = alter::run(
        *this, "UPDATE " + cQualifiedTableName + " SET " + name + " = " + blank + " WHERE " + name + " IS NULL", false);
    if (!alter::okOrNoData(filled)) return false;
    oSql->Commit();
    std::string sql = "ALTER TABLE " + cQualifiedTableName;
    if (isPostgres()) sql += " ALTER COLUMN " + name + " SET NOT NULL";
    else {
        const std::string type = alter::mySqlColumnType(*this, col.name);
        if (type.empty()) return false;
        sql += " MODIFY " + name + " " + type + " NOT NULL";
    }
    const int rc = alter::run(*this, sql, false);
    oSql->Commit();
    if (!alter::okOrNoData(rc)) return false;
    col.nullable = false;
    alter::forgetCachedTable(*this);
    return true;
}

bool SR_WORKAREA::DropRuleNotNull(std::string_view column) {
    const int at = alter::columnIndex(*this, column);
    if (at < 0 || !oSql) return true;
    SR_COLUMN& col = aFields[static_cast<std::size_t>(at)];
    oSql->Commit();
    const std::string name = alter::q(*this, col.name);
    std::string sql = "ALTER TABLE " + cQualifiedTableName;
    if (isPostgres()) {
        sql += " ALTER COLUMN " + name + " DROP NOT NULL";
    } else {
        if (!ruleTypeOk(col.type)) return false;
        const std::string type = alter::mySqlColumnType(*this, col.name);
        if (type.empty()) return false;
        sql += " MODIFY " + name + " " + type + " NULL";
    }
    const int rc = alter::run(*this, sql, false);
    oSql->Commit();
    if (!alter::okOrNoData(rc)) return false;
    col.nullable = true;
    alter::forgetCachedTable(*this);
    return true;
}

// Oracle only; the servers this program works with need no functions.
void SR_WORKAREA::CreateOrclFunctions(std::string_view, std::string_view) {}

}  // namespace rvz
