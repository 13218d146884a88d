// Index and sequence names that another table holds.  On PostgreSQL every
// index (and every key constraint's index) of a schema shares one name
// space with its tables and sequences; the driver names a table's indexes
// and its record-number sequence after the table, so a table renamed away
// (by hand, by a tool) keeps names the driver gives again to the table made
// under its old name.  Such a name is neither taken nor dropped: the new
// index or sequence goes under a name of its own.
#include <algorithm>

#include "sqldriver/sqldrv_index_support.h"
#include "sqldriver/sqllog.h"
#include "sqldriver/sqlquote.h"
#include "sqldriver/sqltext.h"
#include "sqldriver/sqlworkarea.h"

namespace rvz {

namespace {

// Suffixes "_2" to "_99" are tried after the name itself.
constexpr int kLastSuffix = 99;
constexpr std::size_t kSuffixRoom = 3;

struct Held {
    std::string name;    // lower case
    std::string holder;  // the table it indexes, the table whose default draws from it, or the relation itself
};

// The relations of the table's schema, other than the table's own indexes,
// named one of `exact` or beginning with `prefix` (all lower case).
std::vector<Held> heldByOthers(SR_WORKAREA& wa, const std::vector<std::string>& exact, const std::string& prefix) {
    const int id = wa.oSql->nSystemID;
    const std::string table = "to_regclass(" + SR_SUBQUOTED('C', rt::Value(wa.cQualifiedTableName), id) + ")";
    // The table's schema: where it stands, or (not made yet) where it will.
    const std::string owner =
        wa.cOwner.empty() ? std::string("current_schema()")
                          : SR_SUBQUOTED('C', rt::Value(sqltext::lower(wa.cOwner.substr(0, wa.cOwner.size() - 1))), id);
    const std::string schema = "COALESCE((SELECT relnamespace FROM pg_class WHERE oid = " + table +
                               "), (SELECT oid FROM pg_namespace WHERE nspname = " + owner + "))";
    std::string names;
    for (const std::string& n : exact) names += (names.empty() ? "" : ", ") + SR_SUBQUOTED('C', rt::Value(n), id);
    std::string sql =
        "SELECT c.relname, COALESCE(t.relname, (SELECT r.relname FROM pg_depend d JOIN pg_attrdef a ON "
        "d.classid = 'pg_attrdef'::regclass AND d.objid = a.oid JOIN pg_class r ON r.oid = a.adrelid "
        "WHERE d.refobjid = c.oid LIMIT 1), c.relname) FROM pg_class c "
        "LEFT JOIN pg_index x ON x.indexrelid = c.oid LEFT JOIN pg_class t ON t.oid = x.indrelid "
        "WHERE c.relnamespace = " +
        schema + " AND (x.indrelid IS NULL OR x.indrelid IS DISTINCT FROM " + table +
        // Names compare byte by byte: "~" sorts after every letter, digit and
        // "_" that follow the prefix, and the catalogue's index on the names
        // serves the range.
        ") AND (c.relname BETWEEN " + SR_SUBQUOTED('C', rt::Value(prefix), id) + " AND " +
        SR_SUBQUOTED('C', rt::Value(prefix + "~"), id) +
        (names.empty() ? std::string() : " OR c.relname IN (" + names + ")") + ")";
    std::vector<Held> out;
    for (const rt::Array& row : selectRowsQuietly(wa, sql))
        if (row.size() == 2 && row[0].isString() && row[1].isString())
            out.push_back({sqltext::trim(row[0].str()), sqltext::trim(row[1].str())});
    return out;
}

const Held* find(const std::vector<Held>& held, const std::string& name) {
    const std::string n = sqltext::lower(name);
    for (const Held& h : held)
        if (h.name == n) return &h;
    return nullptr;
}

}  // namespace

IndexNameChoice indexNameApart(SR_WORKAREA& wa, const std::string& wanted, std::size_t maxLength,
                               const std::vector<std::string>& alsoAsked, std::string_view kind) {
    IndexNameChoice choice{wanted, {}};
    if (!wa.oSql || !wa.isPostgres() || wanted.empty()) return choice;
    std::vector<std::string> exact;
    for (const std::string& n : alsoAsked)
        if (!n.empty()) exact.push_back(sqltext::lower(n));
    const std::size_t room = maxLength > kSuffixRoom ? maxLength - kSuffixRoom : maxLength;
    const std::vector<Held> held = heldByOthers(wa, exact, sqltext::lower(wanted.substr(0, room)));
    for (const std::string& n : exact)
        if (find(held, n)) choice.others.push_back(n);
    const Held* holder = find(held, wanted);
    if (!holder) return choice;
    for (int n = 2; n <= kLastSuffix; ++n) {
        const std::string suffix = "_" + std::to_string(n);
        const std::string name = wanted.substr(0, std::min(wanted.size(), maxLength - suffix.size())) + suffix;
        if (find(held, name)) continue;
        choice.name = name;
        SR_MSGLOGFILE({rt::Value(std::string(kind) + " " + sqltext::lower(wanted) + " of " + holder->holder +
                                 " left as it is: " + sqltext::lower(wa.cFileName) + " gets " + sqltext::lower(name))});
        break;
    }
    return choice;
}

}  // namespace rvz
