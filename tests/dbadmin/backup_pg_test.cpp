// The unattended backup against the real PostgreSQL: the backup it writes is
// one pg_restore reads, the zip and the copy are made, nothing with the
// password stays on disk, and a failing tool or connection makes the run
// fail with a non-zero exit status.
#include <gtest/gtest.h>

#include <zip.h>

#include <filesystem>

#include "common/backup_fixture.h"
#include "dbadmin/backup_unattended.h"
#include "dbadmin/createdb.h"
#include "runtime/error.h"
#include "runtime/names.h"
#include "runtime/process.h"

namespace fs = std::filesystem;
using namespace rvz::testing;

namespace {

// Runs the unattended backup, FAZER_BACKUP_SEM_OPERADOR, against a live PostgreSQL server and
// checks the files, log and exit status it leaves. The fixture resets the exit status around each
// test and sets W_GERAR_BKP to "S". mainConnection declares the globals the backup reads its
// connection from, padding host, database and user with twenty spaces, so a run only connects if
// it copes with that padding. Each test builds a request, runs it, then inspects dir_, the relat
// log folder and tmp_. The last test instead creates a database through CRIA__DATABASE_BD and
// reads its encoding back with psql.
class UnattendedBackup : public BackupFolderTest {
protected:
    void SetUp() override {
        BackupFolderTest::SetUp();
        // Starting at 0 means an expected 0 or 1 can only come from this test's own run.
        rt::setExitStatus(0);
        rt::setName("W_GERAR_BKP", "S");
    }
    void TearDown() override {
        // Reset before the base teardown so a failing case's status 1 cannot carry into the next
        // test.
        rt::setExitStatus(0);
        BackupFolderTest::TearDown();
    }
    // The main connection's values, as the start-up leaves them.
    void mainConnection(const ServerInfo& pg, const std::string& database, const std::string& password) {
        rt::declareGlobal("V_MYSQL_POSTRGRES", "P");
        // With pg.port 5432 this is pg.host, then ":5432", then twenty spaces. The password is the
        // one value left unpadded.
        rt::declareGlobal("V_IP_LOCALHOST", pg.host + ":" + std::to_string(pg.port) + std::string(20, ' '));
        rt::declareGlobal("V_DATABASE", database + std::string(20, ' '));
        rt::declareGlobal("V_USUARIO", pg.user + std::string(20, ' '));
        rt::declareGlobal("V_SENHA", password);
    }
};

TEST_F(UnattendedBackup, WritesABackupThatPgRestoreReadsZipsAndCopiesIt) {
    RVZ_REQUIRE_PG(pg);
    const std::string db = uniqueDatabaseName("rvz_bkp");
    ASSERT_TRUE(psql(pg, pg.database, "CREATE DATABASE " + db));
    ASSERT_TRUE(psql(pg, db, "CREATE TABLE m610_dbf (c1 text); INSERT INTO m610_dbf VALUES ('a'), ('b')"));
    mainConnection(pg, db, pg.password);
    fs::create_directories(dir_ / "copia");

    // By position: the name that prefixes the zip ("diario_"), "S" to zip, the copy-to folder, and
    // the tools folder with a trailing slash.
    rvz::BackupSemOperador req{"diario", "S", (dir_ / "copia").string(), pgBinDir() + "/"};
    const bool ok = rvz::FAZER_BACKUP_SEM_OPERADOR(req);
    // Dropped before the first assertion, so a failed ASSERT cannot leave the database on the
    // server.
    dropDatabase(pg, db);
    ASSERT_TRUE(ok) << shown();
    EXPECT_EQ(rt::exitStatus(), 0);

    std::vector<fs::path> backups, zips;
    for (const auto& e : fs::directory_iterator(dir_)) {
        const std::string n = e.path().filename().string();
        // rfind(prefix, 0) == 0 matches only at the start of the name. The stamp part varies per
        // run, so only prefix and extension are checked.
        if (n.rfind("bkp_korvo_", 0) == 0 && e.path().extension() == ".backup") backups.push_back(e.path());
        if (n.rfind("diario_", 0) == 0 && e.path().extension() == ".zip") zips.push_back(e.path());
    }
    // Exactly one of each: a leftover or duplicated file under these prefixes fails here.
    ASSERT_EQ(backups.size(), 1u);
    ASSERT_EQ(zips.size(), 1u);
    rt::ProcessSpec listing;
    // pg_restore --list prints the archive's table of contents, so finding the table proves the
    // file is an archive pg_restore reads and holds the created table.
    listing.argv = {pgBinDir() + "/pg_restore", "--list", backups[0].string()};
    rt::ProcessResult list = rt::runProcess(listing);
    ASSERT_TRUE(list.ok()) << list.err;
    EXPECT_NE(list.out.find("TABLE public m610_dbf"), std::string::npos) << list.out;

    EXPECT_TRUE(fs::exists(dir_ / "copia" / zips[0].filename()));
    int err = 0;
    // Opened from the copy folder, so this checks the copy, and that its entry carries the backup
    // file's own name.
    zip_t* z = zip_open((dir_ / "copia" / zips[0].filename()).c_str(), ZIP_RDONLY, &err);
    ASSERT_NE(z, nullptr);
    EXPECT_GE(zip_name_locate(z, backups[0].filename().c_str(), 0), 0);
    zip_close(z);

    // No script, temporary file or log of the run holds the password.
    ASSERT_EQ(fs::temp_directory_path(), tmp_);
    EXPECT_TRUE(filesContaining(dir_, pg.password).empty());
    EXPECT_TRUE(filesContaining(tmp_, pg.password).empty());
}

TEST_F(UnattendedBackup, WithoutZipTheBackupItselfIsCopiedUnderTheGivenName) {
    RVZ_REQUIRE_PG(pg);
    mainConnection(pg, pg.database, pg.password);
    fs::create_directories(dir_ / "copia");
    // "loja/01" has a slash, which the copy's name turns into an underscore ("loja_01_..."). With
    // "N" the .backup itself is copied. The tools folder is passed here without a trailing slash.
    ASSERT_TRUE(rvz::FAZER_BACKUP_SEM_OPERADOR({"loja/01", "N", (dir_ / "copia").string(), pgBinDir()})) << shown();
    int copies = 0;
    for (const auto& e : fs::directory_iterator(dir_ / "copia")) {
        EXPECT_EQ(e.path().filename().string().rfind("loja_01_", 0), 0u) << e.path();
        EXPECT_EQ(e.path().extension(), ".backup");
        EXPECT_GT(fs::file_size(e.path()), 0u);
        ++copies;
    }
    EXPECT_EQ(copies, 1);
}

TEST_F(UnattendedBackup, EveryFailingStepFailsTheRun) {
    RVZ_REQUIRE_PG(pg);
    // Writes its error to stderr and exits 1, so the run's log must carry the tool's own text.
    writeTool(dir_ / "broken", "pg_dump", "echo 'pg_dump: error: disk full' >&2; exit 1");
    struct Case {
        const char* name;
        std::string password;
        std::string tools;
        std::string copyTo;
        const char* logged;
    };
    const Case cases[] = {
        {"failing tool", pg.password, (dir_ / "broken").string(), "N", "disk full"},
        {"missing tools", pg.password, (dir_ / "nowhere").string(), "N", "Nao Possui o Diretorio do Postgres"},
        {"wrong password", "wrong", pgBinDir(), "N", "Erro ao Conectar a outra Database"},
        {"copy folder missing", pg.password, pgBinDir(), (dir_ / "nowhere").string(), "Nao Copiou o Backup"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Reset per case so each expected 1 comes from that case alone.
        rt::setExitStatus(0);
        mainConnection(pg, pg.database, c.password);
        // Only the last case names a copy folder; the others pass "N" there, so their failure
        // comes from the tools or the connection.
        EXPECT_FALSE(rvz::FAZER_BACKUP_SEM_OPERADOR({"diario", "N", c.copyTo, c.tools}));
        EXPECT_EQ(rt::exitStatus(), 1);
        EXPECT_FALSE(filesContaining(dir_ / "relat", c.logged).empty());
    }
    // Checked after every failure path has run: none of them may leave a script or log holding the
    // real password.
    EXPECT_TRUE(filesContaining(dir_, pg.password).empty());
}

TEST_F(UnattendedBackup, CreatedDatabaseIsWin1252AndAnExistingNameFails) {
    RVZ_REQUIRE_PG(pg);
    const std::string db = uniqueDatabaseName("rvz_new");
    const std::string host = pg.host + ":" + std::to_string(pg.port);
    const bool created = rvz::CRIA__DATABASE_BD("M", db, pg.user, pg.password, host, "", "P", pgBinDir());
    auto info =
        psql(pg, pg.database,
             "SELECT pg_encoding_to_char(encoding) || ' ' || datcollate FROM pg_database WHERE datname = '" + db + "'");
    // A second create under the same name must fail and log "Nao Criou a DataBase: ".
    const bool again = rvz::CRIA__DATABASE_BD("M", db, pg.user, pg.password, host, "", "P", pgBinDir());
    dropDatabase(pg, db);
    EXPECT_TRUE(created) << shown();
    EXPECT_EQ(info.value_or(""), "WIN1252 C");
    EXPECT_FALSE(again);
    EXPECT_FALSE(filesContaining(dir_ / "relat", "Nao Criou a DataBase: ").empty());
}

}  // namespace
