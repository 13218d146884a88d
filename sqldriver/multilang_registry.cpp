/*
 * Keeps one process-wide hash of multi-language column rows. SR_RELOADMLHASH empties it and
 * refills it row by row through ADDTOMLHASH. GETMLHASH looks rows up with the same key built by
 * keyOf, so case and surrounding blanks of the names do not matter.
 */
#include "sqldriver/multilang_registry.h"

#include "sqldriver/control_tables.h"
#include "sqldriver/sqltext.h"

namespace rvz {

using namespace sqltext;

namespace {

rt::Value& registry() {
    static rt::Value r = rt::Value::hash();
    return r;
}

std::string padded(std::string_view s) {
    std::string out = upper(trim(s));
    // Pads or cuts to exactly 50 characters, so the table and column halves of a key never run
    // together; two names sharing their first 50 characters give the same key.
    out.resize(50, ' ');
    return out;
}

rt::Value keyOf(std::string_view table, std::string_view column) { return rt::Value(padded(table) + padded(column)); }

std::string textOf(const rt::Value& v) { return v.isString() ? v.str() : std::string(); }

}  // namespace

void SR_RELOADMLHASH(SR_CONNECTION& c) {
    rt::Value rows;
    int rc = c.Exec("SELECT TABLE_ , COLUMN_, TYPE_, LEN_, DEC_ FROM " + toolsOwnerPrefix(c) + "SR_MGMNTLANG", false,
                    true, &rows);
    // The commit and the emptying happen even when the read failed, so a failed read leaves the
    // registry empty rather than stale.
    c.Commit();
    registry() = rt::Value::hash();
    if ((rc != sqlrc::Success && rc != sqlrc::SuccessWithInfo) || !rows.isArray()) return;
    for (const rt::Value& row : *rows.arr()) ADDTOMLHASH(row);
}

void ADDTOMLHASH(const rt::Value& row) {
    if (!row.isArray() || row.size() < 2) return;
    // A later row with the same table and column replaces the earlier one.
    registry().hsh()->set(keyOf(textOf(row.at(0)), textOf(row.at(1))), row);
}

rt::Value GETMLHASH(std::string_view table, std::string_view column) {
    return registry().hsh()->get(keyOf(table, column));
}

}  // namespace rvz
