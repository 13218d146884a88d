// Sending a backup to the maker's site: refused on Linux, and every early
// stop answers false without leaving a zip behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "common/console_fixture.h"
#include "common/scratch_folder.h"
#include "runtime/names.h"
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

TEST_F(BackupSend, EarlyStopsAnswerFalseAndLeaveNoZip) {
    std::ofstream("bkp1.zip") << "zip velho";
    keys("N");
    EXPECT_FALSE(GR_ENVIAR__BKP_KORVO("bkp1")) << "declined";
    EXPECT_TRUE(fs::exists("bkp1.zip")) << "declining touches nothing";

    testing::ScreenAtKeyWait telas;
    keys("S{ENTER}{ENTER}{ENTER}");
    EXPECT_FALSE(GR_ENVIAR__BKP_KORVO("bkp1"));  // kind "X" of the station settings: no dump
    EXPECT_TRUE(telas.showed("Nao Gerou o arquivo de Backup bkp1"));
    EXPECT_FALSE(fs::exists("bkp1.zip")) << "the old zip is gone, no new one made";
}

}  // namespace
}  // namespace rvz
