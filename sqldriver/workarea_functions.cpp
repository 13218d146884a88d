#include "sqldriver/workarea_functions.h"

#include <algorithm>
#include <array>
#include <mutex>
#include <span>

#include "runtime/error.h"
#include "runtime/registry.h"
#include "runtime/workarea.h"
#include "sqldriver/sqltext.h"
#include "sqldriver/sqlworkarea.h"
#include "sqldriver/transactions.h"

namespace rvz {

namespace {

constexpr const char* kNotInUse = "    ";
constexpr std::array<const char*, 3> kSqlDrivers = {"SQLDRV", "SQLDRVX", "ODBCDRV"};

// The object of the current area when it is an SQL work area.
SR_WORKAREA* current() { return SR_GETWORKAREA(0); }

// The run-time's flags follow the object after a move made behind its back.
void sync(SR_WORKAREA& wa) {
    if (wa.area) wa.area->syncFlags();
}

// A filter is one condition: a ";" outside quoted text would end the
// statement it is placed in and start another.
bool endsStatement(std::string_view text) {
    char quote = 0;
    for (char ch : text) {
        if (quote) {
            if (ch == quote) quote = 0;
        } else if (ch == '\'' || ch == '"') {
            quote = ch;
        } else if (ch == ';') {
            return true;
        }
    }
    return false;
}

// Asks the database whether the text works as a condition on the area's
// table, without reading a row and without spoiling an open transaction.
// Empty answer: accepted; otherwise the reason.
std::string refusal(SR_WORKAREA& wa, const std::string& text) {
    if (endsStatement(text)) return "a filter cannot hold a \";\" outside quoted text";
    if (!wa.oSql || !wa.lISAM) return "the area is not a table";
    const std::string probe = "SELECT A.* FROM " + wa.cQualifiedTableName + " A WHERE 0 = 1 AND (" + text + ")";
    const int rc = execGuarded(*wa.oSql, probe);
    if (rc == sqlrc::Success || rc == sqlrc::SuccessWithInfo || rc == sqlrc::NoMoreData) return {};
    return wa.oSql->cSQLError.empty() ? "refused by the database" : wa.oSql->cSQLError;
}

void reportRefusal(const SR_WORKAREA& wa, const std::string& text, const std::string& reason) {
    rt::Error e;
    e.genCode = rt::gencode::DriverError;
    e.subCode = 10;
    e.subSystem = kDriverName;
    e.operation = "SR_SETFILTER";
    e.fileName = wa.cFileName;
    e.canDefault = true;
    e.description = "SQL filter not set on " + wa.cFileName + ": " + text + " - " + reason;
    rt::raise(std::move(e));
}

// ---- by-name routines -------------------------------------------------------------

std::string textArg(std::span<rt::Value> a, std::size_t i) {
    return i < a.size() && a[i].isString() ? a[i].str() : std::string();
}
std::optional<std::string> optText(std::span<rt::Value> a, std::size_t i) {
    if (i < a.size() && a[i].isString()) return a[i].str();
    return std::nullopt;
}
std::int64_t intArg(std::span<rt::Value> a, std::size_t i) {
    return i < a.size() && a[i].isNumber() ? a[i].toInt() : 0;
}

void registerRoutines() {
    using rt::Value;
    rt::registerRoutine("SR_SETFILTER", [](std::span<Value> a) { return Value(SR_SETFILTER(optText(a, 0))); });
    rt::registerRoutine("SR_ADDTOFILTER", [](std::span<Value> a) {
        SR_ADDTOFILTER(intArg(a, 0));
        return Value();
    });
    rt::registerRoutine("SR_CLEARFILTER", [](std::span<Value>) {
        SR_CLEARFILTER();
        return Value();
    });
    rt::registerRoutine("SR_FILTERSTATUS", [](std::span<Value> a) {
        std::optional<bool> enable;
        if (!a.empty() && a[0].isLogical()) enable = a[0].logical();
        return Value(SR_FILTERSTATUS(enable));
    });
    rt::registerRoutine("SR_HASFILTERS", [](std::span<Value>) { return Value(SR_HASFILTERS()); });
    rt::registerRoutine("SR_GOPHANTOM", [](std::span<Value>) {
        SR_GOPHANTOM();
        return Value();
    });
    rt::registerRoutine("SR_DBREFRESH", [](std::span<Value>) {
        SR_DBREFRESH();
        return Value();
    });
    rt::registerRoutine("SR_RESETSTATISTICS", [](std::span<Value>) {
        SR_RESETSTATISTICS();
        return Value();
    });
    rt::registerRoutine("SR_QUICKAPPEND", [](std::span<Value> a) {
        return Value(SR_QUICKAPPEND(!a.empty() && a[0].isLogical() && a[0].logical()));
    });
    rt::registerRoutine("SR_SETCOLPK", [](std::span<Value> a) { return Value(SR_SETCOLPK(optText(a, 0))); });
    rt::registerRoutine("SR_ORDCONDSET", [](std::span<Value> a) {
        SR_ORDCONDSET(textArg(a, 0));
        return Value();
    });
    rt::registerRoutine("DBCOUNT", [](std::span<Value>) { return Value::integer(DBCOUNT()); });
    rt::registerRoutine("SR_LASTSQLERROR", [](std::span<Value>) { return Value(SR_LASTSQLERROR()); });
    rt::registerRoutine("SR_GETNCONNECTION", [](std::span<Value>) { return Value(SR_GETNCONNECTION()); });
    rt::registerRoutine("SR_GETRDDNAME",
                        [](std::span<Value> a) { return Value(SR_GETRDDNAME(static_cast<int>(intArg(a, 0)))); });
    rt::registerRoutine("ISSQLWORKAREA", [](std::span<Value>) { return Value(ISSQLWORKAREA()); });
}

// Linked in whenever any of these functions is: tests and the program
// alike get the refresh and the routines without a call of their own.
const bool kInstalled = [] {
    installWorkAreaFunctions();
    return true;
}();

}  // namespace

// ---- filters ------------------------------------------------------------------------

std::string SR_SETFILTER(std::optional<std::string> statement) {
    SR_WORKAREA* wa = current();
    if (!wa) return {};
    const std::string previous = wa->cFilter;
    if (!statement) return previous;
    const std::string text = sqltext::trim(*statement);
    if (!text.empty()) {
        const std::string reason = refusal(*wa, text);
        if (!reason.empty()) {
            reportRefusal(*wa, text, reason);
            return previous;
        }
    }
    wa->cFilter = text;
    // Clearing refreshes too: the rows cached under the old filter, and the
    // page conditions built with it, would otherwise go on hiding rows.
    wa->Refresh();
    sync(*wa);
    return previous;
}

void SR_ADDTOFILTER(std::int64_t recno) {
    SR_WORKAREA* wa = current();
    if (!wa || wa->cFilter.empty()) return;
    wa->aRecnoFilter.push_back(recno);
    wa->Refresh();
    sync(*wa);
}

void SR_CLEARFILTER() {
    SR_WORKAREA* wa = current();
    if (!wa || wa->cFilter.empty()) return;
    wa->aRecnoFilter.clear();
    wa->Refresh();
    sync(*wa);
}

bool SR_FILTERSTATUS(std::optional<bool> enable) {
    SR_WORKAREA* wa = current();
    if (!wa) return false;
    const bool previous = !wa->lDisableFlts;
    if (enable && *enable != previous) {
        wa->lDisableFlts = !*enable;
        wa->Refresh();
        sync(*wa);
    }
    return previous;
}

bool SR_HASFILTERS() {
    SR_WORKAREA* wa = current();
    return wa && wa->HasFilters();
}

// ---- position and statistics ---------------------------------------------------------------

void SR_GOPHANTOM() {
    SR_WORKAREA* wa = current();
    if (!wa) return;
    wa->sqlGoPhantom();
    sync(*wa);
}

void SR_DBREFRESH() {
    SR_WORKAREA* wa = current();
    if (!wa) return;
    const bool atEof = wa->aInfo.eof;
    const std::int64_t recno = wa->aInfo.recno;
    wa->Refresh();
    if (atEof || recno <= 0) wa->sqlGoPhantom();
    else wa->sqlGoTo(recno, true);  // forced: the row is read again
    sync(*wa);
}

void SR_RESETSTATISTICS() {
    if (SR_WORKAREA* wa = current()) wa->ResetStatistics();
}

bool SR_QUICKAPPEND(bool quick) {
    SR_WORKAREA* wa = current();
    return wa ? wa->SetQuickAppend(quick) : false;
}

std::string SR_SETCOLPK(std::optional<std::string> column) {
    SR_WORKAREA* wa = current();
    if (!wa) return {};
    const std::string previous = wa->cColPK;
    if (column && !sqltext::trim(*column).empty()) wa->SetColPK(*column);
    return previous;
}

void SR_ORDCONDSET(std::string_view forText) {
    if (SR_WORKAREA* wa = current()) wa->OrdSetForClause(forText);
}

std::int64_t DBCOUNT() {
    SR_WORKAREA* wa = current();
    return wa ? wa->sqlKeyCount() : 0;
}

// ---- connection and driver ------------------------------------------------------------------

std::string SR_LASTSQLERROR() {
    SR_WORKAREA* wa = current();
    return wa && wa->oSql ? wa->oSql->cSQLError : std::string();
}

int SR_GETNCONNECTION() {
    SR_WORKAREA* wa = current();
    return wa && wa->oSql ? wa->oSql->nID : 0;
}

std::string SR_GETRDDNAME(int area) {
    rt::WorkArea* w = rt::workAreas().area(area);
    return w ? w->driverName() : std::string(kNotInUse);
}

bool ISSQLWORKAREA() {
    rt::WorkArea* w = rt::currentArea();
    if (!w) return false;
    const std::string name = sqltext::upper(w->driverName());
    return std::any_of(kSqlDrivers.begin(), kSqlDrivers.end(), [&](const char* d) { return name == d; });
}

// ---- rollback refresh --------------------------------------------------------------------------

void refreshAfterRollback(RegisteredWorkArea& registered) {
    auto* wa = dynamic_cast<SR_WORKAREA*>(&registered);
    if (!wa || !wa->lISAM) return;
    // No SQL here: this runs while an error is being raised, and before the
    // rollback itself when the application rolls back.
    wa->Refresh(false);
    if (wa->aInfo.eof || wa->aInfo.recno <= 0) return;
    // The current row may hold values the rollback undid (or belong to a
    // row that no longer exists): its columns are read again on next use.
    auto forget = [wa](rt::Array& row) {
        for (std::size_t i = 0; i < row.size(); ++i) {
            const int column = static_cast<int>(i) + 1;
            if (column != wa->hnRecno && column != wa->hnDeleted) row[i] = rt::Value();
        }
    };
    forget(wa->aLocalBuffer);
    forget(wa->aOldBuffer);
    if (wa->aInfo.slot > 0 && wa->aInfo.slot < static_cast<int>(wa->aCache.size()))
        forget(wa->aCache[static_cast<std::size_t>(wa->aInfo.slot)]);
    wa->aInfo.lazyRecno = 0;
    sync(*wa);
}

void installWorkAreaFunctions() {
    static std::once_flag once;
    std::call_once(once, [] {
        setWorkAreaRefresher(refreshAfterRollback);
        registerRoutines();
    });
}

}  // namespace rvz
