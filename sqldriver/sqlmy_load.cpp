// Further sessions of a MySQL/MariaDB connection.  The load session: the
// one session that offers the server local files, for the LOAD DATA LOCAL
// of the export's batches.  The connection's own sessions (browser,
// import, catalogue, control tables) never offer them, so a server can ask
// none of them for a file; this one serves only the rows handed to it, from
// memory.  And the session that makes tables ahead of their use
// (AheadSession), which offers none either.
#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "sqldriver/session_setup.h"
#include "sqldriver/sqllog.h"
#include "sqldriver/sqlmy.h"
#include "sqldriver/sqlmy_session.h"
#include "sqldriver/switches.h"

namespace rvz {

SR_CONNECTION* SR_MYSQL::LoadConnection() {
    // A load session has none of its own.
    if (!session_ || lQueryOnly || params_.localFiles) return nullptr;
    // Once opened, the same session for good, even when the server ended
    // it: it is a session of the run that loads on it, and a run that
    // loses one of its sessions stops and says so (the run watches it
    // between batches and files, session_watch.h, and a load on it fails
    // as on a lost connection).  Never opened again behind the run's back:
    // only a new run lets go of one that an earlier run lost
    // (ForgetEndedLoadConnection).
    if (loadConnection_) return loadConnection_.get();
    MysConnectParams p = params_;
    p.localFiles = true;
    auto session = std::make_unique<MysSession>(p, sessionGroup);
    if (session->status() != 0) {
        SR_MSGLOGFILE({rt::Value("Connection Error"), rt::Value(session->errMsg())});
        return nullptr;
    }
    auto load = std::make_unique<SR_MYSQL>();
    load->sessionGroup = sessionGroup;
    load->takeLoadSession(std::move(session), *this);
    // The session set-up of every session of the driver (its SQL mode and
    // character set were set as it signed in).
    for (const std::string& sql : sessionSettingStatements(nSystemID, false)) {
        if (!sqlrc::succeeded(load->Exec(sql, false))) {
            SR_MSGLOGFILE({rt::Value("Connection Error"), rt::Value(load->cSQLError)});
            load->End();
            return nullptr;
        }
    }
    loadConnection_ = std::move(load);
    return loadConnection_.get();
}

void SR_MYSQL::ForgetEndedLoadConnection() {
    if (!loadConnection_ || (!loadConnection_->sessionSeenLost() && !loadConnection_->sessionClosedByServer())) return;
    loadConnection_->End();
    loadConnection_.reset();
}

namespace {

// Tables made ahead, in transactions of their own (autocommit off, as on
// every session of the driver), no lock awaited past a few seconds.
class MysAheadSession final : public AheadSession {
public:
    explicit MysAheadSession(std::unique_ptr<MysSession> session) : session_(std::move(session)) {}
    ~MysAheadSession() override {
        if (session_->connected()) session_->rollback();
    }

    bool run(std::string_view sql) override {
        session_->exec(sql);
        status_ = session_->resultStatus();
        error_ = status_ == 0 ? std::string() : session_->errMsg();
        session_->clear();
        return status_ == 0;
    }
    std::optional<FieldList> describe(std::string_view, std::string_view selectSql) override {
        session_->exec(selectSql);
        if (session_->resultStatus() != 0) {
            error_ = session_->errMsg();
            session_->clear();
            return std::nullopt;
        }
        FieldList fields = session_->queryAttr(false);
        session_->clear();
        for (const FieldInfo& f : fields)
            if (f.type == 'U') return std::nullopt;
        return fields;
    }
    bool commit() override {
        if (session_->commit() == 0) return true;
        error_ = session_->errMsg();
        return false;
    }
    std::optional<std::string> value(std::string_view sql) override {
        session_->exec(sql);
        status_ = session_->resultStatus();
        if (status_ != 0) {
            error_ = session_->errMsg();
            session_->clear();
            return std::nullopt;
        }
        error_.clear();
        return firstCell(*session_);
    }
    void rollback() override { session_->rollback(); }
    // The last statement failed for the session (gone, or out of step).
    bool lost() override { return !session_->connected() || status_ == -1; }
    std::string error() const override { return error_; }
    bool ended() override { return lost() || session_->closedByServer(); }

private:
    std::unique_ptr<MysSession> session_;
    std::string error_;
    int status_ = 0;
};

}  // namespace

std::unique_ptr<AheadSession> SR_MYSQL::OpenAheadSession() {
    if (!session_ || lQueryOnly || params_.localFiles) return nullptr;
    auto session = std::make_unique<MysSession>(params_, sessionGroup);
    if (session->status() != 0 || !session->setAutocommit(false)) return nullptr;
    // The session set-up of every session of the driver (its SQL mode and
    // character set were set as it signed in), and the wait for a lock
    // another session holds cut short.
    std::vector<std::string> settings = sessionSettingStatements(nSystemID, false);
    const std::string wait = std::to_string(std::max(1, driverSwitches().aheadLockWait));
    settings.push_back("SET SESSION lock_wait_timeout = " + wait);
    settings.push_back("SET SESSION innodb_lock_wait_timeout = " + wait);
    for (const std::string& sql : settings) {
        session->exec(sql);
        if (session->resultStatus() != 0) return nullptr;
        session->clear();
    }
    return std::make_unique<MysAheadSession>(std::move(session));
}

void SR_MYSQL::takeLoadSession(std::unique_ptr<MysSession> session, const SR_MYSQL& main) {
    session_ = std::move(session);
    hasConnected_ = true;
    serverVersion_ = main.serverVersion_;
    params_ = main.params_;
    params_.localFiles = true;
    lMariaDb = main.lMariaDb;
    cSystemName = main.cSystemName;
    nSystemID = main.nSystemID;
    cTargetDB = main.cTargetDB;
    cSystemVers = main.cSystemVers;
    nVersion = main.nVersion;
    nConnectionType = main.nConnectionType;
    cOwner = main.cOwner;
    lComments = main.lComments;
    cHost = main.cHost;
    cDTB = main.cDTB;
    nPort = main.nPort;
    setConnectString(main.connectString());
    oHashActiveWAs = rt::Value::hash();
    uSid = rt::Value::integer(static_cast<std::int64_t>(session_->threadId()));
    if (!session_->setAutocommit(false)) session_.reset();
}

}  // namespace rvz
