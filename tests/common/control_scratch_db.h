#pragma once
// A throwaway database on a test server, for tests that need the driver's
// control tables to start from nothing (other tests share rvz_test).  The
// database gets a unique name and is dropped by the destructor.
#include <memory>
#include <optional>
#include <string>

#include "server_env.h"

namespace rvz::testing {

class ScratchDatabase {
public:
    // connectionType: 4 PostgreSQL, 3 MySQL/MariaDB.
    ScratchDatabase(const ServerInfo& server, int connectionType);
    // A database of the given name (a test that needs a name derived from
    // another database's).
    ScratchDatabase(const ServerInfo& server, int connectionType, std::string name);
    // A database of a unique name made with further options of CREATE
    // DATABASE (" ENCODING 'UTF8' ...", " CHARACTER SET utf8mb4").
    static std::unique_ptr<ScratchDatabase> withOptions(const ServerInfo& server, int connectionType,
                                                        const std::string& options);
    ~ScratchDatabase();
    ScratchDatabase(const ScratchDatabase&) = delete;
    ScratchDatabase& operator=(const ScratchDatabase&) = delete;

    bool ok() const { return ok_; }
    const std::string& name() const { return name_; }
    // The server's details pointing at the scratch database.
    ServerInfo server() const;

private:
    ScratchDatabase(const ServerInfo& server, int connectionType, std::string name, const std::string& options);
    static std::string uniqueName();
    bool run(const std::string& sql);
    ServerInfo server_;
    int type_;
    std::string name_;
    bool ok_ = false;
};

}  // namespace rvz::testing
