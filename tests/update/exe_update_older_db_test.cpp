// The older executable update against the database and an FTP server on
// loopback: its writer records the build stamps of its seven programs, a
// program newer on the site is brought to the station and the server share
// and recorded, and the whole run acts at most once every 360 minutes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "common/server_env.h"
#include "common/test_files.h"
#include "dbadmin/structure.h"
#include "exe_db_fixture.h"
#include "ftp_test_server.h"
#include "runtime/cipher.h"
#include "runtime/clock.h"
#include "runtime/datefuncs.h"
#include "runtime/names.h"
#include "runtime/strfuncs.h"
#include "update/exe_record.h"
#include "update/exe_update.h"
#include "update/exe_update_older.h"

namespace rvz {
namespace {

namespace fs = std::filesystem;

// Credentials of the loopback FTP site; site passes the password on to the site globals.
const std::string kSenha = "senha-ftp";
const std::string kUsuario = "korvo_site";

using testing::readFile;

// Starts a fixed clock before prepare, so every stored run stamp is measured against 2026-03-10
// 10:00:00.
class ExeUpdateOlderDb : public testing::ExeServerTest {
protected:
    void SetUp() override {
        ExeServerTest::SetUp();
        if (!ready()) return;
        startClockAt(2026, 3, 10, 10, 0, 0);
        prepare("rvz_exe_older", "chave-zip-de-teste");
        if (HasFatalFailure()) return;
        rt::declareGlobal("V_KORVO_INI_SERVIDOR_OU_ESTACAO", "S");
        rt::declareGlobal("V_LINUX_OU_DOS_OU_WINDOWS", "L");
        rt::declareGlobal("V_DBF_OU_BD", "B");
        rt::declareGlobal("V_ARQUIVO_EXECUTAVEL", "roviveza");
        rt::declareGlobal("V_EXECUTANDO_ROTINA_PADRAO_DO_KORVO005", "S");  // no messages
        // m226 has only C001; the writers must add their own fields, such as the c9946 the writer
        // test reads.
        ASSERT_TRUE(criarTabelaSql("m226_dbf", rt::arr({rt::arr({"C001", "C", 3, 0})})));
        exec("INSERT INTO m226_dbf (c001, sr_deleted) VALUES ('KOR', ' ')");
    }
    void TearDown() override {
        // The FTP server is stopped before the base teardown runs.
        server_.reset();
        ConsoleServerTest::TearDown();
    }

    // The maker's site on loopback (the direct download of a Linux station).
    bool site() {
        std::string why;
        if (!testing::FtpTestServer::available(&why)) {
            // A missing FTP server library fails only under CI; elsewhere false lets the caller
            // skip.
            if (testing::inCi()) ADD_FAILURE() << why;
            return false;
        }
        // The site's files live under the scratch folder, in site.
        server_ = std::make_unique<testing::FtpTestServer>(scratchFolder() / "site", kUsuario, kSenha);
        if (!server_->running()) return false;
        server_->declareSiteGlobals(kSenha);
        // Station key that enciphers the control file n179v.kor. Its size, 000000000016, is the
        // length of the 16-byte n283.kor text.
        rt::declareGlobal("V_SENHA_B_D", "chave-da-estacao");
        server_->put("www/download/n179v.kor",
                     rt::encipher("KORVO005BD.EXE=20260301 08:00:00 000000000016\r\n", "chave-da-estacao"));
        // n283.kor is the hidden site name for KORVO005.EXE with build kind B.
        server_->put("www/download/n283.kor", "korvo005 do site");
        return true;
    }

    std::unique_ptr<testing::FtpTestServer> server_;
};

TEST_P(ExeUpdateOlderDb, WriterRecordsTheStampsOfItsSevenPrograms) {
    EXPECT_TRUE(ATUAL_EXE__ANTIGO__NA_DATABASE_GRAVAR_DADOS_POR_ARQUIVO("kcolinux", rt::dateFromYMD(2023, 1, 2),
                                                                        "01:02:03", "23.0102"));
    // korvofis is not one of the seven programs, so nothing is written.
    EXPECT_FALSE(ATUAL_EXE__ANTIGO__NA_DATABASE_GRAVAR_DADOS_POR_ARQUIVO("korvofis", rt::dateFromYMD(2023, 1, 2),
                                                                         "01:02:03", "23.0102"));
    const auto d = ATUAL_EXE__ANTIGO__NA_DATABASE_DADOS_DE_TODOS_ARQUIVOS(
        {"korvo005.exe", "korvo005", "raruzizu.exe", "VarivOda.EXE", "kcolinux"});
    // Index order follows the names asked for; korvo005.exe has no stamps yet.
    EXPECT_FALSE(d[0].achou) << "nothing recorded for it yet";
    ASSERT_TRUE(d[4].achou);
    EXPECT_EQ(d[4].data, rt::dateFromYMD(2023, 1, 2));
    EXPECT_EQ(d[4].hora, "01:02:03");
    EXPECT_EQ(d[4].versao, "23.0102");
    // This writer stores date, time and version only, so the size reads 0.
    EXPECT_EQ(d[4].tamanho, 0) << "only date, time and version";
    // Stored enciphered.
    EXPECT_EQ(rt::RTRIM(rows("SELECT c9946 FROM m226_dbf").at(0).at(0).str()).find("23.0102"), std::string::npos);
    EXPECT_TRUE(errors_.empty()) << errorsText();
}

TEST_P(ExeUpdateOlderDb, NewerProgramFromTheSiteReachesTheStationAndTheShareAndIsRecorded) {
    if (!site()) GTEST_SKIP() << "no FTP server library";
    fs::create_directories(scratchFolder() / "servidor");
    rt::setName("V_KORVO_INI_SERVIDOR_OU_ESTACAO", "E");
    rt::setName("V_KORVO_INI_DIR_SERVIDOR", (scratchFolder() / "servidor").string());
    std::ofstream("korvo005.exe") << "korvo005 velho";
    // Recorded 2026-02-01 against 2026-03-01 on the site, so the site copy counts as newer.
    ConferenciaAntiga c;
    c.exe = "korvo005.exe";
    c.dataGravada = rt::dateFromYMD(2026, 2, 1);
    c.horaGravada = "08:00:00";
    c.dataSite = rt::dateFromYMD(2026, 3, 1);
    c.horaSite = "08:00:00";
    ASSERT_TRUE(ATUAL_EXE__ANTIGO__NO_SITE_CONFERE_SE_ARQ_E_MAIS_NOVO_E_ATUALIZ(c));
    EXPECT_EQ(readFile("korvo005.exe"), "korvo005 do site");
    // Neither the downloaded hidden file nor a station twin is left at the station.
    EXPECT_FALSE(fs::exists("n283.kor"));
    EXPECT_FALSE(fs::exists("korvo005__novo.exe"));
    // The share gets the site copy both as the file and as its twin.
    EXPECT_EQ(readFile(scratchFolder() / "servidor" / "korvo005.exe"), "korvo005 do site");
    EXPECT_EQ(readFile(scratchFolder() / "servidor" / "korvo005__novo.exe"), "korvo005 do site");
    const auto d = EXECUTAVEL__NA_DATABASE__OBTEM_DADOS_POR_EXE("KORVO005.EXE");
    ASSERT_TRUE(d.has_value());
    EXPECT_EQ(d->dataCompilacao, c.dataSite);
    EXPECT_EQ(d->horaCompilacao, "08:00:00");
    // 16 is the size listed in the control file, equal to the downloaded bytes.
    EXPECT_EQ(d->tamanho, 16);
    EXPECT_EQ(d->tipoEstacao, "E") << "downloaded by a station";
    EXPECT_TRUE(errors_.empty()) << errorsText();
}

TEST_P(ExeUpdateOlderDb, WholeRunActsOnTheDesktopSystemAtMostOnceIn360Minutes) {
    if (!site()) GTEST_SKIP() << "no FTP server library";
    ASSERT_TRUE(criarTabelaSql("m326_dbf", rt::arr({rt::arr({"C238728", "C", 36, 0})})));
    // Stored stamp 04:01 against the clock's 10:00 is 359 minutes, one short of 360.
    exec("INSERT INTO m326_dbf (c238728, sr_deleted) VALUES ('2026031004:01:00', ' ')");
    rt::setName("V_LINUX_OU_DOS_OU_WINDOWS", "D");
    std::ofstream("korvo005.exe") << "korvo005 velho";
    std::string pode;
    // Refused: the old file is kept and pode reads N.
    EXPECT_FALSE(ATUAL_EXE__ANTIGO__CONFERIR_SITE_E_LOCAIS_SE_TEM_NOVO("T", pode)) << "359 minutes ago";
    EXPECT_EQ(pode, "N");
    EXPECT_EQ(readFile("korvo005.exe"), "korvo005 velho");

    // 03:59 is 361 minutes ago, so the run may act.
    exec("UPDATE m326_dbf SET c238728 = '2026031003:59:00'");
    // Program 9 is refused, and it leaves the stamp so the next call can still run.
    EXPECT_FALSE(ATUAL_EXE__ANTIGO__CONFERIR_SITE_E_LOCAIS_SE_TEM_NOVO("9", pode)) << "no such program";
    ASSERT_TRUE(ATUAL_EXE__ANTIGO__CONFERIR_SITE_E_LOCAIS_SE_TEM_NOVO("1", pode));
    EXPECT_EQ(pode, "S");
    EXPECT_EQ(readFile("korvo005.exe"), "korvo005 do site");
    // A successful run rewrites the stamp to the clock's now in place, keeping one row.
    EXPECT_EQ(rt::RTRIM(rows("SELECT c238728 FROM m326_dbf").at(0).at(0).str()), "2026031010:00:00");
    EXPECT_EQ(rows("SELECT count(*) FROM m326_dbf").at(0).at(0).toInt(), 1);

    // Just checked: not again before 360 minutes have passed.
    clock_->advanceMs(3600 * 1000);
    EXPECT_FALSE(ATUAL_EXE__ANTIGO__CONFERIR_SITE_E_LOCAIS_SE_TEM_NOVO("T", pode));
    // On this program's own system the older run does nothing.
    exec("UPDATE m326_dbf SET c238728 = ''");
    rt::setName("V_LINUX_OU_DOS_OU_WINDOWS", "L");
    EXPECT_FALSE(ATUAL_EXE__ANTIGO__CONFERIR_SITE_E_LOCAIS_SE_TEM_NOVO("T", pode));
    EXPECT_EQ(pode, "N");
    EXPECT_TRUE(errors_.empty()) << errorsText();
}

// Each test runs once per configured database server.
RVZ_INSTANTIATE_SERVERS(ExeUpdateOlderDb);

}  // namespace
}  // namespace rvz
