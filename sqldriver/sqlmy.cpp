#include "sqldriver/sqlmy.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "runtime/strfuncs.h"
#include "sqldriver/answer_wait.h"
#include "sqldriver/sqlfieldconv.h"
#include "sqldriver/sqllog.h"
#include "sqldriver/sqlmy_session.h"
#include "sqldriver/sqltext.h"
#include "sqldriver/switches.h"

namespace rvz {

namespace {

bool containsNoCase(std::string_view text, std::string_view word) {
    return rt::UPPER(text).find(word) != std::string::npos;
}

}  // namespace

SR_MYSQL::SR_MYSQL() = default;
SR_MYSQL::~SR_MYSQL() { endLoad(); }

void SR_MYSQL::ConnectRaw(const ConnectArgs& args) {
    MysConnectParams p;
    p.host = cHost;
    p.user = user();
    p.password = password();
    p.database = cDTB;
    p.port = nPort > 0 ? static_cast<unsigned>(nPort) : 3306;
    // Every wait on the network is bounded: the connect (a listener that
    // accepts and never answers would otherwise hold the program for an
    // hour), and a peer that vanished in the middle of a session.
    const DriverSwitches& waits = driverSwitches();
    p.timeout = static_cast<unsigned>(args.timeout > 0 ? args.timeout : std::max(0, waits.connectTimeout));
    p.compress = lCompress;
    p.answerTimeout = static_cast<unsigned>(std::max(0, waits.answerTimeout));
    p.keepAliveIdle = waits.keepAliveIdle;
    p.keepAliveInterval = waits.keepAliveInterval;
    p.keepAliveCount = waits.keepAliveCount;
    p.tcpUserTimeout = waits.tcpUserTimeout;
    params_ = p;

    auto session = std::make_unique<MysSession>(p, sessionGroup);
    if (session->status() != 0) {
        nRetCode = session->status();
        nSystemID = 0;
        // The client library's text names user and host, never the password.
        SR_MSGLOGFILE({rt::Value("Connection Error"), rt::Value(session->errMsg())});
        setConnectFailure(session->errMsg());
        return;  // the handle was released by the session
    }
    session_ = std::move(session);
    setConnectString("host=" + cHost + " user=" + user() + " database=" + cDTB + " port=" + std::to_string(p.port));

    serverVersion_ = session_->version();
    // Versions compare as numbers (10.11 is newer than 4.1).
    if (!mysVersionSupported(serverVersion_, lQueryOnly)) {
        SR_MSGLOGFILE({rt::Value("Connection Error: MySQL version not supported : " + std::to_string(serverVersion_) +
                                 " / minimun is " + std::string(10 - std::to_string(kMySqlMinimumVersion).size(), ' ') +
                                 std::to_string(kMySqlMinimumVersion))});
        setConnectFailure("MySQL version not supported : " + std::to_string(serverVersion_));
        End();
        nSystemID = 0;
        nRetCode = -1;
        return;
    }
    lMariaDb = containsNoCase(session_->serverInfo(), "MARIADB");
    if (lMariaDb) {
        cSystemName = "MariaDB Native";
        nSystemID = sysid::MariaDB;
        cTargetDB = "MARIADB NATIVE";
    } else {
        cSystemName = "MySql Native";
        nSystemID = sysid::MySQL;
        cTargetDB = "MYSQL NATIVE";
    }
    cSystemVers = std::to_string(serverVersion_);
    nVersion = static_cast<int>(serverVersion_);
    uSid = rt::Value::integer(static_cast<std::int64_t>(session_->threadId()));
    hasConnected_ = true;
    // The driver works inside a transaction at all times; the session
    // set-up says so again, this covers connections made without it.  A
    // session that refuses would commit every statement on its own: no
    // connection rather than one whose rollbacks undo nothing.
    if (!session_->setAutocommit(false)) {
        SR_MSGLOGFILE({rt::Value("Connection Error: " + session_->errMsg())});
        setConnectFailure(session_->errMsg());
        End();
        nSystemID = 0;
        nRetCode = -1;
    }
}

int SR_MYSQL::End() {
    endLoad();
    if (loadConnection_) {
        loadConnection_->End();
        loadConnection_.reset();
    }
    return endSession(session_, hasConnected_);
}

std::string SR_MYSQL::LastError() {
    std::string msg = session_ ? session_->errMsg() : std::string("not connected");
    return "(" + std::to_string(nRetCode) + ") " + msg;
}

int SR_MYSQL::Commit(bool noLog) {
    SR_CONNECTION::Commit(noLog);
    nRetCode = session_ ? session_->commit() : -1;
    return nRetCode;
}

int SR_MYSQL::RollBack() {
    SR_CONNECTION::RollBack();
    nRetCode = session_ ? session_->rollback() : -1;
    return nRetCode;
}

bool SR_MYSQL::FailureEndedTransaction() {
    // ER_LOCK_DEADLOCK: the server rolled the transaction back.
    return session_ && session_->lastErrno() == 1213;
}

int SR_MYSQL::ExecuteRaw(std::string_view command) {
    std::string lead = sqltext::leadingUpper(command);
    lResultSet = lead.starts_with("SELECT") || lead.starts_with("SHOW ");
    aCurrLine.reset();
    if (!session_) return sqlrc::InvalidHandle;
    session_->exec(command);
    return session_->resultStatus();
}

int SR_MYSQL::AllocStatement() {
    lSetNext = false;
    return 0;
}

void SR_MYSQL::FreeStatement() {
    if (session_) session_->clear();
    aCurrLine.reset();
}

int SR_MYSQL::FetchRaw(bool, const FieldList*) {
    return fetchSessionRow(session_.get(), aCurrLine, "MySQLFetch - Invalid cursor state");
}

const rt::Array& SR_MYSQL::currentLine(const FieldList& fields, bool translate) {
    return sessionLine(session_.get(), aCurrLine, fields, translate);
}

rt::Value SR_MYSQL::CellValue(const FieldInfo& field, bool translate) {
    return session_ ? session_->cellProcessed(field, translate) : rt::Value();
}

bool SR_MYSQL::RawCell(int column, const char*& data, std::size_t& len) {
    return session_ && session_->rawCell(column, data, len);
}

void SR_MYSQL::RawCells(const int* columns, std::size_t count, CellText* out) {
    if (session_) session_->rawCells(columns, count, out);
    else SR_CONNECTION::RawCells(columns, count, out);
}

rt::Value SR_MYSQL::FieldGet(int column, const FieldList& fields, bool translate) {
    return lineField(currentLine(fields, translate), column);
}

void SR_MYSQL::Getline(const FieldList& fields, bool translate, rt::Array& target) {
    const rt::Array& line = currentLine(fields, translate);
    // Grown to the row, never shrunk.
    if (target.size() < line.size()) target.resize(line.size());
    for (std::size_t i = 0; i < line.size(); ++i) target[i] = line[i];
}

std::int64_t SR_MYSQL::GetAffectedRows() { return session_ ? static_cast<std::int64_t>(session_->affectedRows()) : 0; }

int SR_MYSQL::KillConnectionID(std::int64_t id) {
    return session_ ? session_->kill(static_cast<std::uint64_t>(id)) : -1;
}

std::size_t SR_MYSQL::StatementLimit() { return session_ ? session_->statementLimit() : 0; }

bool SR_MYSQL::sessionLost() { return !session_ || !session_->alive(); }
bool SR_MYSQL::sessionClosedByServer() {
    // A session whose load is under way is its load thread's: that load
    // tells its loss as it ends.
    if (loader_.joinable()) return false;
    return !session_ || session_->closedByServer();
}
bool SR_MYSQL::sessionSeenLost() const { return !session_ || !session_->connected(); }

Refusal SR_MYSQL::sessionRefusal() const { return session_ ? session_->refusal() : Refusal{}; }
// 1205 ER_LOCK_WAIT_TIMEOUT (row and metadata locks, MariaDB's NOWAIT too),
// 3572 ER_LOCK_NOWAIT (MySQL 8's NOWAIT).
bool SR_MYSQL::LockNotGranted() { return session_ && (session_->lastErrno() == 1205 || session_->lastErrno() == 3572); }

bool SR_MYSQL::CopyBegin(std::string_view statement) {
    // One load at a time on a session.
    if (!session_ || loader_.joinable()) return false;
    aCurrLine.reset();
    copyStatement_ = std::string(statement);
    cLastComm = copyStatement_;
    feed_ = std::make_unique<LoadFeed>();
    loadDone_ = false;
    // Only the client library runs on this thread, on this session alone;
    // the rows reach it through the feed.
    loader_ = std::thread([this, feed = feed_.get()] {
        session_->loadLocal(copyStatement_, *feed);
        std::lock_guard lock(loadMutex_);
        loadDone_ = true;
        loadChanged_.notify_all();
    });
    return true;
}

bool SR_MYSQL::CopyData(std::string_view data, bool kept) {
    if (!feed_) return false;
    feed_->add(data, kept);
    return true;
}

int SR_MYSQL::CopyEnd() {
    if (!CopyEndInBackground()) return nRetCode = sqlrc::InvalidHandle;
    return CopyWait();
}

bool SR_MYSQL::CopyEndInBackground() {
    if (!loader_.joinable()) return false;
    feed_->close();
    return true;
}

int SR_MYSQL::CopyWait() {
    if (!loader_.joinable()) return nRetCode;
    endLoad();
    return copyResult();
}

void SR_MYSQL::endLoad() {
    if (!loader_.joinable()) return;
    feed_->close();
    {
        // The load's answer, waited for as any answer is (answer_wait.h):
        // given up, every session of the connection is shut, the load's
        // with them, and its thread ends.
        std::unique_lock lock(loadMutex_);
        waitForWork(lock, loadChanged_, [this] { return loadDone_; }, [this] { GiveUp(); });
    }
    loader_.join();
    feed_.reset();
}

int SR_MYSQL::copyResult() {
    nCopyRefusedRow = 0;
    nCopySkippedDuplicates = 0;
    cCopySkipped.clear();
    nRetCode = session_->resultStatus() == 0 ? sqlrc::Success : sqlrc::Error;
    if (nRetCode != sqlrc::Success) {
        noteRefusal();
        cSQLError = LastError();
        session_->clear();
        return nRetCode;
    }
    const unsigned count = session_->warnings();
    session_->clear();
    if (count == 0) return nRetCode;
    // LOAD DATA LOCAL takes what an INSERT refuses as warnings: a row with a
    // duplicate key is skipped (the first one stays, as row by row), any
    // other fault adjusts a value.  Skipped duplicates alone let the load
    // stand; anything else refuses it, naming the row when the server does.
    const std::uint64_t affected = session_->affectedRows();
    rt::Value rows;
    session_->exec("SHOW WARNINGS");
    bool onlyDuplicates = session_->resultStatus() == 0;
    std::string first;
    std::uint64_t listed = 0;
    if (onlyDuplicates) {
        rt::Array row;
        const FieldList fields = session_->queryAttr();
        while (session_->fetch() == 0) {
            session_->lineProcessed(fields, false, row);
            ++listed;
            const std::int64_t code = row.size() > 1 ? row[1].toInt() : 0;
            const std::string message = row.size() > 2 && row[2].isString() ? row[2].str() : std::string();
            if (first.empty()) first = message;
            if (code != 1062) {
                onlyDuplicates = false;
                if (nCopyRefusedRow == 0)
                    if (const std::size_t at = message.find(" at row "); at != std::string::npos)
                        nCopyRefusedRow = std::atoll(message.c_str() + at + 8);
            }
        }
    }
    session_->clear();
    session_->restoreAffectedRows(affected);
    if (onlyDuplicates && listed == count) {
        nCopySkippedDuplicates = static_cast<std::int64_t>(count);
        cCopySkipped = first;
        return nRetCode;
    }
    nRetCode = sqlrc::Error;
    cSQLError = "the load gave " + std::to_string(count) + " warnings (rows refused or adjusted)" +
                (first.empty() ? std::string() : ": " + first);
    return nRetCode;
}

bool SR_MYSQL::CopyOutBegin(std::string_view statement) {
    aCurrLine.reset();
    cLastComm = std::string(statement);
    if (!session_) return false;
    if (session_->execStreamed(statement, true)) return true;
    nRetCode = session_->resultStatus();
    cSQLError = LastError();
    session_->clear();
    return false;
}

int SR_MYSQL::CopyOutNext() {
    aCurrLine.reset();
    if (!session_) return -1;
    const int rc = session_->fetchStreamed();
    if (rc == 0) return 1;
    if (rc != 100) {
        nRetCode = session_->resultStatus();
        cSQLError = LastError();
    }
    session_->clear();
    return rc == 100 ? 0 : -1;
}

bool SR_MYSQL::hasStatement() const { return session_ && session_->hasResult(); }

std::string SR_MYSQL::statementHandleText() const {
    return hasStatement() ? "MYSQL_RES(" + std::to_string(session_->cols()) + " columns)" : "NIL";
}

std::string SR_MYSQL::connectionHandleText() const {
    return session_ ? "MYSQL(" + std::to_string(session_->threadId()) + ")" : "NIL";
}

std::optional<FieldList> SR_MYSQL::IniFields(bool reselect, std::string_view table, std::string_view command,
                                             bool loadCache, std::string_view whereClause, std::string_view recnoName,
                                             std::string_view) {
    if (!openResultToDescribe(session_.get(), reselect, table, command, loadCache, whereClause, recnoName))
        return std::nullopt;
    FieldList fields = session_->queryAttr();
    aFields = fields;
    // Only the statement run here is dropped; a result the caller is
    // reading (Exec describing its own statement) stays open.
    if (reselect && !loadCache) FreeStatement();
    return fields;
}

bool registerMySqlConnectionClass() {
    return registerConnectionClass(conntype::MySQL, "SR_MYSQL",
                                   [] { return std::unique_ptr<SR_CONNECTION>(new SR_MYSQL()); });
}

}  // namespace rvz
