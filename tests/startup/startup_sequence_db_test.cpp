// The start-up sequence with a station file that names a reachable
// database: the first connection is made and left in NCNN.
#include <gtest/gtest.h>

#include "common/server_env.h"
#include "dbaccess/connections.h"
#include "runtime/names.h"
#include "runtime/settings.h"
#include "sqldriver/sqlconnection.h"
#include "startup/startup_sequence.h"
#include "startup/station_editor.h"
#include "startup/station_file.h"
#include "startup/station_record.h"
#include "startup_test_support.h"

namespace rvz {
namespace {

// Writes korvo.ini for the given server, with the key that the start-up's V_SENHA_B_D holds, then
// runs the start-up as origin "S". The connection it opens must be both NCNN and the active one,
// with no alert. Closing all connections must set NCNN back to 0.
void runWithStationFile(const char* tipo, const rvz::testing::ServerInfo& s) {
    // The guards restore the settings, the current folder and the message routines when the
    // function returns.
    rt::SettingsGuard settings;
    rvz::testing::TempCwd cwd;
    rvz::testing::MessageRecorder rec;
    rt::clearGlobals();
    station::Record r;
    r.tipo = tipo;
    r.usuario = s.user;
    r.senha = s.password;
    r.database = s.database;
    // The station file holds the host and port as one "host:port" field.
    r.host = s.host + ":" + std::to_string(s.port);
    ASSERT_TRUE(station::writeFile("korvo.ini", *station::build(r), "plum_vexa_trowd"));
    ROTINAS_DO_INICIO_RARUZIZU_KORVOVEN_K_VERSAO("S");
    const int n = static_cast<int>(rt::nameNumber("NCNN"));
    EXPECT_GT(n, 0);
    EXPECT_EQ(SR_GETACTIVECONNECTION(), n);
    EXPECT_TRUE(rec.alerts.empty());
    CONECTAR_DATABASE__FECHAR_TODAS_CONEXOES_BD();
    EXPECT_EQ(rt::nameNumber("NCNN"), 0);
    rt::clearGlobals();
}

TEST(StartupWithDatabase, FirstConnectionToPostgreSQL) {
    RVZ_REQUIRE_PG(pg);
    // Tipo "P" selects PostgreSQL, and "M" below selects MariaDB.
    runWithStationFile("P", pg);
}

TEST(StartupWithDatabase, FirstConnectionToMariaDB) {
    RVZ_REQUIRE_MY(my);
    runWithStationFile("M", my);
}

TEST(StartupWithDatabase, EditorSaveTestsTheConnectionThenWritesTheFile) {
    RVZ_REQUIRE_PG(pg);
    rvz::testing::TempCwd cwd;
    rvz::testing::MessageRecorder rec;
    rt::clearGlobals();
    rt::declareGlobal("VBARRALINUX", "/");
    StationEditorFields f;
    f.diretorio = "/opt/korvo";
    f.host = pg.host + ":" + std::to_string(pg.port);
    f.usuario = pg.user;
    f.senha = pg.password;
    f.database = pg.database;
    // The count taken before the save lets the test find the connection the save opens, which is
    // number before + 1.
    const int before = SR_CONNECTIONCOUNT();
    ASSERT_TRUE(KORVO_INI__GR_LER_CAMPOS("", f));
    ASSERT_EQ(rec.alerts.size(), 1u);
    EXPECT_EQ(rec.alerts[0], "Arquivo de Configuracao foi GERADO !!!, entre novamente no sistema");
    EXPECT_FALSE(SR_GETCNN(before + 1)) << "the test connection is ended";
    const auto res = station::readFile("korvo.ini", "plum_vexa_trowd");
    ASSERT_EQ(res.status, station::ReadStatus::Ok);
    EXPECT_EQ(res.record.senha, pg.password);
    EXPECT_EQ(res.record.host, f.host);
    // The folder gets a trailing "/" from VBARRALINUX.
    EXPECT_EQ(res.record.field(station::kDiretorio), "/opt/korvo/");
    // The fields set no platform, so "L" comes from the running system.
    EXPECT_EQ(res.record.field(station::kLinuxOuWindows), "L") << "the platform comes from the system";
    rt::clearGlobals();
}

}  // namespace
}  // namespace rvz
