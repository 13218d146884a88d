#pragma once
// Fixture of the database creation, backup and restore tests: a private
// current folder (backups are written there), the in-memory console, fake
// database tools written as small scripts, and psql for checking a real
// PostgreSQL server from outside the program.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/console_fixture.h"
#include "common/scratch_folder.h"
#include "common/server_env.h"

namespace rvz::testing {

class BackupFolderTest : public ConsoleTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Writes an executable /bin/sh script `name` into `folder` (created).
    static void writeTool(const std::filesystem::path& folder, const std::string& name, const std::string& body);
    // Files under `root` whose bytes contain `needle`.
    static std::vector<std::string> filesContaining(const std::filesystem::path& root, const std::string& needle);
    // Status-row texts shown at the key waits so far, joined by "\n".
    std::string shown() const;

    ScratchFolder folder_{"rvz_bkp"};
    ScratchFolder tmpFolder_{"rvz_bkp_tmp"};
    std::filesystem::path dir_;          // the current folder during the test
    std::filesystem::path tmp_;          // the test's own temporary folder (TMPDIR)
    std::optional<std::string> oldTmp_;  // TMPDIR before the test
    std::unique_ptr<ScreenAtKeyWait> screens_;
};

// The folder of the PostgreSQL client tools (RVZ_PG_BINDIR, else the
// standard one of version 15).
std::string pgBinDir();
// A database name no other test run uses.
std::string uniqueDatabaseName(const std::string& prefix);
// Runs psql on `database` with the statement; its output (-At) or nullopt
// when psql failed.
std::optional<std::string> psql(const ServerInfo& server, const std::string& database, const std::string& sql);
// Drops the database when it exists (connections to it are ended first).
void dropDatabase(const ServerInfo& server, const std::string& database);

}  // namespace rvz::testing
