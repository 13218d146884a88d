#pragma once
// SR_MYSQL: the connection class for MySQL and MariaDB (connection types 3,
// 53 and 103; nSystemID 12 for MySQL, 19 for MariaDB) over the MariaDB
// client library.  The session runs with autocommit off, so a transaction
// is always open; Commit and RollBack go through the client library.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "sqldriver/sqlconnection.h"
#include "sqldriver/sqlmy_session.h"

namespace rvz {

// Oldest server version the driver works with (4.1.5).
inline constexpr std::uint64_t kMySqlMinimumVersion = 40105;

class SR_MYSQL : public SR_CONNECTION {
public:
    SR_MYSQL();
    ~SR_MYSQL() override;

    std::string className() const override { return "SR_MYSQL"; }

    void ConnectRaw(const ConnectArgs& args) override;
    int End() override;
    std::string LastError() override;
    int Commit(bool noLog = false) override;
    int RollBack() override;
    std::optional<FieldList> IniFields(bool reselect = true, std::string_view table = {}, std::string_view command = {},
                                       bool loadCache = false, std::string_view whereClause = {},
                                       std::string_view recnoName = {}, std::string_view deletedName = {}) override;
    bool FailureEndedTransaction() override;
    int ExecuteRaw(std::string_view command) override;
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
    int KillConnectionID(std::int64_t id) override;
    // The copy interface over LOAD DATA LOCAL INFILE fed from memory: the
    // statement goes at CopyBegin, on a thread of its own, and the rows
    // follow as CopyData hands them over (kept where they are, or copied),
    // until CopyEnd (or CopyEndInBackground and CopyWait) ends them.
    // Rows the server would skip or adjust (LOAD DATA turns such errors
    // into warnings) make CopyEnd answer an error, so the batch is rolled
    // back as a refused INSERT would be.
    bool CopyBegin(std::string_view statement) override;
    bool CopyData(std::string_view data, bool kept = true) override;
    int CopyEnd() override;
    bool CopyEndInBackground() override;
    int CopyWait() override;
    SR_CONNECTION* LoadConnection() override;
    SR_CONNECTION* ExistingLoadConnection() override { return loadConnection_.get(); }
    void ForgetEndedLoadConnection() override;
    std::unique_ptr<AheadSession> OpenAheadSession() override;
    std::size_t StatementLimit() override;
    // The copy-out interface over a SELECT read as the server sends it
    // (its rows never stored together): a whole table in one statement,
    // each text column read in its own character set and brought into the
    // DBF's code page (a character it lacks is a "?" RawCells marks).
    bool CopyOutBegin(std::string_view statement) override;
    int CopyOutNext() override;

    bool sessionLost() override;
    bool sessionClosedByServer() override;
    bool sessionSeenLost() const override;
    Refusal sessionRefusal() const override;
    bool LockNotGranted() override;
    bool hasStatement() const override;
    std::string statementHandleText() const override;
    std::string connectionHandleText() const override;

    // Server version as a number (major*10000 + minor*100 + patch).
    std::uint64_t serverVersionNumber() const { return serverVersion_; }

    // The converted values of the current row (empty until first read).
    std::optional<rt::Array> aCurrLine;

private:
    const rt::Array& currentLine(const FieldList& fields, bool translate);
    // Makes this object the load session of `main` over `session`.
    void takeLoadSession(std::unique_ptr<MysSession> session, const SR_MYSQL& main);

    std::unique_ptr<MysSession> session_;
    int copyResult();

    std::string copyStatement_;
    // The load under way, from CopyBegin: the session is its thread's alone
    // until it is joined, and its rows come through the feed.
    std::unique_ptr<LoadFeed> feed_;
    std::thread loader_;
    // The loader's thread is done (its answer in): set by it, under the
    // mutex, and told through the condition.
    std::mutex loadMutex_;
    std::condition_variable loadChanged_;
    bool loadDone_ = false;
    void endLoad();
    std::uint64_t serverVersion_ = 0;
    bool hasConnected_ = false;
    // How the session was opened, for the load session opened later.
    MysConnectParams params_;
    std::unique_ptr<SR_MYSQL> loadConnection_;
};

// Whether the driver works with a server of this version number; a
// query-only connection takes any.
inline bool mysVersionSupported(std::uint64_t serverVersion, bool queryOnly) {
    return queryOnly || serverVersion >= kMySqlMinimumVersion;
}

// Registers SR_MYSQL for connection type 3; see registerPgsConnectionClass.
bool registerMySqlConnectionClass();

}  // namespace rvz
