#pragma once
// The native session of the PostgreSQL driver over libpq: one connection,
// its current result and the row being read.  SR_PGS (sqlpgs.h) drives it;
// nothing else touches libpq.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "runtime/value.h"
#include "sqldriver/answer_wait.h"
#include "sqldriver/session_group.h"
#include "sqldriver/sqlconnection.h"

struct pg_conn;
struct pg_result;

namespace rvz {

// Column description for a PostgreSQL type number.  `typmod` is the
// column's type modifier (-1 when it has none), `size` its storage size
// (-1 for variable-length types), which says nothing of how wide its text
// is (a money of 8 bytes shows as "-$92,233,720,368,547,758.08"): text
// columns take their width from the modifier or from the longest text of
// their type; `firstRowLen` the length of the first row's value (for
// literals of unknown type).  nullopt for a type the driver does not know.
std::optional<FieldInfo> pgsDescribeType(std::string_view name, unsigned oid, int typmod, int size, bool fromCatalogue,
                                         int firstRowLen = 0);

class PgsSession {
public:
    // Connects with keyword/value parameters, so no value (a password with
    // blanks or quotes) can change the meaning of another.
    // `answerTimeout` bounds the wait for the answer to each statement (and
    // for room to send it), in seconds (0 = none); a session that waited
    // that long in vain is closed, and so is one the operator gave up
    // waiting for (answer_wait.h), with every other session of `group`
    // (session_group.h), which it joins once signed in.  The sign-in is
    // bounded by the "connect_timeout" of `params`, and watched as an
    // answer is (given up, the group is given up with it).
    explicit PgsSession(const std::vector<std::pair<std::string, std::string>>& params, int answerTimeout = 0,
                        std::shared_ptr<SessionGroup> group = nullptr);
    ~PgsSession();
    PgsSession(const PgsSession&) = delete;
    PgsSession& operator=(const PgsSession&) = delete;

    int status() const;         // 0 connected, -1 not
    int status2() const;        // libpq's connection status
    int serverVersion() const;  // e.g. 150004; 0 when unknown
    int backendPid() const;

    // Sends one statement and keeps its result; refuses text holding a NUL
    // byte (libpq would silently cut the statement there).
    //
    // A text whose last statement is the driver's "BEGIN" ("COMMIT;BEGIN",
    // a script ending with it, "BEGIN" alone) leaves the session with no
    // transaction open on the server: the BEGIN is kept back and goes first
    // in the next text sent, in the same round trip.  So a session the
    // program leaves between two units of work is idle, holding no
    // transaction a server's idle-in-transaction limit or its monitoring
    // would take it to task for, while every statement still runs inside
    // a transaction as before.
    void exec(std::string_view sql);
    // Sends a text of several statements, which the server runs in order
    // and stops at the first that fails, and keeps the result of statement
    // `keep` (0-based), or the failure: `failedAt` receives the index of the
    // statement that failed, -1 when none did.
    void execKeeping(std::string_view sql, int keep, int& failedAt);
    // Runs a statement with text parameters (catalogue look-ups).
    void execParams(std::string_view sql, const std::vector<std::string>& params);
    int resultStatus() const;  // 0 ok, 1 non-fatal, -1 error
    int fetch();               // 0 row, 100 no more, -2 not a row result
    std::string resStatus() const;
    std::string errMsg() const;
    void clear();
    bool hasResult() const { return result_ != nullptr; }
    int cols() const { return cols_; }
    int rows() const;
    int row() const { return row_; }
    int rollback();
    std::int64_t affectedRows() const { return affected_; }

    // A BEGIN is kept back for the next text (see exec).
    bool beginPending() const { return keptStatements_ > 0; }
    // One statement that only sets how the transaction works (a setting
    // local to it), kept back to go after the BEGIN kept back; false, and
    // nothing kept, when no BEGIN is kept back (the caller sends it).
    bool keepForTransaction(std::string_view statement);
    // The transaction whose BEGIN is kept back ends before it began on the
    // server (a commit of nothing): the settings kept for it go, the BEGIN
    // stays kept back for the next.
    void endUnbegunTransaction();

    // How many statements (texts) were sent on the session so far: a
    // transaction into which nothing went since its BEGIN has nothing to
    // commit.
    std::uint64_t sent() const { return sent_; }

    // The connection is gone (the server closed it or it broke).
    bool bad() const;
    // bad(), or the server closed its side since: seen without a round trip
    // and without reading (peer_closed.h), while the session sits idle.
    bool closedByServer() const;

    // COPY ... FROM STDIN.  copyBegin: the server waits for rows (else the
    // refusal is the session's result); copyData: false once the server no
    // longer takes rows; copyEnd: the copy's result becomes the session's.
    bool copyBegin(std::string_view sql);
    bool copyData(std::string_view data);
    void copyEnd();
    // copyEnd in two steps, so that the server works while the caller goes
    // on: copyEndSend sends the end of the rows (false: the session broke),
    // answerReady tells without waiting whether the answer is in, and
    // copyFinish reads it (waiting for it) as copyEnd would.
    bool copyEndSend();
    bool answerReady();
    void copyFinish();
    // Ends an open copy as failed: none of its rows stay.
    void copyAbandon();
    // The data line (1-based) a failed copy names in its context, 0 when none.
    std::int64_t copyErrorLine() const;
    // The SQLSTATE of the current result's error ("" when none).
    std::string sqlState() const;
    // What the server refused the current result's statement for: its
    // SQLSTATE, kind and primary message (no statement text).
    Refusal refusal() const;
    // The SQLSTATE of the last statement sent, kept after its result is
    // freed ("" when it worked).
    const std::string& lastSqlState() const { return lastState_; }

    // COPY ... TO STDOUT, read row by row as the server sends them
    // (texts in the DBF's code page: from a database whose encoding the
    // session's Latin-1 cannot hold, such as UTF8, the copy reads UTF-8, and
    // each character the code page lacks is a "?" that rawCells marks, where
    // Latin-1 would refuse the whole copy):
    // copyOutBegin starts it (false: the server refused it, the refusal is
    // the session's result); copyOutNext steps to the next row, whose cells
    // rawCell then gives (1 a row, 0 the end, -1 an error: the session's
    // result tells).
    bool copyOutBegin(std::string_view sql);
    int copyOutNext();

    // A statement sent without waiting for its result, and its result read
    // as it arrives (several sessions working at once from one thread).
    bool sendQuery(const std::string& sql);
    int socket() const;
    // Reads what arrived; true once every result of the statement is in,
    // with the first error's text in `error` ("" when it worked).
    bool collect(std::string& error);

    FieldList queryAttr() const;
    // Columns of a table from the catalogue; nullopt when the look-up failed.
    // Without `log` nothing is written to "pgs.log": a failed look-up and a
    // column of a type the driver does not know (type 'U') are the caller's
    // to tell.
    std::optional<FieldList> tableAttr(std::string_view table, std::string_view schema, bool log = true);
    // tableAttr of a table named as a work area names it: "schema.table"
    // or "table" (schema "public"), each part lower case or in double quotes.
    std::optional<FieldList> tableAttrOf(std::string_view qualifiedName, bool log = true);
    // Converts the current row by the descriptions into `out` (one value
    // per description, in their order).
    void lineProcessed(const FieldList& fields, bool translate, rt::Array& out) const;
    // One cell of the current row, converted as lineProcessed converts it.
    rt::Value cellProcessed(const FieldInfo& field, bool translate) const;
    // The server's text of column `column` (1-based) of the current row:
    // data null for SQL NULL; false past the row or the columns.
    bool rawCell(int column, const char*& data, std::size_t& len) const;
    // rawCell for `count` columns at once: out[i] for columns[i].
    void rawCells(const int* columns, std::size_t count, CellText* out) const;

private:
    struct ConnCloser {
        void operator()(pg_conn* c) const;
    };
    struct ResultClearer {
        void operator()(pg_result* r) const;
    };
    void takeResult(pg_result* result);
    // Sends a text as one simple query, what was kept back (if anything)
    // going first in it; `ahead` receives how many statements went before
    // the caller's.
    bool sendText(std::string_view sql, int& ahead);
    // What was kept back goes now, on its own: for a statement that cannot
    // carry it (one with parameters).
    void sendPendingBegin();
    void keepBegin();
    void dropKept();
    // A successful result of no statement: what a BEGIN kept back answers.
    void takeSuccess();
    // The answer to the statement just sent (nullptr when sending failed),
    // read as PQexec reads it, waiting no longer than the answer time-out.
    // With `keep` >= 0, the answer to a text of several statements: the
    // result of statement `keep`, or the first failure (its index in
    // `failedAt`, -1 when none failed).  `ahead` statements went before the
    // caller's in the text: `keep` and `failedAt` count from the caller's.
    pg_result* answer(bool sent, int keep = -1, int* failedAt = nullptr, int ahead = 0);
    // Waits for the answer's next bytes, within what is left of the answer
    // time-out; the console's watch is asked at each tick (answer_wait.h).
    AnswerWait::Outcome waitForInput(AnswerWait& wait);
    // The session is closed for want of an answer (timed out, or given up
    // by the operator, the whole group then with it); lost_ says which.
    void endSession(AnswerWait::Outcome why);
    // Sends what the client library holds unsent, waiting for room in the
    // socket in the ticks of `wait` (within what is left of the answer
    // time-out).  False when it could not: the session broke, or was closed
    // for want of room (conn_ then null).
    bool flushOut(AnswerWait& wait);
    // The sign-in's steps, bounded by `timeoutSeconds` (0: none); false,
    // the connection closed, when it failed.
    bool signIn(int timeoutSeconds);
    // What a wait came to, a wait that a shut socket of the group woke
    // counting as given up.
    AnswerWait::Outcome givenUpWith(AnswerWait::Outcome got) const;
    // Closes the connection; its socket leaves the group.
    void closeConn();
    // The session stands: a session of its group given up closes it first.
    bool connected();

    int copyOutEnded();
    void finishCopyOut();

    // One cell of a COPY TO row: where its text stands in the line.
    struct CopyCell {
        std::uint32_t from;
        std::uint32_t len;
        bool null;
        bool replaced;  // characters outside the DBF's code page written as "?"
    };
    static bool splitCopyLine(char* line, std::size_t size, std::vector<CopyCell>& cells);
    // The cells of a line read in UTF-8 brought into the DBF's code page.
    static void decodeCopyCells(char* line, CopyCell* cells, std::size_t count);
    // The encoding the session spoke before a copy-out read in UTF-8 ("" when
    // it was not switched), put back when the copy is over.
    std::string copyOutEncoding_;
    // Runs a statement whose answer only matters for its effect, leaving the
    // session's result as it was.
    void runAside(const std::string& sql);
    void restoreCopyOutEncoding();

    // Rows of a COPY TO read ahead on a thread of its own (sqlpgs_session.cpp).
    class CopyReader;

    std::unique_ptr<pg_conn, ConnCloser> conn_;
    std::unique_ptr<pg_result, ResultClearer> result_;
    // The row of a COPY TO being read: its line (unescaped, where the client
    // library left it; the reader frees it) and its cells, until the next
    // row.
    bool copyOut_ = false;
    const char* copyBase_ = nullptr;
    const CopyCell* copyCells_ = nullptr;
    std::size_t copyCellCount_ = 0;
    // Declared after conn_: stopped and joined before the connection closes.
    std::unique_ptr<CopyReader> copyReader_;
    std::string refusal_;  // error of a statement refused before sending
    std::string lost_;     // why the session ended (no answer in time, given up); then every statement is refused
    std::string lastState_;
    int answerTimeoutMs_ = -1;
    std::shared_ptr<SessionGroup> group_;  // null: a session of its own
    int groupSocket_ = -1;                 // the group's token for its socket
    // The statements kept back to begin the next transaction ("BEGIN" and
    // the settings kept for it) and how many they are; none while the
    // server has a transaction open or the program none.
    std::string kept_;
    int keptStatements_ = 0;
    std::uint64_t sent_ = 0;
    int cols_ = 0;
    int row_ = -2;
    std::int64_t affected_ = 0;
};

}  // namespace rvz
