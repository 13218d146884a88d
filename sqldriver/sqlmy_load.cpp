// The load session of a MySQL/MariaDB connection: the one session that
// offers the server local files, for the LOAD DATA LOCAL of the export's
// batches.  The connection's own sessions (browser, import, catalogue,
// control tables) never offer them, so a server can ask none of them for a
// file; this one serves only the rows handed to it, from memory.
#include <memory>
#include <string>
#include <utility>

#include "sqldriver/session_setup.h"
#include "sqldriver/sqllog.h"
#include "sqldriver/sqlmy.h"
#include "sqldriver/sqlmy_session.h"

namespace rvz {

SR_CONNECTION* SR_MYSQL::LoadConnection() {
    // A load session has none of its own.
    if (!session_ || lQueryOnly || params_.localFiles) return nullptr;
    if (loadConnection_) {
        if (!loadConnection_->sessionLost()) return loadConnection_.get();
        loadConnection_->End();
        loadConnection_.reset();
    }
    MysConnectParams p = params_;
    p.localFiles = true;
    auto session = std::make_unique<MysSession>(p);
    if (session->status() != 0) {
        SR_MSGLOGFILE({rt::Value("Connection Error"), rt::Value(session->errMsg())});
        return nullptr;
    }
    auto load = std::make_unique<SR_MYSQL>();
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
