/*
 * Takes a table's plain indexes off before a bulk fill and builds them again afterwards.
 * existing() reads index definitions from the server catalogue, drops the indexes and commits.
 * addHeld() turns builds queued on the work area during an IndexBuildHold into statements of the
 * same form. putBack() runs everything on the saved connection and keeps the statements that are
 * not yet built when it fails. IndexBuildHold only sets the connection's hold flag and restores
 * the previous value when it ends.
 */
#include "sqldriver/sqldrv_index_defer.h"

#include "runtime/strfuncs.h"
#include "sqldriver/sqlconnection.h"
#include "sqldriver/sqlquote.h"
#include "sqldriver/sqltext.h"
#include "sqldriver/sqlworkarea.h"
#include "sqldriver/transactions.h"

namespace rvz {

namespace {

// A column of a catalogue row, without the blanks the driver pads
// character columns with.
std::string text(const rt::Value& row, std::size_t i) {
    const rt::Value& v = row.at(i);
    // Right-trimmed only; a non-string cell, such as a NULL, gives an empty string.
    return v.isString() ? sqltext::rtrim(v.str()) : std::string();
}

// MySQL identifier quoting, with an inner backquote doubled: a`b becomes `a``b`.
std::string backquoted(std::string_view name) {
    std::string out = "`";
    for (char c : name) {
        out += c;
        if (c == '`') out += c;
    }
    return out + "`";
}

}  // namespace

IndexBuildHold::IndexBuildHold(SR_CONNECTION* connection) : connection_(connection) {
    if (!connection_) return;
    // The previous flag is saved so that nested holds restore the outer state rather than clearing
    // it.
    before_ = connection_->lHoldIndexBuilds;
    connection_->lHoldIndexBuilds = true;
}

IndexBuildHold::~IndexBuildHold() {
    if (connection_) connection_->lHoldIndexBuilds = before_;
}

DeferredIndexes DeferredIndexes::takeOff(SR_WORKAREA& wa) {
    // The server's indexes come first, then the held builds, so definitions_ lists them in that
    // order.
    DeferredIndexes d = existing(wa);
    d.addHeld(wa);
    return d;
}

DeferredIndexes DeferredIndexes::held(SR_WORKAREA& wa) {
    DeferredIndexes d;
    d.addHeld(wa);
    return d;
}

void DeferredIndexes::addHeld(SR_WORKAREA& wa) {
    // Nothing happens without held builds; otherwise conn_, table_ and pg_ are set from the area
    // even when existing() left them unset.
    if (wa.aHeldIndexes.empty() || !wa.oSql) return;
    conn_ = wa.oSql;
    table_ = wa.cQualifiedTableName;
    pg_ = conn_->nSystemID == sysid::PostgreSQL;
    for (const auto& [name, columns] : wa.aHeldIndexes)
        definitions_.push_back(pg_ ? "CREATE INDEX " + name + " ON " + table_ + " (" + columns + ")"
                                   : "ADD INDEX " + name + " (" + columns + ")");
    // The queue is emptied so each held build is taken over only once.
    wa.aHeldIndexes.clear();
}

DeferredIndexes DeferredIndexes::existing(SR_WORKAREA& wa) {
    DeferredIndexes d;
    SR_CONNECTION* c = wa.oSql;
    if (!c || !wa.lISAM) return d;
    d.conn_ = c;
    d.table_ = wa.cQualifiedTableName;
    const int id = c->nSystemID;
    d.pg_ = id == sysid::PostgreSQL;
    std::vector<std::string> drops;
    rt::Value rows;
    if (d.pg_) {
        // Only non-unique, non-primary, valid, non-partial indexes are taken. pg_get_indexdef
        // gives the full CREATE INDEX statement, and the second column gives the schema-qualified
        // name for the drop.
        const std::string sql =
            "SELECT pg_get_indexdef(i.indexrelid), quote_ident(n.nspname) || '.' || quote_ident(x.relname) "
            "FROM pg_index i JOIN pg_class x ON x.oid = i.indexrelid JOIN pg_namespace n ON n.oid = x.relnamespace "
            "WHERE i.indrelid = to_regclass(" +
            SR_SUBQUOTED('C', rt::Value(d.table_), id) +
            ") AND NOT i.indisunique AND NOT i.indisprimary AND i.indisvalid AND i.indpred IS NULL "
            "ORDER BY i.indexrelid";
        // A failed read returns an empty object before anything has been dropped.
        if (!sqlrc::succeeded(execGuarded(*c, sql, &rows)) || !rows.isArray()) return {};
        for (std::size_t r = 0; r < rows.size(); ++r) {
            d.definitions_.push_back(text(rows.at(r), 0));
            drops.push_back(text(rows.at(r), 1));
        }
        // The unique constraint of the record-number column: the numbers
        // come from the copy's own count and cannot clash, and keeping the
        // constraint's index up to date row by row costs the load about a
        // quarter of its time.  It comes back under its own name, its index
        // built beside the others.
        rows = rt::Value();
        const std::string unique =
            "SELECT quote_ident(c.conname), pg_get_indexdef(c.conindid) FROM pg_constraint c "
            "JOIN pg_attribute a ON a.attrelid = c.conrelid AND a.attnum = c.conkey[1] "
            "WHERE c.conrelid = to_regclass(" +
            SR_SUBQUOTED('C', rt::Value(d.table_), id) + ") AND c.contype = 'u' AND array_length(c.conkey, 1) = 1 " +
            "AND lower(a.attname) = " + SR_SUBQUOTED('C', rt::Value(rt::LOWER(wa.cRecnoName)), id);
        if (!sqlrc::succeeded(execGuarded(*c, unique, &rows)) || !rows.isArray()) return {};
        std::vector<std::string> dropped;
        for (std::size_t r = 0; r < rows.size(); ++r) {
            d.uniques_.push_back({text(rows.at(r), 0), text(rows.at(r), 1)});
            dropped.push_back("DROP CONSTRAINT " + text(rows.at(r), 0));
        }
        if (!drops.empty()) {
            std::string sql = "DROP INDEX ";
            // All plain indexes are dropped in one DROP INDEX statement.
            for (std::size_t i = 0; i < drops.size(); ++i) sql += (i ? ", " : "") + drops[i];
            if (!sqlrc::succeeded(execGuarded(*c, sql))) return {};
        }
        if (!dropped.empty()) {
            std::string sql = "ALTER TABLE " + d.table_ + " ";
            for (std::size_t i = 0; i < dropped.size(); ++i) sql += (i ? ", " : "") + dropped[i];
            if (!sqlrc::succeeded(execGuarded(*c, sql))) {
                // The plain indexes are off already: they still come back.
                d.uniques_.clear();
                c->Commit();
                return d;
            }
        }
    } else if (id == sysid::MySQL || id == sysid::MariaDB) {
        // In the table's own key order (the order the keys were added).
        const std::string sql =
            "SELECT INDEX_NAME, COLUMN_NAME, SUB_PART, COLLATION FROM information_schema.STATISTICS "
            "WHERE TABLE_SCHEMA = DATABASE() AND LOWER(TABLE_NAME) = " +
            SR_SUBQUOTED('C', rt::Value(rt::LOWER(wa.cFileName)), id) + " AND NON_UNIQUE = 1";
        if (!sqlrc::succeeded(c->Exec(sql, false, true, &rows)) || !rows.isArray()) return {};
        std::vector<std::string> names, columns;
        for (std::size_t r = 0; r < rows.size(); ++r) {
            const rt::Value& row = rows.at(r);
            const std::string name = text(row, 0);
            std::string column = backquoted(text(row, 1));
            if (row.at(2).isNumber() && row.at(2).toInt() > 0) column += "(" + std::to_string(row.at(2).toInt()) + ")";
            if (sqltext::trim(text(row, 3)) == "D") column += " DESC";
            std::size_t k = 0;
            while (k < names.size() && names[k] != name) ++k;
            if (k == names.size()) {
                names.push_back(name);
                columns.emplace_back();
            }
            columns[k] += (columns[k].empty() ? "" : ", ") + column;
        }
        for (std::size_t k = 0; k < names.size(); ++k) {
            d.definitions_.push_back("ADD INDEX " + backquoted(names[k]) + " (" + columns[k] + ")");
            drops.push_back("DROP INDEX " + backquoted(names[k]));
        }
        if (!drops.empty()) {
            std::string alter = "ALTER TABLE " + d.table_ + " ";
            for (std::size_t i = 0; i < drops.size(); ++i) alter += (i ? ", " : "") + drops[i];
            if (!sqlrc::succeeded(c->Exec(alter, false))) return {};
        }
    } else {
        // Other servers: nothing is read or dropped.
        return {};
    }
    c->Commit();
    return d;
}

bool DeferredIndexes::putBack(int sessions, std::string& error, bool* lost) {
    if (lost) *lost = false;
    // Nothing to build counts as success; `lost` is reset beforehand.
    if (empty() || !conn_) return true;
    conn_->Commit();
    bool ok = true;
    bool gone = false;
    if (pg_) {
        // The unique indexes first: they take the longest to come back
        // whole (each ends with its constraint).
        std::vector<std::string> all;
        for (const Unique& u : uniques_) all.push_back(u.index);
        all.insert(all.end(), definitions_.begin(), definitions_.end());
        // All statements run through ExecuteConcurrently over up to `sessions` sessions, with the
        // unique indexes first in the list.
        ok = conn_->ExecuteConcurrently(all, sessions, error, gone);
        // Each constraint is then attached to the index built under its name; the first failure
        // stops the loop and keeps its error.
        for (std::size_t i = 0; ok && i < uniques_.size(); ++i) {
            // The index built above becomes the constraint's own, as it was.
            ok = sqlrc::succeeded(conn_->Exec("ALTER TABLE " + table_ + " ADD CONSTRAINT " + uniques_[i].name +
                                                  " UNIQUE USING INDEX " + uniques_[i].name,
                                              false));
            if (!ok) error = conn_->cSQLError;
        }
        conn_->Commit();
        // On failure every statement stays, so a later putBack runs them all again, including
        // those that were built.
        if (ok) uniques_.clear();
    } else {
        // All ADD INDEX clauses go into one ALTER TABLE, so MySQL/MariaDB reads the rows once.
        std::string alter = "ALTER TABLE " + table_ + " ";
        for (std::size_t i = 0; i < definitions_.size(); ++i) alter += (i ? ", " : "") + definitions_[i];
        ok = sqlrc::succeeded(conn_->Exec(alter, false));
        if (!ok) error = conn_->cSQLError;
        conn_->Commit();
    }
    if (ok) definitions_.clear();
    // `lost` is set only on failure, when the concurrent run reported a lost session or this
    // connection's own session is gone.
    if (!ok && lost) *lost = gone || conn_->sessionLost();
    return ok;
}

}  // namespace rvz
