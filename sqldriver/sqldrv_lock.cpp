// Record and table locks of an SQL work area.
//
// A record lock is a row lock of the database (SELECT ... FOR UPDATE inside
// the session's open transaction); it lasts until the session commits.  The
// try never waits for the server's lock time-out: it asks NOWAIT and fails
// at once when another session holds the row.  On PostgreSQL the try runs
// under a savepoint, so a refused lock leaves the open transaction usable.
//
// Row locks belong to the session, not to an area: a commit made for one
// area would release the rows every other area on the same connection has
// locked.  Before committing, an area therefore checks that no other area on
// its connection still holds row locks.
//
// Table locks (exclusive use, file lock, shared use) are named locks
// (takeNamedLocks, named_locks.h) called by a prefix and the upper-case
// table name.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

#include "runtime/keyboard.h"
#include "sqldriver/named_locks.h"
#include "sqldriver/sqlquote.h"
#include "sqldriver/sqltext.h"
#include "sqldriver/sqlworkarea.h"
#include "sqldriver/switches.h"
#include "sqldriver/transactions.h"
#include "sqldriver/utils.h"

namespace rvz {

namespace {

constexpr const char* kSharedPrefix = "SQL_SHARED_TABLE_$_";
constexpr const char* kExclusivePrefix = "SQL_EXCLUSIVE_TABLE_$_";
constexpr const char* kFlockPrefix = "SQL_FLOCK_TABLE_$_";
constexpr int kLockAttempts = 2;
constexpr double kLockRetryWait = 0.5;  // seconds between attempts

// The text that makes a row-lock try fail at once instead of waiting.
std::string noWaitClause(const SR_CONNECTION& c) {
    switch (c.nSystemID) {
        case sysid::PostgreSQL:
        case sysid::MariaDB: return " NOWAIT";
        case sysid::MySQL: {
            // NOWAIT arrived with MySQL 8.
            const std::string& v = c.cSystemVers;
            std::size_t i = 0;
            int major = 0;
            while (i < v.size() && !std::isdigit(static_cast<unsigned char>(v[i]))) ++i;
            while (i < v.size() && std::isdigit(static_cast<unsigned char>(v[i]))) major = major * 10 + (v[i++] - '0');
            return major >= 8 ? " NOWAIT" : "";
        }
        default: return "";
    }
}

// How long a row-lock try waits: the connection's own clause when the
// program set one (" NOWAIT " at connect), else the no-wait clause of the
// database; never both, which would be a syntax error.
std::string lockWaitClause(const SR_CONNECTION& c) {
    if (c.cLockWait.find_first_not_of(" \t") != std::string::npos) return c.cLockWait;
    return noWaitClause(c);
}

// The class-wide list of tables this process holds exclusively: one entry
// per area, "<connection>|<TABLE>|<area>", so a table of one database never
// stands for the table of that name in another.
std::string exclusiveTableKey(const SR_WORKAREA& wa) {
    return std::to_string(wa.oSql ? wa.oSql->nID : 0) + "|" + wa.cFileName + "|";
}

}  // namespace

bool connectionHoldsRowLocks(SR_CONNECTION* connection, const SR_WORKAREA* except) {
    if (!connection) return false;
    bool held = false;
    _SR_SCANEXECCONNECTION(connection, [&](RegisteredWorkArea& a) {
        auto* w = dynamic_cast<SR_WORKAREA*>(&a);
        if (w && w != except && !w->aLocked.empty()) held = true;
    });
    return held;
}

bool SR_WORKAREA::sqlLock(int type, std::int64_t recno) {
    if (!oSql) return false;
    sqlGoCold();
    if (type == 1 || type == 2) {
        if (aInfo.shared) {
            if (recno == 0 || aInfo.appending || std::find(aLocked.begin(), aLocked.end(), recno) != aLocked.end())
                return true;
            if (type == 1 && !aLocked.empty()) sqlUnLock();
        } else {
            aLocked.clear();
        }
    }
    oSql->SetNextOpt(0, 3);
    bool ok = false;
    if (type == 1 || type == 2) {
        const std::string sql = "SELECT * FROM " + cQualifiedTableName + " WHERE " + quotedRecno() + " = " +
                                Quoted(rt::Value::integer(recno), false, 15, 0) + " FOR UPDATE" +
                                lockWaitClause(*oSql) + comment("Line Lock");
        cLastComm = sql;
        rt::Value rows;
        const int rc = execGuarded(*oSql, sql, &rows);
        // A row that is gone cannot be locked: a change written to it would
        // land nowhere.
        ok = sqlrc::succeeded(rc) && rows.size() > 0 && rows.at(0).isArray();
        if (ok) {
            rt::Array row = *rows.at(0).arr();
            if (row.size() == aFields.size() && recno == aInfo.recno) UpdateCache(row);
            if (aInfo.shared) aLocked.push_back(recno);
        }
    } else if (type == 3) {
        ok = LockTable(false, true);
        if (ok) lTableLocked = true;
    }
    oSql->SetNextOpt(0, 0);
    return ok;
}

bool SR_WORKAREA::sqlUnLock(std::int64_t) {
    if (!oSql) return true;
    sqlGoCold();
    if (!aInfo.shared || (aLocked.empty() && !lTableLocked)) return true;
    aLocked.clear();
    // Row locks end with the commit, for every area of the session: commit
    // only when no other area still relies on one.  A refused commit rolled
    // the area's changes back: the caller hears it.
    bool committed = true;
    if (lCanICommitNow() && !connectionHoldsRowLocks(oSql, this)) {
        const int rc = oSql->Commit();
        committed = sqlrc::succeeded(rc);
    }
    if (lTableLocked && UnlockTable()) lTableLocked = false;
    return committed;
}

bool SR_WORKAREA::LockTable(bool testOnly, bool fileLock) {
    if (!oSql) return false;
    const std::string key = exclusiveTableKey(*this);
    if (std::any_of(aExclusive.begin(), aExclusive.end(), [&](const std::string& e) { return e.starts_with(key); }))
        return true;
    const std::string table = sqltext::upper(cFileName);
    std::vector<std::string> names;
    if (testOnly) names = {kExclusivePrefix + table};
    else if (fileLock) names = {kFlockPrefix + table};
    else names = {kFlockPrefix + table, kExclusivePrefix + table, kSharedPrefix + table};

    bool ok = false;
    for (int attempt = 0; attempt < kLockAttempts && !ok; ++attempt) {
        if (attempt > 0) rt::inkey(kLockRetryWait);
        ok = takeNamedLocks(*oSql, names, testOnly ? 4 : 0);
    }
    // The test only proves that no other session holds the table
    // exclusively: the name goes back at once.
    if (ok && testOnly) releaseNamedLocks(*oSql, names);
    if (ok && !testOnly) {
        lTableLocked = true;
        aExclusive.push_back(key + std::to_string(nThisArea));
    }
    return ok;
}

bool SR_WORKAREA::UnlockTable(bool force) {
    const std::string entry = exclusiveTableKey(*this) + std::to_string(nThisArea);
    auto it = std::find(aExclusive.begin(), aExclusive.end(), entry);
    if (it == aExclusive.end()) return true;
    if (!force && !aInfo.shared) return false;  // an exclusive open keeps its table
    if (oSql) {
        const std::string table = sqltext::upper(cFileName);
        releaseNamedLocks(*oSql, {kExclusivePrefix + table, kFlockPrefix + table});
    }
    lTableLocked = false;
    aExclusive.erase(it);
    return true;
}

bool SR_WORKAREA::takeOpenLocks() {
    if (SR_GETFASTOPEN() || !lISAM || !oSql || lSharedLock) return true;
    if (!aInfo.shared) {
        if (!LockTable(false)) return false;
        lSharedLock = true;
        return true;
    }
    if (!LockTable(true)) return false;
    lSharedLock = takeNamedLocks(*oSql, {kSharedPrefix + sqltext::upper(cFileName)}, 0);
    return true;
}

void SR_WORKAREA::releaseOpenLocks() {
    if (!oSql) return;
    // Forced: closing gives back the table whatever way it was taken.
    UnlockTable(true);
    if (lSharedLock) {
        releaseNamedLocks(*oSql, {kSharedPrefix + sqltext::upper(cFileName)});
        lSharedLock = false;
    }
}

}  // namespace rvz
