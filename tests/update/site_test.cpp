// Maker-site pieces that need no server: the reachability test, the stored
// form of the site password, the control file and the progress bar.
#include <gtest/gtest.h>

#include "common/console_fixture.h"
#include "runtime/cipher.h"
#include "runtime/datefuncs.h"
#include "runtime/names.h"
#include "update/ftp_site.h"
#include "update/site_access.h"
#include "update/site_files.h"
#include "update/site_password.h"

namespace rvz {
namespace {

TEST(SiteReachability, OnlyANameThatResolvesCounts) {
    struct Case {
        const char* host;
        bool resolves;
    } const cases[] = {
        {"localhost", true},
        {"127.0.0.1:2121", true},  // the port is not part of the lookup
        {"no-such-host.invalid", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(nomeResolve(c.host), c.resolves) << c.host;

    // With only the database address declared, that address is the one tested, and "localhost"
    // gives "S".
    rt::declareGlobal("V__SITE_KORVO__IP_BANCO__DADOS", "localhost");
    EXPECT_EQ(SITE__TESTAR_E_TENTAR_CONECTAR_SITE_KORVO(), "S");
    rt::declareGlobal("V__SITE_KORVO__HOST_FTP", "no-such-host.invalid");  // the FTP host wins
    EXPECT_EQ(SITE__TESTAR_E_TENTAR_CONECTAR_SITE_KORVO(), "N");
    // Clearing the globals keeps these addresses from reaching later tests.
    rt::clearGlobals();
}

TEST(SitePasswordField, RoundTripsWithinTheTwentyCharacters) {
    const std::string chave = "plum_vexa_trowd";
    // The passwords range from 1 to 15 characters, with a quote, a backslash and a byte above 127.
    // Every enciphered field has the fixed C153 width, and a wrong key must not give the password
    // back.
    for (const std::string senha : {"a", "Q rt#7&_L", "x'\\=y \xE9", "123456789012345"}) {
        const auto campo = senhaCifradaParaC153(senha, chave);
        ASSERT_TRUE(campo) << senha;
        EXPECT_EQ(campo->size(), kLarguraC153);
        EXPECT_EQ(campo->find(senha), std::string::npos) << "stored in plain";
        EXPECT_EQ(senhaDeC153(*campo, chave), senha);
        EXPECT_NE(senhaDeC153(*campo, "outra chave"), senha);
    }
    // At 16 characters the cipher returns no value, so 15 is the longest password accepted.
    EXPECT_FALSE(senhaCifradaParaC153("1234567890123456", chave)) << "never stored cut";
    EXPECT_FALSE(senhaDeC153("not base64!", chave));
}

TEST(SiteControlFile, RecordsAndFieldsSplitOnTheSiteSeparators) {
    // The first record has nine fields. fim twice makes an empty record. The last record has only
    // four fields: "2023" is not a full date, and the missing size reads as 0.
    const std::string sep = "#|#|#|#", fim = "<\r\n>\r\n";
    const std::string texto = "E" + sep + "B" + sep + "korvo005" + sep + "20240131" + sep + "10:20:30" + sep + "5.1.2" +
                              sep + "123456" + sep + "20240201" + sep + "08:00:00" + fim + fim + "E" + sep + "D" + sep +
                              "raruzizu.exe" + sep + "2023" + fim;
    const auto lista = lerArquivoDeControle(texto, sep, fim);
    ASSERT_EQ(lista.size(), 2u) << "the empty record is skipped";
    EXPECT_EQ(lista[0].codigo, "KORVO005");
    EXPECT_EQ(rt::DTOS(lista[0].dataCompilacao), "20240131");
    EXPECT_EQ(lista[0].horaCompilacao, "10:20:30");
    EXPECT_EQ(lista[0].versao, "5.1.2");
    EXPECT_EQ(lista[0].tamanho, 123456);
    EXPECT_EQ(lista[0].campo9, "08:00:00");
    EXPECT_EQ(lista[1].codigo, "RARUZIZU.EXE");
    EXPECT_TRUE(lista[1].dataCompilacao.empty()) << "not a yyyymmdd date";
    EXPECT_EQ(lista[1].tamanho, 0);

    // decifrarArquivoDeControle takes its key from V_SENHA_B_D. A wrong key or unenciphered text
    // gives no value.
    rt::declareGlobal("V_SENHA_B_D", "chave-da-estacao");
    EXPECT_EQ(decifrarArquivoDeControle(rt::encipher(texto, "chave-da-estacao")), texto);
    EXPECT_FALSE(decifrarArquivoDeControle(rt::encipher(texto, "outra")));
    EXPECT_FALSE(decifrarArquivoDeControle(texto));
    rt::clearGlobals();
}

TEST(SiteFileNames, EachExecutableHasItsTwoSiteNamesAndItsLocalName) {
    // Surrounding spaces are trimmed, and the extension carries over to the local name; an
    // executable not in the table gives nullptr.
    const ArquivoDoSite* a = arquivoDoSite(" korvo005 ");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->nomeDbf, "f132452.sys");
    EXPECT_EQ(a->nomeBd, "f235359.sys");
    EXPECT_EQ(a->nomeLocal, "korvo005__novo");
    EXPECT_EQ(arquivoDoSite("korvo005.exe")->nomeLocal, "korvo005__novo.exe");
    EXPECT_EQ(arquivoDoSite("korvo001.exe"), nullptr);
}

class FtpProgressBar : public testing::ConsoleTest {};

TEST_F(FtpProgressBar, NameAboveABarOfTheSentShareAndTheCursorStays) {
    // The cursor is parked away from rows 23 and 24 so that restoring it can be checked.
    screen().setPos(5, 7);
    EXPECT_TRUE(FTPPROGRESS(50, 100, "bkp.zip"));
    EXPECT_EQ(row(23).substr(0, 8), "bkp.zip ");
    // 79 * 50 / 100 = 3950 / 100 = 39 in integer arithmetic, so columns 0 to 38 are shaded and
    // column 39 is blank.
    const int cheias = 79 * 50 / 100;  // INT(MAXCOL * sent / total)
    EXPECT_EQ(screen().cell(24, cheias - 1).ch, rt::GShade);
    EXPECT_EQ(screen().cell(24, cheias).ch, ' ');
    EXPECT_EQ(screen().row(), 5);
    EXPECT_EQ(screen().col(), 7);

    // 79 * 100 / 100 = 79 cells, so the last shaded column is 78.
    FTPPROGRESS(100, 100, "bkp.zip");
    EXPECT_EQ(screen().cell(24, 78).ch, rt::GShade);
    FTPPROGRESS(0, 0, "vazio");  // no total: an empty bar, no division
    EXPECT_EQ(screen().cell(24, 0).ch, ' ');
}

}  // namespace
}  // namespace rvz
