// Sending a backup to the maker's site: refused on Linux, every early stop
// answers false without leaving a zip behind, and the dump's form shows the
// station's database, comes back after a refused connection and ends the
// program for a database of another kind.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>

#include "common/console_fixture.h"
#include "common/scratch_folder.h"
#include "runtime/keyboard.h"
#include "runtime/names.h"
#include "runtime/screen.h"
#include "update/backup_send.h"

namespace rvz {
namespace {

namespace fs = std::filesystem;

class BackupSend : public testing::ConsoleTest {
protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        pasta_.enter();
        rt::declareGlobal("VLINUX", true);
        rt::declareGlobal("V_KORVO_INI_TIPO_BD", "X");
        for (const char* n : {"V_KORVO_INI_IP_BANCO_DADOS", "V_KORVO_INI_DATABASE_BD", "V_KORVO_INI_USER_ROOT_BD",
                              "V_KORVO_INI_SENHA_ROOT_BD"})
            rt::declareGlobal(n, "");
    }
    void TearDown() override {
        rt::clearGlobals();
        ConsoleTest::TearDown();
    }
    testing::ScratchFolder pasta_{"rvz_backup_send"};
};

TEST_F(BackupSend, LinuxRefusesAtOnce) {
    testing::ScreenAtKeyWait telas;
    keys("S S S");
    EXPECT_FALSE(ENVIAR_BKP_KORVO());
    EXPECT_TRUE(telas.showed("Nao Disponivel para Linux"));
    EXPECT_FALSE(telas.showed("Confirma Enviar o BKP")) << "nothing is asked";
}

// The station's database as the dump form finds it; nothing listens on
// port 1, so the connection check is refused at once.
void stationAt(std::string_view tipo) {
    rt::setName("V_KORVO_INI_TIPO_BD", std::string(tipo));
    rt::setName("V_KORVO_INI_IP_BANCO_DADOS", "127.0.0.1:1");
    rt::setName("V_KORVO_INI_DATABASE_BD", "korvo");
    rt::setName("V_KORVO_INI_USER_ROOT_BD", "rvz");
    rt::setName("V_KORVO_INI_SENHA_ROOT_BD", "segredo");
}

TEST_F(BackupSend, EarlyStopsAnswerFalseAndLeaveNoZip) {
    std::ofstream("bkp1.zip") << "zip velho";
    keys("N");
    EXPECT_FALSE(GR_ENVIAR__BKP_KORVO("bkp1")) << "declined";
    EXPECT_TRUE(fs::exists("bkp1.zip")) << "declining touches nothing";

    stationAt("P");
    testing::ScreenAtKeyWait telas;
    keys("S{ESC}");  // the dump form left
    EXPECT_FALSE(GR_ENVIAR__BKP_KORVO("bkp1"));
    EXPECT_TRUE(telas.showed("Nao Gerou o arquivo de Backup bkp1"));
    EXPECT_FALSE(fs::exists("bkp1.zip")) << "the old zip is gone, no new one made";
}

TEST_F(BackupSend, DumpFormShowsTheStationDatabaseAndComesBackAfterARefusedConnection) {
    stationAt("P");
    testing::ScreenAtKeyWait telas;
    // File name and folder kept; the refusal read; the form again, left.
    keys("{ENTER}{ENTER}{ENTER}{ESC}");
    EXPECT_FALSE(FAZER__BACKUP_NO_BD("bkp1"));
    ASSERT_GE(telas.dumps().size(), 4u);
    const std::string& form = telas.dumps()[0];
    for (const char* line : {"P-PostGres/M-MySql.: P", "Host...............: 127.0.0.1:1", "Base de Dados......: korvo",
                             "Usuario............: rvz", "Senha..............: *******",
                             "Nome do Arquivo....: bkp1.backup", "Diretorio PostGres.: /opt/PostgreSQL/9.6/bin/"})
        EXPECT_NE(form.find(line), std::string::npos) << line << "\n" << form;
    EXPECT_TRUE(telas.showed("Erro de Conexao com o Banco de Dados, olhe o sql1.log"));
    EXPECT_NE(telas.dumps().back().find("Nome do Arquivo....: bkp1.backup"), std::string::npos) << "the form again";
    EXPECT_FALSE(telas.showed("segredo"));
}

TEST(BackupSendDeathTest, StationDatabaseOfAnotherKindAlertsAndEndsTheProgram) {
    EXPECT_EXIT(
        {
            rt::clearGlobals();
            rt::setKeySource(std::make_shared<rt::ScriptedKeys>(rt::parseKeyScript("{ENTER}{ENTER}{ENTER}")));
            // What the operator reads when the alert waits.
            rt::setBeforeKeyWait([] { std::fputs(rt::screen().dumpUtf8().c_str(), stderr); });
            stationAt("X");
            (void)FAZER__BACKUP_NO_BD("bkp1");
            std::fputs("returned", stderr);
        },
        ::testing::ExitedWithCode(1), "Definido nesta DataBase - w__tipo__bd\\.: \"X\"");
}

}  // namespace
}  // namespace rvz
