// The executable update without a database: the comparisons as tables, the
// twin names, and the station/server decision and its copies over temporary
// station and server folders with stand-in executables whose file stamps
// decide (no build-stamp unit and no database are registered here).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "runtime/datefuncs.h"
#include "runtime/names.h"
#include "runtime/registry.h"
#include "station_folders_fixture.h"
#include "update/exe_update.h"
#include "update/exe_update_compare.h"

namespace rvz {
namespace {

namespace fs = std::filesystem;

// Converts an eight-digit year-month-day text through rt::STOD into a date Value, so the tables
// below can hold their dates as plain strings.
rt::Value d(const char* yyyymmdd) { return rt::Value(rt::STOD(yyyymmdd)); }

// Each row holds version, date and time of two copies and the expected answer: "1" when the first
// copy wins, "2" when the second wins, "9" when they tie. A higher second version wins outright
// (row one), but a higher first version does not: in row two the second copy still wins on its
// later date. Empty or "0" versions leave the decision to date and time, down to a single second
// (rows five and six).
TEST(ExeUpdateCompare, WithDataVersionFirstThenMinutes) {
    struct Caso {
        const char *v1, *d1, *t1, *v2, *d2, *t2, *esperado;
    } casos[] = {
        {"22.0803", "20221110", "06:08:41", "22.0900", "20221101", "00:00:00", "2"},  // higher second version wins
        {"22.0900", "20221101", "00:00:00", "22.0803", "20221110", "06:08:41", "2"},  // lower version: dates decide
        {"22.0900", "20221110", "06:08:41", "22.0803", "20221101", "00:00:00", "1"},
        {"", "20221110", "06:08:41", "", "20221110", "06:08:41", "9"},
        {"", "20221110", "06:08:41", "", "20221110", "06:08:42", "2"},  // one second counts
        {"0", "20221111", "00:00:00", "0", "20221110", "23:59:59", "1"},
    };
    // The streamed text names the failing row, since every row runs in the same EXPECT.
    for (const Caso& c : casos) {
        EXPECT_EQ(ATUAL_EXE__ARQUIVOS__MAIS_ATUAL_CALCULA_COM_DADOS(rt::Value(c.v1), d(c.d1), c.t1, rt::Value(c.v2),
                                                                    d(c.d2), c.t2),
                  c.esperado)
            << c.v1 << " " << c.d1 << " " << c.t1 << " / " << c.v2 << " " << c.d2 << " " << c.t2;
    }
}

// Unlike the data comparison above, here the higher version wins from either side: 22.0900 beats
// 22.0803 as first copy (row one) and as second copy (row two), whatever the dates. With no
// versions, a date two days later decides for the second copy.
TEST(ExeUpdateCompare, AgainstTheSiteVersionsDecideBothWays) {
    struct Caso {
        const char *v1, *d1, *t1, *v2, *d2, *t2, *esperado;
    } casos[] = {
        {"22.0900", "20221101", "00:00:00", "22.0803", "20221110", "06:08:41", "1"},
        {"22.0803", "20221110", "06:08:41", "22.0900", "20221101", "00:00:00", "2"},
        {"22.0803", "20221110", "06:08:41", "22.0803", "20221110", "06:08:41", "9"},
        {"", "20221110", "06:08:41", "", "20221112", "06:08:41", "2"},
    };
    for (const Caso& c : casos)
        EXPECT_EQ(
            ATUAL_EXE__CONFERIR__CALCULA_MAIS_ATUAL(rt::Value(c.v1), d(c.d1), c.t1, rt::Value(c.v2), d(c.d2), c.t2),
            c.esperado)
            << c.v1 << " / " << c.v2;
}

// Compares by date, time and size, with a default-built date standing for a missing file. Both
// missing answers "0"; one missing loses to the present one; everything equal answers "9".
TEST(ExeUpdateCompare, ByFileStampMissingDatesAndSizes) {
    const rt::Value vazia(rt::Date{});
    EXPECT_EQ(ATUAL_EXE__ARQUIVOS__MAIS_ATUAL_PELO_QUE_PEGOU(vazia, "", 0, vazia, "", 0), "0");
    EXPECT_EQ(ATUAL_EXE__ARQUIVOS__MAIS_ATUAL_PELO_QUE_PEGOU(vazia, "", 0, d("20221110"), "10:00:00", 5), "2");
    EXPECT_EQ(ATUAL_EXE__ARQUIVOS__MAIS_ATUAL_PELO_QUE_PEGOU(d("20221110"), "10:00:00", 5, vazia, "", 0), "1");
    EXPECT_EQ(
        ATUAL_EXE__ARQUIVOS__MAIS_ATUAL_PELO_QUE_PEGOU(d("20221110"), "10:00:00", 5, d("20221110"), "10:00:00", 5),
        "9");
    // Same date and time, sizes 5 against 6: the answer is "2", so size still separates two copies
    // whose stamps match.
    EXPECT_EQ(
        ATUAL_EXE__ARQUIVOS__MAIS_ATUAL_PELO_QUE_PEGOU(d("20221110"), "10:00:00", 5, d("20221110"), "10:00:00", 6),
        "2");
    // One second later in the first copy's time gives "1", with equal sizes.
    EXPECT_EQ(
        ATUAL_EXE__ARQUIVOS__MAIS_ATUAL_PELO_QUE_PEGOU(d("20221110"), "10:00:01", 5, d("20221110"), "10:00:00", 5),
        "1");
}

// The twin name is lowercased and keeps the extension, or gets the suffix at the end when there is
// none. Some names take "__novo" with two underscores and others "_novo" with one; the table fixes
// which is which, e.g. "VarivOda.EXE" becomes "varivoda__novo.exe" and "korvofis.exe" becomes
// "korvofis_novo.exe".
TEST(ExeUpdateNames, TwinsOfSystemProgramsAndModules) {
    const std::pair<const char*, const char*> casos[] = {
        {"korvo005.exe", "korvo005__novo.exe"}, {"VarivOda.EXE", "varivoda__novo.exe"}, {"kcolinux", "kcolinux__novo"},
        {"korvo001.exe", "korvo001__novo.exe"}, {"korvofis.exe", "korvofis_novo.exe"},  {"korvo002", "korvo002_novo"},
        {"roviveza.exe", "roviveza_novo.exe"},  {"sqlkorvo", "sqlkorvo_novo"},
    };
    for (const auto& [exe, novo] : casos) EXPECT_EQ(ATUAL_EXE__NOME_DO_NOVO(exe), novo) << exe;
}

// The station and server folders of a Linux station.
class ExeUpdateFolders : public testing::StationFoldersTest {
protected:
    // The running program is declared as korvo005 for every test; the test on the running
    // program's own file depends on it, and the walk test changes it.
    void SetUp() override {
        StationFoldersTest::SetUp();
        rt::declareGlobal("V_ARQUIVO_EXECUTAVEL", rt::Value("korvo005"));
    }

    // A stand-in executable whose content names it, dated `segundos` after
    // the base moment; a negative age means "absent".
    fs::path arquivo(const std::string& pasta, const std::string& nome, int segundos, const std::string& texto = {}) {
        const fs::path p = raiz_ / pasta / nome;
        // A negative age creates nothing but still returns the path, so a row can name an absent
        // candidate.
        if (segundos < 0) return p;
        // Binary mode keeps the content byte for byte. By default the content is "folder/name", so
        // conteudo can tell which source a copied file came from.
        std::ofstream(p, std::ios::binary) << "#!/bin/sh\n# " << (texto.empty() ? pasta + "/" + nome : texto) << "\n";
        datar(p, segundos);
        return p;
    }
    // Finds the row of the fixed list with the given code letter; throwing makes a wrong letter
    // fail the test instead of handing back a reference to nothing.
    static const ExeDaLista& daLista(char codigo) {
        for (const ExeDaLista& e : ATUAL_EXE__LISTA_FIXA())
            if (e.codigo == codigo) return e;
        throw std::runtime_error("no such code");
    }
};

// Each row places up to four kcolinux candidates (station file, station twin, server file, server
// twin) at given ages and expects the decision's code letter. Equal stamps count as "not newer": a
// twin or server file of the same age as the station file still gives "A".
TEST_F(ExeUpdateFolders, DecisionOverTheFourCandidates) {
    struct Caso {
        const char* nome;
        int estacao, estacaoNovo, servidor, servidorNovo;  // seconds after the base, -1 absent
        const char* codigo;
    } casos[] = {
        {"only the station file", 100, -1, -1, -1, "A"},
        {"nothing anywhere", -1, -1, -1, -1, "0"},
        {"station twin of the same stamp", 100, 100, -1, -1, "A"},
        {"station twin newer than all", 100, 200, 100, -1, "J"},
        {"station twin as new as the server file", 100, 200, 200, -1, "I"},
        {"server file the same", 100, -1, 100, -1, "A"},
        {"server file newer", 100, -1, 200, -1, "C"},
        {"only a newer server twin", 100, -1, -1, 200, "N"},
        {"older server twin", 200, -1, -1, 100, "A"},
        {"only the station twin, older server file", -1, 200, 100, -1, "J"},
        {"only the server file", -1, -1, 100, -1, "C"},
    };
    // Both folders are emptied first so that files from the previous row cannot take part in this
    // row's decision.
    for (const Caso& c : casos) {
        for (const char* pasta : {"estacao", "servidor"})
            for (const auto& e : fs::directory_iterator(raiz_ / pasta)) fs::remove(e.path());
        arquivo("estacao", "kcolinux", c.estacao);
        arquivo("estacao", "kcolinux__novo", c.estacaoNovo);
        arquivo("servidor", "kcolinux", c.servidor);
        arquivo("servidor", "kcolinux__novo", c.servidorNovo);
        const DecisaoDoExe dec = EXECUTAVEL__CALCULA_ACOES_NO_SERVIDOR_E_ESTACAO("kcolinux", false);
        EXPECT_EQ(dec.codigo, c.codigo) << c.nome;
        // Only this row checks that the decision itself, before any update call, removes a station
        // twin whose stamp matches the file.
        if (std::string(c.nome) == "station twin of the same stamp") {
            EXPECT_FALSE(fs::exists(raiz_ / "estacao" / "kcolinux__novo")) << "twin of the same stamp is deleted";
        }
    }
}

// With the setting at "S", a newer station twin and no server files give "I". The update then
// writes the twin's content over the file and removes the twin, and nothing is written to the
// server folder.
TEST_F(ExeUpdateFolders, OnTheServerANewerTwinReplacesTheFile) {
    rt::declareGlobal("V_KORVO_INI_SERVIDOR_OU_ESTACAO", rt::Value("S"));
    const fs::path exe = arquivo("estacao", "kcolinux", 100, "velho");
    arquivo("estacao", "kcolinux__novo", 200, "novo");
    ResultadoDaVerificacao r;
    EXPECT_EQ(EXECUTAVEL__CALCULA_ACOES_NO_SERVIDOR_E_ESTACAO("kcolinux", false).codigo, "I");
    // The list row under 'N' is the one these tests pair with the kcolinux files; the default
    // request adds no limits.
    EXPECT_TRUE(EXECUTAVEL__VERIFICA_E_ATUALIZA_DO_SITE_OU_LOCAL(daLista('N'), PedidoDeVerificacao{}, r));
    EXPECT_NE(conteudo(exe).find("novo"), std::string::npos);
    EXPECT_FALSE(fs::exists(raiz_ / "estacao" / "kcolinux__novo"));
    EXPECT_TRUE(fs::is_empty(raiz_ / "servidor")) << "the server has no second folder";
}

// A twin as old as the file is only deleted: the file keeps its content, nothing reaches the
// server and no .old backup is made.
TEST_F(ExeUpdateFolders, SameStampDeletesTheTwinAndCopiesNothing) {
    const fs::path exe = arquivo("estacao", "kcolinux", 100, "original");
    arquivo("estacao", "kcolinux__novo", 100, "gemeo");
    ResultadoDaVerificacao r;
    EXPECT_TRUE(EXECUTAVEL__VERIFICA_E_ATUALIZA_DO_SITE_OU_LOCAL(daLista('N'), PedidoDeVerificacao{}, r));
    EXPECT_FALSE(fs::exists(raiz_ / "estacao" / "kcolinux__novo"));
    EXPECT_NE(conteudo(exe).find("original"), std::string::npos);
    EXPECT_TRUE(fs::is_empty(raiz_ / "servidor"));
    EXPECT_EQ(olds("estacao").size(), 0u);
}

// A newer server twin passes through the station twin and over the station file. The server keeps
// its copy, and the replaced content survives in exactly one .old file.
TEST_F(ExeUpdateFolders, NewerServerTwinGoesToTheStationTwinAndOverTheStationFile) {
    const fs::path exe = arquivo("estacao", "kcolinux", 100, "velho");
    const fs::path novoSrv = arquivo("servidor", "kcolinux__novo", 200, "novo do servidor");
    ResultadoDaVerificacao r;
    EXPECT_TRUE(EXECUTAVEL__VERIFICA_E_ATUALIZA_DO_SITE_OU_LOCAL(daLista('N'), PedidoDeVerificacao{}, r));
    EXPECT_NE(conteudo(exe).find("novo do servidor"), std::string::npos);
    EXPECT_TRUE(fs::exists(novoSrv)) << "the server keeps its twin for the other stations";
    EXPECT_EQ(olds("estacao").size(), 1u) << "the replaced file keeps an .old copy";
    // The backup name is taken as the code produces it; the test checks that it holds the old
    // content.
    EXPECT_NE(conteudo(raiz_ / "estacao" / "KCOLI_001_NUX.old").find("velho"), std::string::npos);
}

// A station twin newer than both files is copied to the server under the twin name, and the
// server's own file is left with its old content.
TEST_F(ExeUpdateFolders, StationTwinNewerThanEverythingGoesToTheServerTwin) {
    arquivo("estacao", "kcolinux", 100, "velho");
    arquivo("estacao", "kcolinux__novo", 300, "novo da estacao");
    arquivo("servidor", "kcolinux", 100, "velho");
    ResultadoDaVerificacao r;
    EXPECT_TRUE(EXECUTAVEL__VERIFICA_E_ATUALIZA_DO_SITE_OU_LOCAL(daLista('N'), PedidoDeVerificacao{}, r));
    EXPECT_NE(conteudo(raiz_ / "servidor" / "kcolinux__novo").find("novo da estacao"), std::string::npos);
    EXPECT_NE(conteudo(raiz_ / "servidor" / "kcolinux").find("velho"), std::string::npos);
}

// For this module the twin is "korvofis_novo.exe" with one underscore, so a much newer file named
// with two underscores (age 500) is not a candidate. The decision stays "A", and the update for
// code 'F' leaves both files as they were.
TEST_F(ExeUpdateFolders, AModuleTwinWithTheDoubleUnderscoreIsNotLookedAt) {
    const fs::path exe = arquivo("estacao", "korvofis.exe", 100, "modulo");
    const fs::path errado = arquivo("estacao", "korvofis__novo.exe", 500, "nome errado");
    const DecisaoDoExe dec = EXECUTAVEL__CALCULA_ACOES_NO_SERVIDOR_E_ESTACAO("korvofis.exe", false);
    EXPECT_EQ(dec.codigo, "A");
    EXPECT_EQ(dec.novoEstacao, "korvofis_novo.exe");
    PedidoDeVerificacao p;
    p.codigos = "F";
    ResultadoDaVerificacao r;
    EXPECT_TRUE(EXECUTAVEL__VERIFICA_E_ATUALIZA_DO_SITE_OU_LOCAL(daLista('F'), p, r));
    EXPECT_NE(conteudo(exe).find("modulo"), std::string::npos);
    EXPECT_TRUE(fs::exists(errado));
}

TEST_F(ExeUpdateFolders, AFailedCopyAnswersFalseAndLeavesTheFileIntact) {
    const fs::path exe = arquivo("estacao", "kcolinux", 100, "original");
    arquivo("servidor", "kcolinux__novo", 200, "novo");
    // The station twin's place is taken by a folder that is not empty, so
    // the copy cannot be renamed into it.
    fs::create_directories(raiz_ / "estacao" / "kcolinux__novo" / "ocupado");
    ResultadoDaVerificacao r;
    EXPECT_FALSE(EXECUTAVEL__VERIFICA_E_ATUALIZA_DO_SITE_OU_LOCAL(daLista('N'), PedidoDeVerificacao{}, r));
    EXPECT_EQ(conteudo(exe), "#!/bin/sh\n# original\n");
    for (const auto& e : fs::directory_iterator(raiz_ / "estacao"))
        EXPECT_TRUE(e.path().filename() == "kcolinux" || e.path().filename() == "kcolinux__novo")
            << "left behind: " << e.path();
}

// The running program is korvo005 (from SetUp). Its file keeps its content even with a newer
// station twin and a newer server file, and the twin stays for later.
TEST_F(ExeUpdateFolders, TheRunningProgramsOwnFileIsNeverReplaced) {
    const fs::path exe = arquivo("estacao", "korvo005", 100, "em execucao");
    arquivo("estacao", "korvo005__novo", 200, "novo");
    arquivo("servidor", "korvo005", 200, "novo");
    ResultadoDaVerificacao r;
    EXPECT_TRUE(EXECUTAVEL__VERIFICA_E_ATUALIZA_DO_SITE_OU_LOCAL(daLista('6'), PedidoDeVerificacao{}, r));
    EXPECT_NE(conteudo(exe).find("em execucao"), std::string::npos);
    EXPECT_TRUE(fs::exists(raiz_ / "estacao" / "korvo005__novo")) << "the twin waits for the start-time check";
}

// With roviveza as the running program the walk answers true but changes nothing. With korvo005
// the same call takes the newer server twin over kcolinux.
TEST_F(ExeUpdateFolders, TheWalkRunsOnlyInTheProgramsThatCheckExecutables) {
    arquivo("estacao", "kcolinux", 100, "velho");
    arquivo("servidor", "kcolinux__novo", 200, "novo");
    rt::declareGlobal("V_ARQUIVO_EXECUTAVEL", rt::Value("roviveza"));
    EXPECT_TRUE(ARQ_NOVOS__LOCAL_E_SITE__TODOS_PARA_VERIFICAR("N", "S"));
    EXPECT_NE(conteudo(raiz_ / "estacao" / "kcolinux").find("velho"), std::string::npos);

    rt::declareGlobal("V_ARQUIVO_EXECUTAVEL", rt::Value("korvo005"));
    EXPECT_TRUE(ARQ_NOVOS__LOCAL_E_SITE__TODOS_PARA_VERIFICAR("N", "S"));
    EXPECT_NE(conteudo(raiz_ / "estacao" / "kcolinux").find("novo"), std::string::npos);
}

// Both programs have newer server twins, but the text names only korvo002, so only korvo002 is
// replaced and kcolinux keeps its old content.
TEST_F(ExeUpdateFolders, TheListFormChecksOnlyTheNamedExecutables) {
    arquivo("estacao", "kcolinux", 100, "velho");
    arquivo("servidor", "kcolinux__novo", 200, "novo");
    arquivo("estacao", "korvo002", 100, "velho");
    arquivo("servidor", "korvo002_novo", 200, "novo");
    EXPECT_TRUE(ARQ_NOVOS__LOCAL_E_SITE__UM_OU_ALGUNS_PARA_VERIFICAR("Nkorvo002=@"));
    EXPECT_NE(conteudo(raiz_ / "estacao" / "korvo002").find("novo"), std::string::npos);
    EXPECT_NE(conteudo(raiz_ / "estacao" / "kcolinux").find("velho"), std::string::npos);
}

TEST_F(ExeUpdateFolders, ANewerSiteCopyIsDownloadedForSystemProgramsOnly) {
    // The site unit stands in here: its list names kcolinux and korvo002 in
    // a higher version, and its download writes the station twin.
    rt::declareGlobal("V_KORVO_INI_SERVIDOR_OU_ESTACAO", rt::Value("S"));
    std::vector<std::string> baixados;
    // Registers a routine under the site-list name that answers two rows, for kcolinux and
    // korvo002, with version 99.0101 dated 2030, so both look newer than any local copy.
    rt::registerRoutine("ATUAL_EXE__NO_SITE__ARRAY_COM_DADOS_DOS_ARQUIVOS", [](std::span<rt::Value>) {
        return rt::arr({rt::arr({"E", "B", "KCOLINUX", rt::Value(rt::STOD("20300101")), "01:00:00", "99.0101", 10}),
                        rt::arr({"E", "B", "KORVO002", rt::Value(rt::STOD("20300101")), "01:00:00", "99.0101", 10})});
    });
    // Records each name asked for, writes "do site" under that name's twin (relative to the
    // working folder) and returns the twin's name through the fourth argument.
    rt::registerRoutine("ATUAL_EXE__NO_SITE__BAIXAR_ARQUIVO_NOVO", [&](std::span<rt::Value> a) {
        baixados.push_back(a[0].str());
        const std::string local = ATUAL_EXE__NOME_DO_NOVO(a[0].str());
        std::ofstream(local, std::ios::binary) << "do site";
        a[3] = rt::Value(local);
        return rt::Value(true);
    });
    const fs::path exe = arquivo("estacao", "kcolinux", 100, "velho");
    const fs::path modulo = arquivo("estacao", "korvo002", 100, "velho");
    PedidoDeVerificacao p;
    // The site may be asked only when the request allows it.
    p.siteLiberado = true;
    const ResultadoDaVerificacao r = ARQ_NOVOS__LOCAL_E_SITE__RECEBE_QUAIS_E_ENVIA_UM_A_UM_P_VERIFIC(p);
    EXPECT_TRUE(r.tudoOk);
    EXPECT_TRUE(r.siteAlcancado);
    // korvo002 is also on the site list with a higher version, yet only kcolinux is downloaded.
    EXPECT_EQ(baixados, std::vector<std::string>{"kcolinux"}) << "modules never come from the site";
    // The exact equality shows the downloaded twin replaced the station file whole.
    EXPECT_EQ(conteudo(exe), "do site");
    EXPECT_NE(conteudo(modulo).find("velho"), std::string::npos);

    // With only-local the site is not asked at all.
    baixados.clear();
    // Same request with only-local set; the download routine must not be reached.
    p.somenteLocal = true;
    ARQ_NOVOS__LOCAL_E_SITE__RECEBE_QUAIS_E_ENVIA_UM_A_UM_P_VERIFIC(p);
    EXPECT_TRUE(baixados.empty());
    // The stand-ins capture this test's locals: no later test may reach them.
    rt::registerRoutine("ATUAL_EXE__NO_SITE__ARRAY_COM_DADOS_DOS_ARQUIVOS",
                        [](std::span<rt::Value>) { return rt::Value(); });
    rt::registerRoutine("ATUAL_EXE__NO_SITE__BAIXAR_ARQUIVO_NOVO",
                        [](std::span<rt::Value>) { return rt::Value(false); });
}

}  // namespace
}  // namespace rvz
