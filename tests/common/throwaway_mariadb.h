#pragma once
// A MariaDB server of a test's own: installed into a scratch folder,
// started on 127.0.0.1 with the server options the test gives (a server
// set up as a hostile administrator would have it: --sql-mode=..., local
// files refused ...), with the test user and database made, and stopped and
// removed when the object goes.  It takes a few seconds: a suite starts one
// and shares it among its cases.
//
//   static ThrowawayMariadb* server = new ThrowawayMariadb({"--sql-mode=ANSI_QUOTES"});
//   if (!server->started()) GTEST_SKIP() << server->failure();
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/scratch_folder.h"
#include "common/server_env.h"
#include "runtime/process.h"

namespace rvz::testing {

class ThrowawayMariadb {
public:
    explicit ThrowawayMariadb(std::vector<std::string> serverOptions);
    ~ThrowawayMariadb();
    ThrowawayMariadb(const ThrowawayMariadb&) = delete;
    ThrowawayMariadb& operator=(const ThrowawayMariadb&) = delete;

    bool started() const { return server_.has_value(); }
    // Why it did not start (the tools missing, the server's last words).
    const std::string& failure() const { return failure_; }
    // The test user on the test database, over TCP on 127.0.0.1.
    const ServerInfo& server() const { return *server_; }
    // Runs one statement as the server's root over its private socket
    // (SET GLOBAL ...); false, with the reason in failure(), when refused.
    bool admin(const std::string& sql);
    // The first cell of a statement's answer as root ("" when none).
    std::string adminValue(const std::string& sql);

private:
    bool install(bool asRoot);
    bool start(bool asRoot, const std::vector<std::string>& options);
    void stop();
    bool rootQuery(const std::string& sql, std::string* firstCell);

    ScratchFolder folder_{"rvz-mariadb"};
    std::string dataOwnerFolder_;
    std::string socket_;
    int port_ = 0;
    std::optional<rt::Process> process_;
    std::optional<ServerInfo> server_;
    std::string failure_;
};

}  // namespace rvz::testing
