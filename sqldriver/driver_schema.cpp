/*
 * Works out the PostgreSQL schema the driver uses and checks that the account may work in it.
 * schemaOfOwner turns an owner text into a schema name, and driverSchema prefers the global owner
 * switch over the connection's own owner. schemaSearchPath and schemaStatement turn that name into
 * a quoted search_path setting. schemaRefusal asks pg_namespace about the schema and turns the
 * one-row answer into a message, empty when the schema is usable.
 */
#include "sqldriver/driver_schema.h"

#include "runtime/strfuncs.h"
#include "sqldriver/sqlquote.h"
#include "sqldriver/sqltext.h"
#include "sqldriver/switches.h"
#include "sqldriver/transactions.h"

namespace rvz {

using namespace sqltext;

std::string schemaOfOwner(std::string_view owner) {
    std::string o = trim(owner);
    if (!o.empty() && o.back() == '.') o.pop_back();
    // The text is trimmed again after the dot is dropped, so "  Sales . " becomes "Sales" and
    // then, unquoted, "sales".
    o = trim(o);
    if (o.empty()) return "public";
    // A quoted owner keeps its case, and a doubled quote inside stands for one: "My""S" with its
    // outer quotes yields My"S, the loop skipping the second quote of the pair.
    if (o.size() >= 2 && o.front() == '"' && o.back() == '"') {
        std::string name;
        for (std::size_t i = 1; i + 1 < o.size(); ++i) {
            name += o[i];
            if (o[i] == '"' && i + 2 < o.size() && o[i + 1] == '"') ++i;
        }
        return name;
    }
    return lower(o);
}

std::string driverSchema(const SR_CONNECTION& c) {
    const std::string& global = driverSwitches().globalOwner;
    // A global owner made only of blanks counts as none.
    return schemaOfOwner(trim(global).empty() ? c.cOwner : global);
}

std::string schemaSearchPath(std::string_view schema) { return quotedAsNamed(schema, sysid::PostgreSQL); }

std::string schemaStatement(std::string_view schema) { return "SET search_path TO " + schemaSearchPath(schema); }

std::string schemaRefusal(SR_CONNECTION& c, bool toCreate) {
    if (c.nSystemID != sysid::PostgreSQL) return {};
    const std::string schema = driverSchema(c);
    const std::string named = "schema \"" + schema + "\"";
    // One row whether the schema is there or not; the rights of the
    // session's own role.
    const std::string sql =
        "SELECT n.oid IS NOT NULL, COALESCE(has_schema_privilege(n.oid, 'USAGE'), false), "
        "COALESCE(has_schema_privilege(n.oid, 'CREATE'), false), quote_ident(current_user::text) FROM (SELECT 1) "
        "one LEFT JOIN pg_namespace n ON n.nspname = " +
        SR_SUBQUOTED('C', rt::Value(schema), c.nSystemID);
    rt::Value rows;
    // With no driver transaction open, the check runs through the committed variant; inside a
    // driver transaction it runs through execGuarded.
    const int rc = c.nTransacCount == 0 ? execGuardedCommitted(c, sql, &rows) : execGuarded(c, sql, &rows);
    // Any answer other than one row of four cells counts as a failed check, reported with the
    // connection's last SQL error on one line.
    if (!sqlrc::succeeded(rc) || !rows.isArray() || rows.size() != 1 || rows.at(0).size() != 4)
        return "the " + named + " could not be checked: " + rt::oneLine(c.cSQLError);
    const rt::Value& row = rows.at(0);
    // A NULL cell is not logical, so it counts as no.
    auto yes = [&](std::size_t i) { return row.at(i).isLogical() && row.at(i).logical(); };
    const std::string role = row.at(3).isString() ? trim(row.at(3).str()) : std::string();
    // Checked in this order so the first missing thing is the one reported; the CREATE right
    // matters only with toCreate.
    if (!yes(0)) return "the " + named + " does not exist in the database";
    if (!yes(1)) return "role " + role + " has no USAGE right on the " + named;
    if (toCreate && !yes(2)) return "role " + role + " has no CREATE right on the " + named;
    return {};
}

}  // namespace rvz
