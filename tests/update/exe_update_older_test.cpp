// The older executable update on real folders: its names, ".old" names,
// copies that keep the target until they succeed, renames through an
// ".old" name, the server share of a Linux station, the station brought up
// to the server's copy, the older control file's stamps, and the whole run
// that belongs to the desktop system.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "runtime/datefuncs.h"
#include "runtime/names.h"
#include "station_folders_fixture.h"
#include "update/exe_update_older.h"

namespace rvz {
namespace {

namespace fs = std::filesystem;

class ExeUpdateOlder : public testing::StationFoldersTest {
protected:
    void SetUp() override {
        StationFoldersTest::SetUp();
        rt::declareGlobal("V_ARQUIVO_EXECUTAVEL", rt::Value("roviveza"));
        rt::declareGlobal("V_KORVO_INI_DIRETORIO", rt::Value((raiz_ / "estacao").string()));
        rt::declareGlobal("V_EXECUTANDO_ROTINA_PADRAO_DO_KORVO005", rt::Value("S"));  // no messages
    }
    // A file with `texto`, dated `segundos` after the base moment.
    std::string arquivo(const std::string& pasta, const std::string& nome, int segundos, const std::string& texto) {
        const fs::path p = raiz_ / pasta / nome;
        std::ofstream(p, std::ios::binary) << texto;
        datar(p, segundos);
        return p.string();
    }
};

TEST_F(ExeUpdateOlder, SiteAndHiddenNamesPerBuildKind) {
    NomesNoSiteAntigo n = ATUAL_EXE__NO_SITE__PEGA_NOME_DOS_ARQ_NO_SITE();
    EXPECT_EQ(n.locais,
              (std::array<std::string, 5>{"korvo005.exe", "korvo005", "raruzizu.exe", "VarivOda.EXE", "kcolinux"}));
    EXPECT_EQ(n.site, (std::array<std::string, 5>{"korvo005_bd.exe", "korvo005_bd", "raruzizu_bd.exe",
                                                  "VarivOda_bd.EXE", "kcolinux_bd"}));
    rt::setName("V_DBF_OU_BD", "D");
    EXPECT_EQ(ATUAL_EXE__NO_SITE__PEGA_NOME_DOS_ARQ_NO_SITE().site, n.locais);

    struct Caso {
        const char* exe;
        const char* tipo;
        NomesEscondidos esperado;
    } casos[] = {
        {"korvo005.exe", "D", {"n252.kor", "C512441", "korvo005__novo.exe", "korvo005__novo.exe", "korvo005_exe.old"}},
        {"KORVO005.EXE", "B", {"n283.kor", "C512442", "korvo005__novo.exe", "korvo005__novo.exe", "korvo005_exe.old"}},
        {"raruzizu.exe", "B", {"n568.kor", "C512444", "raruzizu__novo.exe", "raruzizu__novo.exe", "raruzizu_exe.old"}},
        {"VarivOda.EXE", "D", {"n683.kor", "C512445", "varivoda__novo.exe", "varivoda__novo.exe", "varivoda_exe.old"}},
        {"kcolinux", "B", {"n956.kor", "C512448", "kcolinux__novo", "kcolinux__novo", "kcolinux.old"}},
        {"korvo005", "B", {"n391.kor", "C512440", "korvo005__novo", "korvo005__novo", "korvo005.old"}},
        {"korvo001.exe", "B", {"", "", "korvo001__novo.exe", "korvo001__novo.exe", "korvo001_exe.old"}},
        {"korvo003.exe", "D", {"", "", "korvo003__novo.exe", "korvo003__novo.exe", "korvo003_exe.old"}},
    };
    for (const auto& c : casos) {
        NomesEscondidos got;
        ASSERT_TRUE(ATUAL_EXE__NO_SITE__PEGA_NOME_ESCONDIDO_DO_ARQUIVO(c.exe, c.tipo, got)) << c.exe;
        EXPECT_EQ(got.nomeSite, c.esperado.nomeSite) << c.exe;
        EXPECT_EQ(got.campo, c.esperado.campo) << c.exe;
        EXPECT_EQ(got.novoLocal, c.esperado.novoLocal) << c.exe;
        EXPECT_EQ(got.novoSite, c.esperado.novoSite) << c.exe;
        EXPECT_EQ(got.old, c.esperado.old) << c.exe;
    }
    NomesEscondidos nada;
    EXPECT_FALSE(ATUAL_EXE__NO_SITE__PEGA_NOME_ESCONDIDO_DO_ARQUIVO("korvofis.exe", "B", nada));
}

TEST_F(ExeUpdateOlder, OldNamesCopiesAndRenames) {
    arquivo("estacao", "kor00001.old", 0, "x");
    arquivo("estacao", "kor00002.old", 0, "x");
    EXPECT_EQ(ATUAL_EXE__ANTIGO__ARQUIVOS_GERA_NOME_PARA_ARQ_OLD(), "kor00003.old");
    fs::remove(raiz_ / "estacao" / "kor00001.old");
    fs::remove(raiz_ / "estacao" / "kor00002.old");

    // A copy over a target: the source's bytes and stamp, no ".old" left.
    const std::string fonte = arquivo("servidor", "korvo005", 100, "versao nova");
    const std::string alvo = arquivo("estacao", "korvo005", 50, "versao velha");
    EXPECT_TRUE(ATUAL_EXE__ANTIGO__COPIAR_P_OUTRO_ARQUIVO(fonte, alvo));
    EXPECT_EQ(conteudo(alvo), "versao nova");
    EXPECT_EQ(fs::last_write_time(alvo), fs::last_write_time(fonte));
    EXPECT_TRUE(olds("estacao").empty());
    // Not the bytes expected: false, and the target as it was.
    arquivo("estacao", "korvo005", 50, "versao velha");
    EXPECT_FALSE(ATUAL_EXE__ANTIGO__COPIAR_P_OUTRO_ARQUIVO(fonte, alvo, 3));
    EXPECT_EQ(conteudo(alvo), "versao velha");
    EXPECT_TRUE(olds("estacao").empty());
    // Nothing to copy, or an empty source.
    EXPECT_FALSE(ATUAL_EXE__ANTIGO__COPIAR_P_OUTRO_ARQUIVO((raiz_ / "nada").string(), alvo));
    EXPECT_FALSE(ATUAL_EXE__ANTIGO__COPIAR_P_OUTRO_ARQUIVO(arquivo("servidor", "vazio", 0, ""), alvo));
    EXPECT_EQ(conteudo(alvo), "versao velha");

    // A rename keeps the replaced target under the ".old" name given (an
    // older one of that name goes first).
    const std::string novo = arquivo("estacao", "korvo005__novo", 200, "da rede");
    arquivo("estacao", "korvo005.old", 0, "muito velho");
    EXPECT_TRUE(ATUAL_EXE__ANTIGO__RENOMEAR_P_OUTRO_ARQUIVO(novo, alvo, "korvo005.old"));
    EXPECT_EQ(conteudo(alvo), "da rede");
    EXPECT_EQ(conteudo(raiz_ / "estacao" / "korvo005.old"), "versao velha");
    EXPECT_FALSE(fs::exists(novo));
    // Without a name: a free one beside the target; onto the share as well.
    const std::string paraRede = arquivo("estacao", "kcolinux__novo", 300, "kcolinux novo");
    const std::string naRede = arquivo("servidor", "kcolinux", 0, "kcolinux velho");
    EXPECT_TRUE(ATUAL_EXE__ANTIGO__RENOMEAR_P_OUTRO_ARQUIVO(paraRede, naRede));
    EXPECT_EQ(conteudo(naRede), "kcolinux novo");
    EXPECT_EQ(olds("servidor"), std::vector<std::string>{"kor00001.old"});
    // Never the running program, never a missing file.
    rt::setName("V_ARQUIVO_EXECUTAVEL", "korvo005");
    const std::string outro = arquivo("estacao", "korvo005__novo", 400, "outra");
    EXPECT_FALSE(ATUAL_EXE__ANTIGO__RENOMEAR_P_OUTRO_ARQUIVO(outro, alvo));
    EXPECT_EQ(conteudo(alvo), "da rede");
    EXPECT_FALSE(ATUAL_EXE__ANTIGO__RENOMEAR_P_OUTRO_ARQUIVO((raiz_ / "nada").string(), naRede));
}

TEST_F(ExeUpdateOlder, ServerShareOfALinuxStation) {
    EXPECT_EQ(ATUAL_EXE__ANTIGO__MAPEAR_NO_SERVIDOR(), "S");
    EXPECT_EQ(row(24).find("Mapeado no Servido") != std::string::npos ||
                  row(23).find("Mapeado no Servido") != std::string::npos,
              true);
    rt::setName("V_KORVO_INI_DIR_SERVIDOR", (raiz_ / "nao_existe").string());
    EXPECT_EQ(ATUAL_EXE__ANTIGO__MAPEAR_NO_SERVIDOR(), "N");
    rt::setName("V_KORVO_INI_SERVIDOR_OU_ESTACAO", "S");
    rt::setName("V_KORVO_INI_DIR_SERVIDOR", (raiz_ / "servidor").string());
    EXPECT_EQ(ATUAL_EXE__ANTIGO__MAPEAR_NO_SERVIDOR(), "N") << "the server itself";
    // No drive is ever mapped here: only whether the folder is there.
    EXPECT_TRUE(ATUAL_EXE__ANTIGO__MAPEAR_UNIDADE_DE_REDE("K", "10.0.0.1", "korvo", (raiz_ / "servidor").string()));
    EXPECT_FALSE(ATUAL_EXE__ANTIGO__MAPEAR_UNIDADE_DE_REDE("K", "10.0.0.1", "korvo", (raiz_ / "nada").string()));

    LocaisDoExe l;
    ASSERT_TRUE(ATUAL_EXE__ANTIGO__ATUALIZAR_NO_SERVIDOR_DA_ESTACAO("VarivOda.EXE", l));
    EXPECT_EQ(l.estacao, (raiz_ / "estacao" / "varivoda.exe").string());
    EXPECT_EQ(l.novoEstacao, (raiz_ / "estacao" / "varivoda__novo.exe").string());
    EXPECT_EQ(l.servidor, (raiz_ / "servidor" / "varivoda.exe").string());
    EXPECT_EQ(l.novoServidor, (raiz_ / "servidor" / "varivoda__novo.exe").string());
    EXPECT_FALSE(ATUAL_EXE__ANTIGO__ATUALIZAR_NO_SERVIDOR_DA_ESTACAO("korvofis", l));
}

TEST_F(ExeUpdateOlder, StationIsBroughtUpToTheServersCopy) {
    // A newer server twin: promoted over the server file and brought to the
    // station through the station twin.
    const std::string estacao = arquivo("estacao", "kcolinux", 100, "estacao");
    const std::string servidor = arquivo("servidor", "kcolinux", 50, "servidor");
    arquivo("servidor", "kcolinux__novo", 500, "gemeo do servidor");
    EXPECT_FALSE(ATUAL_EXE__ANTIGO__ATUALIZAR_NA_ESTACAO_DO_SERVIDOR("kcolinux", "S"));
    EXPECT_EQ(conteudo(estacao), "gemeo do servidor");
    EXPECT_EQ(conteudo(servidor), "gemeo do servidor");
    EXPECT_FALSE(fs::exists(raiz_ / "servidor" / "kcolinux__novo"));
    EXPECT_FALSE(fs::exists(raiz_ / "estacao" / "kcolinux__novo"));

    // Twins equal to their files go; an older server copy is not brought.
    arquivo("estacao", "korvo005", 900, "estacao nova");
    arquivo("estacao", "korvo005__novo", 900, "estacao nova");
    arquivo("servidor", "korvo005", 300, "servidor velho");
    arquivo("servidor", "korvo005__novo", 300, "servidor velho");
    EXPECT_FALSE(ATUAL_EXE__ANTIGO__ATUALIZAR_NA_ESTACAO_DO_SERVIDOR("korvo005", "S"));
    EXPECT_EQ(conteudo(raiz_ / "estacao" / "korvo005"), "estacao nova");
    EXPECT_FALSE(fs::exists(raiz_ / "estacao" / "korvo005__novo"));
    EXPECT_FALSE(fs::exists(raiz_ / "servidor" / "korvo005__novo"));
    EXPECT_EQ(conteudo(raiz_ / "servidor" / "korvo005"), "servidor velho");
}

TEST_F(ExeUpdateOlder, ControlFileStampsAndTheDesktopOnlyRun) {
    const std::string texto =
        "KORVO005BD.EXE=20221110 06:08:41 000000123456\r\n"
        "KCOLINUXBD=20230102-23:59:00-000000000042\r\n";
    const auto s = lerControleAntigo(texto, {"korvo005_bd.exe", "korvo005_bd", "raruzizu_bd.exe", "", "kcolinux_bd"});
    EXPECT_TRUE(s[0].achou);
    EXPECT_EQ(s[0].data, rt::dateFromYMD(2022, 11, 10));
    EXPECT_EQ(s[0].hora, "06:08:41");
    EXPECT_EQ(s[0].tamanho, 123456);
    EXPECT_FALSE(s[1].achou) << "KORVO005BD alone is not listed";
    EXPECT_FALSE(s[2].achou);
    EXPECT_FALSE(s[3].achou);
    EXPECT_TRUE(s[4].achou);
    EXPECT_EQ(s[4].hora, "23:59:00");
    EXPECT_EQ(s[4].tamanho, 42);

    std::string pode = "?";
    EXPECT_FALSE(ATUAL_EXE__ANTIGO__CONFERIR_SITE_E_LOCAIS_SE_TEM_NOVO("T", pode));
    EXPECT_EQ(pode, "N");
}

}  // namespace
}  // namespace rvz
