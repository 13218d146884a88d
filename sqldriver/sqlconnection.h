#pragma once
// Connections of the SQL table driver and the process-wide registry of open
// connections.
//
// SR_CONNECTION is the base class: it holds what every connection knows
// (target product, switches, last statement, column descriptions of the
// last result), runs statements with their tracing, logging, error and
// automatic-commit rules (Exec / Execute / Fetch / Commit / RollBack /
// RuntimeErr), and leaves the raw work to a database driver subclass
// (SR_PGS over libpq, SR_MYSQL over the MariaDB client library).
//
// A driver subclass implements at least:
//   ConnectRaw  - connect from the parsed members (cHost, cPort, cUser,
//                 cPassword, cDTB, ssl*, lCompress, ...); on success set
//                 nSystemID, cSystemName, cSystemVers, cTargetDB, uSid and
//                 remember its native handle; on failure leave nSystemID 0
//                 and log its own text (SR_MSGLOGFILE / its driver log).
//   End         - close the native session (call the base End at the end).
//   LastError   - text of the last error.  Never put the password in it.
//   ExecuteRaw  - send one statement, keep its result open; answer a result
//                 code (sqlrc::...); set lResultSet as the driver decides.
//   FetchRaw    - step to the next row of the open result (0 / 100 / -2).
//   FieldGet    - value of column n (1-based) of the current row.
//   FreeStatement - drop the open result.
//   IniFields   - describe the columns (sets aFields and nFields).
//   Commit / RollBack - call the base method first (it logs and resets
//                 the counters), then send the database command.
//   GetAffectedRows, Getline, MoreResults, KillConnectionID as needed.
//   hasStatement / statementHandleText / connectionHandleText for reports.
//
// Connection types are mapped to classes through a registration table, so
// this unit never sees the database client libraries: each driver unit
// registers its class for its base type (4 PostgreSQL, 3 MySQL) with
// RVZ_REGISTER_CONNECTION_CLASS; SR_ADDCONNECTION then creates it for the
// type, the type + 50 and the type + 100 variants.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "runtime/value.h"
#include "sqldriver/session_group.h"

namespace rvz {

// Database products (nSystemID); every dialect decision branches on these.
namespace sysid {
constexpr int Unknown = 0;
constexpr int Oracle = 1;
constexpr int MSSQL6 = 2;
constexpr int MSSQL7 = 3;
constexpr int SQLAnywhere = 4;
constexpr int Sybase = 5;
constexpr int Access = 6;
constexpr int Ingres = 7;
constexpr int SQLBase = 8;
constexpr int Adabas = 9;
constexpr int Informix = 10;
constexpr int IBMDB2 = 11;
constexpr int MySQL = 12;
constexpr int PostgreSQL = 13;
constexpr int Firebird = 14;
constexpr int Cache = 15;
constexpr int Oterro = 16;
constexpr int Pervasive = 17;
constexpr int Azure = 18;
constexpr int MariaDB = 19;
}  // namespace sysid

// Connection types (first argument of SR_ADDCONNECTION).
namespace conntype {
constexpr int ODBC = 1;
constexpr int MySQL = 3;
constexpr int PostgreSQL = 4;
constexpr int Oracle = 5;
constexpr int Firebird = 6;
constexpr int MariaDB = 7;
constexpr int Oracle2 = 8;
constexpr int NoTransactionConnection = 50;  // added to a type
constexpr int QueryOnly = 100;               // added to a type
}  // namespace conntype

// Result codes of statements and fetches.
namespace sqlrc {
constexpr int Success = 0;
constexpr int SuccessWithInfo = 1;
constexpr int EmptyStatement = 2;  // Execute of an empty statement
constexpr int NoMoreData = 100;
constexpr int Error = -1;
constexpr int InvalidHandle = -2;
// The statement or fetch went through.
constexpr bool succeeded(int rc) { return rc == Success || rc == SuccessWithInfo; }
}  // namespace sqlrc

// One column of a result or a table, as the database drivers describe it
// and the work area reads it.
struct FieldInfo {
    std::string name;  // upper-cased (ASCII letters only)
    char type = 'C';   // C N L D M T
    int len = 0;
    int dec = 0;
    bool nullable = false;
    int sqlType = 0;  // driver type code: 1 char, 2 numeric, -7 logical,
                      // -1 long text, -30 XML, 9 date, -40 timestamp, 10 time
    int reserved7 = 0;
    int pos = 0;                         // 1-based position in the result; 0 = not in it
    rt::Value extra9, extra10, extra11;  // free for the work area
    bool floating = false;               // a binary floating-point column (float4/float8, FLOAT/DOUBLE): its
                                         // values are written with every digit a double needs, whatever `dec` says
    bool blankPadded = false;            // a fixed-width text column (MySQL/MariaDB CHAR): the server stores a
                                         // text padded with blanks to the width and gives it back without them,
                                         // so trailing blanks sent or not store the same value
    bool caseBlind = false;              // a text column whose collation ignores case (and accents): a
                                         // MySQL/MariaDB column of a non-binary collation, made elsewhere
    bool single = false;                 // a 4-byte float (FLOAT, real): its value is the shortest text that
                                         // reads back as the same float (MariaDB shows only 6 digits of it)
    bool scaleFree = false;              // a number column declared without precision (PostgreSQL numeric):
                                         // its values have whatever decimals they have, N 18,6 promises none
    bool hexBytes = false;               // binary data the server writes as text (PostgreSQL bytea, "\x00ff41"):
                                         // its value is the bytes the text stands for
    std::string serverName{};            // the name as the server gave it ("MixCase" of a table another program
                                         // made, which `name` does not reach); "" when not known
};
using FieldList = std::vector<FieldInfo>;

// The server's text of one cell of a fetched row, as RawCell gives it:
// data null for SQL NULL; ok false where the driver keeps no text.
struct CellText {
    const char* data = nullptr;
    std::size_t len = 0;
    bool ok = false;
    // Characters the DBF's code page lacks were written as "?" in it (the
    // text of a column in another character set, read for a copy).
    bool replaced = false;
};

// Everything Connect receives; SR_ADDCONNECTION fills the usual values.
struct ConnectArgs {
    std::string dsn;
    std::string user;
    // Used when the connection string has no PWD: a password holding ";"
    // cannot ride in the string.
    std::string password;
    int version = 1;
    std::string owner;
    int sizeMaxBuff = 4000;
    bool trace = false;
    std::string connect;  // the "KEY=value;..." connection string
    int prefetch = 0;
    std::string targetDB;
    int selMeth = 0;
    int emptyMode = 0;
    int dateMode = 0;
    bool counter = false;  // true for the transaction connection
    bool autoCommit = false;
    int timeout = 0;  // seconds; 0 = the driver's default
};

// What the server refused a statement for, as its error code tells
// (SQLSTATE on PostgreSQL, the error number on MySQL/MariaDB; the tables
// are in refusal_codes.h).  A copy tells a row refused for its values,
// which it reports and passes over, from a statement refused whatever its
// values, which no later row would get past either.
enum class RefusalKind {
    None,       // nothing refused, or refused by the driver before the server saw it
    Row,        // the row's own values: a duplicate key, a value out of range or of no valid form, a null, a check
    Busy,       // for now: a lock not granted in time, a deadlock, the statement cancelled (its time-out)
    Statement,  // the statement itself: the table or a column gone or unknown, no permission, a read-only
                // database, the server out of room, the session ended
};
struct Refusal {
    RefusalKind kind = RefusalKind::None;
    std::string code;    // the server's code: SQLSTATE, or the error number as text
    std::string reason;  // the server's own words on one line, without the statement or its values
    std::string column;  // the column the server named in it, where it names one (PostgreSQL)
};

// Options of Exec beyond the statement; defaults as the callers expect.
struct ExecOptions {
    bool showMessage = true;      // raise RuntimeErr on error (else keep cSQLError)
    bool fetch = false;           // read the result
    rt::Value* target = nullptr;  // fetch into this array (created as needed)
    std::string file;             // fetch into a temporary table file
    std::string alias;
    std::int64_t maxRows = 99999999999999LL;
    bool noRecno = false;
    std::string recnoName;    // "" = SR_RECNONAME()
    std::string deletedName;  // "" = SR_DELETEDNAME()
    bool translate = true;
    std::optional<int> logMode;  // default: the connection's nLogMode
    std::string type = "01";
};

// A further session of a connection that copies rows into a table beside
// the connection and other lanes, each copy in a transaction of its own
// (PostgreSQL COPY ... FROM STDIN; the session takes the connection's
// encoding and date settings).  begin() starts the transaction and the copy,
// data() sends rows, end() sends the end of the rows without waiting for
// the server; ready() tells without waiting whether the answer is in,
// result() waits for it (true: every row went in, not yet committed), and
// commit() or rollback() ends the transaction.  rollback() also ends a copy
// still open, rows and all.  A lane waits at most a few seconds for a lock
// (then its copy fails), so two lanes can never wait for each other for
// ever.
class CopyLane {
public:
    virtual ~CopyLane() = default;
    virtual bool begin(std::string_view statement) = 0;
    virtual bool data(std::string_view rows) = 0;
    virtual bool end() = 0;
    virtual bool ready() = 0;
    virtual bool result() = 0;
    virtual bool commit() = 0;
    virtual void rollback() = 0;
    // The session is gone; the server's words for the last failure; the
    // row (1-based in the copy's data) the server named when it refused
    // the copy, 0 when none.
    virtual bool lost() = 0;
    virtual std::string error() const = 0;
    virtual std::int64_t refusedRow() const = 0;
    // What the server refused the last copy for (RefusalKind).
    virtual Refusal refusal() const { return {}; }
};

// A further session of a connection on which a table is made before it is
// needed, while the connection works on (TablesAhead, tables_ahead.h).  It
// is driven from a thread of its own and touches nothing but its session:
// no log, no work area, no named value.  Its statements wait at most a few
// seconds for a lock another session holds (then they fail, and the table
// is made on the connection as ever), so it can never wait for the
// connection for ever.
class AheadSession {
public:
    virtual ~AheadSession() = default;
    // Sends `sql` (on PostgreSQL it may hold several statements, run in
    // order up to the first that fails); true when it all went through.
    virtual bool run(std::string_view sql) = 0;
    // run(), answering the first cell of the last statement's first row as
    // text ("" for none); nullopt when it failed.
    virtual std::optional<std::string> value(std::string_view sql) = 0;
    // The columns of the table `qualifiedName` (owner and quoted name, as a
    // work area names it), as the connection's IniFields describes them
    // right after "SELECT A.* FROM <table> A  WHERE 1 = 0"; nullopt when
    // that failed or a column is of a type the driver does not know.
    virtual std::optional<FieldList> describe(std::string_view qualifiedName, std::string_view selectSql) = 0;
    virtual bool commit() = 0;
    virtual void rollback() = 0;
    // The session is gone; the server's words for the last failure.
    virtual bool lost() = 0;
    virtual std::string error() const = 0;
    // lost(), or the server closed the session since it last answered,
    // seen without a round trip (sessionClosedByServer).
    virtual bool ended() = 0;

protected:
    // For value(): the first cell of the answer a client session holds as
    // text ("" for none), the answer then let go.
    template <typename Session>
    static std::string firstCell(Session& session) {
        std::string cell;
        const char* data = nullptr;
        std::size_t len = 0;
        if (session.fetch() == 0 && session.rawCell(1, data, len) && data) cell.assign(data, len);
        session.clear();
        return cell;
    }
};

class TablesAhead;

class SR_CONNECTION {
public:
    SR_CONNECTION();
    virtual ~SR_CONNECTION();
    SR_CONNECTION(const SR_CONNECTION&) = delete;
    SR_CONNECTION& operator=(const SR_CONNECTION&) = delete;

    // Class name as the error reports show it ("SR_PGS", "SR_MYSQL", ...).
    virtual std::string className() const { return "SR_CONNECTION"; }

    // --- Connecting -------------------------------------------------------
    // Parses the connection string into the members and calls ConnectRaw.
    SR_CONNECTION& Connect(const ConnectArgs& args);
    // Driver part of Connect; see the list at the top of this file.
    virtual void ConnectRaw(const ConnectArgs& args) = 0;
    // Product detection from cSystemName / cSystemVers (drivers that learn
    // the product from the server); PostgreSQL and MySQL set nSystemID
    // themselves.
    void DetectTargetDb();
    virtual int End();

    // --- Statements -------------------------------------------------------
    int Exec(std::string_view command, const ExecOptions& options);
    // Statements sent together, in one round trip where the driver can
    // (SendsScripts: PostgreSQL takes them as one text, runs them in order
    // and stops at the first that fails): Exec of script[keep], whose
    // result is kept and fetched as Exec fetches it, with the statements
    // before and after it run around it.  `failedAt` receives the index of
    // the statement that failed, script.size() when none did; an error is
    // raised (showMessage) only for a failure up to script[keep].  Drivers
    // that do not send scripts run nothing and answer InvalidHandle.
    virtual bool SendsScripts() const { return false; }
    int ExecScript(const std::vector<std::string>& script, std::size_t keep, std::size_t& failedAt,
                   const ExecOptions& options);
    // What Commit does on this side before the server's commit, for a
    // commit sent in a script with other statements (its trace line, the
    // automatic-commit count): false, and nothing done, when the commit
    // must go alone (it first removes the session's query-log rows).
    bool commitRidesAlong();
    int Exec(std::string_view command, bool showMessage = true, bool fetch = false, rt::Value* target = nullptr);
    int Execute(std::string_view command, bool errorMessage = true, std::optional<int> logMode = std::nullopt,
                std::string_view type = "01", bool neverLog = false);
    // Steps to the next row; when `row` is given it receives the row.
    int Fetch(rt::Array* row = nullptr, bool translate = true, const FieldList* fields = nullptr);
    virtual int Commit(bool noLog = false);
    virtual int RollBack();
    // One statement that only sets how the open transaction works (a
    // setting local to it), run as Exec(statement, false) runs it.  A driver
    // whose transaction has not begun on the server yet (PostgreSQL between
    // two units of work) keeps it to go with the transaction's first
    // statement, so the session stays idle until then.
    virtual int ExecTransactionSetting(std::string_view statement) { return Exec(statement, false); }
    // Holds the session's unqualified names to a schema from now on: the
    // statement that sets it (PostgreSQL: its search_path).  Outside a
    // driver transaction it is committed at once; inside one it goes with
    // that transaction, and a rollback that takes it back has it sent again.
    // Nothing on servers without schemas.
    virtual void HoldSchema(std::string_view) {}
    // Rolls back, logs to "sqlerror.log" and raises the driver error
    // (code 99, " - RollBack executed.").  Returns the handler's answer.
    int RuntimeErr(std::string_view operation = {}, std::string_view description = "RunTimeError");

    // --- Driver operations (base behaviour where one is defined) ----------
    virtual std::string LastError() { return ""; }
    virtual int ExecuteRaw(std::string_view command) = 0;
    // ExecScript's part of the driver (see there).
    virtual int ExecuteScriptRaw(const std::vector<std::string>& script, std::size_t keep, std::size_t& failedAt) {
        (void)script;
        (void)keep;
        failedAt = 0;
        return sqlrc::InvalidHandle;
    }
    virtual int AllocStatement() { return 0; }
    virtual int SetStmtOptions(int, int) { return 0; }
    virtual void FreeStatement() = 0;
    virtual int FetchRaw(bool translate = true, const FieldList* fields = nullptr) = 0;
    virtual rt::Value FieldGet(int column, const FieldList& fields, bool translate = true) = 0;
    // One cell of the fetched row, by its description (`field.pos` is its
    // column in the result), converted as Getline converts it; nil where the
    // driver cannot tell.
    virtual rt::Value CellValue(const FieldInfo& field, bool translate = true) {
        (void)field;
        (void)translate;
        return {};
    }
    // The server's text of column `column` (1-based) of the fetched row,
    // with no conversion: data null for SQL NULL; false where the driver
    // keeps no text (or past the row's columns).
    virtual bool RawCell(int column, const char*& data, std::size_t& len) {
        (void)column;
        (void)data;
        (void)len;
        return false;
    }
    // RawCell for `count` columns at once (a copy reads millions of cells):
    // out[i] for columns[i].
    virtual void RawCells(const int* columns, std::size_t count, CellText* out) {
        for (std::size_t i = 0; i < count; ++i) {
            out[i].ok = RawCell(columns[i], out[i].data, out[i].len);
            out[i].replaced = false;
        }
    }
    virtual int MoreResults() { return -1; }
    // Fills `target` (grown to the number of fields) with the current row.
    virtual void Getline(const FieldList& fields, bool translate, rt::Array& target);
    // Describes the columns of a table or a statement; nullopt on failure.
    virtual std::optional<FieldList> IniFields(bool reselect = true, std::string_view table = {},
                                               std::string_view command = {}, bool loadCache = false,
                                               std::string_view whereClause = {}, std::string_view recnoName = {},
                                               std::string_view deletedName = {}) = 0;
    std::optional<FieldList> GetStruct(std::string_view table);
    virtual std::int64_t GetAffectedRows() { return 0; }
    virtual int KillConnectionID(std::int64_t) { return 0; }
    virtual std::string RPCTalk(std::string_view) { return ""; }
    virtual std::string GetInfo(int) { return ""; }
    virtual int SetOptions(int, int) { return 0; }
    virtual std::string GetOptions(int) { return ""; }
    void SetNextOpt(int option, int value);
    rt::Value GetConnectionID() const { return uSid; }
    // After a statement failed: the server took back the whole open
    // transaction with it (MySQL/MariaDB after a deadlock), not only the
    // statement.
    virtual bool FailureEndedTransaction() { return false; }
    // True when the server session is gone (the server ended it, the
    // network failed, an answer never came): every later statement on it
    // fails too.  Asked after a failure, to tell a refused statement from a
    // dead connection.
    virtual bool sessionLost() { return false; }
    // Without a round trip: the server closed this session since it last
    // answered (ended from outside, by one of its time-outs or a restart),
    // while it sat idle.  sessionLost() tells only once the session was
    // used again; a run asks this of the sessions it is not using at the
    // moment.
    virtual bool sessionClosedByServer() { return false; }
    // True when the driver has already seen the server session end (a
    // statement failed as on a lost connection, a ping went unanswered, the
    // operator gave up waiting for an answer); asks the server nothing.
    virtual bool sessionSeenLost() const { return false; }
    // Every session of this connection (sessionGroup): its own, its second
    // one and those it opened for a run.  The operator gave up waiting for
    // the server on one of them, or on a helper thread's work over them:
    // all are shut at once (a thread blocked on one returns), and every
    // later statement on any of them fails as on a session the server
    // closed, telling that it was given up.  The drivers' own waits call it
    // when the operator gives them up; a caller that waits on the
    // connection's helper work calls it likewise (waitForWork's cut).
    void GiveUp() { sessionGroup->giveUp(); }
    // Shared by the connection, its second session and the further sessions
    // its driver opens; the second session's connection object takes the
    // connection's before it signs in.
    std::shared_ptr<SessionGroup> sessionGroup = std::make_shared<SessionGroup>();
    // The server's last refusal on this connection since clearRefusal():
    // noted as each refused statement fails (before any rollback after it),
    // kept until cleared or replaced by the next refusal.  A statement run
    // through execGuarded, whose failure is expected, leaves it as it was
    // (restoreRefusal).
    const Refusal& lastRefusal() const { return refusal_; }
    void clearRefusal() { refusal_ = {}; }
    void restoreRefusal(Refusal earlier) { refusal_ = std::move(earlier); }

    // True when the last statement failed because a lock it needed was not
    // granted: another session held it past the wait the session allows
    // (PostgreSQL lock_timeout, MySQL/MariaDB lock_wait_timeout).  Asked
    // right after the failure, before anything else is sent.
    virtual bool LockNotGranted() { return false; }
    // Handles for error reports ("NIL" when there is none).
    virtual bool hasStatement() const { return false; }
    virtual std::string statementHandleText() const { return "NIL"; }
    virtual std::string connectionHandleText() const { return "NIL"; }

    // --- Bulk loading (sqlbulk_connection.cpp) -------------------------------
    // Rows loaded through the server's copy interface (PostgreSQL COPY ...
    // FROM STDIN, text format): CopyBegin sends the statement (false: the
    // server did not start the copy, or the driver has none), CopyData the
    // rows (false: the server stopped taking them; CopyEnd tells why),
    // CopyEnd finishes it and answers its result code, the error text in
    // cSQLError.  The copy runs in the open transaction.  `kept`: the data
    // stays where it is until the copy ends (a driver may send it from
    // there); else it changes once CopyData returns.
    virtual bool CopyBegin(std::string_view statement);
    virtual bool CopyData(std::string_view data, bool kept = true);
    virtual int CopyEnd();
    // CopyEnd without waiting, where the driver can: the rows go while the
    // caller works on, and CopyWait answers what CopyEnd would have.  The
    // data given to CopyData and the connection must not be touched until
    // CopyWait.  False: not available (nothing was done).
    virtual bool CopyEndInBackground() { return false; }
    virtual int CopyWait() { return nRetCode; }
    // After a copy: the row (1-based in the copy's data) the server named
    // when it refused the copy, 0 when it named none; and, for a load that
    // went in without rows it skipped as duplicate keys (MySQL/MariaDB take
    // such rows as warnings), how many it skipped and the server's words
    // for the first.
    std::int64_t nCopyRefusedRow = 0;
    std::int64_t nCopySkippedDuplicates = 0;
    std::string cCopySkipped;
    // Runs independent statements (index builds) at the same time over up
    // to `sessions` further sessions to the same database, each statement
    // committed on its own; false with the first error in `error` when one
    // failed (the others still ran).  Without further sessions they run here,
    // one after another.  `lost`: a session they ran on was lost (the
    // server ended it, or the network did); then no further statement was
    // sent, and `error` says which session and why.
    virtual bool ExecuteConcurrently(const std::vector<std::string>& statements, int sessions, std::string& error,
                                     bool& lost);
    // Rows read through the copy interface (PostgreSQL COPY ... TO STDOUT)
    // as the server sends them: CopyOutBegin starts it (false: not started,
    // or the driver has none), CopyOutNext steps to the next row, whose
    // cells CellValue and RawCell then read (1 a row, 0 the end, -1 an
    // error: cSQLError tells).
    virtual bool CopyOutBegin(std::string_view statement) {
        (void)statement;
        return false;
    }
    virtual int CopyOutNext() { return -1; }
    // Up to `count` further sessions that load rows through the copy
    // interface beside one another (CopyLane); none where the driver has
    // no such sessions or they cannot be opened.
    virtual std::vector<std::unique_ptr<CopyLane>> OpenCopyLanes(int count);
    // The further session of this connection that loads rows from local
    // data (MySQL/MariaDB LOAD DATA LOCAL, fed from memory): the only one
    // that offers the server local files, so no other session (browser,
    // import, catalogue) can be asked for one.  Same database and session
    // settings, transactions of its own; it lives as long as the connection,
    // and one the server ended is answered as it is (its loads fail as on
    // a lost connection), never replaced here.  nullptr where the driver
    // has none or it cannot be opened.
    virtual SR_CONNECTION* LoadConnection() { return nullptr; }
    // The load session as it stands, without opening one (nullptr when
    // none was opened): a run watches it as one of its sessions.
    virtual SR_CONNECTION* ExistingLoadConnection() { return nullptr; }
    // Called as a run that loads rows starts: a load session the server
    // ended since it was opened (an earlier run lost it, and stopped and
    // said so; or it ended between two runs) is let go, so that this run
    // opens its own when it first loads.  LoadConnection never replaces
    // one by itself.
    virtual void ForgetEndedLoadConnection() {}
    // A further session to the same database with the connection's session
    // settings, for tables made ahead (AheadSession); nullptr where the
    // driver has none or it cannot be opened.
    virtual std::unique_ptr<AheadSession> OpenAheadSession() { return nullptr; }
    // The tables being made ahead for this connection while an export runs
    // (tables_ahead.h): a create of one of them takes it as made.
    std::weak_ptr<TablesAhead> tablesAhead;
    // Whether the server takes LOAD DATA LOCAL (its local_infile), as the
    // first bulk load on the connection found it; unset until then (the
    // export unsets it at the start of each run).
    std::optional<bool> oServerTakesLocalFiles;
    // The longest statement text the server takes on this connection, 0
    // when it sets no limit the driver knows (MySQL/MariaDB: its
    // max_allowed_packet, past which it drops the session).  Exec refuses a
    // longer statement without sending it; the bulk load cuts its INSERTs
    // to fit.
    virtual std::size_t StatementLimit() { return 0; }
    // A statement of `bytes` is longer than the server takes: Exec and
    // Execute would refuse it unsent (statementTooLong says why).
    bool TooLongToSend(std::size_t bytes) {
        const std::size_t limit = StatementLimit();
        return limit > 0 && bytes > limit;
    }
    // While set, an index created on a table of this connection is
    // registered at once but its build is held on the work area, to be built
    // with the others in one pass once the table is filled (IndexBuildHold,
    // sqldrv_index_defer.h).
    bool lHoldIndexBuilds = false;

    // Field type letter and length for a driver-level column type code.
    std::string SQLType(int typeCode, std::string_view name = {}, int len = 0);
    int SQLLen(int typeCode, int len, int dec = -1);

    // --- Data ---------------------------------------------------------------
    static bool lFreezed;  // true: Exec/Execute send nothing and answer 0

    std::string cLowLevLogFile = "sqltrace.log";
    int nConnectionType = 0;
    int nSizeMaxBuff = 0;
    int nPreFetch = 0;
    std::string cOwner;
    std::string cQueryOwner;
    bool lTrace = false;
    std::unique_ptr<SR_CONNECTION> oSqlTransact;  // second session (control tables, locks)
    int nSelMeth = 0;
    int nEmptyMode = 0;
    int nDateMode = 0;
    std::string cNextQuery;

    std::string sSiteName;
    std::string cSQLError;  // last error text when errors are not raised
    std::string cResult;    // text result of Exec
    rt::Value uSid;         // server session id
    std::string cLockWait;

    std::string cTargetDB;
    std::string cSystemName;
    int nSystemID = 0;
    std::string cSystemVers;
    int nFields = 0;
    FieldList aFields;
    int nRetCode = 0;
    int nVersion = 0;
    bool lClustered = false;

    bool lSqlServer2008 = false;
    bool lPostgresql8 = false;
    bool lPostgresql83 = false;
    bool lMariaDb = false;
    rt::Value oHashActiveWAs;  // hash: table file name -> array of work areas
    rt::Value aTableInfo = rt::Value::array();
    rt::Value aFieldModifier;  // hash: table -> {{name, type, prec, dec}, ...}
    std::string cDsnTblData, cDsnTblIndx, cDsnTblLob;

    bool lNative = true;
    bool lComments = true;
    bool lQueryOnly = false;
    bool lLowLevSqlDbg = false;
    bool lAutoCommit = false;
    bool lUseRepl = false;
    bool lCounter = false;
    bool lLogDateTime = false;
    bool lCluster = false;
    bool lCompress = false;
    bool lSetNext = false;
    bool lResultSet = true;
    bool lAllInCache = false;
    std::string cLastComm;
    std::string cMgmntVers;
    std::string cLoginTime;
    std::string cAppUser;
    std::string cSite;
    bool lHistEnable = true;
    bool lTraceToDBF = false;
    bool lTraceToScreen = false;
    int nTimeTraceMin = 1000;  // hundredths of a second
    int nLogMode = 0;
    int nConnID = 0;
    int nID = 0;  // number in the registry
    int nTransacCount = 0;
    int nMaxTextLines = 100;
    int nLockWaitTime = 1;
    bool lShowTxtMemo = false;
    int nIteractions = 0;
    int nAutoCommit = 0;
    bool lUseSequences = true;
    int nTCCompat = 0;
    int nSetOpt = 0;
    int nSetValue = 0;
    int nPort = 0;  // PRT= (0 = the driver's default)
    std::string cHost;
    std::string cDBS;
    std::string cDrv;
    std::string cDTB;
    std::string cCharSet;
    std::string cNetLibrary;
    std::string cApp;
    std::string sslcert, sslkey, sslrootcert, sslcrl;

    // The parsed credentials; drivers read them, nothing else should.
    const std::string& user() const { return cUser; }
    const std::string& password() const { return cPassword; }
    const std::string& dsn() const { return cDSN; }
    // The connection string that was given, with the password masked.
    const std::string& connectString() const { return cConnect; }
    // Why the last Connect failed, in the client library's words on one
    // line ("" when it worked); never the password.
    const std::string& connectFailure() const { return connectFailure_; }

protected:
    // The refusal of the statement that just failed on the session, read
    // from it before anything else runs there; none by default.
    virtual Refusal sessionRefusal() const { return {}; }
    // Notes it as the connection's last refusal (lastRefusal).
    void noteRefusal() { refusal_ = sessionRefusal(); }
    // Drivers may record what they actually used (never the password).
    void setConnectString(std::string text) { cConnect = std::move(text); }
    // Drivers record why a connection could not be made.
    void setConnectFailure(std::string_view reason);
    // What every driver's IniFields runs before describing the result: the
    // caller's own command, or the table's rows (only its columns unless the
    // cache is loaded).  True when the server took the statement.
    bool selectForFields(std::string_view table, std::string_view command, bool loadCache, std::string_view whereClause,
                         std::string_view recnoName);
    // RuntimeErr with the description followed by the last command sent, so
    // the error log shows what the server was asked.
    int runtimeErrWithLastCommand(std::string_view description);

    // The row cursor the database drivers share.  `line` holds the converted
    // values of the current row; it is read from the session on first use
    // after each fetch, so several FieldGet calls convert the row once.
    // `Session` offers fetch(), queryAttr() and lineProcessed().
    template <class Session>
    int fetchSessionRow(Session* session, std::optional<rt::Array>& line, std::string_view invalidCursorText) {
        line.reset();
        if (!session) {
            runtimeErrWithLastCommand(invalidCursorText);
            nRetCode = sqlrc::InvalidHandle;
            return nRetCode;
        }
        nRetCode = session->fetch();
        return nRetCode;
    }
    // End of a driver's session: commits what is pending (when the session
    // ever connected), drops the open result and closes the session.
    template <class Session>
    int endSession(std::unique_ptr<Session>& session, bool& hasConnected) {
        if (session) {
            if (hasConnected) Commit(true);
            FreeStatement();
            session.reset();
        }
        hasConnected = false;
        return SR_CONNECTION::End();
    }
    // The start every driver's IniFields shares: runs the describing
    // statement when asked (selectForFields) and checks that a result is
    // there to describe.  False (the error raised) when there is none.
    template <class Session>
    bool openResultToDescribe(Session* session, bool reselect, std::string_view table, std::string_view command,
                              bool loadCache, std::string_view whereClause, std::string_view recnoName) {
        if (reselect && !selectForFields(table, command, loadCache, whereClause, recnoName)) return false;
        if (!session || session->resultStatus() != 0) {
            runtimeErrWithLastCommand("SqlNumResultCols Error");
            return false;
        }
        nFields = session->cols();
        return true;
    }
    template <class Session>
    static const rt::Array& sessionLine(const Session* session, std::optional<rt::Array>& line, const FieldList& fields,
                                        bool translate) {
        if (!line) {
            line.emplace();
            if (session) {
                // Callers that did not describe the result read it as it is.
                if (fields.empty()) session->lineProcessed(session->queryAttr(), translate, *line);
                else session->lineProcessed(fields, translate, *line);
            }
        }
        return *line;
    }

private:
    void parseConnectString(std::string_view text);
    int logModeDigits(std::optional<int> logMode) const;
    void traceStatement(std::string_view command);
    // Exec with the raw step given: `raw` sends the statement(s) and
    // answers the result code; it may turn options.showMessage off, and
    // name in `shown` the statement an error names (the command itself
    // unless it says otherwise).
    int execRun(std::string_view command, ExecOptions options,
                const std::function<int(ExecOptions&, std::string_view& shown)>& raw);
    void logQueryIfWanted(std::string_view command, int logMode, std::string_view type, bool before, double cost);
    bool fetchIntoArray(const ExecOptions& options);
    void fetchIntoText(const ExecOptions& options);
    bool fetchIntoFile(const ExecOptions& options);
    void autoCommitCheck(std::string_view command);
    void deleteLogRows(bool noLog, std::string_view word);

    bool inCommit_ = false;      // the log-row delete inside Commit must not auto-commit
    bool inRuntimeErr_ = false;  // a failing rollback inside RuntimeErr must not recurse
    std::string cConnect;
    std::string cDSN;
    std::string cUser;
    std::string cPassword;
    std::string connectFailure_;
    Refusal refusal_;
};

// --- Connection classes ------------------------------------------------------

using ConnectionFactory = std::function<std::unique_ptr<SR_CONNECTION>()>;

// Registers the class that serves a base connection type (3, 4, ...).
// Returns true so it can initialise a static.
bool registerConnectionClass(int baseType, std::string className, ConnectionFactory factory);
// Removes a registration (tests).
void unregisterConnectionClass(int baseType);

// In a driver unit:  RVZ_REGISTER_CONNECTION_CLASS(4, SR_PGS)
#define RVZ_REGISTER_CONNECTION_CLASS(baseType, Class)                                        \
    namespace {                                                                               \
    const bool rvz_registered_##Class = ::rvz::registerConnectionClass(                       \
        baseType, #Class, [] { return std::unique_ptr<::rvz::SR_CONNECTION>(new Class()); }); \
    }

// --- Hooks filled by other units of the driver -------------------------------
// Session set-up and control-table check run by SR_ADDCONNECTION (step 7);
// answer the control-table version, "" on failure.  The defaults put the
// session into the minimal settings (autocommit off on MySQL, client
// encoding on PostgreSQL) and answer "0".
struct ConnectionHooks {
    std::function<std::string(SR_CONNECTION&)> setEnvSqlDrv;
    std::function<std::string(SR_CONNECTION&)> setEnvMinimal;
    // Query log row (LogQuery); nothing by default.
    std::function<void(SR_CONNECTION&, std::string_view command, std::string_view type, int logMode, double cost)>
        logQuery;
    // One row in the statement trace table (lTraceToDBF) / the slow-statement
    // table (slower than nTimeTraceMin): SR_WRITEDBLOG / SR_WRITETIMELOG by
    // default (trace_tables.h).
    std::function<void(std::string_view command, SR_CONNECTION&)> writeDbLog;
    std::function<void(std::string_view command, SR_CONNECTION&, double cost)> writeTimeLog;
    // Shows a statement before it is sent (lTraceToScreen): an alert box by
    // default, the password masked.
    std::function<void(std::string_view command)> showTrace;
    // A connection SR_ADDCONNECTION could not make: the line it wrote to
    // "sql1.log" (password masked).  Nothing by default; the program shows
    // it where nobody watches the screen.
    std::function<void(std::string_view line)> connectFailed;
};
ConnectionHooks& connectionHooks();

// --- Registry ----------------------------------------------------------------

struct AddConnectionArgs {
    std::string user;
    std::string password;
    std::string owner;
    bool counter = false;
    bool autoCommit = false;
    bool noSetup = false;
    int timeout = 0;
};

// Opens a connection; its number (1, 2, ...), or -1.
[[nodiscard]] int SR_ADDCONNECTION(int nType, std::string_view cConnect, const AddConnectionArgs& args = {});
// The connection object; an invalid number raises the driver's run-time error
// and answers nullptr.
SR_CONNECTION* SR_GETCONNECTION(int nConn = 0);  // 0 = active
SR_CONNECTION* SR_CHECKCONNECTION(int nConn = 0);
SR_CONNECTION* SR_GETCNN(int nConn = 0);  // nullptr quietly
// Every open connection, in number order.
void forEachConnection(const std::function<void(SR_CONNECTION&)>& each);
bool SR_CHECKCNN(int nConn = 0);
int SR_GETACTIVECONNECTION();
int SR_SETACTIVECONNECTION(int nConn = 1);
// Ends and removes a connection; nullopt for an invalid number.
std::optional<int> SR_ENDCONNECTION(int nConn = 0);
void SR_END();
std::string SR_GETCONNECTIONINFO(int nConn, int infoCode);
std::string SR_SETNEXTQUERY(std::optional<std::string> statement = std::nullopt);
bool SR_STARTLOG(int nConn = 0);
void SR_STOPLOG(int nConn = 0);
bool SR_STARTTRACE(int nConn = 0);
void SR_STOPTRACE(int nConn = 0);
void SR_SETTIMETRACE(int nConn, int minimum);
// Switch functions: previous value; set when given.
int SR_AUTOCOMMIT(std::optional<int> n = std::nullopt);
bool SR_ALLINCACHE(std::optional<bool> l = std::nullopt);
std::string SR_SETTRACELOG(std::optional<std::string> file = std::nullopt);
bool SR_SETNWGCOMPAT(std::optional<bool> l = std::nullopt);
std::string SR_SETRDDTEMP(std::optional<std::string> driver = std::nullopt);
// Connection type named by the first driver key of a connection string.
int SR_DETECTDBFROMDSN(std::string_view cConnect);
int DETECTDBFROMDSN(std::string_view cConnect);
std::string SR_GETUNIQUESYSTEMID();
std::string SR_GETINTERNALID();
std::string SR_VERSION();
// Reloads the per-table column overrides of TOP_FIELD.
void SR_RELOADFIELDMODIFIERS(SR_CONNECTION& connection);
// Field list adjusted for a temporary table (numeric and memo lengths).
FieldList SR_ADJUSTNUM(const FieldList& fields);
// Number of registry slots (ended connections in the middle stay as holes).
int SR_CONNECTIONCOUNT();

// Connection string values, parsed as Connect does (exposed for tests and
// for the connection dialogue, which must refuse values it cannot carry).
struct ConnectionStringError {
    std::string message;
};
// Refuses a value that a connection string cannot carry (";"), with a
// message naming the key (never the value of PWD).
std::optional<ConnectionStringError> checkConnectionValue(std::string_view key, std::string_view value);
// The connection string with the PWD value replaced by "******".
std::string maskConnectionString(std::string_view cConnect);

}  // namespace rvz
