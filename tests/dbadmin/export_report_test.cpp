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
    r.addFailedFile("Nao Conseguiu Abrir o Arquivo m992.dbf: corrupt table m992.dbf: header\nlength 0");
    r.addFailedFile("Nao Conseguiu Abrir o Arquivo m\\n1.dbf: nome com caracteres de controle");
    r.beginFile("m003.dbf", "Arquivo de Usuarios de um Grupo de Usuarios", "UG");
    r.addFailedRow(2, "ABCDE", "C001+C005", "ERROR:  duplicate key value violates unique constraint");
    r.addFailedRow(12345, std::string(40, 'k'), "C001+C005");  // 40 characters: three blanks follow
    r.endFile();
    r.beginFile("m777.dbf", "", "AO7");
    r.addFailedRow(7, "", "", "corrupt table m777.dbf: record 7 is cut short");  // no key: its record number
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
        " \r\n"
        "Arquivos Nao Exportados, com erro\r\n" +
        std::string(42, '-') + "\r\n" +
        "Nao Conseguiu Abrir o Arquivo m992.dbf: corrupt table m992.dbf: header length 0\r\n"
        "Nao Conseguiu Abrir o Arquivo m\\n1.dbf: nome com caracteres de controle\r\n"
        " \r\n" +
        kDash76 + "\r\n" + "-> Arquivo.: m003.dbf-Arquivo de Usuarios de um Grupo de Usuarios  -  Alias.: UG\r\n" +
        kDash76 + "\r\n" +
        "     Linha   Conteudo Duplicado                      Campo da Chave               \r\n"
        "         2   ABCDE                                   C001+C005   Motivo.: chave duplicada\r\n"
        "     12345   " +
        std::string(40, 'k') + "   C001+C005\r\n" + kDash76 +
        "\r\n"
        " \r\n"
        " \r\n" +
        kDash76 + "\r\n" + "-> Arquivo.: m777.dbf-  -  Alias.: AO7\r\n" + kDash76 + "\r\n" +
        "     Linha   Conteudo Duplicado                      Campo da Chave               \r\n"
        "         7   7                                       recno()   Motivo.: registro incompleto no fim do "
        "arquivo\r\n" +
        kDash76 +
        "\r\n"
        " \r\n"
        "\r\n";
    EXPECT_EQ(r.text(), expected);
}

// The reason a row of the report gives: the kind of refusal the reader's
// or the server's words name, else those words, short and on one line.
TEST(ExportReport, RowsGiveTheKindOfRefusal) {
    const std::pair<std::string, std::string> cases[] = {
        {"Insert Failure M001_DBF: (-1) ERROR:  duplicate key value violates "
         "unique constraint \"m001_dbf_pk\"\nDETAIL:  Key (c001)=(A01) already exists. SQL Statement: INSERT INTO",
         "chave duplicada"},
        {"(1062) Duplicate entry 'A01' for key 'PRIMARY'", "chave duplicada"},
        {"corrupt table m003.dbf: record 4 is cut short: the file ends after 20 of its 38 bytes",
         "registro incompleto no fim do arquivo"},
        {"table m930.dbf: record 2: field AREA__ holds \"1.0e+040\", more than 38 integer digits",
         "numero grande demais para a coluna"},
        {"ERROR:  numeric field overflow", "numero grande demais para a coluna"},
        {"(1264) Out of range value for column 'c010' at row 1", "numero grande demais para a coluna"},
        {"statement of 1400090 bytes not sent: the server takes statements of at most 1048574 bytes",
         "registro maior do que o servidor aceita num comando"},
        {"table m003.dbf: record 2: memo field OBS holds 16777216 bytes, more than the 16777215 bytes a memo may hold",
         "memo grande demais"},
        {"column STAMP: 01:02:03.004: a time without a day, which a date-and-time column does not hold",
         "data e hora que a coluna nao guarda"},
        {"corrupt table m003.dbf: record 2: memo field OBS: block 9 is past the end",
         "registro danificado: corrupt table m003.dbf: record 2: memo field OBS: block 9 is past the end"},
        {"ERROR:  value too long\nfor type character(3) SQL Statement: INSERT INTO x VALUES ('abc')",
         "ERROR: value too long for type character(3)"},
        {"", ""},
    };
    for (const auto& [words, reason] : cases) EXPECT_EQ(exportRefusalReason(words), reason) << words;
    // Words of no known kind never make a row grow with what they quote.
    const std::string longWords = "ERROR: " + std::string(5000, 'v');
    EXPECT_LT(exportRefusalReason(longWords).size(), 160u);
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
