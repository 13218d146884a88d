#include "sqldriver/sqlpgs.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <utility>
#include <vector>

#include "runtime/strfuncs.h"
#include "sqldriver/answer_wait.h"
#include "sqldriver/sqlfieldconv.h"
#include "sqldriver/sqllog.h"
#include "sqldriver/sqlpgs_session.h"
#include "sqldriver/sqltext.h"
#include "sqldriver/switches.h"

namespace rvz {

SR_PGS::SR_PGS() : pool_(std::make_shared<HelperPool>()) {}
SR_PGS::~SR_PGS() {
    // A connection that is destroyed without End still must not leave a
    // transaction half done on the server: closing the session rolls it back.
    session_.reset();
}

std::vector<std::pair<std::string, std::string>> SR_PGS::sessionParams() const {
    const int port = nPort > 0 ? nPort : 5432;
    // Keyword/value parameters: a password holding blanks, quotes or
    // backslashes is passed as it stands and cannot inject other settings.
    std::vector<std::pair<std::string, std::string>> params = {
        {"host", cHost},
        {"user", user()},
        {"password", password()},
        {"dbname", cDTB},
        {"port", std::to_string(port)},
        // No conversion until the session set-up picks the encoding that
        // suits the database (a fixed single-byte one here would refuse
        // every database of another single-byte encoding at connect); dates
        // come back as YYYY-MM-DD.
        {"client_encoding", "SQL_ASCII"},
        {"options", "-c DateStyle=ISO,MDY"},
    };
    // Every wait on the network is bounded: the connect (a listener that
    // accepts and never answers), and a peer that vanished in the middle of
    // a session (keep-alive probes, unacknowledged data).
    const DriverSwitches& waits = driverSwitches();
    const int connectTimeout = connectTimeout_ > 0 ? connectTimeout_ : waits.connectTimeout;
    if (connectTimeout > 0) params.emplace_back("connect_timeout", std::to_string(connectTimeout));
    if (waits.keepAliveIdle > 0) {
        params.emplace_back("keepalives", "1");
        params.emplace_back("keepalives_idle", std::to_string(waits.keepAliveIdle));
        params.emplace_back("keepalives_interval", std::to_string(waits.keepAliveInterval));
        params.emplace_back("keepalives_count", std::to_string(waits.keepAliveCount));
    }
    if (waits.tcpUserTimeout > 0) params.emplace_back("tcp_user_timeout", std::to_string(waits.tcpUserTimeout * 1000));
    if (!sslcert.empty()) {
        params.emplace_back("sslmode", "prefer");
        params.emplace_back("sslcert", sslcert);
        params.emplace_back("sslkey", sslkey);
        params.emplace_back("sslrootcert", sslrootcert);
        params.emplace_back("sslcrl", sslcrl);
    }
    return params;
}

void SR_PGS::ConnectRaw(const ConnectArgs& args) {
    const int port = nPort > 0 ? nPort : 5432;
    connectTimeout_ = args.timeout;
    auto session = std::make_unique<PgsSession>(sessionParams(), driverSwitches().answerTimeout, sessionGroup);
    if (session->status() != 0) {
        nRetCode = session->status();
        nSystemID = 0;
        // libpq's reason (host unreachable, authentication failed ...) never
        // holds the password; the error log has it too, on one line.
        setConnectFailure(session->errMsg());
        SR_MSGLOGFILE(
            {rt::Value("Connection Error: " + std::to_string(session->status2()) + " (see pgs): " + connectFailure())});
        SR_DRIVERLOG(logfile::Pgs, "Connection Error: " + session->errMsg() + "\n");
        return;  // the session is released here
    }

    std::string shown = "host=" + cHost + " user=" + user() + " dbname=" + cDTB + " port=" + std::to_string(port);
    setConnectString(shown);
    session_ = std::move(session);
    cSystemName = "PostgreSQL Native";

    session_->exec("select version()");
    std::string answer;
    if (session_->resultStatus() == 0 && session_->fetch() == 0) {
        rt::Array line;
        FieldList one = session_->queryAttr();
        session_->lineProcessed(one, false, line);
        if (!line.empty()) answer = line[0].str();
        while (!answer.empty() && answer.back() == ' ') answer.pop_back();
    }
    session_->clear();

    // The version number comes from the client library, not from the
    // first dotted number in the banner text (which may be the compiler's).
    serverVersion_ = session_->serverVersion();
    if (!pgsVersionSupported(serverVersion_)) {
        SR_MSGLOGFILE({rt::Value("Unsupported Postgres version: " + (answer.empty() ? std::string("??") : answer))});
        setConnectFailure("Unsupported Postgres version: " + (answer.empty() ? std::string("??") : answer));
        End();
        nRetCode = -1;
        nSystemID = 0;
        return;
    }
    cSystemVers = answer.empty() ? std::to_string(serverVersion_) : answer;
    nSystemID = sysid::PostgreSQL;
    cTargetDB = "POSTGRESQL NATIVE";
    nVersion = serverVersion_;
    lPostgresql8 = serverVersion_ >= 80300;
    lPostgresql83 = serverVersion_ >= 80300 && serverVersion_ < 80400;
    uSid = rt::Value::integer(session_->backendPid());
    hasConnected_ = true;

    // The driver works inside a transaction at all times (its BEGIN goes
    // with the first statement).
    session_->exec("BEGIN");
    session_->clear();
    sentAtBegin_ = session_->sent();
}

int SR_PGS::End() {
    pool_->idle.clear();
    return endSession(session_, hasConnected_);
}

std::string SR_PGS::LastError() {
    std::string msg = session_ ? session_->errMsg() : std::string("not connected");
    if (session_ && (session_->hasResult() || session_->resStatus() == "PGRES_FATAL_ERROR"))
        return "(" + std::to_string(nRetCode) + ") " + session_->resStatus() + " - " + msg;
    return "(" + std::to_string(nRetCode) + ") " + msg;
}

int SR_PGS::Commit(bool noLog) {
    SR_CONNECTION::Commit(noLog);
    // Nothing was sent since the transaction began: there is nothing to
    // commit, and the server is not asked.
    if (session_ && !session_->bad() && session_->sent() == sentAtBegin_ && !lFreezed) {
        session_->endUnbegunTransaction();
        nRetCode = sqlrc::Success;
        return nRetCode;
    }
    nRetCode = Exec("COMMIT;BEGIN", false);
    // A refused COMMIT (a constraint checked at commit) rolled back and
    // skipped the BEGIN: without it the statements after it would each
    // commit on their own.
    if (nRetCode != sqlrc::Success && session_ && !session_->bad()) {
        session_->exec("BEGIN");
        session_->clear();
    }
    if (session_) sentAtBegin_ = session_->sent();
    // The schema set inside the transaction is kept with it, or, the
    // commit refused, set again.
    if (nRetCode == sqlrc::Success) {
        schemaUncommitted_.clear();
    } else {
        const int rc = nRetCode;
        restoreHeldSchema();
        nRetCode = rc;
    }
    return nRetCode;
}

int SR_PGS::RollBack() {
    SR_CONNECTION::RollBack();
    if (session_) session_->rollback();
    nRetCode = Exec("BEGIN", false);
    if (session_) sentAtBegin_ = session_->sent();
    const int rc = nRetCode;
    restoreHeldSchema();
    return nRetCode = rc;
}

void SR_PGS::HoldSchema(std::string_view statement) {
    schemaUncommitted_.clear();
    Exec(statement, false);
    if (nTransacCount == 0) Commit();
    else schemaUncommitted_ = statement;
}

void SR_PGS::restoreHeldSchema() {
    if (schemaUncommitted_.empty()) return;
    const std::string statement = std::move(schemaUncommitted_);
    schemaUncommitted_.clear();
    Exec(statement, false);
    Commit();
}

int SR_PGS::ExecTransactionSetting(std::string_view statement) {
    // Kept back with the BEGIN the session keeps back: sent with the
    // transaction's first statement, in the same round trip.
    if (session_ && !lFreezed && session_->keepForTransaction(statement)) return nRetCode = sqlrc::Success;
    return SR_CONNECTION::ExecTransactionSetting(statement);
}

int SR_PGS::ExecuteRaw(std::string_view command) {
    lResultSet = sqltext::leadingUpper(command).starts_with("SELECT");
    aCurrLine.reset();
    if (!session_) return sqlrc::InvalidHandle;
    session_->exec(command);
    return session_->resultStatus();
}

int SR_PGS::ExecuteScriptRaw(const std::vector<std::string>& script, std::size_t keep, std::size_t& failedAt) {
    failedAt = 0;
    lResultSet = keep < script.size() && sqltext::leadingUpper(script[keep]).starts_with("SELECT");
    aCurrLine.reset();
    if (!session_) return sqlrc::InvalidHandle;
    // One text: each statement on a line of its own after the one before,
    // so that a comment closing a line ends with it.
    std::string text;
    for (const std::string& statement : script) {
        if (!text.empty()) text += "\n;";
        text += statement;
    }
    int failed = -1;
    session_->execKeeping(text, static_cast<int>(keep), failed);
    failedAt = failed < 0 ? script.size() : static_cast<std::size_t>(failed);
    // A script that ended with the driver's commit left a new, empty
    // transaction.
    if (failed < 0 && script.size() >= 2 && script[script.size() - 2] == "COMMIT" && script.back() == "BEGIN")
        sentAtBegin_ = session_->sent();
    return session_->resultStatus();
}

int SR_PGS::AllocStatement() {
    lSetNext = false;
    return 0;
}

void SR_PGS::FreeStatement() {
    if (session_ && session_->hasResult()) session_->clear();
    aCurrLine.reset();
}

int SR_PGS::FetchRaw(bool, const FieldList*) {
    return fetchSessionRow(session_.get(), aCurrLine, "PGSFetch - Invalid cursor state");
}

const rt::Array& SR_PGS::currentLine(const FieldList& fields, bool translate) {
    return sessionLine(session_.get(), aCurrLine, fields, translate);
}

rt::Value SR_PGS::CellValue(const FieldInfo& field, bool translate) {
    return session_ ? session_->cellProcessed(field, translate) : rt::Value();
}

bool SR_PGS::RawCell(int column, const char*& data, std::size_t& len) {
    return session_ && session_->rawCell(column, data, len);
}

void SR_PGS::RawCells(const int* columns, std::size_t count, CellText* out) {
    if (session_) session_->rawCells(columns, count, out);
    else SR_CONNECTION::RawCells(columns, count, out);
}

rt::Value SR_PGS::FieldGet(int column, const FieldList& fields, bool translate) {
    return lineField(currentLine(fields, translate), column);
}

void SR_PGS::Getline(const FieldList& fields, bool translate, rt::Array& target) {
    const rt::Array& line = currentLine(fields, translate);
    target.resize(fields.empty() ? line.size() : fields.size());
    for (std::size_t i = 0; i < target.size() && i < line.size(); ++i) target[i] = line[i];
}

std::int64_t SR_PGS::GetAffectedRows() { return session_ ? session_->affectedRows() : 0; }

bool SR_PGS::sessionLost() { return !session_ || session_->status() != 0; }
bool SR_PGS::sessionClosedByServer() { return !session_ || session_->closedByServer(); }
bool SR_PGS::sessionSeenLost() const { return !session_ || session_->bad(); }

Refusal SR_PGS::sessionRefusal() const { return session_ ? session_->refusal() : Refusal{}; }
// 55P03 lock_not_available: lock_timeout ran out, or NOWAIT found it held.
bool SR_PGS::LockNotGranted() { return session_ && session_->lastSqlState() == "55P03"; }

bool SR_PGS::hasStatement() const { return session_ && session_->hasResult(); }

std::string SR_PGS::statementHandleText() const {
    return hasStatement() ? "PGresult(" + std::to_string(session_->cols()) + " columns)" : "NIL";
}

std::string SR_PGS::connectionHandleText() const {
    return session_ ? "PGconn(" + std::to_string(session_->backendPid()) + ")" : "NIL";
}

std::optional<FieldList> SR_PGS::IniFields(bool reselect, std::string_view table, std::string_view command,
                                           bool loadCache, std::string_view whereClause, std::string_view recnoName,
                                           std::string_view) {
    if (!openResultToDescribe(session_.get(), reselect, table, command, loadCache, whereClause, recnoName))
        return std::nullopt;

    std::optional<FieldList> fields;
    if (!table.empty() && command.empty()) {
        // The catalogue look-up runs beside the open result, which the
        // cache may still need.
        fields = session_->tableAttrOf(table);
        if (!fields) {
            if (reselect && !loadCache) FreeStatement();
            return std::nullopt;
        }
    } else {
        fields = session_->queryAttr();
    }
    aFields = *fields;
    // Only the statement run here is dropped; a result the caller is
    // reading (Exec describing its own statement) stays open.
    if (reselect && !loadCache) FreeStatement();
    return fields;
}

bool SR_PGS::CopyBegin(std::string_view statement) {
    aCurrLine.reset();
    cLastComm = std::string(statement);
    if (!session_) return false;
    if (session_->copyBegin(statement)) return true;
    nRetCode = session_->resultStatus();
    noteRefusal();
    cSQLError = LastError();
    return false;
}

bool SR_PGS::CopyData(std::string_view data, bool) { return session_ && session_->copyData(data); }

int SR_PGS::CopyEnd() {
    if (!CopyEndInBackground()) return nRetCode = sqlrc::InvalidHandle;
    return CopyWait();
}

bool SR_PGS::CopyEndInBackground() {
    if (!session_ || copyEnding_) return false;
    // A session that broke on the way tells it in the answer read next.
    session_->copyEndSend();
    copyEnding_ = true;
    return true;
}

int SR_PGS::CopyWait() {
    if (!session_ || !copyEnding_) return nRetCode;
    copyEnding_ = false;
    session_->copyFinish();
    nRetCode = session_->resultStatus();
    nCopySkippedDuplicates = 0;
    nCopyRefusedRow = 0;
    if (nRetCode != sqlrc::Success && nRetCode != sqlrc::SuccessWithInfo) {
        noteRefusal();
        cSQLError = LastError();
        nCopyRefusedRow = session_->copyErrorLine();
    }
    session_->clear();
    return nRetCode;
}

bool SR_PGS::CopyOutBegin(std::string_view statement) {
    aCurrLine.reset();
    cLastComm = std::string(statement);
    if (!session_) return false;
    if (session_->copyOutBegin(statement)) return true;
    nRetCode = session_->resultStatus();
    cSQLError = LastError();
    return false;
}

int SR_PGS::CopyOutNext() {
    aCurrLine.reset();
    if (!session_) return -1;
    const int rc = session_->copyOutNext();
    if (rc < 0) {
        nRetCode = sqlrc::Error;
        cSQLError = LastError();
    }
    return rc;
}

bool SR_PGS::ExecuteConcurrently(const std::vector<std::string>& statements, int sessions, std::string& error,
                                 bool& lost) {
    const std::size_t wanted =
        std::min<std::size_t>(statements.size(), static_cast<std::size_t>(std::max(sessions, 0)));
    // One session at a time is this one: no helper is signed in for it.
    if (wanted <= 1) return SR_CONNECTION::ExecuteConcurrently(statements, sessions, error, lost);
    // Helpers the server closed while they waited in the pool (they hold
    // nothing between two uses) are replaced.
    dropHelpersOfAnotherSchema();
    std::erase_if(pool_->idle, [](const std::unique_ptr<PgsSession>& s) { return s->closedByServer(); });
    if (pool_->idle.size() < wanted)
        for (auto& helper : newHelpers(static_cast<int>(wanted - pool_->idle.size())))
            pool_->idle.push_back(std::move(helper));
    const std::size_t usable = std::min(wanted, pool_->idle.size());
    if (usable <= 1) return SR_CONNECTION::ExecuteConcurrently(statements, sessions, error, lost);
    // What the helpers build must see the rows of this session.
    Commit();

    std::size_t next = 0;
    std::vector<bool> busy(usable, false);
    bool ok = true;
    lost = false;
    // A helper the server ended (from outside, or closing it) is a session
    // of the run lost: no further statement is sent, the ones under way are
    // let finish, and the caller stops as on any lost connection.
    auto helperLost = [&](std::size_t h, const std::string& why) {
        if (!pool_->idle[h]->closedByServer()) return false;
        if (!lost)
            error = "the server ended a session building the table's indexes: " +
                    (why.empty() ? pool_->idle[h]->errMsg() : why);
        lost = true;
        ok = false;
        return true;
    };
    auto sendNext = [&](std::size_t h) {
        while (!lost && next < statements.size()) {
            const std::string& sql = statements[next++];
            if (pool_->idle[h]->sendQuery(sql)) {
                busy[h] = true;
                return;
            }
            if (helperLost(h, pool_->idle[h]->errMsg())) return;
            if (ok) error = pool_->idle[h]->errMsg();
            ok = false;
        }
    };
    for (std::size_t h = 0; h < usable; ++h) sendNext(h);
    // The helpers' answers are waited for as one answer: where the operator
    // watches, in ticks (answer_wait.h); given up, every session of the
    // connection is shut, and each helper's answer then tells it.
    AnswerWait wait;
    bool givenUp = false;
    while (std::find(busy.begin(), busy.end(), true) != busy.end()) {
        std::vector<pollfd> fds;
        std::vector<std::size_t> who;
        for (std::size_t h = 0; h < usable; ++h)
            if (busy[h]) {
                fds.push_back({pool_->idle[h]->socket(), POLLIN, 0});
                who.push_back(h);
            }
        const int slice = wait.watched() && !givenUp ? static_cast<int>(AnswerWait::kTick.count()) : 1000;
        const int r = ::poll(fds.data(), fds.size(), slice);
        if (r < 0 && errno != EINTR) break;
        if (r == 0 && wait.watched() && !givenUp && !wait.tick()) {
            givenUp = true;
            GiveUp();
        }
        for (std::size_t k = 0; k < fds.size(); ++k) {
            if (fds[k].revents == 0) continue;
            const std::size_t h = who[k];
            std::string failed;
            if (!pool_->idle[h]->collect(failed)) continue;
            busy[h] = false;
            if (helperLost(h, sqltext::trim(failed))) continue;
            if (!failed.empty()) {
                if (ok) error = sqltext::trim(failed);
                ok = false;
            }
            sendNext(h);
        }
    }
    // Sessions that broke (or whose statement was never read to its end)
    // are not used again.
    for (std::size_t h = usable; h-- > 0;)
        if (busy[h] || pool_->idle[h]->closedByServer())
            pool_->idle.erase(pool_->idle.begin() + static_cast<std::ptrdiff_t>(h));
    if (!lost && next < statements.size()) {
        // Every helper broke: what is left runs here.
        std::vector<std::string> rest(statements.begin() + static_cast<std::ptrdiff_t>(next), statements.end());
        std::string more;
        if (!SR_CONNECTION::ExecuteConcurrently(rest, 1, more, lost) && ok) {
            error = more;
            ok = false;
        }
    }
    return ok;
}

bool pgsVersionSupported(int serverVersion) { return serverVersion >= 70300; }

bool registerPgsConnectionClass() {
    return registerConnectionClass(conntype::PostgreSQL, "SR_PGS",
                                   [] { return std::unique_ptr<SR_CONNECTION>(new SR_PGS()); });
}

}  // namespace rvz
