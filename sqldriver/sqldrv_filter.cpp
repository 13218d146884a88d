// SQL filters of an SQL work area.
//
// A run-time filter goes to the database only when its SQL translation
// selects the same rows (sqldrv_filter_sql.h) and the database accepts it;
// otherwise the answer is -1 and the run-time filters row by row, so the
// area never shows rows the expression would have hidden, nor hides rows
// it would have shown.
#include <algorithm>

#include "runtime/settings.h"
#include "sqldriver/sqldrv_filter_sql.h"
#include "sqldriver/sqldrv_seek_key.h"
#include "sqldriver/sqlquote.h"
#include "sqldriver/sqltext.h"
#include "sqldriver/sqlworkarea.h"
#include "sqldriver/transactions.h"

namespace rvz {

SR_FILTERDIALECT filterDialectOf(const SR_WORKAREA& wa) {
    SR_FILTERDIALECT d;
    const int id = wa.oSql ? wa.oSql->nSystemID : 0;
    d.postgres = wa.isPostgres();
    d.exact = rt::settings().exact;
    d.alias = sqltext::upper(wa.cAlias);
    if (wa.hnDeleted > 0) d.deletedColumn = "A." + SR_DBQUALIFY(wa.cDeletedName, id);
    d.column = [&wa, id](std::string_view name) -> std::optional<SR_FILTERCOLUMN> {
        const auto it = std::find(wa.aNames.begin(), wa.aNames.end(), name);
        if (it == wa.aNames.end()) return std::nullopt;
        const std::size_t i = static_cast<std::size_t>(it - wa.aNames.begin());
        const SR_COLUMN& c = wa.aFields[i];
        // Only what the run-time sees as a field of the area (not the
        // deleted flag nor the computed index columns), stored as is.
        if (c.iniField == 0 || c.special != 0 || c.multiLang) return std::nullopt;
        return SR_FILTERCOLUMN{"A." + SR_DBQUALIFY(c.name, id), c.type, c.len};
    };
    d.textLiteral = [&wa](const std::string& s) { return exactTextLiteral(wa, s); };
    return d;
}

int SR_WORKAREA::sqlSetFilter(std::string_view expression) {
    if (!oSql || !lISAM) return -1;
    const auto sql = translateFilterToSql(expression, filterDialectOf(*this));
    if (!sql) return -1;
    SR_CONNECTION& c = oSql->oSqlTransact ? *oSql->oSqlTransact : *oSql;
    const int rc = execGuarded(c, "SELECT A.* FROM " + cQualifiedTableName + " A WHERE 0 = 1 AND (" + *sql + ")");
    if (&c != oSql) c.Commit();
    if (rc != sqlrc::Success && rc != sqlrc::SuccessWithInfo && rc != sqlrc::NoMoreData) return -1;
    cFilter = *sql;
    Refresh();
    return 0;
}

void SR_WORKAREA::sqlClearFilter() {
    cFilter.clear();
    Refresh();
}

std::string SR_WORKAREA::sqlFilterText() const { return cFilter; }

}  // namespace rvz
