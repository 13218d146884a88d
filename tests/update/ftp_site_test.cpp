// FTP with the maker's site against a real FTP server on loopback: the
// Linux download (no child program, no password anywhere but the library),
// the session path of other stations, the upload with progress, the site
// list from the control file and the download of a new executable.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "common/console_fixture.h"
#include "common/scratch_folder.h"
#include "common/server_env.h"
#include "common/test_files.h"
#include "ftp_test_server.h"
#include "runtime/cipher.h"
#include "runtime/datefuncs.h"
#include "runtime/ftp_session.h"
#include "runtime/names.h"
#include "update/exe_update_older.h"
#include "update/ftp_site.h"
#include "update/site_files.h"

namespace rvz {
namespace {

namespace fs = std::filesystem;

// The password holds what would break a command line or a URL.
const std::string kSenha = "s3nha 'do' site\\=@:/";
const std::string kUsuario = "korvo_site";

using testing::readFile;

// The names are sorted so that comparisons do not depend on the order in which the directory is
// read.
std::vector<std::string> arquivos(const fs::path& pasta) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(pasta)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

// Without a usable FTP server the tests are skipped, but in CI they fail. The site password
// declared first, "senha-antiga", is wrong, so reaching the server needs the fall-back given to
// declareSiteGlobals.
class FtpSite : public testing::ConsoleTest {
protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        std::string why;
        if (!testing::FtpTestServer::available(&why)) {
            if (testing::inCi()) FAIL() << why;
            GTEST_SKIP() << why;
        }
        // Later relative paths such as "k.txt" land in programa(), which the checks below list.
        base_.enter("programa");
        server_ = std::make_unique<testing::FtpTestServer>(base_ / "servidor", kUsuario, kSenha);
        ASSERT_TRUE(server_->running());
        server_->declareSiteGlobals(kSenha);  // kSenha: the fall-back password
        rt::declareGlobal("V_SENHA_SITE_KORVO", "senha-antiga");
        rt::declareGlobal("V_DIRETORIO_NOVO_NO_SITE", "www/novos");
        rt::declareGlobal("V_DIRETORIO_02_NO_SITE", "www/segunda/");
        rt::declareGlobal("V_SEPARADOR_CAMPO_NOVO_SITE", "|");
        rt::declareGlobal("V_FINAL_LINHA_NOVO_SITE", "\r\n");
        rt::declareGlobal("V_SENHA_B_D", "chave-da-estacao");
        rt::declareGlobal("V_ARQUIVO_EXECUTAVEL", "roviveza");
    }

    // The server is stopped before the globals are cleared.
    void TearDown() override {
        server_.reset();
        rt::clearGlobals();
        ConsoleTest::TearDown();
    }

    fs::path programa() const { return base_ / "programa"; }

    // Nothing the program wrote, and no process's command line, holds the
    // password.
    void semSenhaVisivel() {
        for (const auto& e : fs::recursive_directory_iterator(programa())) {
            if (e.is_regular_file()) {
                EXPECT_EQ(readFile(e.path()).find(kSenha), std::string::npos) << e.path();
            }
        }
        for (const auto& e : fs::directory_iterator("/proc")) {
            const std::string cmd = readFile(e.path() / "cmdline");
            // /proc separates a command line's arguments with NUL bytes, so a password passed in
            // pieces at its spaces would not match whole; looking for its first word catches that.
            EXPECT_EQ(cmd.find("s3nha"), std::string::npos) << e.path();
        }
    }

    testing::ScratchFolder base_{"rvz_ftp_site"};
    std::unique_ptr<testing::FtpTestServer> server_;
};

// With PATH empty, no external program can be started. Every spelling of the folder — empty, upper
// case, without "www", with a trailing slash — must fetch www/download/k.txt over the old local
// copy.
TEST_F(FtpSite, LinuxDownloadTakesWwwFolderFileWithoutAnyChildProgram) {
    server_->put("www/download/k.txt", "conteudo do arquivo\n");
    std::ofstream("k.txt") << "copia velha";
    // With no PATH a shell or a downloader program could not even be found.
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", "", 1);
    for (const char* pasta : {"", "WWW/download", "download/", "www/download/"}) {
        const bool ok = FTP_NO_SITE__DOWNLOAD_DE_ARQUIVOS("k.txt", "N", pasta);
        EXPECT_TRUE(ok) << pasta;
        EXPECT_EQ(readFile("k.txt"), "conteudo do arquivo\n") << pasta;
    }
    ::setenv("PATH", path.c_str(), 1);
    // Only the downloaded file remains, with no temporary files beside it.
    EXPECT_EQ(arquivos(programa()), std::vector<std::string>{"k.txt"});
    semSenhaVisivel();
}

// A file missing from the site removes the old local copy and leaves nothing partial. A wrong
// fall-back password fails the same way, since the first password is already wrong.
TEST_F(FtpSite, FailedLinuxDownloadsLeaveNoFileBehind) {
    server_->put("www/download/k.txt", "x");
    std::ofstream("falta.txt") << "copia velha";
    EXPECT_FALSE(FTP_NO_SITE__DOWNLOAD_DE_ARQUIVOS("falta.txt"));
    EXPECT_TRUE(arquivos(programa()).empty()) << "the old copy goes first, and nothing partial stays";

    rt::setName("V__SITE_KORVO__SENHA_ROOT__BD", "errada");
    EXPECT_FALSE(FTP_NO_SITE__DOWNLOAD_DE_ARQUIVOS("k.txt"));
    EXPECT_TRUE(arquivos(programa()).empty());
}

TEST_F(FtpSite, SessionDownloadIsRefusedWhenTheFileIsCutShort) {
    // A file that changes size between the size query and the transfer
    // arrives short of what the server announced: nothing may stay.
    const std::string grande(4 << 20, 'g');
    server_->put("www/download/grande.bin", grande);
    rt::ftp::Session s(rt::ftp::Endpoint{server_->host(), kUsuario, kSenha});
    ASSERT_TRUE(s.connect());
    bool truncou = false;
    const bool ok = s.download("www/download/grande.bin", (programa() / "grande.bin").string(),
                               [&](std::int64_t feito, std::int64_t) {
                                   // On the first progress call with bytes done, the server's file
                                   // is cut to 10 bytes; the flag keeps this to one cut.
                                   if (!truncou && feito > 0) {
                                       fs::resize_file(server_->root() / "www/download/grande.bin", 10);
                                       truncou = true;
                                   }
                               });
    // Either outcome passes, but a success must hold all 4194304 bytes and a failure must leave
    // the folder empty.
    if (ok) {
        EXPECT_EQ(readFile(programa() / "grande.bin").size(), grande.size()) << "a success is always the whole file";
    } else {
        EXPECT_TRUE(arquivos(programa()).empty());
    }
    EXPECT_EQ(s.reply().find(kSenha), std::string::npos);
}

// With VLINUX as the fixture leaves it, the connect call refuses and leaves the pointer null.
TEST_F(FtpSite, LinuxNeverOpensASession) {
    std::unique_ptr<rt::ftp::Session> cliente;
    EXPECT_FALSE(FTP_NO_SITE__CONECTAR(cliente));
    EXPECT_EQ(cliente, nullptr);
}

// With VLINUX false the session path is taken. The first connect succeeds only through the
// fall-back password.
TEST_F(FtpSite, SessionPathTriesTheSitePasswordThenTheFallBack) {
    rt::setName("VLINUX", false);
    std::unique_ptr<rt::ftp::Session> cliente;
    ASSERT_TRUE(FTP_NO_SITE__CONECTAR(cliente));  // "senha-antiga" fails, the fall-back works
    ASSERT_NE(cliente, nullptr);
    EXPECT_TRUE(cliente->connected());

    // With both passwords wrong, the call fails, the pointer is reset to null, and the screen
    // names the host that could not be reached.
    rt::setName("V__SITE_KORVO__SENHA_ROOT__BD", "errada-tambem");
    testing::ScreenAtKeyWait telas;
    EXPECT_FALSE(FTP_NO_SITE__CONECTAR(cliente));
    EXPECT_EQ(cliente, nullptr);
    EXPECT_TRUE(telas.showed("Nao Conseguiu conectar com o site " + server_->host()));
}

// The name asked in lower case is saved under the server's upper-case name. A missing file and a
// missing folder both fail without leaving anything behind.
TEST_F(FtpSite, SessionDownloadWalksTheRootThenTheFolderAndKeepsTheServersName) {
    rt::setName("VLINUX", false);
    rt::setName("V_SENHA_SITE_KORVO", kSenha);
    server_->put("www/download/B435567.SYS", "executavel");
    EXPECT_TRUE(FTP_NO_SITE__DOWNLOAD_DE_ARQUIVOS("b435567.sys", "S", "download"));
    EXPECT_EQ(readFile("B435567.SYS"), "executavel");
    EXPECT_FALSE(FTP_NO_SITE__DOWNLOAD_DE_ARQUIVOS("nada.sys", "S", "download"));
    EXPECT_FALSE(FTP_NO_SITE__DOWNLOAD_DE_ARQUIVOS("b435567.sys", "S", "nao-existe"));
    EXPECT_EQ(arquivos(programa()), std::vector<std::string>{"B435567.SYS"});
}

TEST_F(FtpSite, UploadArrivesWholeAndReportsItsProgress) {
    std::string dados(300000, '\0');
    // The value i * 7 taken as a char runs through all byte values, zero included, so any
    // text-mode translation or early stop at a NUL would show.
    for (std::size_t i = 0; i < dados.size(); ++i) dados[i] = static_cast<char>(i * 7);
    std::ofstream("bkp.zip", std::ios::binary) << dados;
    fs::create_directories(server_->root() / "www/download");
    rt::ftp::Session s(rt::ftp::Endpoint{server_->host(), kUsuario, kSenha});
    ASSERT_TRUE(s.connect());
    std::int64_t ultimo = 0, total = 0;
    ASSERT_TRUE(s.upload("bkp.zip", "www/download/bkp.zip", [&](std::int64_t feito, std::int64_t t) {
        ultimo = feito;
        total = t;
    })) << s.reply();
    EXPECT_EQ(readFile(server_->root() / "www/download/bkp.zip"), dados);
    // The last progress call reports the whole size, and the total equals it as well.
    EXPECT_EQ(ultimo, static_cast<std::int64_t>(dados.size()));
    EXPECT_EQ(total, static_cast<std::int64_t>(dados.size()));
    // A local file that does not exist makes the upload answer false.
    EXPECT_FALSE(s.upload("nao-existe.zip", "www/download/x.zip"));
}

// The control file is enciphered with the station key from V_SENHA_B_D. The name is matched
// regardless of case, and the outputs come from the second row, the one marked "B".
TEST_F(FtpSite, SiteListComesFromTheControlFileWhenTheDatabaseIsOutOfReach) {
    const std::string texto =
        "E|D|korvo005|20240110|09:00:00|5.0.1|1000|20240111|10:00:00\r\n"
        "E|B|korvo005|20240220|11:30:00|5.1.0|2000|20240221|12:00:00\r\n";
    server_->put("www/novos/n797v.kor", rt::encipher(texto, "chave-da-estacao"));
    std::string versao, hora;
    rt::Date data;
    std::int64_t tamanho = 0;
    const rt::Value linhas =
        ATUAL_EXE__NO_SITE__ARRAY_COM_DADOS_DOS_ARQUIVOS("Korvo005", &versao, &data, &hora, &tamanho);
    ASSERT_EQ(linhas.size(), 2u);
    EXPECT_EQ(versao, "5.1.0") << "the database build's row";
    EXPECT_EQ(rt::DTOS(data), "20240220");
    EXPECT_EQ(hora, "11:30:00");
    EXPECT_EQ(tamanho, 2000);
    EXPECT_TRUE(arquivos(programa()).empty()) << "the plain list never stays on disk";

    server_->put("www/novos/n797v.kor", rt::encipher(texto, "outra-chave"));
    // The same text under another key reads as no rows.
    EXPECT_EQ(ATUAL_EXE__NO_SITE__ARRAY_COM_DADOS_DOS_ARQUIVOS("korvo005").size(), 0u);
}

// The file is taken from the second folder and saved as the korvo005 twin; the server's file name
// is not left on disk.
TEST_F(FtpSite, NewExecutableComesFromTheSecondFolderUnderItsLocalName) {
    server_->put("www/segunda/f235359.sys", "novo korvo005");
    std::string baixado;
    ASSERT_TRUE(ATUAL_EXE__NO_SITE__BAIXAR_ARQUIVO_NOVO("korvo005", "B", 13, baixado));
    EXPECT_EQ(baixado, "korvo005__novo");
    EXPECT_EQ(readFile("korvo005__novo"), "novo korvo005");
    EXPECT_FALSE(fs::exists("f235359.sys"));

    testing::ScreenAtKeyWait telas;
    // With the other build letter the expected server file is not found, so the call fails and
    // shows the name it looked for.
    EXPECT_FALSE(ATUAL_EXE__NO_SITE__BAIXAR_ARQUIVO_NOVO("korvo005", "D", 0, baixado));
    // The status row cuts the rest.
    EXPECT_TRUE(telas.showed("Nao Achou na Pasta Local o Arquivo \"f132452.sys\", Nao Baixou"));
    semSenhaVisivel();
}

// Five names are asked at once. The first is found with its time, the second is not, and the fifth
// gets size 42 from the second line, so the lookup goes past the first name.
TEST_F(FtpSite, OlderControlFileGivesTheStampsOfEveryNameAsked) {
    rt::declareGlobal("V_DBF_OU_BD", "B");
    rt::declareGlobal("V_LINUX_OU_DOS_OU_WINDOWS", "L");
    rt::declareGlobal("V_KORVO_INI_SERVIDOR_OU_ESTACAO", "S");
    rt::declareGlobal("V_EXECUTANDO_ROTINA_PADRAO_DO_KORVO005", "S");
    const std::string texto =
        "KORVO005BD.EXE=20221110 06:08:41 000000000016\r\nKCOLINUXBD=20230102 23:59:00 000000000042\r\n";
    server_->put("www/download/n179v.kor", rt::encipher(texto, "chave-da-estacao"));
    const std::array<std::string, 5> nomes{"korvo005_bd.exe", "korvo005_bd", "raruzizu_bd.exe", "VarivOda_bd.EXE",
                                           "kcolinux_bd"};
    std::array<CarimboAntigo, 5> s;
    ASSERT_TRUE(ATUAL_EXE__ANTIGO__NO_SITE_PEGA_DADOS_DOS_ARQUIVOS_DO_SITE(nomes, s));
    EXPECT_TRUE(s[0].achou);
    EXPECT_EQ(s[0].hora, "06:08:41");
    EXPECT_FALSE(s[1].achou);
    EXPECT_EQ(s[4].tamanho, 42) << "every name is looked up, not only the first";
    EXPECT_TRUE(arquivos(programa()).empty()) << "the plain list never stays on disk";

    // Recorded as the site's: nothing is fetched.  Not on the site: nothing
    // changes either.  (A program brought from the site is recorded in the
    // database: that road is tested with the servers.)
    std::ofstream("korvo005.exe") << "korvo005 velho";
    server_->put("www/download/n283.kor", "korvo005 do site");
    ConferenciaAntiga c;
    c.exe = "korvo005.exe";
    // Recorded and site stamps are the same, so the call answers false and fetches nothing.
    c.dataGravada = c.dataSite = s[0].data;
    c.horaGravada = c.horaSite = s[0].hora;
    EXPECT_FALSE(ATUAL_EXE__ANTIGO__NO_SITE_CONFERE_SE_ARQ_E_MAIS_NOVO_E_ATUALIZ(c));
    c.exe = "raruzizu.exe";
    c.dataGravada = rt::dateFromYMD(2020, 1, 1);
    // raruzizu.exe is not in the control file, so even an older recorded date gets no update.
    EXPECT_FALSE(ATUAL_EXE__ANTIGO__NO_SITE_CONFERE_SE_ARQ_E_MAIS_NOVO_E_ATUALIZ(c));
    EXPECT_EQ(arquivos(programa()), std::vector<std::string>{"korvo005.exe"});
    EXPECT_EQ(readFile("korvo005.exe"), "korvo005 velho");

    // A control file of another key gives nothing.
    server_->put("www/download/n179v.kor", rt::encipher(texto, "outra-chave"));
    // Under another key the lookup fails and clears the earlier "found" mark.
    EXPECT_FALSE(ATUAL_EXE__ANTIGO__NO_SITE_PEGA_DADOS_DOS_ARQUIVOS_DO_SITE(nomes, s));
    EXPECT_FALSE(s[0].achou);
    semSenhaVisivel();
}

}  // namespace
}  // namespace rvz
