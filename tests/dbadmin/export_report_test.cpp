// The export's report and timing files, byte for byte.
#include <gtest/gtest.h>

#include "dbadmin/export_report.h"

namespace rvz {
namespace {

const std::string kDash76(76, '-');

TEST(ExportReport, TwoFilesWithFailedRowsGiveTwoBlocksAfterTheRefusals) {
    ExportReport r;
    EXPECT_TRUE(r.empty());
    r.beginFile("m001.dbf", "Arquivo de Usuarios", "US");  // no failed row: no block
    r.endFile();
    EXPECT_TRUE(r.empty());

    r.addRefusedFile("Nao Achou o Arquivo \"m990.dbf\" no Korvo, Exportar o Arquivo");
    r.addRefusedName("Arquivo m991.dbf nao exportado: cannot open table m991.dbf: it is not a regular file (a pipe)");
    r.beginFile("m003.dbf", "Arquivo de Usuarios de um Grupo de Usuarios", "UG");
    r.addFailedRow(2, "ABCDE", "C001+C005");
    r.addFailedRow(12345, std::string(40, 'k'), "C001+C005");  // 40 characters: three blanks follow
    r.endFile();
    r.beginFile("m777.dbf", "", "AO7");
    r.addFailedRow(7, "recno()-7", "");
    r.endFile();

    const std::string expected =
        " \r\n"
        "Arquivos Nao Exportados, nao sao do korvo\r\n" +
        std::string(42, '-') + "\r\n" +
        "Nao Achou o Arquivo \"m990.dbf\" no Korvo, Exportar o Arquivo\r\n"
        " \r\n"
        "Arquivos Nao Exportados, recusados pelo que esta sob o nome\r\n" +
        std::string(42, '-') + "\r\n" +
        "Arquivo m991.dbf nao exportado: cannot open table m991.dbf: it is not a regular file (a pipe)\r\n"
        " \r\n" +
        kDash76 + "\r\n" + "-> Arquivo.: m003.dbf-Arquivo de Usuarios de um Grupo de Usuarios  -  Alias.: UG\r\n" +
        kDash76 + "\r\n" +
        "     Linha   Conteudo Duplicado                      Campo da Chave               \r\n"
        "         2   ABCDE                                   C001+C005\r\n"
        "     12345   " +
        std::string(40, 'k') + "   C001+C005\r\n" + kDash76 +
        "\r\n"
        " \r\n"
        " \r\n" +
        kDash76 + "\r\n" + "-> Arquivo.: m777.dbf-  -  Alias.: AO7\r\n" + kDash76 + "\r\n" +
        "     Linha   Conteudo Duplicado                      Campo da Chave               \r\n"
        "         7   recno()-7                               \r\n" +
        kDash76 +
        "\r\n"
        " \r\n"
        "\r\n";
    EXPECT_EQ(r.text(), expected);
}

TEST(ExportReport, HeadingIsEightyTwoCharacters) {
    ExportReport r;
    r.beginFile("m001.dbf", "d", "US");
    r.addFailedRow(1, "x", "C001");
    const std::string text = r.text();
    const std::size_t at = text.find("     Linha");
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(text.find("\r\n", at) - at, 82u);
}

TEST(ExportTiming, StampNamesAndLine) {
    const std::string stamp = exportStamp("20240309", "07:05:59");
    EXPECT_EQ(stamp, "20240309_0705");
    EXPECT_EQ(exportTimingFileName(stamp), "duracao_20240309_0705.txt");
    EXPECT_EQ(exportReportFileName(stamp), "korvo20240309_0705.log");
    EXPECT_EQ(exportTimingLine("07:01:02", "07:05:59"), "Hora Inicial.: 07:01:02     Hora Final...: 07:05:59\r\n");
}

}  // namespace
}  // namespace rvz
