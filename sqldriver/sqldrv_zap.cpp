// Emptying an SQL table (zap) and removing its rows marked deleted (pack).
//
// After a zap on PostgreSQL the table's sequence is set back to 1, so the
// next appended record is number 2; MySQL/MariaDB go on counting from the
// last number used.  A zap or pack that the rights or the database refuse
// answers false; the refused statement runs under a savepoint on
// PostgreSQL, so the caller's open transaction stays usable.

#include "sqldriver/sqldrv_sequence.h"
#include "sqldriver/sqllog.h"
#include "sqldriver/sqlquote.h"
#include "sqldriver/sqltext.h"
#include "sqldriver/sqlworkarea.h"
#include "sqldriver/transactions.h"
#include "sqldriver/utils.h"
#include "sqldriver/utilslang.h"

namespace rvz {

namespace {

constexpr const char* kCrLf = "\r\n";

// PostgreSQL: the table's own sequence back to 1 (a sequence shared by
// several tables is left alone: the others would meet their own numbers
// again).  The sequence change is committed on its own.
void restartRecordNumbers(SR_WORKAREA& wa) {
    SR_CONNECTION* oSql = wa.oSql;
    if (!wa.isPostgres() || !oSql->lUseSequences || !wa.lUseSequences || wa.nSequencePerTable == 2) return;
    oSql->Commit();
    // The table's own sequence, found through its record-number column.
    const std::string sql = "select setval(" + recnoSequenceExpr(wa) + "  , 1)";
    if (!sqlrc::succeeded(execGuarded(*oSql, sql, nullptr)))
        SR_MSGLOGFILE(
            {rt::Value("Zap could not restart the record numbers of " + wa.cFileName + ": " + oSql->cSQLError)});
    oSql->Commit();
}

}  // namespace

rt::Value SR_WORKAREA::sqlZap() {
    if (!oSql) return rt::Value(false);
    sqlGoCold();
    if (!lCanDel) {
        SR_MSGLOGFILE({rt::Value(SR_MSG(12) + cFileName)});
        return rt::Value(false);
    }
    const std::string sql = cDel + comment("Zap");
    cLastComm = sql;
    const int rc = execGuarded(*oSql, sql, nullptr);
    if (!sqlrc::succeeded(rc) && rc != sqlrc::NoMoreData) {
        SR_MSGLOGFILE({rt::Value(SR_MSG(13) + oSql->cSQLError + kCrLf + SR_MSG(14) + kCrLf + statementExcerpt(sql))});
        return rt::Value(false);
    }
    restartRecordNumbers(*this);

    sqlFlush();
    aLocked.clear();
    aCache.assign(kCacheSize + 1, rt::Array{});
    aInfo.slot = aInfo.windowBegin = aInfo.windowEnd = 0;
    aInfo.firstRecno = aInfo.lastRecno = 0;
    aInfo.lastRec = 0;
    nLastRec = 0;
    lEmptyTable = true;
    blankRecord();
    aInfo.bof = aInfo.eof = true;
    return {};
}

rt::Value SR_WORKAREA::sqlPack() {
    if (!oSql) return rt::Value(false);
    sqlGoCold();
    if (!lCanDel) {
        SR_MSGLOGFILE({rt::Value(SR_MSG(12) + cFileName)});
        return rt::Value(false);
    }
    // Tables without the deleted-flag column lose their rows on delete:
    // nothing is left to pack.
    if (hnDeleted <= 0) return {};
    const std::string sql = cDel + " WHERE " + SR_DBQUALIFY(cDeletedName, oSql->nSystemID) + " = " +
                            (nTCCompat >= 2 ? "'*'" : "'T'") + comment("Pack");
    cLastComm = sql;
    const int rc = oSql->Execute(sql, false, nLogMode);
    oSql->FreeStatement();
    if (!sqlrc::succeeded(rc) && rc != sqlrc::NoMoreData) {
        RuntimeErr("13", SR_MSG(13) + oSql->LastError() + kCrLf + SR_MSG(14) + kCrLf + statementExcerpt(sql));
        return rt::Value(false);
    }
    Refresh();
    return {};
}

}  // namespace rvz
