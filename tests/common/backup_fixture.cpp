/*
 * Implements the backup test fixture and its free helpers. SetUp builds on ConsoleTest, enters a
 * private scratch folder and points TMPDIR at a second scratch folder, keeping the old value for
 * TearDown to put back. writeTool and filesContaining make and search files on disk, and shown
 * joins what screens_ captured at each key wait. psql and dropDatabase run the PostgreSQL client
 * as a child process, passing the server's connection details in its environment.
 */
#include "common/backup_fixture.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>

#include "common/drop_database.h"
#include "common/test_files.h"
#include "runtime/names.h"
#include "runtime/process.h"

namespace fs = std::filesystem;

namespace rvz::testing {

void BackupFolderTest::SetUp() {
    ConsoleTest::SetUp();
    folder_.enter();
    dir_ = folder_.path();
    // A temporary folder of the test's own: what the run leaves there can be
    // searched without reading other programs' files.
    const char* tmp = std::getenv("TMPDIR");
    // An unset TMPDIR is kept as nullopt, so TearDown can unset it again instead of setting it to
    // empty text.
    oldTmp_ = tmp ? std::optional<std::string>(tmp) : std::nullopt;
    tmp_ = tmpFolder_.path();
    ::setenv("TMPDIR", tmp_.c_str(), 1);
    // Declared after ConsoleTest::SetUp, which clears all globals, so these last into the test.
    rt::declareGlobal("NCNN", 0);
    rt::declareGlobal("W_GERAR_BKP", "N");
    rt::declareGlobal("VRELAT", (dir_ / "relat/").string());
    // Created last; its constructor clears any dumps left by earlier captures.
    screens_ = std::make_unique<ScreenAtKeyWait>();
}

void BackupFolderTest::TearDown() {
    // Released before ConsoleTest::TearDown, so its destructor removes the key-wait hook while the
    // console is still set up.
    screens_.reset();
    if (oldTmp_) ::setenv("TMPDIR", oldTmp_->c_str(), 1);
    else ::unsetenv("TMPDIR");
    ConsoleTest::TearDown();
}

void BackupFolderTest::writeTool(const fs::path& folder, const std::string& name, const std::string& body) {
    fs::create_directories(folder);
    const fs::path p = folder / name;
    std::ofstream(p) << "#!/bin/sh\n" << body << "\n";
    // owner_all replaces the file's permissions with read, write and execute for the owner only.
    fs::permissions(p, fs::perms::owner_all);
}

namespace {

// Walks `dir` without following links. Other tests running at the same time
// create and remove their own folders under the temporary folder: an entry
// that vanishes (or cannot be read) between listing and visiting is skipped
// instead of ending the walk.
void collectContaining(const fs::path& dir, const std::string& needle, std::vector<std::string>& found) {
    std::error_code ec;
    fs::directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec);
    // increment(ec) reports errors instead of throwing; a failed listing or step ends this
    // folder's loop.
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::error_code typeEc;
        // symlink_status does not follow links, so a link to a folder is neither walked nor read.
        const fs::file_status st = it->symlink_status(typeEc);
        if (typeEc) continue;
        if (fs::is_directory(st)) {
            collectContaining(it->path(), needle, found);
        } else if (fs::is_regular_file(st)) {
            if (readFile(it->path()).find(needle) != std::string::npos) found.push_back(it->path().string());
        }
    }
}

}  // namespace

std::vector<std::string> BackupFolderTest::filesContaining(const fs::path& root, const std::string& needle) {
    std::vector<std::string> found;
    collectContaining(root, needle, found);
    return found;
}

std::string BackupFolderTest::shown() const {
    std::string all;
    for (const auto& d : screens_->dumps()) all += d + "\n";
    return all;
}

std::string pgBinDir() {
    const char* d = std::getenv("RVZ_PG_BINDIR");
    // An empty RVZ_PG_BINDIR counts as unset.
    return d && *d ? d : "/usr/lib/postgresql/15/bin";
}

std::string uniqueDatabaseName(const std::string& prefix) {
    // Process id plus a per-process counter: prefix "rvz" in process 4242 gives rvz_4242_1, then
    // rvz_4242_2; the atomic keeps concurrent calls apart.
    static std::atomic<int> n{0};
    return prefix + "_" + std::to_string(::getpid()) + "_" + std::to_string(++n);
}

namespace {

rt::ProcessResult runPsql(const ServerInfo& server, const std::string& database, const std::string& sql) {
    rt::ProcessSpec spec;
    // -w never prompts for a password, -X skips the startup file, -At prints unaligned tuples
    // only, and ON_ERROR_STOP=1 makes a failing statement end psql with a non-zero status.
    spec.argv = {pgBinDir() + "/psql", "-w", "-X", "-At", "-v", "ON_ERROR_STOP=1", "-c", sql};
    // Connection details go through the environment, so the password is not among the arguments.
    spec.env = {{"PGHOST", server.host},
                {"PGPORT", std::to_string(server.port)},
                {"PGUSER", server.user},
                {"PGPASSWORD", server.password},
                {"PGDATABASE", database}};
    return rt::runProcess(spec);
}

}  // namespace

std::optional<std::string> psql(const ServerInfo& server, const std::string& database, const std::string& sql) {
    rt::ProcessResult r = runPsql(server, database, sql);
    if (!r.ok()) {
        ADD_FAILURE() << "psql failed: " << r.err;
        return std::nullopt;
    }
    while (!r.out.empty() && r.out.back() == '\n') r.out.pop_back();
    return r.out;
}

void dropDatabase(const ServerInfo& server, const std::string& database) {
    std::string last;
    const bool dropped = dropPgDatabase(
        [&](const std::string& sql) {
            // Drop statements run on server.database, never on the database being dropped.
            const rt::ProcessResult r = runPsql(server, server.database, sql);
            last = r.err;
            return r.ok();
        },
        "\"" + database + "\"");
    if (!dropped) ADD_FAILURE() << "psql failed: " << last;
}

}  // namespace rvz::testing
