#pragma once
// SR_PGS: the connection class for PostgreSQL (connection types 4, 54 and
// 104; nSystemID 13) over libpq.  A transaction is always open on its
// session: Commit sends "COMMIT;BEGIN", RollBack rolls back and begins.
// The session sends each BEGIN with the statement that follows it, so
// between two units of work no transaction stands open on the server.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sqldriver/sqlconnection.h"

namespace rvz {

class PgsSession;

class SR_PGS : public SR_CONNECTION {
public:
    SR_PGS();
    ~SR_PGS() override;

    std::string className() const override { return "SR_PGS"; }

    void ConnectRaw(const ConnectArgs& args) override;
    int End() override;
    std::string LastError() override;
    int Commit(bool noLog = false) override;
    int RollBack() override;
    int ExecTransactionSetting(std::string_view statement) override;
    void HoldSchema(std::string_view statement) override;
    std::optional<FieldList> IniFields(bool reselect = true, std::string_view table = {}, std::string_view command = {},
                                       bool loadCache = false, std::string_view whereClause = {},
                                       std::string_view recnoName = {}, std::string_view deletedName = {}) override;
    int ExecuteRaw(std::string_view command) override;
    bool SendsScripts() const override { return true; }
    int ExecuteScriptRaw(const std::vector<std::string>& script, std::size_t keep, std::size_t& failedAt) override;
    int AllocStatement() override;
    void FreeStatement() override;
    int FetchRaw(bool translate = true, const FieldList* fields = nullptr) override;
    rt::Value FieldGet(int column, const FieldList& fields, bool translate = true) override;
    rt::Value CellValue(const FieldInfo& field, bool translate = true) override;
    bool RawCell(int column, const char*& data, std::size_t& len) override;
    void RawCells(const int* columns, std::size_t count, CellText* out) override;
    int MoreResults() override { return -1; }
    void Getline(const FieldList& fields, bool translate, rt::Array& target) override;
    std::int64_t GetAffectedRows() override;

    bool sessionLost() override;
    bool sessionClosedByServer() override;
    bool sessionSeenLost() const override;
    Refusal sessionRefusal() const override;
    bool LockNotGranted() override;
    bool CopyBegin(std::string_view statement) override;
    bool CopyData(std::string_view data, bool kept = true) override;
    int CopyEnd() override;
    bool CopyEndInBackground() override;
    int CopyWait() override;
    bool ExecuteConcurrently(const std::vector<std::string>& statements, int sessions, std::string& error,
                             bool& lost) override;
    std::vector<std::unique_ptr<CopyLane>> OpenCopyLanes(int count) override;
    std::unique_ptr<AheadSession> OpenAheadSession() override;
    bool CopyOutBegin(std::string_view statement) override;
    int CopyOutNext() override;

    bool hasStatement() const override;
    std::string statementHandleText() const override;
    std::string connectionHandleText() const override;

    // Server version as libpq reports it (major*10000 + minor, e.g. 150004).
    int serverVersionNumber() const { return serverVersion_; }

    // The converted values of the current row (empty until first read).
    std::optional<rt::Array> aCurrLine;

private:
    const rt::Array& currentLine(const FieldList& fields, bool translate);

    // Keyword/value parameters of a session to this connection's database.
    std::vector<std::pair<std::string, std::string>> sessionParams() const;
    // Up to `count` further sessions with this session's encoding and date,
    // XML, search-path and time-zone settings (fewer when some cannot be
    // opened), connected side by side.
    std::vector<std::unique_ptr<PgsSession>> newHelpers(int count);
    // Lets go of the pooled sessions that signed in to another schema than
    // the driver's now (the owner changed since).
    void dropHelpersOfAnotherSchema();
    // The schema setting a rollback would take back: HoldSchema's statement
    // sent inside a driver transaction, until a commit keeps it.
    void restoreHeldSchema();

    std::unique_ptr<PgsSession> session_;
    // Further sessions for concurrent statements and copy lanes, opened on
    // first use and kept until End; a lane gives its session back here when
    // it is done, while the pool lives.
    struct HelperPool {
        std::vector<std::unique_ptr<PgsSession>> idle;
        std::string schema;  // the driver's schema the idle sessions signed in to
    };
    std::shared_ptr<HelperPool> pool_;
    int connectTimeout_ = 0;
    int serverVersion_ = 0;
    // session_->sent() when the open transaction began: while it stands,
    // nothing went into the transaction and a commit has nothing to do.
    std::uint64_t sentAtBegin_ = 0;
    bool hasConnected_ = false;
    // A copy whose end was sent, its answer not read yet (CopyWait reads it).
    bool copyEnding_ = false;
    // HoldSchema's statement while the transaction it went with is open.
    std::string schemaUncommitted_;
};

// Whether the driver works with a server of this version number
// (PQserverVersion form: 7.3 and later).
bool pgsVersionSupported(int serverVersion);

// Registers SR_PGS for connection type 4 (again when called again).
// SR_ADDCONNECTION calls it when no class serves the type, which is also
// what links this unit into the program.
bool registerPgsConnectionClass();

}  // namespace rvz
