// The executables' records on PostgreSQL and MariaDB: a CG group written and read back
// through the cipher (fields too narrow for the enciphered text widened,
// missing ones added), the flags rule, the name-only form that takes the
// file's own stamp, downloads in AV0 (the previous "A" row turns "F"), help
// requests closed in AV3, and the decision taking a candidate's stamp from
// its CG group.
#include <gtest/gtest.h>

#include <unistd.h>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>

#include "dbaccess/catalogue_lookup.h"
#include "dbaccess/open_table.h"
#include "dbadmin/structure.h"
#include "exe_db_fixture.h"
#include "runtime/cipher.h"
#include "runtime/datefuncs.h"
#include "runtime/error.h"
#include "runtime/names.h"
#include "runtime/registry.h"
#include "runtime/strfuncs.h"
#include "runtime/workarea.h"
#include "services/files.h"
#include "sqldriver/sqlconnection.h"
#include "sqldriver/sqlworkarea.h"
#include "sqldriver/switches.h"
#include "sqldriver/transactions.h"
#include "update/exe_record.h"
#include "update/exe_update.h"

namespace rvz {
namespace {

namespace fs = std::filesystem;

// Zip key that prepare declares as V_SENHA_DO_ZIP; the cipher check swaps in another key and then
// restores this one, so every later read in that test deciphers again.
constexpr const char* kZip = "chave-zip-de-teste-do-update";

// Parameterised per database server; each test gets its own scratch database and the scratch
// folder stem rvz_exe_record through prepare.
class ExeRecordDb : public testing::ExeServerTest {
protected:
    void SetUp() override {
        ExeServerTest::SetUp();
        // When the base session has no server, nothing is prepared and the test body runs against
        // no tables.
        if (!ready()) return;
        prepare("rvz_exe_record", kZip);
        // prepare's ASSERT_GT only leaves prepare itself, so this check keeps the globals below
        // from being declared after a failed open of the main connection.
        if (HasFatalFailure()) return;
        // Station identity used by the writers: the download test expects E, 000007, CAIXA07 and
        // ABC in m840, and the help-request test expects CAIXA07 and 000007 as the resolver.
        rt::declareGlobal("V_KORVO_INI_SERVIDOR_OU_ESTACAO", rt::Value("E"));
        rt::declareGlobal("V_KORVO_INI_CODIGO_ESTACAO", rt::Value("000007"));
        rt::declareGlobal("V_KORVO_INI_NOME_DO_PC", rt::Value("CAIXA07"));
        rt::declareGlobal("V_KORVO_INI_IP_PC_LOCAL", rt::Value("10.0.0.7"));
        rt::declareGlobal("VUSU", rt::Value("ABC"));
    }

    // Table name is streamed into the failure message so a failed create names its table.
    void criar(const std::string& tabela, rt::Value campos) { ASSERT_TRUE(criarTabelaSql(tabela, campos)) << tabela; }
    // One field descriptor in the order criarTabelaSql reads it: name, type, width, decimals (0
    // unless given).
    static rt::Value c(const char* nome, const char* tipo, int largura, int dec = 0) {
        return rt::arr({nome, tipo, largura, dec});
    }
    // m226 with one row: the KORVO005.EXE group in the narrow widths of the
    // older builds (C12, C8, C10, C15) and no ROVIVEZA group at all.
    void criarCg() {
        // c33144 starts at width 12; the round-trip test expects it read back at
        // kLarguraCampoCifrado once a write has gone through the cipher.
        criar("m226_dbf", rt::arr({c("C001", "C", 3), c("C33144", "C", 12), c("C33145", "C", 8), c("C9942", "C", 10),
                                   c("C33146", "C", 15), c("W005DTPEG", "D", 8), c("W005HOPEG", "C", 8),
                                   c("C9942B", "C", 1), c("C9942A", "C", 2)}));
        // Only the code and the pair are set; the pair starts as XS, which the flags cases
        // overwrite before each write.
        exec("INSERT INTO m226_dbf (c001, c9942a, sr_deleted) VALUES ('KOR', 'XS', ' ')");
    }
    // First column of the first row, right-trimmed, so CHAR padding does not spoil comparisons.
    std::string celula(const std::string& sql) { return rt::RTRIM(rows(sql).at(0).at(0).str()); }
};

// Writes the KORVO005.EXE group into the narrow m226 row, reads it back, then checks the stored
// form, the key dependence and the widened column.
TEST_P(ExeRecordDb, GroupRoundTripThroughTheCipherWidensNarrowFields) {
    criarCg();
    // The last two arguments are the downloaded and server-updated flags; per FlagsRule, a
    // server-updated write blanks both flag columns.
    ASSERT_TRUE(EXECUTAVEL__NA_DATABASE__GRAVA_DADOS_POR_EXE(
        "korvo005.exe", rt::Value(rt::STOD("20221110")), rt::Value("06:08:41"), rt::Value("22.1110"), rt::Value(123456),
        rt::Value(rt::STOD("20221201")), rt::Value("10:20:30"), "N", "S"));
    // Written as korvo005.exe and read as KORVO005.EXE: the lookup must not depend on case.
    const auto d = EXECUTAVEL__NA_DATABASE__OBTEM_DADOS_POR_EXE("KORVO005.EXE");
    ASSERT_TRUE(d.has_value());
    EXPECT_EQ(rt::DTOS(d->dataCompilacao), "20221110");
    EXPECT_EQ(d->horaCompilacao, "06:08:41");
    EXPECT_EQ(d->versao, "22.1110");
    EXPECT_EQ(d->tamanho, 123456);
    EXPECT_EQ(rt::DTOS(d->dataPegou), "20221201");
    EXPECT_EQ(d->horaPegou, "10:20:30");

    // Stored enciphered, never plain, and deciphering needs the zip key.
    const std::string guardado = celula("SELECT c9942 FROM m226_dbf");
    // Plain version text must not appear anywhere in the stored cell.
    EXPECT_EQ(guardado.find("22.1110"), std::string::npos);
    EXPECT_EQ(decifrarValorDoExe(guardado), "22.1110");
    rt::declareGlobal("V_SENHA_DO_ZIP", rt::Value("outra chave"));
    // A wrong key yields an empty string, not garbled text.
    EXPECT_EQ(decifrarValorDoExe(guardado), "");
    rt::declareGlobal("V_SENHA_DO_ZIP", rt::Value(kZip));
    // The information_schema query reads the column's declared width back, proving the write
    // widened it from 12.
    EXPECT_EQ(rows("SELECT character_maximum_length FROM information_schema.columns WHERE table_name = "
                   "'m226_dbf' AND column_name = 'c33144'")
                  .at(0)
                  .at(0)
                  .toInt(),
              kLarguraCampoCifrado);

    // A group whose fields are missing gets them before the write.
    ASSERT_TRUE(EXECUTAVEL__NA_DATABASE__GRAVA_DADOS_POR_EXE("roviveza", rt::Value(rt::STOD("20230102")),
                                                             rt::Value("01:02:03"), rt::Value("23.0102"), rt::Value(9),
                                                             rt::Value(rt::STOD("20230103")), rt::Value("04:05:06")));
    const auto r = EXECUTAVEL__NA_DATABASE__OBTEM_DADOS_POR_EXE("ROVIVEZA");
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->versao, "23.0102");
    // Adding and writing the ROVIVEZA group leaves the KORVO005.EXE group readable with its
    // earlier value.
    EXPECT_EQ(EXECUTAVEL__NA_DATABASE__OBTEM_DADOS_POR_EXE("KORVO005.EXE")->versao, "22.1110") << "other group kept";
    // Groups share the single configuration row; writes update it and never append.
    EXPECT_EQ(rows("SELECT count(*) FROM m226_dbf").at(0).at(0).toInt(), 1) << "one configuration row";
    // An executable with no group fails even with only a date given.
    EXPECT_FALSE(EXECUTAVEL__NA_DATABASE__GRAVA_DADOS_POR_EXE("naoexiste.exe", rt::Value(rt::STOD("20230102"))));
    // No runtime error was logged, not even by the rejected write above.
    EXPECT_TRUE(errors_.empty()) << errorsText();
}

TEST_P(ExeRecordDb, FlagsRule) {
    criarCg();
    // Downloaded and server-updated flags going in, the pair before the write, and the expected
    // type and pair columns after it.
    struct Caso {
        const char *baixou, *servidorAtualizado, *parAntes, *tipoDepois, *parDepois;
    } casos[] = {
        {"N", "S", "XS", "", ""},     // server updated: both blank
        {"B", "N", "XS", "E", "XE"},  // downloaded: this station's kind, pair keeps its first character
        {"A", "N", "YS", "E", "YE"},
        {"N", "N", "ZS", "Q", "ZS"},  // neither: flags untouched
    };
    // Each case resets the type to Q and the pair to parAntes, so no case depends on the one
    // before. Example B/N: the type becomes E, this station's kind, and XS becomes X plus E, so
    // XE.
    for (const Caso& k : casos) {
        exec(std::string("UPDATE m226_dbf SET c9942b = 'Q', c9942a = '") + k.parAntes + "'");
        ASSERT_TRUE(EXECUTAVEL__NA_DATABASE__GRAVA_DADOS_POR_EXE(
            "KORVO005.EXE", rt::Value(rt::STOD("20221110")), rt::Value("06:08:41"), rt::Value("1"), rt::Value(1),
            rt::Value(rt::STOD("20221110")), rt::Value("06:08:41"), k.baixou, k.servidorAtualizado));
        // Both flags are streamed so a failing case identifies itself.
        EXPECT_EQ(celula("SELECT c9942b FROM m226_dbf"), k.tipoDepois) << k.baixou << k.servidorAtualizado;
        EXPECT_EQ(celula("SELECT c9942a FROM m226_dbf"), k.parDepois) << k.baixou << k.servidorAtualizado;
    }
}

TEST_P(ExeRecordDb, NameOnlyRecordsTheFilesOwnStamp) {
    criarCg();
    // Ten bytes, which the recorded size must equal.
    std::ofstream("korvo005.exe", std::ios::binary) << "0123456789";
    rt::Value data, hora, tamanho;
    // Expected date and time come from the file's own stamp as this service reports it.
    ASSERT_TRUE(ARQUIVOS__OBTER_DATA_HORA_TAMANHO("korvo005.exe", data, hora, tamanho));
    rt::Value args[] = {rt::Value("korvo005.exe")};
    // Called by its registered name with just the file name: the one-argument form that reads the
    // stamp from the file.
    EXPECT_TRUE(rt::callRoutine("EXECUTAVEL__NA_DATABASE__GRAVA_DADOS_POR_EXE", args).logical());
    const auto d = EXECUTAVEL__NA_DATABASE__OBTEM_DADOS_POR_EXE("korvo005.exe");
    ASSERT_TRUE(d.has_value());
    // Compile date and the got date both equal the file date; the version stays empty because the
    // file carries none.
    EXPECT_EQ(d->dataCompilacao.julian, data.date().julian);
    EXPECT_EQ(d->horaCompilacao, hora.str());
    EXPECT_EQ(d->versao, "");
    EXPECT_EQ(d->tamanho, 10);
    EXPECT_EQ(d->dataPegou.julian, data.date().julian);
    // A name with no file on disk is refused and nothing is written.
    rt::Value falta[] = {rt::Value("raruzizu.exe")};
    EXPECT_FALSE(rt::callRoutine("EXECUTAVEL__NA_DATABASE__GRAVA_DADOS_POR_EXE", falta).logical())
        << "no file, nothing recorded";
}

TEST_P(ExeRecordDb, DownloadMarksThePreviousCurrentRowReplaced) {
    // m840 holds one row per download; Situacao marks the current row with A.
    criar("m840_dbf",
          rt::arr({c("Situacao", "C", 1), c("BdOuDbf", "C", 1), c("Executavel", "C", 20), c("CompiVersa", "C", 10),
                   c("CompiData", "D", 8), c("CompiHora", "C", 8), c("TamanBytes", "N", 12), c("DataGravad", "D", 8),
                   c("HoraGravad", "C", 8), c("NoServEsta", "C", 1), c("CodigEstac", "C", 20), c("GrExeEstac", "C", 1),
                   c("GrNovoServ", "C", 1), c("GrExeServi", "C", 1), c("SiteAtuVer", "C", 1), c("c001", "C", 3),
                   c("c262", "D", 8), c("c263", "C", 5), c("NOMEPC", "C", 80)}));
    ArquivoBaixado a;
    a.executavel = "korvo005.exe";
    a.bdOuDbf = "B";
    a.versaoSite = "22.1110";
    a.dataSite = rt::STOD("20221110");
    a.horaSite = "06:08:41";
    a.tamanho = 4096;
    a.dataArquivo = rt::STOD("20221115");
    a.horaArquivo = "09:00:00";
    // First download of korvo005.exe becomes row one.
    ASSERT_TRUE(EXECUTAVEL__NA_DATABASE__GRAVA_ARQUIVO_BAIXADO(a));
    ArquivoBaixado outro = a;
    outro.executavel = "kcolinux";
    // A second executable, so the replacement can be shown to touch only rows of the same name.
    ASSERT_TRUE(EXECUTAVEL__NA_DATABASE__GRAVA_ARQUIVO_BAIXADO(outro));
    a.versaoSite = "22.1201";
    // Downloading korvo005.exe again turns row one from A to F and appends row three as the
    // current row.
    ASSERT_TRUE(EXECUTAVEL__NA_DATABASE__GRAVA_ARQUIVO_BAIXADO(a));

    // sr_recno follows insertion order, so the rows come back in the order written.
    const rt::Value r = rows(
        "SELECT situacao, executavel, compiversa, tamanbytes, noservesta, codigestac, siteatuver, nomepc, c001 "
        "FROM m840_dbf ORDER BY sr_recno");
    // Every download appends; none overwrites an earlier row.
    ASSERT_EQ(r.size(), 3u);
    auto t = [&](std::size_t l, std::size_t col) { return rt::RTRIM(r.at(l).at(col).str()); };
    EXPECT_EQ(t(0, 0), "F");
    // The name is stored upper-case, though it was given as korvo005.exe.
    EXPECT_EQ(t(0, 1), "KORVO005.EXE");
    EXPECT_EQ(t(1, 0), "A") << "another executable keeps its current row";
    EXPECT_EQ(t(2, 0), "A");
    EXPECT_EQ(t(2, 2), "22.1201");
    EXPECT_EQ(r.at(2).at(3).toInt(), 4096);
    // These columns come from the station globals declared in SetUp: kind, station code, PC name,
    // and VUSU in c001.
    EXPECT_EQ(t(2, 4), "E");
    EXPECT_EQ(t(2, 5), "000007");
    EXPECT_EQ(t(2, 6), "B");
    EXPECT_EQ(t(2, 7), "CAIXA07");
    EXPECT_EQ(t(2, 8), "ABC");
    EXPECT_TRUE(errors_.empty()) << errorsText();
}

TEST_P(ExeRecordDb, ClosesOnlyOpenLinuxHelpRequestsOfTheGivenCodes) {
    criar("m843_dbf",
          rt::arr({c("ippclocal", "C", 80), c("nomepcloca", "C", 80), c("CodigEstac", "C", 20), c("Codigo", "C", 4),
                   c("Situacao", "C", 1), c("Origem", "C", 1), c("Destino", "C", 1), c("AjudaData", "D", 8),
                   c("AjudaHora", "C", 5), c("ResolData", "D", 8), c("ResolHora", "C", 5), c("ResolIpPc", "C", 80),
                   c("ResolNomPc", "C", 80), c("ResolEstac", "C", 20)}));
    // Rows: 006 open from L, 0008 open from L, 007 open from W, 009 already closed, 010 open from
    // L.
    for (const char* v : {"'006','A','L'", "'0008','A','L'", "'007','A','W'", "'009','C','L'", "'010','A','L'"})
        exec(std::string("INSERT INTO m843_dbf (codigo, situacao, origem, sr_deleted) VALUES (") + v + ", ' ')");
    const std::string codigos[] = {"006", "007", "008", "009"};
    // Two closed: 006 and 0008, which matches code 008. 007 is skipped for its W origin, 009 is
    // already C, and 010 is not asked.
    EXPECT_EQ(ATUAL_EXE__AJUDA__FECHAR_PEDIDOS(codigos), 2);
    const rt::Value r =
        rows("SELECT codigo, situacao, resolnompc, resolestac, resoldata FROM m843_dbf ORDER BY sr_recno");
    const char* esperado[] = {"C", "C", "A", "C", "A"};
    for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(rt::RTRIM(r.at(i).at(1).str()), esperado[i]) << i;
    // A closed row takes the resolver's PC name and station code from the station globals.
    EXPECT_EQ(rt::RTRIM(r.at(0).at(2).str()), "CAIXA07");
    EXPECT_EQ(rt::RTRIM(r.at(1).at(3).str()), "000007");
    // The resolver column of row 009 may come back null or blank, depending on the server; either
    // means it was left alone.
    EXPECT_TRUE(r.at(3).at(2).isNil() || rt::RTRIM(r.at(3).at(2).str()).empty()) << "already closed: untouched";
}

TEST_P(ExeRecordDb, DecisionTakesACandidatesStampFromItsGroup) {
    criarCg();
    // Linux server running kcolinux, so korvo005.exe is another program and not the running one.
    rt::declareGlobal("V_LINUX_OU_DOS_OU_WINDOWS", rt::Value("L"));
    rt::declareGlobal("V_KORVO_INI_SERVIDOR_OU_ESTACAO", rt::Value("S"));
    rt::declareGlobal("V_ARQUIVO_EXECUTAVEL", rt::Value("kcolinux"));
    const auto agora = fs::file_time_type::clock::now();
    std::ofstream("korvo005.exe", std::ios::binary) << "arquivo";
    std::ofstream("korvo005__novo.exe", std::ios::binary) << "gemeo mais novo";
    // By file date the file is newer; the group recorded for the twin's own
    // stamp says the twin carries the higher version.
    fs::last_write_time("korvo005.exe", agora - std::chrono::hours(1));
    fs::last_write_time("korvo005__novo.exe", agora - std::chrono::hours(5));
    rt::Value data, hora, tamanho;
    // The twin's stamp is read so the group can be recorded under exactly that got date and time.
    ASSERT_TRUE(ARQUIVOS__OBTER_DATA_HORA_TAMANHO("korvo005__novo.exe", data, hora, tamanho));
    // Version 99.0101 with the twin's size, date and time, so only the twin's stamp matches this
    // group.
    ASSERT_TRUE(EXECUTAVEL__NA_DATABASE__GRAVA_DADOS_POR_EXE("korvo005.exe", rt::Value(rt::STOD("20221110")),
                                                             rt::Value("06:08:41"), rt::Value("99.0101"), tamanho, data,
                                                             hora, "N", "S"));
    const DecisaoDoExe d = EXECUTAVEL__CALCULA_ACOES_NO_SERVIDOR_E_ESTACAO("korvo005.exe", false);
    // The decision comes from the versions found through the group, not from the file dates.
    EXPECT_EQ(d.codigo, "I");
    EXPECT_EQ(d.estacaoNovo.versao, "99.0101");
    EXPECT_EQ(d.estacao.versao, "") << "the file's stamp matches no group: its own date and time";
}

// Each test runs once per configured database server.
RVZ_INSTANTIATE_SERVERS(ExeRecordDb);

}  // namespace
}  // namespace rvz
