// A MySQL main connection in the unattended backup: the values connect, but
// the backup is not available here, the run fails and no PostgreSQL tool is
// ever started on the MySQL database.
#include <gtest/gtest.h>

#include <filesystem>

#include "common/backup_fixture.h"
#include "dbadmin/backup_unattended.h"
#include "runtime/error.h"
#include "runtime/names.h"

namespace fs = std::filesystem;
using namespace rvz::testing;

namespace {

class MysqlBackup : public BackupFolderTest {};

TEST_F(MysqlBackup, FailsWithoutStartingThePostgresTools) {
    RVZ_REQUIRE_MY(my);
    rt::setExitStatus(0);
    rt::setName("W_GERAR_BKP", "S");
    rt::declareGlobal("V_MYSQL_POSTRGRES", "M");
    rt::declareGlobal("V_IP_LOCALHOST", my.host + ":" + std::to_string(my.port));
    rt::declareGlobal("V_DATABASE", my.database);
    rt::declareGlobal("V_USUARIO", my.user);
    rt::declareGlobal("V_SENHA", my.password);
    writeTool(dir_ / "bin", "pg_dump", "touch \"" + (dir_ / "ran.txt").string() + "\"");

    EXPECT_FALSE(rvz::FAZER_BACKUP_SEM_OPERADOR({"diario", "S", "N", (dir_ / "bin").string()}));
    EXPECT_EQ(rt::exitStatus(), 1);
    EXPECT_FALSE(fs::exists(dir_ / "ran.txt"));
    EXPECT_FALSE(filesContaining(dir_ / "relat", "Backup mysql linux nao disponivel").empty());
    EXPECT_TRUE(filesContaining(dir_, my.password).empty());
    rt::setExitStatus(0);
}

}  // namespace
