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

constexpr std::size_t kServerLockNameMax = 64;

std::string fnv1a(std::string_view s) {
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
    if (!sqlrc::succeeded(c.Exec(sql, false, true, &rows)) || rows.size() == 0 || !rows.at(0).isArray()) return {};
    return rows.at(0).at(0);
}

bool myGetLock(SR_CONNECTION& c, const std::string& name) {
    const rt::Value got = firstCell(c, "SELECT GET_LOCK(" + serverLockLiteral(c, name) + ", 0)");
    return got.isNumber() && got.toInt() == 1;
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
        return "INSERT INTO " + owner() + "SR_MGMNTLOCKS ( LOCK_, WSID_, SPID_ ) VALUES ( " + literal(name) + ", " +
               wsid() + ", (select pg_backend_pid()) )";
    }
    std::string purge(const std::string& gap = " ") const {
        return "DELETE FROM" + gap + owner() +
               "SR_MGMNTLOCKS WHERE SPID_ NOT IN (select pg_stat_get_backend_pid(pg_stat_get_backend_idset()))";
    }
    std::string release(const std::string& name) const {
        return "DELETE FROM " + owner() + "SR_MGMNTLOCKS WHERE LOCK_ = " + literal(name) + " AND WSID_ = " + wsid();
    }

    // One statement on the transaction session, committed at once.
    int run(const std::string& sql, bool showMessage = false) {
        int rc = tx.Exec(sql, showMessage);
        tx.Commit();
        return rc;
    }

    bool take(const std::string& name, int retries) {
        if (sqlrc::succeeded(run(insert(name)))) return true;
        run(purge());
        bool ok = sqlrc::succeeded(run(insert(name)));
        while (!ok && retries > 0) {
            run(purge());
            ok = sqlrc::succeeded(run(insert(name)));
            // Half a second between tries; a key press cuts the wait short.
            if (!ok) rt::inkey(0.5);
            --retries;
        }
        return ok;
    }
};

}  // namespace

std::string serverLockName(const SR_CONNECTION& c, const std::string& name) {
    std::string full = c.cDTB + "." + name;
    if (full.size() <= kServerLockNameMax) return full;
    const std::string digest = fnv1a(full);
    return full.substr(0, kServerLockNameMax - digest.size() - 1) + "#" + digest;
}

bool takeNamedLocks(SR_CONNECTION& c, const std::vector<std::string>& names, int retries) {
    if (c.nSystemID == sysid::PostgreSQL) return SR_SETLOCKS(namesValue(names), c, retries);
    if (mySqlFamily(c)) {
        std::vector<std::string> taken;
        for (const std::string& n : names) {
            if (!myGetLock(c, n)) {
                for (const std::string& t : taken) myReleaseLock(c, t);
                return false;
            }
            taken.push_back(n);
        }
        return true;
    }
    return true;  // other products keep no named locks
}

void releaseNamedLocks(SR_CONNECTION& c, const std::vector<std::string>& names) {
    if (c.nSystemID == sysid::PostgreSQL) {
        SR_RELEASELOCKS(namesValue(names), c);
    } else if (mySqlFamily(c)) {
        for (const std::string& n : names) myReleaseLock(c, n);
    }
}

bool namedLockHeld(SR_CONNECTION& c, const std::string& name) {
    if (mySqlFamily(c))
        return firstCell(c, "SELECT IS_USED_LOCK(" + serverLockLiteral(c, name) + ") IS NOT NULL").toInt() == 1;
    if (c.nSystemID != sysid::PostgreSQL) return false;
    const rt::Value rows = SR_LISTLOCKS(c);
    for (const rt::Value& row : *rows.arr())
        if (row.at(0).isString() && sqltext::trim(row.at(0).str()) == name) return true;
    return false;
}

bool SR_SETLOCKS(const rt::Value& locks, ConnArg connection, int retries) {
    SR_CONNECTION* c = connection.get();
    if (!c || !c->oSqlTransact) return true;
    if (c->nSystemID != sysid::PostgreSQL) return false;
    LockSql sql{*c, *c->oSqlTransact};
    std::vector<std::string> taken;
    bool ok = true;
    for (const std::string& name : lockNames(locks)) {
        if (!sql.take(name, retries)) {
            ok = false;
            break;
        }
        taken.push_back(name);
    }
    if (!ok)
        for (const std::string& name : taken) sql.run(sql.release(name));
    return ok;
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
    if (c->nSystemID == sysid::PostgreSQL) sql.run(sql.purge("  "));
    std::string select = "SELECT LOCK_, WSID_, SPID_ FROM " + sql.owner() + "SR_MGMNTLOCKS";
    if (onlyMine) select += " WHERE WSID_ = " + sql.wsid();
    sql.tx.Exec(select, false, true, &rows);
    sql.tx.Commit();
    if (!rows.isArray()) rows = rt::Value::array();
    return rows;
}

}  // namespace rvz
