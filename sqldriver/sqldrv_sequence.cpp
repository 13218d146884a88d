// The sequence a table's record numbers come from, found through the table
// itself: its record-number column's default names it (PostgreSQL records
// that the default depends on it), so a table whose sequence went apart
// from its name, or kept its old one through a rename, finds its own.
#include "sqldriver/sqldrv_sequence.h"

#include "runtime/value.h"
#include "sqldriver/sqldrv_index_support.h"
#include "sqldriver/sqlquote.h"
#include "sqldriver/sqltext.h"
#include "sqldriver/sqlworkarea.h"

namespace rvz {

std::string recnoSequenceExpr(int id, const std::string& qualifiedTable, const std::string& recnoColumn) {
    auto literal = [id](const std::string& text) { return SR_SUBQUOTED('C', rt::Value(text), id); };
    return "(SELECT d.refobjid::regclass FROM pg_catalog.pg_attrdef a "
           "JOIN pg_catalog.pg_attribute c ON c.attrelid = a.adrelid AND c.attnum = a.adnum "
           "JOIN pg_catalog.pg_depend d ON d.classid = 'pg_catalog.pg_attrdef'::regclass AND d.objid = a.oid "
           "AND d.refclassid = 'pg_catalog.pg_class'::regclass "
           "JOIN pg_catalog.pg_class s ON s.oid = d.refobjid AND s.relkind = 'S' "
           "WHERE a.adrelid = to_regclass(" +
           literal(qualifiedTable) + ") AND c.attname = " + literal(recnoColumn) + " LIMIT 1)";
}

std::string recnoSequenceExpr(const SR_WORKAREA& wa) {
    return recnoSequenceExpr(wa.oSql->nSystemID, wa.cQualifiedTableName, sqltext::lower(wa.cRecnoName));
}

std::string recnoSequenceName(SR_WORKAREA& wa) {
    if (!wa.oRecnoSequence) {
        const std::vector<rt::Array> rows = selectRowsQuietly(wa, "SELECT " + recnoSequenceExpr(wa) + "::text");
        wa.oRecnoSequence = !rows.empty() && !rows.front().empty() && rows.front().front().isString()
                                ? sqltext::trim(rows.front().front().str())
                                : std::string();
    }
    return *wa.oRecnoSequence;
}

}  // namespace rvz
