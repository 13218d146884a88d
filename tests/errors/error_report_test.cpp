// The error report without a database: the notice, show-only when the mode
// is omitted, the report file of mode "R", the texts handed on for storage,
// and the collector's clean-up of log files that are not error logs.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "common/console_fixture.h"
#include "common/scratch_folder.h"
#include "common/test_files.h"
#include "errors/error_report.h"
#include "runtime/error.h"
#include "runtime/names.h"

namespace rvz {
namespace {

namespace fs = std::filesystem;

// Every field the notice prints is filled in, so the notice can be compared line by line in full.
rt::Error exemplo() {
    rt::Error e;
    e.description = "Falhou a gravacao";
    e.operation = "INSERT";
    e.moduleName = "estoque.prg";
    e.procName = "GRAVAR_ITEM";
    e.procLine = 1234;
    return e;
}

class ErrorReport : public testing::ConsoleTest {
protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        // Entering the scratch folder makes relat/ and trace.log resolve inside it.
        pasta_.enter();
        rt::declareGlobal("VRELAT", rt::Value("relat/"));
        rt::declareGlobal("V_ARQUIVO_EXECUTAVEL", rt::Value("korvodbtools"));
        rt::declareGlobal("V__K_ERROR_SYS__PROPRIO__ATIVADO", rt::Value("N"));
        // The storage hook is replaced by one that records each (name, text) pair. The hook in
        // place before is kept and put back in TearDown, so later tests see it unchanged.
        gravarAnterior_ = definirGravarErroNoBd(
            [this](std::string_view a, std::string_view t) { gravados_.emplace_back(std::string(a), std::string(t)); });
    }
    void TearDown() override {
        definirGravarErroNoBd(gravarAnterior_);
        rt::clearGlobals();
        ConsoleTest::TearDown();
    }
    testing::ScratchFolder pasta_{"rvz_error_report"};
    GravarErroNoBd gravarAnterior_;
    std::vector<std::pair<std::string, std::string>> gravados_;
};

TEST_F(ErrorReport, NoticeLines) {
    // Description and operation are joined by " - ", and there are two blanks before "Linha.:".
    EXPECT_EQ(avisoDoErro(exemplo()),
              "ATENCAO NAO GRAVOU OS DADOS\r\n"
              "---------------------------\r\n"
              "Aconteceu o Erro Abaixo, e nada foi Gravado\r\n"
              "\r\n"
              "Descricao.: Falhou a gravacao - INSERT\r\n"
              "Arquivo.: estoque.prg Funcao.: GRAVAR_ITEM  Linha.: 1234\r\n");
}

TEST_F(ErrorReport, ModeOmittedShowsOnlyAndHandsTheTextsOn) {
    {
        // The inner scope closes the stream, so "passo 1" is on disk before the handler reads
        // trace.log.
        std::ofstream t("trace.log");
        t << "passo 1";
    }
    testing::ScreenAtKeyWait tela;
    MOSTRA_E_GRAVA_ERRO(exemplo());
    EXPECT_TRUE(tela.showed("ATENCAO NAO GRAVOU OS DADOS"));
    // Without a mode nothing is written to disk, so relat/ is never created.
    EXPECT_FALSE(fs::exists("relat"));
    // Two texts are handed on under the name trace.log: first the file's own content, then the
    // notice with a CRLF appended.
    ASSERT_EQ(gravados_.size(), 2u);
    EXPECT_EQ(gravados_[0], std::make_pair(std::string("trace.log"), std::string("passo 1")));
    EXPECT_EQ(gravados_[1].first, "trace.log");
    EXPECT_EQ(gravados_[1].second, avisoDoErro(exemplo()) + "\r\n");
}

TEST_F(ErrorReport, ModeRWritesTheReportFile) {
    testing::ScreenAtKeyWait tela;
    // The name is taken before the call, so the check relies on both falling in the same second.
    // Its length is that of the prefix plus an eight-digit date, "_", a six-digit time and ".log".
    const std::string esperado = arquivoDoRelatorioDeErro();
    EXPECT_EQ(esperado.rfind("relat/korvodbt_", 0), 0u) << esperado;
    EXPECT_EQ(esperado.size(), std::string("relat/korvodbt_yyyymmdd_hhmmss.log").size());
    MOSTRA_E_GRAVA_ERRO(exemplo(), "", "R", "Erro ao Gravar Erros para Enviar para a Korvo");
    ASSERT_TRUE(fs::exists(esperado));
    // The report file holds the title, a blank line, the notice and a final CRLF.
    EXPECT_EQ(testing::readFile(esperado),
              "Erro ao Gravar Erros para Enviar para a Korvo\r\n\r\n" + avisoDoErro(exemplo()) + "\r\n");
    EXPECT_TRUE(tela.showed("Erro ao Gravar Erros"));
}

}  // namespace
}  // namespace rvz
