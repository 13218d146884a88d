// Sending a backup against the real PostgreSQL: the dump form lets the
// operator change the dump's file name (and cuts a long one to its field),
// and what is zipped for sending is the dump that was really written.
#include <gtest/gtest.h>

#include <zip.h>

#include <filesystem>
#include <memory>
#include <string>

#include "common/backup_fixture.h"
#include "runtime/names.h"
#include "update/backup_send.h"

namespace rvz {
namespace {

namespace fs = std::filesystem;
using namespace testing;

class BackupSendPg : public BackupFolderTest {
protected:
    void station(const ServerInfo& pg) {
        rt::declareGlobal("VLINUX", true);
        rt::declareGlobal("V_KORVO_INI_TIPO_BD", "P");
        rt::declareGlobal("V_KORVO_INI_IP_BANCO_DADOS", pg.host + ":" + std::to_string(pg.port));
        rt::declareGlobal("V_KORVO_INI_DATABASE_BD", pg.database);
        rt::declareGlobal("V_KORVO_INI_USER_ROOT_BD", pg.user);
        rt::declareGlobal("V_KORVO_INI_SENHA_ROOT_BD", pg.password);
    }
    // The names of the entries of a zip archive.
    static std::vector<std::string> entries(const fs::path& zipPath) {
        std::vector<std::string> out;
        int err = 0;
        zip_t* z = zip_open(zipPath.c_str(), ZIP_RDONLY, &err);
        if (!z) return out;
        for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i) out.emplace_back(zip_get_name(z, i, 0));
        zip_close(z);
        return out;
    }
};

TEST_F(BackupSendPg, TheDumpZippedIsTheOneWrittenUnderTheNameTheFormLeft) {
    RVZ_REQUIRE_PG(pg);
    station(pg);
    const std::string longName(36, 'x');  // + ".backup" is more than the field's 40 characters
    struct Case {
        const char* name;
        std::string base;     // the name sending starts from
        std::string edit;     // keys in the file name field
        std::string written;  // the dump file the form leaves
    };
    const Case cases[] = {
        {"name edited", "bkp1", "{CTRL-Y}copia_norte.backup", "copia_norte.backup"},
        {"name cut by its field", longName, "", longName + ".bac"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        screens_.reset();  // this case's screens alone
        screens_ = std::make_unique<ScreenAtKeyWait>();
        // Sending confirmed; the file name (edited or kept) and the tools'
        // folder; the backup confirmed and its notice read; the upload
        // declined.
        keys("S" + c.edit + "{ENTER}{CTRL-Y}" + pgBinDir() + "/{ENTER}S{ENTER}N");
        EXPECT_FALSE(GR_ENVIAR__BKP_KORVO(c.base)) << "the upload was declined";
        EXPECT_FALSE(screens_->showed("Nao Gerou")) << shown();
        ASSERT_TRUE(fs::is_regular_file(dir_ / c.written)) << shown();
        EXPECT_GT(fs::file_size(dir_ / c.written), 0u);
        EXPECT_EQ(entries(dir_ / (c.base + ".zip")), std::vector<std::string>{c.written}) << shown();
    }
}

}  // namespace
}  // namespace rvz
