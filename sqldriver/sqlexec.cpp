// Running statements on a connection: Exec (with its result as an array,
// a text or a temporary table, the last in sqlexec_file.cpp), Execute and
// Fetch, the base Commit and RollBack with their log-row clean-up, and
// RuntimeErr.
#include "runtime/clock.h"
#include "sqldriver/sqlconnection.h"
#include "sqldriver/sqllog.h"
#include "sqldriver/sqlquote.h"
#include "sqldriver/sqltext.h"
#include "sqldriver/switches.h"
#include "sqldriver/transactions.h"

namespace rvz {

using namespace sqltext;

namespace {

// A DELETE or UPDATE that touched no rows answers "no data": not an error.
bool isError(int rc, std::string_view command) {
    // Success is never an error. NoMoreData is an error unless the statement is a DELETE or an
    // UPDATE. The DELETE test looks for "DELETE FROM " anywhere in the upper-cased text, while the
    // UPDATE test looks only at the start, so an INSERT that answers NoMoreData still counts as an
    // error.
    if (sqlrc::succeeded(rc)) return false;
    if (rc == sqlrc::NoMoreData &&
        (contains(upper(command), "DELETE FROM ") || startsWith(leadingUpper(command), "UPDATE ")))
        return false;
    return true;
}

// Positions count from 1, so n = 1 is the first character. Callers pass the six-character strings
// built by strZero(…, 6) and ask for positions 2 to 6.
char digit(const std::string& digits, int n) { return digits[static_cast<std::size_t>(n - 1)]; }

// The result always has exactly width characters, either filled or cut: "ID" at width 5 with '-'
// gives "ID---", and "LONGNAME" at width 4 gives "LONG".
std::string padRight(std::string s, std::size_t width, char fill = ' ') {
    if (s.size() < width) s.append(width - s.size(), fill);
    else s.resize(width);
    return s;
}

// If there is no CR or LF, find_first_of returns npos and substr keeps the whole string.
std::string firstLine(const std::string& s) { return s.substr(0, s.find_first_of("\r\n")); }

// Splits on LF and drops one trailing CR from each piece. Because the loop runs while start <=
// size, an empty string gives one empty line and "a\n" gives {"a", ""}.
std::vector<std::string> lines(const std::string& s) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start <= s.size()) {
        std::size_t end = s.find('\n', start);
        if (end == std::string::npos) end = s.size();
        std::string l = s.substr(start, end - start);
        if (!l.empty() && l.back() == '\r') l.pop_back();
        out.push_back(l);
        start = end + 1;
    }
    return out;
}

// The destructor frees the statement on every way out of the scope, including the stack unwinding
// that rt::raise causes inside RuntimeErr.
struct StatementRelease {
    SR_CONNECTION& c;
    ~StatementRelease() { c.FreeStatement(); }
};

// The global owner takes precedence over the connection's cOwner. A dot is added only when one is
// missing: "sa" becomes "sa.", and when both owners are empty the table name stays unqualified.
std::string ownerPrefix(const SR_CONNECTION& c) {
    std::string owner = SR_GETGLOBALOWNER();
    if (owner.empty()) owner = c.cOwner;
    if (!owner.empty() && owner.back() != '.') owner += '.';
    return owner;
}

}  // namespace

// An explicit log mode given for one call overrides the connection's nLogMode.
int SR_CONNECTION::logModeDigits(std::optional<int> logMode) const { return logMode ? *logMode : nLogMode; }

// Runs before the lFreezed check in Exec and Execute, so a frozen connection still traces what it
// skips. Only the screen receives scrubbed text; the database log hook gets the raw command.
void SR_CONNECTION::traceStatement(std::string_view command) {
    const ConnectionHooks& hooks = connectionHooks();
    if (lTraceToDBF && hooks.writeDbLog) hooks.writeDbLog(command, *this);
    if (lTraceToScreen && hooks.showTrace) hooks.showTrace(scrubSecrets(std::string(command)));
    if (lLowLevSqlDbg) SR_LOGFILE(cLowLevLogFile, {rt::Value(statementExcerpt(command))}, lLogDateTime);
}

// Digit 6 of the zero-padded mode enables logging before execution and digit 5 enables it after: a
// mode of 11 becomes "000011" and logs both. SELECT statements are logged only when type is "03".
void SR_CONNECTION::logQueryIfWanted(std::string_view command, int logMode, std::string_view type, bool before,
                                     double cost) {
    std::string digits = strZero(logMode, 6);
    if (digit(digits, before ? 6 : 5) != '1') return;
    if (startsWith(leadingUpper(command), "SELECT") && type != "03") return;
    if (const auto& hook = connectionHooks().logQuery) hook(*this, command, type, logMode, cost);
}

// Only UPDATE, INSERT and DELETE statements advance the counter. Inside a commit inCommit_ is set,
// so the log-row DELETE never counts. While a transaction is open the counter keeps growing, and
// the commit comes with the first data change after the transaction closes.
void SR_CONNECTION::autoCommitCheck(std::string_view command) {
    if (nAutoCommit <= 0 || inCommit_) return;
    std::string head = leadingUpper(command);
    if (!startsWith(head, "UPDATE") && !startsWith(head, "INSERT") && !startsWith(head, "DELETE")) return;
    if (++nIteractions >= nAutoCommit && nTransacCount == 0) Commit();
}

int SR_CONNECTION::Exec(std::string_view command, bool showMessage, bool fetch, rt::Value* target) {
    ExecOptions o;
    o.showMessage = showMessage;
    o.fetch = fetch;
    o.target = target;
    return Exec(command, o);
}

int SR_CONNECTION::Exec(std::string_view command, const ExecOptions& given) {
    traceStatement(command);
    if (lFreezed) return 0;
    return execRun(command, given, [&](ExecOptions&, std::string_view&) { return ExecuteRaw(command); });
}

// failedAt starts at script.size(), which means no statement failed. An out-of-range keep returns
// InvalidHandle before anything is traced. Every statement is traced, but only script[keep] is
// logged and reported.
int SR_CONNECTION::ExecScript(const std::vector<std::string>& script, std::size_t keep, std::size_t& failedAt,
                              const ExecOptions& given) {
    failedAt = script.size();
    if (keep >= script.size()) return sqlrc::InvalidHandle;
    for (const std::string& statement : script) traceStatement(statement);
    if (lFreezed) return 0;
    return execRun(script[keep], given, [&](ExecOptions& o, std::string_view& shown) {
        const int rc = ExecuteScriptRaw(script, keep, failedAt);
        // A statement after the one kept that failed (a commit sent with
        // it) is the caller's to handle, not an error of the statement;
        // one before it is named in the error.
        if (failedAt > keep) o.showMessage = false;
        else if (failedAt < keep) shown = script[failedAt];
        return rc;
    });
}

// When digit 2 of the log mode is '1' there are log rows that a real Commit must delete, so this
// answers false and leaves the counter alone. Otherwise it resets the counter and answers true.
bool SR_CONNECTION::commitRidesAlong() {
    if (digit(strZero(nLogMode, 6), 2) == '1') return false;
    nIteractions = 0;
    return true;
}

// Without an alias, the alias is taken from the file's base name up to its first dot. For example,
// "C:\data\orders.dbf" gives "orders", because ':' also counts as a separator.
int SR_CONNECTION::execRun(std::string_view command, ExecOptions o,
                           const std::function<int(ExecOptions&, std::string_view&)>& raw) {
    if (!o.file.empty() && o.alias.empty()) {
        std::string base =
            o.file.substr(o.file.find_last_of("/\\:") == std::string::npos ? 0 : o.file.find_last_of("/\\:") + 1);
        o.alias = base.substr(0, base.find('.'));
    }
    cLastComm = std::string(command);
    int logMode = logModeDigits(o.logMode);
    logQueryIfWanted(command, logMode, o.type, true, 0);

    AllocStatement();
    std::int64_t start = rt::clock().monotonicMs();
    std::string_view shown = command;
    int rc = raw(o, shown);
    // lResultSet is read only after the statement has run.
    bool fetch = o.fetch && lResultSet;

    // The statement shown decides the error, so in a script the failing statement is the one
    // tested and reported. nRetCode keeps rc, and cSQLError is left empty when the error is
    // raised.
    if (isError(rc, shown)) {
        nRetCode = rc;
        noteRefusal();
        cSQLError.clear();
        // Freed however the error handler leaves (a protected block unwinds).
        StatementRelease release{*this};
        if (o.showMessage)
            RuntimeErr({}, "SQLExecDirect Error\r\n" + LastError() + "\r\nCommand sent to database : \r\n" +
                               statementExcerpt(shown));
        else cSQLError = scrubSecrets(LastError());
        return rc;
    }
    nRetCode = rc;
    double elapsed = static_cast<double>(rt::clock().monotonicMs() - start) / 10.0;  // hundredths
    // Both sides are in hundredths of a second: 250 ms gives 25.0, which is written to the time
    // log when nTimeTraceMin is below 25.
    if (elapsed > nTimeTraceMin && connectionHooks().writeTimeLog)
        connectionHooks().writeTimeLog(command, *this, elapsed);
    logQueryIfWanted(command, logMode, o.type, false, elapsed);

    // The destination is chosen in this order: a file if one is named, else text when there is no
    // target array, else the target array. aFields is replaced only when IniFields returns a
    // description.
    if (fetch) {
        if (auto described = IniFields(false)) aFields = std::move(*described);
        nFields = static_cast<int>(aFields.size());
        if (!o.file.empty()) fetchIntoFile(o);
        else if (!o.target) fetchIntoText(o);
        else fetchIntoArray(o);
    }
    autoCommitCheck(command);
    FreeStatement();
    return rc;
}

// A target that is not an array is replaced by an empty one. The spare slots are cut away at the
// end, so a query with no rows leaves an empty array. The method always answers true.
bool SR_CONNECTION::fetchIntoArray(const ExecOptions& o) {
    rt::Value& target = *o.target;
    if (!target.isArray()) target = rt::Value::array();
    rt::Array& rows = *target.arr();
    // Grows in steps rather than one row at a time: 1, 10, 50, 100, 500,
    // then by 500.
    rows.assign(1, rt::Value());
    std::size_t n = 0;
    while (static_cast<std::int64_t>(n) < o.maxRows && FetchRaw(o.translate, &aFields) == sqlrc::Success) {
        if (n == rows.size()) {
            std::size_t s = rows.size();
            rows.resize(s < 10 ? 10 : s < 50 ? 50 : s < 100 ? 100 : s < 500 ? 500 : s + 500);
        }
        rt::Array row(aFields.size());
        for (std::size_t i = 0; i < aFields.size(); ++i)
            row[i] = FieldGet(static_cast<int>(i + 1), aFields, o.translate);
        rows[n++] = rt::Value::array(std::move(row));
    }
    rows.resize(n);
    return true;
}

void SR_CONNECTION::fetchIntoText(const ExecOptions& o) {
    std::vector<std::size_t> widths;
    std::string out;
    for (const FieldInfo& f : aFields) {
        // Each column is as wide as the larger of its name and its length, where a negative length
        // counts as 0. Memo columns use 79 when memo text is shown and 30 otherwise. A field "ID"
        // of length 5 gets the header "ID--- ".
        std::size_t w = f.type == 'M'
                            ? std::max<std::size_t>(f.name.size(), lShowTxtMemo ? 79 : 30)
                            : std::max<std::size_t>(f.name.size(), static_cast<std::size_t>(std::max(f.len, 0)));
        widths.push_back(w);
        out += padRight(f.name, w, '-') + " ";
    }
    out += "\r\n";
    int lineCount = 0;
    std::int64_t rowsRead = 0;
    // Reading stops at nMaxTextLines data lines, at maxRows rows, or at the end of the data. The
    // header does not count toward the line limit, but memo continuation lines do.
    while (lineCount < nMaxTextLines && rowsRead < o.maxRows && FetchRaw(o.translate, &aFields) == sqlrc::Success) {
        ++rowsRead;
        std::vector<std::vector<std::string>> extra(aFields.size());
        std::size_t extraLines = 0;
        std::string line;
        for (std::size_t i = 0; i < aFields.size(); ++i) {
            rt::Value v = FieldGet(static_cast<int>(i + 1), aFields, o.translate);
            std::string text;
            // A memo shows its first line in its own column. When lShowTxtMemo is set, its further
            // lines follow on extra rows under the same column, with the other columns left blank.
            // Other values are cut at their first line break and padded or cut to the column
            // width.
            if (aFields[i].type == 'M') {
                std::vector<std::string> ls = lines(v.str());
                text = ls.empty() ? "" : ls[0];
                if (lShowTxtMemo && ls.size() > 1) {
                    extra[i].assign(ls.begin() + 1, ls.end());
                    extraLines = std::max(extraLines, extra[i].size());
                }
            } else {
                text = firstLine(SR_VAL2CHAR(v));
            }
            line += padRight(text, widths[i]) + " ";
        }
        out += line + "\r\n";
        ++lineCount;
        for (std::size_t k = 0; k < extraLines && lineCount < nMaxTextLines; ++k) {
            std::string more;
            for (std::size_t i = 0; i < aFields.size(); ++i)
                more += padRight(k < extra[i].size() ? extra[i][k] : "", widths[i]) + " ";
            out += more + "\r\n";
            ++lineCount;
        }
    }
    cResult = out;
}

// Unlike Exec, a successful statement stays allocated so that Fetch can read it. An empty command
// returns EmptyStatement without allocating a statement. The time log is written even when the
// statement fails.
int SR_CONNECTION::Execute(std::string_view command, bool errorMessage, std::optional<int> logModeArg,
                           std::string_view type, bool neverLog) {
    traceStatement(command);
    if (lFreezed) return 0;
    if (command.empty()) {
        nRetCode = sqlrc::EmptyStatement;
        return nRetCode;
    }
    cLastComm = std::string(command);
    int logMode = logModeDigits(logModeArg);
    if (!neverLog) logQueryIfWanted(command, logMode, type, true, 0);
    AllocStatement();
    std::int64_t start = rt::clock().monotonicMs();
    int rc = ExecuteRaw(command);
    nRetCode = rc;
    double elapsed = static_cast<double>(rt::clock().monotonicMs() - start) / 10.0;
    if (elapsed > nTimeTraceMin && connectionHooks().writeTimeLog)
        connectionHooks().writeTimeLog(command, *this, elapsed);
    if (isError(rc, command)) {
        noteRefusal();
        cSQLError.clear();
        StatementRelease release{*this};
        if (errorMessage)
            RuntimeErr({}, "SQLExecDirect Error\r\n" + LastError() + "\r\nCommand : " + statementExcerpt(command) +
                               "\r\nhStmt   : " + statementHandleText());
        else cSQLError = scrubSecrets(LastError());
        return rc;
    }
    if (!neverLog) logQueryIfWanted(command, logMode, type, false, elapsed);
    autoCommitCheck(command);
    return rc;
}

// The row is left untouched when the fetch fails or when row is null. It is sized by nFields when
// that is positive, else by the field list.
int SR_CONNECTION::Fetch(rt::Array* row, bool translate, const FieldList* fields) {
    const FieldList& f = fields ? *fields : aFields;
    int rc = FetchRaw(translate, &f);
    if (rc == sqlrc::Success && row) {
        row->resize(static_cast<std::size_t>(nFields > 0 ? nFields : static_cast<int>(f.size())));
        for (std::size_t i = 0; i < row->size(); ++i) (*row)[i] = FieldGet(static_cast<int>(i + 1), f, translate);
    }
    return rc;
}

// The counter is always reset. The rows are deleted only when log digit 2 is '1', when noLog is
// not set and when no deletion is already running. inCommit_ keeps the DELETE from counting toward
// auto-commit and from starting another deletion.
void SR_CONNECTION::deleteLogRows(bool noLog, std::string_view word) {
    traceStatement(word);
    nIteractions = 0;
    std::string digits = strZero(nLogMode, 6);
    if (digit(digits, 2) != '1' || noLog || inCommit_) return;
    inCommit_ = true;
    // Named as LogQuery names it when it creates the rows (MariaDB table
    // names are case-sensitive).
    std::string sql = "DELETE FROM " + ownerPrefix(*this) + SR_DBQUALIFY("SR_MGMNTLOGCHG", nSystemID) +
                      " WHERE SPID_ = " + SR_VAL2CHARQ(uSid);
    // When digit 4 is '1', or there is no separate transaction connection, the DELETE runs here.
    // Otherwise it runs on oSqlTransact and is committed there with noLog set, so that connection
    // does not go on to delete rows of its own.
    if (digit(digits, 4) == '1' || !oSqlTransact) {
        Exec(sql, false);
    } else {
        oSqlTransact->Exec(sql, false);
        oSqlTransact->FreeStatement();
        oSqlTransact->Commit(true);
    }
    inCommit_ = false;
}

int SR_CONNECTION::Commit(bool noLog) {
    deleteLogRows(noLog, "COMMIT");
    return 0;
}

int SR_CONNECTION::RollBack() {
    deleteLogRows(false, "ROLLBACK");
    return 0;
}

// inRuntimeErr_ stops an error raised while rolling back from rolling back again. The text is
// always logged with the stack, and then it is raised, with the operation defaulting to
// className().
int SR_CONNECTION::RuntimeErr(std::string_view operation, std::string_view description) {
    std::string text = trim(description.empty() ? "RunTimeError" : description) +
                       "\r\nSteatment handle  : " + statementHandleText() +
                       "\r\nConnection handle : " + connectionHandleText() +
                       "\r\nRetCode           : " + std::to_string(nRetCode) + "\r\n";
    if (!inRuntimeErr_) {
        inRuntimeErr_ = true;
        RollBack();
        transactionRolledBackByError(*this);
        inRuntimeErr_ = false;
    }
    SR_MSGLOGFILE({rt::Value(text + SR_GETSTACK())});
    std::string op = operation.empty() ? className() : std::string(operation);
    return static_cast<int>(rt::raise(driverError(className(), op, text)));
}

}  // namespace rvz
