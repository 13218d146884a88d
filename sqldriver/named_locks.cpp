/*
 * Takes, releases and lists named locks between processes. On PostgreSQL, LockSql writes rows of
 * SR_MGMNTLOCKS through the transaction session, committing after each statement. A refused insert
 * is retried after purging rows whose SPID_ is no longer a live backend. On MySQL/MariaDB the main
 * session uses GET_LOCK and RELEASE_LOCK under the database-qualified name from serverLockName.
 * Both paths take names in order and release those already taken when one fails, so a caller holds
 * all the names or none.
 */
#include "sqldriver/named_locks.h"

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/keyboard.h"
#include "sqldriver/control_tables.h"
#include "sqldriver/sqlquote.h"
#include "sqldriver/sqltext.h"

namespace rvz {

namespace {

bool mySqlFamily(const SR_CONNECTION& c) { return c.nSystemID == sysid::MySQL || c.nSystemID == sysid::MariaDB; }

// Names longer than this are shortened by serverLockName.
constexpr std::size_t kServerLockNameMax = 64;

std::string fnv1a(std::string_view s) {
    // Folds each byte into a 64-bit value by xor and multiply, then writes the result as 16
    // upper-case hex digits, most significant first.
    std::uint64_t h = 1469598103934665603ULL;
    for (unsigned char c : s) {
        h ^= c;
        h *= 1099511628211ULL;
    }
    static const char* digits = "0123456789ABCDEF";
    std::string out(16, '0');
    for (int i = 15; i >= 0; --i, h >>= 4) out[static_cast<std::size_t>(i)] = digits[h & 15];
    return out;
}

std::string serverLockLiteral(const SR_CONNECTION& c, const std::string& name) {
    return SR_SUBQUOTED('C', rt::Value(serverLockName(c, name)), c.nSystemID);
}

// One cell of a one-row answer (nil when there is none).
rt::Value firstCell(SR_CONNECTION& c, const std::string& sql) {
    rt::Value rows;
    // A failed statement, no rows or a row that is not an array all give nil.
    if (!sqlrc::succeeded(c.Exec(sql, false, true, &rows)) || rows.size() == 0 || !rows.at(0).isArray()) return {};
    return rows.at(0).at(0);
}

// GET_LOCK answers 1 (taken), 0 (another session holds the name) or NULL
// (an error); a statement that fails tells why in cSQLError.
NamedLockAttempt myGetLock(SR_CONNECTION& c, const std::string& name) {
    rt::Value rows;
    // A timeout of 0 means a name held elsewhere is refused at once instead of waited for.
    const int rc = c.Exec("SELECT GET_LOCK(" + serverLockLiteral(c, name) + ", 0)", false, true, &rows);
    if (!sqlrc::succeeded(rc)) return {NamedLockAttempt::Outcome::Failed, c.cSQLError};
    const rt::Value got = rows.size() > 0 && rows.at(0).isArray() ? rows.at(0).at(0) : rt::Value();
    if (got.isNumber() && got.toInt() == 1) return {};
    if (got.isNumber() && got.toInt() == 0) return {NamedLockAttempt::Outcome::HeldElsewhere, {}};
    // NULL, or any other answer, counts as a failure, with the answer's text as the reason.
    return {NamedLockAttempt::Outcome::Failed, "GET_LOCK answered " + SR_VAL2CHAR(got)};
}

void myReleaseLock(SR_CONNECTION& c, const std::string& name) {
    firstCell(c, "SELECT RELEASE_LOCK(" + serverLockLiteral(c, name) + ")");
}

rt::Value namesValue(const std::vector<std::string>& names) {
    rt::Value list = rt::Value::array();
    for (const std::string& n : names) list.arr()->push_back(rt::Value(n));
    return list;
}

std::vector<std::string> lockNames(const rt::Value& locks) {
    std::vector<std::string> names;
    if (locks.isArray()) {
        // A name that is not text takes the text SR_VAL2CHAR gives it.
        for (const rt::Value& v : *locks.arr()) names.push_back(v.isString() ? v.str() : SR_VAL2CHAR(v));
    } else {
        names.push_back(locks.isString() ? locks.str() : SR_VAL2CHAR(locks));
    }
    return names;
}

struct LockSql {
    SR_CONNECTION& main;
    SR_CONNECTION& tx;

    std::string owner() const { return toolsOwnerPrefix(main); }
    std::string literal(const std::string& text) const { return SR_SUBQUOTED('C', rt::Value(text), tx.nSystemID); }
    std::string wsid() const { return literal(SR_GETINTERNALID()); }

    std::string insert(const std::string& name) const {
        // SPID_ records the transaction session's backend process, which purge later checks for
        // liveness.
        return "INSERT INTO " + owner() + "SR_MGMNTLOCKS ( LOCK_, WSID_, SPID_ ) VALUES ( " + literal(name) + ", " +
               wsid() + ", (select pg_backend_pid()) )";
    }
    // gap changes only the whitespace after FROM; the statement's effect is the same either way.
    std::string purge(const std::string& gap = " ") const {
        return "DELETE FROM" + gap + owner() +
               "SR_MGMNTLOCKS WHERE SPID_ NOT IN (select pg_stat_get_backend_pid(pg_stat_get_backend_idset()))";
    }
    std::string release(const std::string& name) const {
        // Deletes only the row carrying this process's WSID_, so the same name held by another
        // process is untouched.
        return "DELETE FROM " + owner() + "SR_MGMNTLOCKS WHERE LOCK_ = " + literal(name) + " AND WSID_ = " + wsid();
    }

    // One statement on the transaction session, committed at once.
    int run(const std::string& sql, bool showMessage = false) {
        int rc = tx.Exec(sql, showMessage);
        // The commit follows even a failed statement, ending its transaction before the next one
        // runs.
        tx.Commit();
        return rc;
    }

    // One statement on the transaction session, committed at once; the
    // statement's error, if any, in `error`.
    int run(const std::string& sql, std::string& error) {
        int rc = tx.Exec(sql, false);
        error = sqlrc::succeeded(rc) ? std::string() : tx.cSQLError;
        tx.Commit();
        return rc;
    }

    // Whether a live session holds the name (its row survived the purge
    // of dead sessions' rows); false when the table cannot be read.
    bool heldByLiveSession(const std::string& name) {
        rt::Value rows;
        const int rc = tx.Exec("SELECT COUNT(*) FROM " + owner() + "SR_MGMNTLOCKS WHERE LOCK_ = " + literal(name),
                               false, true, &rows);
        tx.Commit();
        // A count of 0 and an unreadable table both mean not held.
        return sqlrc::succeeded(rc) && rows.size() > 0 && rows.at(0).at(0).toInt() > 0;
    }

    NamedLockAttempt take(const std::string& name, int retries) {
        std::string error;
        // The first try runs without a purge; after a refusal, dead rows are purged and one more
        // insert is tried before the retry loop.
        if (sqlrc::succeeded(run(insert(name), error))) return {};
        run(purge());
        bool ok = sqlrc::succeeded(run(insert(name), error));
        // With retries 2 there are up to four inserts: the first, the purge-and-insert, then two
        // more purge-and-insert rounds, each failed round followed by a half-second wait.
        while (!ok && retries > 0) {
            run(purge());
            ok = sqlrc::succeeded(run(insert(name), error));
            // Half a second between tries; a key press cuts the wait short.
            if (!ok) rt::inkey(0.5);
            --retries;
        }
        if (ok) return {};
        // Refused: by the unique key, because a live session holds the
        // name, or for a reason of its own (the table is missing or cannot
        // be written, the session is gone).  A holder that let go just now
        // leaves the name free for one more try.
        if (heldByLiveSession(name)) return {NamedLockAttempt::Outcome::HeldElsewhere, {}};
        // If no live session holds the name, one last insert covers a holder that let go between
        // the failed insert and the count.
        if (sqlrc::succeeded(run(insert(name), error))) return {};
        if (heldByLiveSession(name)) return {NamedLockAttempt::Outcome::HeldElsewhere, {}};
        // error holds the message of the last failed insert.
        return {NamedLockAttempt::Outcome::Failed, error};
    }

    // Every name or none (SR_SETLOCKS's rule).
    NamedLockAttempt takeAll(const std::vector<std::string>& names, int retries) {
        std::vector<std::string> taken;
        for (const std::string& name : names) {
            NamedLockAttempt got = take(name, retries);
            if (!got.taken()) {
                // Only names this call inserted are released, through the same transaction
                // session.
                for (const std::string& t : taken) run(release(t));
                return got;
            }
            taken.push_back(name);
        }
        return {};
    }
};

}  // namespace

std::string serverLockName(const SR_CONNECTION& c, const std::string& name) {
    // For example, database "shop" and name "orders" give "shop.orders".
    std::string full = c.cDTB + "." + name;
    if (full.size() <= kServerLockNameMax) return full;
    const std::string digest = fnv1a(full);
    // Over 64 characters: the first 47, then "#", then the 16 hex digits, making exactly 64.
    return full.substr(0, kServerLockNameMax - digest.size() - 1) + "#" + digest;
}

NamedLockAttempt tryNamedLocks(SR_CONNECTION& c, const std::vector<std::string>& names, int retries) {
    if (c.nSystemID == sysid::PostgreSQL) {
        // Without a transaction session the driver keeps no named locks.
        if (!c.oSqlTransact) return {};
        return LockSql{c, *c.oSqlTransact}.takeAll(names, retries);
    }
    if (mySqlFamily(c)) {
        std::vector<std::string> taken;
        for (const std::string& n : names) {
            NamedLockAttempt got = myGetLock(c, n);
            if (!got.taken()) {
                for (const std::string& t : taken) myReleaseLock(c, t);
                return got;
            }
            taken.push_back(n);
        }
        return {};
    }
    return {};  // other products keep no named locks
}

bool takeNamedLocks(SR_CONNECTION& c, const std::vector<std::string>& names, int retries) {
    return tryNamedLocks(c, names, retries).taken();
}

void releaseNamedLocks(SR_CONNECTION& c, const std::vector<std::string>& names) {
    if (c.nSystemID == sysid::PostgreSQL) {
        // The PostgreSQL release deletes only this process's rows for these names.
        SR_RELEASELOCKS(namesValue(names), c);
    } else if (mySqlFamily(c)) {
        for (const std::string& n : names) myReleaseLock(c, n);
    }
}

bool namedLockHeld(SR_CONNECTION& c, const std::string& name) {
    if (mySqlFamily(c))
        return firstCell(c, "SELECT IS_USED_LOCK(" + serverLockLiteral(c, name) + ") IS NOT NULL").toInt() == 1;
    if (c.nSystemID != sysid::PostgreSQL) return false;
    // SR_LISTLOCKS purges dead sessions' rows first, so the name counts only if a live session's
    // row remains.
    const rt::Value rows = SR_LISTLOCKS(c);
    for (const rt::Value& row : *rows.arr())
        if (row.at(0).isString() && sqltext::trim(row.at(0).str()) == name) return true;
    return false;
}

bool SR_SETLOCKS(const rt::Value& locks, ConnArg connection, int retries) {
    SR_CONNECTION* c = connection.get();
    if (!c || !c->oSqlTransact) return true;
    if (c->nSystemID != sysid::PostgreSQL) return false;
    return LockSql{*c, *c->oSqlTransact}.takeAll(lockNames(locks), retries).taken();
}

bool SR_RELEASELOCKS(const rt::Value& locks, ConnArg connection) {
    SR_CONNECTION* c = connection.get();
    if (!c || !c->oSqlTransact) return false;
    if (c->nSystemID != sysid::PostgreSQL) return true;
    LockSql sql{*c, *c->oSqlTransact};
    for (const std::string& name : lockNames(locks)) sql.run(sql.release(name), true);
    return true;
}

rt::Value SR_LISTLOCKS(ConnArg connection, bool onlyMine) {
    rt::Value rows = rt::Value::array();
    SR_CONNECTION* c = connection.get();
    if (!c || !c->oSqlTransact) return rows;
    LockSql sql{*c, *c->oSqlTransact};
    // Purges only on PostgreSQL, because the purge statement calls PostgreSQL's backend functions.
    if (c->nSystemID == sysid::PostgreSQL) sql.run(sql.purge("  "));
    std::string select = "SELECT LOCK_, WSID_, SPID_ FROM " + sql.owner() + "SR_MGMNTLOCKS";
    // onlyMine filters on this process's internal id, the value every insert stores in WSID_.
    if (onlyMine) select += " WHERE WSID_ = " + sql.wsid();
    sql.tx.Exec(select, false, true, &rows);
    sql.tx.Commit();
    // A failed select still yields an empty array, never nil.
    if (!rows.isArray()) rows = rt::Value::array();
    return rows;
}

}  // namespace rvz
