// The error-report queue AU7 on the real servers: one row per code and
// sub-code (the code cut to 20 first), the enciphered text, the collector of
// error log files, and the sender that copies pending rows to the site table
// and marks them sent.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "common/console_fixture.h"
#include "common/server_fixture.h"
#include "dbaccess/catalogue_lookup.h"
#include "dbaccess/open_table.h"
#include "errors/error_report.h"
#include "runtime/cipher.h"
#include "runtime/error.h"
#include "runtime/names.h"
#include "runtime/strfuncs.h"
#include "runtime/workarea.h"
#include "sqldriver/sqlconnection.h"
#include "sqldriver/sqlquote.h"
#include "sqldriver/sqlworkarea.h"
#include "sqldriver/switches.h"
#include "sqldriver/transactions.h"

namespace rvz {
namespace {

namespace fs = std::filesystem;

constexpr const char* kSenha = "chave-do-zip-de-teste-24";
class ErrorReportDb : public testing::ConsoleServerTest {
protected:
    void SetUp() override {
        ConsoleServerTest::SetUp();
        // When ready() is false there is no server for this parameter, so the rest of the set-up
        // is skipped and nothing touches a database.
        if (!ready()) return;
        enterScratchFolder("rvz-error-report-db");
        // VRELAT below points at relat/, and both the log collector and the failure report work
        // inside it, so the folder must exist first.
        fs::create_directories("relat");
        SR_SETFASTOPEN(true);
        // The SQL driver has to be registered before any dbCreate or dbUseArea names "SQLDRV".
        ASSERT_TRUE(SQLDRV_REGISTER());
        registerCatalogueRoutines();
        registerOpenTableRoutines();
        ASSERT_GT(openMain(), 0);
        // The site-connection global starts at 0; the sender test checks that it is back at 0
        // after the site connection ends.
        rt::declareGlobal("N_CNN_SITE_KORVO", 0);
        rt::declareGlobal("V_SENHA_DO_ZIP", rt::Value(kSenha));
        rt::declareGlobal("VRELAT", rt::Value("relat/"));
        rt::declareGlobal("V_ARQUIVO_EXECUTAVEL", rt::Value("korvodbtools"));
        rt::declareGlobal("V__K_ERROR_SYS__PROPRIO__ATIVADO", rt::Value("N"));
        // Both tables are dropped before the test and again after it, so rows left behind by an
        // aborted run cannot change the counts checked below.
        dropBeforeAndAfter({"m837_dbf", "rvz_site_au7_dbf"});
        // Only the queue is created here, on the main connection; the site table is created on its
        // own connection inside the sender test.
        criar("m837_dbf", main_);
    }

    void TearDown() override {
        // The site-access hook is reset to an empty callable because the sender test's lambda
        // captures a local of that test by reference.
        rt::workAreas().closeAll();
        definirAcessoAoSite({});
        ConsoleServerTest::TearDown();
        rt::clearGlobals();
    }

    // Both tables share this structure: C01 is 20 characters, which is where codes are cut to 20.
    // C09 is the memo that holds the enciphered text, and C12 is the one-character status.
    void criar(const std::string& t, int conexao) {
        const rt::Value estrutura =
            rt::arr({rt::arr({"C01", "C", 20, 0}), rt::arr({"C02", "C", 30, 0}), rt::arr({"C09", "M", 10, 0}),
                     rt::arr({"C10", "D", 8, 0}), rt::arr({"C11", "C", 8, 0}), rt::arr({"C12", "C", 1, 0})});
        ASSERT_TRUE(rt::dbCreate(t, estrutura, "SQLDRV", false, "", conexao)) << t;
    }

    // Rows of a table as {C01, C02, C12, deciphered C09}, through SQL.
    std::vector<std::vector<std::string>> linhas(const std::string& t) {
        // The rows are read by SQL on the main connection rather than through a work area, so the
        // result does not depend on whether AU7 is still open.
        SR_CONNECTION* c = SR_GETCNN(main_);
        rt::Value out = rt::Value::array();
        // ORDER BY c01, c02 fixes the order: for the same code, "OUTRA" sorts before "ROTINA_..."
        // and so becomes row 0.
        c->Exec("SELECT c01, c02, c12, c09 FROM " + t + " ORDER BY c01, c02", true, true, &out);
        c->Commit();
        std::vector<std::vector<std::string>> r;
        for (const rt::Value& l : *out.arr()) {
            // C09 is stored as hex. RTRIM drops the padding, SR_HEXTOSTR restores the bytes, and
            // the text is deciphered with kSenha. A failed decipher yields "?", so a wrong key
            // shows up as a mismatch instead of a crash.
            auto texto = rt::decipher(SR_HEXTOSTR(rt::RTRIM(l.at(3).str())), kSenha);
            r.push_back({rt::RTRIM(l.at(0).str()), rt::RTRIM(l.at(1).str()), l.at(2).str(), texto ? *texto : "?"});
        }
        return r;
    }
};

TEST_P(ErrorReportDb, OneRowPerCodeAndSubCodeWithTheCodeCutTo20) {
    // The code has 24 characters ("0011PARALELA" plus "123456789XYZ"), so it is stored as its
    // first 20, "0011PARALELA12345678". The surrounding blanks of the text are trimmed.
    EXPECT_TRUE(ERROS__GRAVAR_ENVIOS_P_KORVO("0011PARALELA123456789XYZ", "ROTINA_20261212", "  texto um  "));
    // Cut to 20, this code equals the first one, and its sub-code is the same too. No second row
    // is made, and the expected row still holds "texto um".
    EXPECT_TRUE(ERROS__GRAVAR_ENVIOS_P_KORVO("0011PARALELA123456789", "ROTINA_20261212", "texto dois"));
    // Same code but a different sub-code, so a second row is added.
    EXPECT_TRUE(ERROS__GRAVAR_ENVIOS_P_KORVO("0011PARALELA123456789", "OUTRA", "texto tres"));
    const auto r = linhas("m837_dbf");
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0], (std::vector<std::string>{"0011PARALELA12345678", "OUTRA", "N", "texto tres"}));
    EXPECT_EQ(r[1], (std::vector<std::string>{"0011PARALELA12345678", "ROTINA_20261212", "N", "texto um"}));
    // AU7 is opened by the call itself and must be closed again before it returns.
    EXPECT_EQ(rt::workAreas().byAlias("AU7"), nullptr) << "closed by the call that opened it";
    EXPECT_TRUE(errors_.empty()) << (errors_.empty() ? "" : errors_[0].description);
}

TEST_P(ErrorReportDb, CollectorQueuesErrorLogsOnceAndErasesEveryLog) {
    auto escrever = [](const std::string& nome, const std::string& texto) {
        std::ofstream f("relat/" + nome, std::ios::binary);
        f << texto;
    };
    // The upper-case and lower-case "ERRO" files are both error logs with the system's prefix, and
    // both are erased.
    escrever("korvodbt_ERRO_20261212_101010.log", "primeiro erro");
    escrever("korvodbt_erro_20261212_111111.log", "segundo erro");
    // This log has the prefix but no "ERRO", so it is erased without being queued.
    escrever("korvodbt_20261212_121212.log", "so um registro");
    // A file without the system's prefix is left alone, even though its name contains "ERRO".
    escrever("outro_ERRO_.log", "nao e do sistema");
    ERROS__GRAVAR_LOGS_DE_ERROS_NO_RELAT();
    EXPECT_FALSE(fs::exists("relat/korvodbt_ERRO_20261212_101010.log"));
    EXPECT_FALSE(fs::exists("relat/korvodbt_erro_20261212_111111.log"));
    EXPECT_FALSE(fs::exists("relat/korvodbt_20261212_121212.log"));
    EXPECT_TRUE(fs::exists("relat/outro_ERRO_.log"));
    const auto r = linhas("m837_dbf");
    // Both error logs are queued under the same code and sub-code, and the queue keeps one row per
    // pair, so a single row remains; its text comes from the upper-case file.
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0][0], "0001LOGS");
    EXPECT_EQ(r[0][1], "EMRELAT");
    // rfind with position 0 checks that the text starts with the file-name line.
    EXPECT_EQ(r[0][3].rfind("Arquivo.: korvodbt_ERRO_20261212_101010.log \r\nData.: ", 0), 0u) << r[0][3];
    // 13 is the byte length of "primeiro erro": 8 + 1 + 4.
    EXPECT_NE(r[0][3].find(" - Tam.: 13 \r\n\r\nprimeiro erro"), std::string::npos) << r[0][3];
}

TEST_P(ErrorReportDb, SenderCopiesPendingRowsAndMarksThemSent) {
    // Two rows are queued with status "N", which means pending.
    ASSERT_TRUE(ERROS__GRAVAR_ENVIOS_P_KORVO("A", "1", "um"));
    ASSERT_TRUE(ERROS__GRAVAR_ENVIOS_P_KORVO("B", "2", "dois"));
    // The second connection goes to the same server, so linhas() on the main connection can also
    // read the site table.
    const int site = SR_ADDCONNECTION(GetParam().type, server_.connectionString());
    ASSERT_GT(site, 0);
    criar("rvz_site_au7_dbf", site);
    // The main connection is made active again after the site table is created on the other one;
    // the sender must leave main active at the end.
    SR_SETACTIVECONNECTION(main_);
    bool pediu = false;
    // This hook is what the sender calls to reach the site: it records the request, sets the
    // site-connection global and opens the site table as SITEAU7. An empty alias tells the sender
    // that the open failed.
    definirAcessoAoSite([&] {
        pediu = true;
        rt::declareGlobal("N_CNN_SITE_KORVO", site);
        const bool ok = rt::dbUseArea(true, "SQLDRV", "rvz_site_au7_dbf", "SITEAU7", true, false, site);
        return AcessoAoSite{site, ok ? "SITEAU7" : ""};
    });
    // With "N" the sender does nothing, and the hook is never called.
    ERROS__ENVIAR_DADOS_PARA_KORVO("N");
    EXPECT_FALSE(pediu) << "nothing without \"S\"";
    ERROS__ENVIAR_DADOS_PARA_KORVO("S");
    EXPECT_TRUE(pediu);
    // After sending, the site connection is gone, its global is back at 0 and main is active
    // again.
    EXPECT_EQ(SR_GETCNN(site), nullptr) << "site connection ended";
    EXPECT_EQ(rt::nameNumber("N_CNN_SITE_KORVO"), 0);
    EXPECT_EQ(SR_GETACTIVECONNECTION(), main_);
    const auto fila = linhas("m837_dbf");
    ASSERT_EQ(fila.size(), 2u);
    // The queued rows are marked "E" once they are copied.
    EXPECT_EQ(fila[0][2], "E");
    EXPECT_EQ(fila[1][2], "E");
    const auto copia = linhas("rvz_site_au7_dbf");
    ASSERT_EQ(copia.size(), 2u);
    // The copies keep status "N" and the deciphered text matches, so the status is copied before
    // the queue rows are marked.
    EXPECT_EQ(copia[0], (std::vector<std::string>{"A", "1", "N", "um"}));
    EXPECT_EQ(copia[1], (std::vector<std::string>{"B", "2", "N", "dois"}));
    EXPECT_EQ(rt::workAreas().byAlias("AU7"), nullptr);
    EXPECT_TRUE(errors_.empty()) << (errors_.empty() ? "" : errors_[0].description);
}

TEST_P(ErrorReportDb, ModeSQueuesTheReport) {
    rt::Error e;
    e.description = "falha";
    // In mode "S" the two arguments after the mode become the code and sub-code of a queued row,
    // and the title starts its text.
    MOSTRA_E_GRAVA_ERRO(e, "", "S", "0011PARALELA101010", "ROTINA_20261212", "Erro ao Executar Rotinas Paralelas");
    const auto r = linhas("m837_dbf");
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0][0], "0011PARALELA101010");
    EXPECT_EQ(r[0][3].rfind("Erro ao Executar Rotinas Paralelas\r\n\r\nATENCAO NAO GRAVOU OS DADOS\r\n", 0), 0u);
}

TEST_P(ErrorReportDb, AFailedQueueWriteIsReportedAsAFileAndAnswersFalse) {
    // Without the queue table the write fails; the call answers false and leaves a report in
    // relat/.
    drop("m837_dbf");
    EXPECT_FALSE(ERROS__GRAVAR_ENVIOS_P_KORVO("X", "Y", "texto"));
    int relatorios = 0;
    for (const auto& e : fs::directory_iterator("relat")) {
        std::ifstream f(e.path(), std::ios::binary);
        std::string primeira;
        std::getline(f, primeira);
        // std::getline stops at "\n" only, so the "\r" of the CRLF line end stays on the first
        // line.
        EXPECT_EQ(primeira, "Erro ao Gravar Erros para Enviar para a Korvo\r");
        ++relatorios;
    }
    // Exactly one report is written; relat/ was created empty in SetUp.
    EXPECT_EQ(relatorios, 1);
    EXPECT_EQ(rt::workAreas().byAlias("AU7"), nullptr);
}

RVZ_INSTANTIATE_SERVERS(ErrorReportDb);

}  // namespace
}  // namespace rvz
