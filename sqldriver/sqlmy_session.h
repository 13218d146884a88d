#pragma once
// The native session of the MySQL driver over the MariaDB client library:
// one connection handle, its stored result and the row being read.
// SR_MYSQL (sqlmy.h) drives it; nothing else touches the client library.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/value.h"
#include "sqldriver/answer_wait.h"
#include "sqldriver/session_group.h"
#include "sqldriver/sqlconnection.h"

struct st_mysql;
struct st_mysql_res;

namespace rvz {

// Column description for a MySQL column type number.  `length` is the
// column's display length as the server reports it (characters: the
// session runs in latin1), `notNull` its not-null flag, `unsignedNumber`
// its unsigned flag; the description gives the width the column has
// (DECIMAL(12,2) is N 12,2).  nullopt for a type the driver does not know.
std::optional<FieldInfo> mysDescribeType(std::string_view name, int type, unsigned long length, unsigned decimals,
                                         bool notNull, bool unsignedNumber);

// The error number of a statement too long for the server to take (the
// server's own ER_NET_PACKET_TOO_LARGE): it was not sent.
inline constexpr unsigned kStatementTooLarge = 1153;
// The server's error number for a table that does not exist.
inline constexpr unsigned kNoSuchTable = 1146;

struct MysConnectParams {
    std::string host;
    std::string user;
    std::string password;
    std::string database;
    unsigned port = 3306;
    unsigned timeout = 15;  // the whole sign-in's time-out, seconds, at least 2 (0: the client library's own)
    bool compress = false;
    // The session loads rows with LOAD DATA LOCAL (SR_MYSQL::LoadConnection):
    // only then does it offer the server local files.
    bool localFiles = false;
    // Longest wait for each answer (and for each write), seconds; 0 = none.
    unsigned answerTimeout = 0;
    // TCP keep-alive and user time-out of the session's socket, seconds;
    // 0 leaves the system's own.
    int keepAliveIdle = 0;
    int keepAliveInterval = 0;
    int keepAliveCount = 0;
    int tcpUserTimeout = 0;
};

// The rows of a load, handed over while it runs: the load's own thread
// sends them to the server as they come (MysSession::loadLocal), so the
// server takes the first rows while the next ones are read.  Each piece is
// kept by whoever handed it until the load ends, or copied in.
class LoadFeed {
public:
    // Adds rows (nothing once the load gave up); `kept`: they stay where
    // they are until the load ends, else they are copied.
    void add(std::string_view data, bool kept);
    // No more rows: the load ends once it sent what it has.
    void close();
    // The load's side: up to `len` bytes, waiting for them; 0 once closed
    // and everything was read.
    std::size_t read(char* buf, std::size_t len);
    // The load's side: it sends nothing more (it ended, or failed).
    void abandon();

private:
    struct Piece {
        std::string owned;
        std::string_view view;
    };
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<Piece> pieces_;
    std::size_t offset_ = 0;  // into the first piece
    bool closed_ = false;
    bool abandoned_ = false;
};

class MysSession {
public:
    // Connects; status() tells whether it worked.  A failed attempt keeps
    // no handle open.  Once signed in the session joins `group`
    // (session_group.h): given up with every other session of it.
    explicit MysSession(const MysConnectParams& params, std::shared_ptr<SessionGroup> group = nullptr);
    ~MysSession();
    MysSession(const MysSession&) = delete;
    MysSession& operator=(const MysSession&) = delete;

    int status() const { return connected() && errno_ == 0 ? 0 : -1; }
    // False once the session is gone: it never connected, the connection
    // was lost under a statement (errors 2006, 2013, 2055), a ping failed,
    // or the operator gave it (or another session of its group) up.
    bool connected() const { return connected_ && !(group_ && group_->givenUp()); }
    int resultStatus() const;  // 0 ok, -1 lost/out of sync, else the server's error number
    unsigned lastErrno() const { return errno_; }
    std::string errMsg() const { return error_; }
    // What the server refused the last statement for: its error number,
    // kind and message.
    Refusal refusal() const;
    std::uint64_t version() const;  // major*10000 + minor*100 + patch
    std::string serverInfo() const;
    std::uint64_t threadId() const;

    // Sends one statement (binary safe) and stores its whole result.  When
    // the text held several statements, every further result is read and
    // dropped here, so the session is never left out of sync.
    void exec(std::string_view sql);
    int fetch();  // 0 row, 100 no more, -2 no result / error
    // Sends one SELECT whose rows are then read one at a time as the server
    // sends them, none of them stored (a whole table in one statement, in
    // the memory of one row): false when it was refused.  Until
    // fetchStreamed answers 100 (or clear() reads the rest away) the session
    // runs nothing else.
    //
    // `ownCharsets`: each text column comes in the character set it is kept
    // in, and is brought into the DBF's code page here (sqldriver/codepage.h),
    // each character the code page lacks a "?" that rawCells marks, where
    // the session's Latin-1 would have the server write "?" without a word.
    bool execStreamed(std::string_view sql, bool ownCharsets = false);
    int fetchStreamed();  // 0 row (rawCell reads it), 100 no more, -1 error
    void clear();
    bool hasResult() const { return result_ != nullptr; }
    int cols() const { return cols_; }
    std::uint64_t affectedRows() const { return affected_; }
    int commit();
    int rollback();
    int kill(std::uint64_t id);
    [[nodiscard]] bool setAutocommit(bool on);
    // Asks the server whether the session still stands (one round trip).
    bool alive();
    // Not connected, or the server closed its side since: seen without a
    // round trip and without reading (peer_closed.h).
    bool closedByServer() const;

    // LOAD DATA LOCAL INFILE fed from memory: `sql` names any file, the
    // server receives the rows of `feed` in order, as they are added, until
    // it is closed.  The session serves local file data only here: a server
    // asking for a file at any other moment is refused, so no file of this
    // machine can leave it.  Answers like exec(); the rows taken and the
    // warnings are read after.
    void loadLocal(std::string_view sql, LoadFeed& feed);
    unsigned warnings() const;
    // Puts back the count of rows the last statement changed (after a
    // statement that only read, such as SHOW WARNINGS).
    void restoreAffectedRows(std::uint64_t n) { affected_ = n; }
    // The longest statement the server takes from this session (its
    // max_allowed_packet less the packet's own byte); 0 when unknown.  exec()
    // sends none longer: it answers kStatementTooLarge, the session intact.
    std::size_t statementLimit() const;

    // The columns of the stored result.  Without `log` a column of a type
    // the driver does not know (type 'U') is not written to "mysql.log".
    FieldList queryAttr(bool log = true) const;
    void lineProcessed(const FieldList& fields, bool translate, rt::Array& out) const;
    // One cell of the current row, converted as lineProcessed converts it.
    rt::Value cellProcessed(const FieldInfo& field, bool translate) const;
    // The server's text of column `column` (1-based) of the current row:
    // data null for SQL NULL; false past the row or the columns.
    bool rawCell(int column, const char*& data, std::size_t& len) const;
    // rawCell for `count` columns at once: out[i] for columns[i].
    void rawCells(const int* columns, std::size_t count, CellText* out) const;

private:
    struct ResultFree {
        void operator()(st_mysql_res* r) const;
    };
    void noteError();
    // A statement the server commits on its own, with whatever came before
    // it (a table's or an index's creation, drop or change).
    static bool commitsByItself(std::string_view sql);
    // Clears what the last statement left; false (error 2006 noted) when
    // the session is gone.
    bool beginStatement();
    // Connects and signs in; false when it failed.  `cut`: why the sign-in
    // was cut short (its time-out ran out, or it was given up), "" when it
    // was not.
    bool signIn(const MysConnectParams& p, unsigned long flags, bool steppable, std::string& cut);
    void guardSocket(const MysConnectParams& p);
    void readPacketLimit();

    // The client library's calls that wait on the server.  Each is the
    // plain blocking call, or, on the thread the console watches
    // (answer_wait.h), the library's non-blocking form of it, whose waits
    // on the socket go in ticks the watch is asked at: a session the
    // operator gives up is closed and the call fails (error 2013,
    // kAnswerGivenUp).  `wait` spans one statement's calls.
    int query(AnswerWait& wait, std::string_view sql);
    st_mysql_res* storeResult(AnswerWait& wait);
    int nextResult(AnswerWait& wait);
    char** fetchRow(AnswerWait& wait);
    bool commitOrRollback(AnswerWait& wait, bool commit);
    // Frees result_, reading away what a stream left unread.
    void freeResult();
    bool stepping() const;
    template <typename Start, typename Cont>
    void stepped(AnswerWait& wait, Start start, Cont cont);
    // After a call the operator gave up: the session is closed for good.
    bool noteGivenUp(const AnswerWait& wait);

    st_mysql* handle_ = nullptr;
    bool connected_ = false;
    std::shared_ptr<SessionGroup> group_;  // null: a session of its own
    int groupSocket_ = -1;                 // the group's token for its socket
    // True when the session is gone; its group given up closes it for good
    // (the error kAnswerGivenUp noted).
    bool gone();
    // The handle has the client library's non-blocking context (made while
    // the console watches): its calls can be stepped.
    bool nonblocking_ = false;
    // A statement was sent since the last commit or rollback.
    bool pending_ = false;
    std::unique_ptr<st_mysql_res, ResultFree> result_;
    // What the local file handler serves while loadLocal runs.
    LoadFeed* local_ = nullptr;
    static int localInit(void** state, const char* file, void* session);
    static int localRead(void* state, char* buf, unsigned int len);
    static void localEnd(void* state);
    static int localError(void* state, char* msg, unsigned int len);
    unsigned errno_ = 0;
    std::string error_;
    int cols_ = 0;
    std::int64_t row_ = -2;
    std::uint64_t rowCount_ = 0;
    std::uint64_t affected_ = 0;
    std::uint64_t maxPacket_ = 0;              // the session's max_allowed_packet, 0 = unknown
    char** currentRow_ = nullptr;              // the row fetch() stepped to
    unsigned long* currentLengths_ = nullptr;  // its value lengths

    // A stream read in the columns' own character sets (execStreamed).
    class Recoder;
    void planOwnCharsets();
    void recodeRow();
    std::vector<std::unique_ptr<Recoder>> recoders_;  // per column; null: its bytes are the DBF's
    std::vector<unsigned long> recodedLengths_;       // the row's lengths once recoded
    std::vector<char> replaced_;                      // per column: characters written as "?"
    bool ownCharsets_ = false;                        // the session's results are in the columns' own sets
};

// Open sessions of the process; the client library is ended at 0.
int mysOpenSessions();

}  // namespace rvz
