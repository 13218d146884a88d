// The grid-definition tables: fixed layouts, update and recreation.
#include "dbadmin/structure_grids.h"

#include <array>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "console/messages.h"
#include "dbaccess/open_table.h"
#include "dbadmin/purge.h"
#include "dbadmin/structure.h"
#include "errors/error_report.h"
#include "runtime/error.h"
#include "runtime/registry.h"
#include "runtime/strfuncs.h"
#include "runtime/workarea.h"
#include "services/alerta.h"
#include "sqldriver/catalog_functions.h"
#include "sqldriver/transactions.h"

namespace rvz {

namespace {

constexpr std::string_view kNaoAchouATabela = "Nao Achou a Tabela ";
constexpr std::string_view kEmObterEstrutura = " em obter_estrutura_tabelas_p_grids_k_versao()";
constexpr std::string_view kVerificando = "Verificando a tabela ";
constexpr std::string_view kRecriando = "Recriando tabela ";
constexpr std::string_view kConfirma = "Confirma";
constexpr std::string_view kFimDeExecucao = "Fim de Execucao da Rotina....";
constexpr std::string_view kModuloPermissao = "M5638";

// One column of a fixed layout: its name, a type letter ("C", "N" or "D" here), a width and
// decimal places. OBTER_ESTRUTURA_TABELAS_P_GRIDS_K_VERSAO turns each one into a four-element row.
struct Campo {
    const char* name;
    const char* type;
    int width;
    int decimals;
};
// The user/date/time stamp every grid table ends with.
constexpr Campo kC001{"C001", "C", 3, 0}, kC262{"C262", "D", 8, 0}, kC263{"C263", "C", 5, 0};

// The code is in lower case because the lookup lower-cases the requested code before comparing.
// Fields are listed in creation order.
struct Layout {
    const char* code;
    std::vector<Campo> fields;
};

// The list is built once, on first use, and shared by every later call. It holds nine layouts:
// m667 and m668 are updated in place, and the other seven are recreated.
const std::vector<Layout>& layouts() {
    static const std::vector<Layout> all = {
        {"m667",
         {{"C753", "C", 12, 0},
          {"C001_", "C", 3, 0},
          {"C754", "C", 30, 0},
          {"c755", "C", 3, 0},
          kC001,
          kC262,
          kC263,
          {"TiNomCoGri", "C", 40, 0},
          {"TiFonCoGri", "C", 30, 0},
          {"TiPosCoGri", "N", 1, 0},
          {"CoConCoGri", "C", 150, 0},
          {"CoFonCoGri", "C", 30, 0},
          {"CoPosCoGri", "N", 1, 0},
          {"RoTitCoGri", "C", 40, 0},
          {"RoConCoGri", "C", 40, 0},
          {"RoFonCoGri", "C", 30, 0},
          {"RoPosCoGri", "N", 1, 0},
          {"TaColCoGri", "N", 3, 0},
          {"AliasOrige", "C", 3, 0},
          {"CodigCaTab", "C", 6, 0},
          {"NoTmpCaTab", "C", 10, 0},
          {"TiTmpCaTab", "C", 1, 0},
          {"TaTmpCaTab", "N", 3, 0},
          {"DeTmpCaTab", "N", 2, 0},
          {"GrTmpCaTab", "C", 50, 0},
          {"AliasRelat", "C", 15, 0},
          {"IndicCampo", "C", 200, 0},
          {"Tabela_Dbf", "C", 40, 0}}},
        {"m668",
         {{"C753", "C", 12, 0},
          {"C001_", "C", 3, 0},
          {"C830", "C", 1, 0},
          {"C831", "C", 30, 0},
          {"C832", "C", 1, 0},
          {"ALIAS", "C", 3, 0},
          kC001,
          kC262,
          kC263}},
        {"m806", {{"CodigTabCo", "C", 3, 0}, {"DescrTabCo", "C", 40, 0}, kC001, kC262, kC263}},
        {"m807",
         {{"CodigCaTab", "C", 6, 0},
          {"DescrCaTab", "C", 40, 0},
          {"CodigTabCo", "C", 3, 0},
          {"NoTmpCaTab", "C", 10, 0},
          {"TiTmpCaTab", "C", 1, 0},
          {"TaTmpCaTab", "N", 3, 0},
          {"DeTmpCaTab", "N", 2, 0},
          {"GrTmpCaTab", "C", 50, 0},
          {"TiNomCaTab", "C", 40, 0},
          {"TiFonCaTab", "C", 30, 0},
          {"TiPosCaTab", "N", 1, 0},
          {"CoConCaTab", "C", 40, 0},
          {"CoFonCaTab", "C", 30, 0},
          {"CoPosCaTab", "N", 1, 0},
          {"RoTitCaTab", "C", 40, 0},
          {"RoConCaTab", "C", 40, 0},
          {"RoFonCaTab", "C", 30, 0},
          {"RoPosCaTab", "N", 1, 0},
          {"TaColCaTab", "N", 3, 0},
          {"AliasRelat", "C", 15, 0},
          kC001,
          kC262,
          kC263}},
        {"m808",
         {{"C753", "C", 12, 0},
          {"C754", "C", 50, 0},
          {"TIPOMODUL", "C", 1, 0},
          {"GRUPOMODUL", "C", 12, 0},
          {"GRUPORODAP", "C", 12, 0},
          {"ALIAS_TELA", "C", 3, 0},
          {"ALIAS_TMP", "C", 15, 0},
          {"MODULGRID", "C", 15, 0},
          kC001,
          kC262,
          kC263}},
        {"m809", {{"C753", "C", 12, 0}, {"CodigTabCo", "C", 3, 0}, kC001, kC262, kC263}},
        {"m810",
         {{"C753", "C", 12, 0},
          {"AliasDoTmp", "C", 15, 0},
          {"RelatTabCo", "C", 30, 0},
          {"AliasTabCo", "C", 3, 0},
          {"IndicTabCo", "N", 2, 0},
          {"ArquiTabCo", "C", 40, 0},
          {"ArrayIndic", "C", 150, 0},
          kC001,
          kC262,
          kC263}},
        {"m811",
         {{"C753", "C", 12, 0},
          {"DescrRodap", "C", 30, 0},
          {"VaTotRodap", "C", 30, 0},
          {"FonteRodap", "C", 30, 0},
          {"PosicRodap", "N", 1, 0},
          kC001,
          kC262,
          kC263}},
        {"m836",
         {{"AliasTabCo", "C", 3, 0},
          {"DescrTabel", "C", 60, 0},
          {"RelatTabCo", "C", 150, 0},
          {"ArrayIndic", "C", 150, 0},
          {"IndicTabCo", "N", 2, 0},
          {"ArquiTabCo", "C", 40, 0},
          {"AliasDoTmp", "C", 15, 0},
          kC001,
          kC262,
          kC263}},
    };
    return all;
}

// The tables recreated empty, with the aliases the catalogue gives them
// (closed first so that nothing holds them while they are dropped).
constexpr std::array<std::pair<const char*, const char*>, 7> kRecriadas = {{
    {"m806", "AR6"},
    {"m807", "AR7"},
    {"m808", "AR8"},
    {"m809", "AR9"},
    {"m810", "AS0"},
    {"m811", "AS1"},
    {"m836", "AU6"},
}};

// The suite's progress notice routine is not part of this program; the
// status row carries the notice instead.
void lendo(const std::string& text) { G_MENS(text); }

// The grid-definition builders belong to the suite's screen modules and
// are reached by name; a program that lacks them gets their own error.
void chamar(const char* routine, std::optional<std::string> arg = std::nullopt) {
    // With no argument, the routine is called with an empty argument list, not with one empty
    // value.
    std::vector<rt::Value> a;
    if (arg) a.emplace_back(*arg);
    rt::callRoutine(routine, std::span<rt::Value>(a));
}

}  // namespace

rt::Value OBTER_ESTRUTURA_TABELAS_P_GRIDS_K_VERSAO(std::string_view code, rt::Value& fields) {
    RT_ROUTINE("OBTER_ESTRUTURA_TABELAS_P_GRIDS_K_VERSAO");
    // The code is trimmed and lower-cased, so " M667 " finds "m667".
    const std::string wanted = rt::LOWER(rt::ALLTRIM(code));
    for (const Layout& l : layouts()) {
        if (wanted != l.code) continue;
        rt::Array rows;
        for (const Campo& c : l.fields)
            rows.push_back(rt::arr({std::string(c.name), std::string(c.type), c.width, c.decimals}));
        rt::Value list = rt::Value::array(std::move(rows));
        // The caller's fields and the return value carry the same list, and callers test the
        // return with isArray.
        fields = list;
        return list;
    }
    // The alert quotes the code as given, before trimming, and fields is left unchanged.
    ALERTA(std::string(kNaoAchouATabela) + "\"" + std::string(code) + "\"" + std::string(kEmObterEstrutura));
    return rt::Value(false);
}

bool RECRIAR_TABELA_P_GRID_DE_TELAS(std::string_view code) {
    RT_ROUTINE("RECRIAR_TABELA_P_GRID_DE_TELAS");
    const std::string c = rt::LOWER(rt::ALLTRIM(code));
    rt::Value fields;
    // An unknown code stops here, before anything is dropped.
    if (!OBTER_ESTRUTURA_TABELAS_P_GRIDS_K_VERSAO(c, fields).isArray()) return false;
    lendo(std::string(kRecriando) + c);
    // The database table behind a code carries a suffix: "m806" becomes "m806_dbf".
    const std::string table = c + "_dbf";
    if (SR_EXISTTABLE(table)) SR_DROPTABLE(table);
    // The table is created from the list just fetched. Success is judged by TABELAS__EXISTE, not
    // by this call.
    TABELAS__INCLUIR_TABELA(c, fields);
    return TABELAS__EXISTE(c);
}

bool CONFERIR_ESTRUTURA_DAS_TABELAS_P_GRIDS_K_VERSAO() {
    RT_ROUTINE("CONFERIR_ESTRUTURA_DAS_TABELAS_P_GRIDS_K_VERSAO");
    // Both aliases are closed before their tables are checked and updated.
    rt::workAreas().closeAlias("AD7");
    rt::workAreas().closeAlias("AD8");
    bool ok = true;
    for (const auto& [code, alias] : {std::pair{"m667", "AD7"}, std::pair{"m668", "AD8"}}) {
        rt::Value fields;
        // The return value is not needed, because both codes are in the fixed layouts and fields
        // receives their lists.
        OBTER_ESTRUTURA_TABELAS_P_GRIDS_K_VERSAO(code, fields);
        lendo(std::string(kVerificando) + code);
        // A table the suite never created gets its layout now; the update
        // only changes tables that exist.
        if (!TABELAS__EXISTE(code)) TABELAS__INCLUIR_TABELA(code, fields);
        // The update is on the left of &&, so m668 is still updated after m667 fails, while ok
        // keeps any failure.
        ok = ATUALIZAR_A_TABELA_K_VERSAO(code, alias, fields) && ok;
    }
    // Any failed update skips the drops, so the seven tables and their contents are left as they
    // were.
    if (!ok) return false;
    for (const auto& [code, alias] : kRecriadas) rt::workAreas().closeAlias(alias);
    // The loop stops at the first table that does not exist afterwards. The tables before it have
    // already been recreated empty, and the builders are not run.
    for (const auto& [code, alias] : kRecriadas)
        if (!RECRIAR_TABELA_P_GRID_DE_TELAS(code)) return false;
    // Reached only when all seven tables exist again.
    ATUAL_AS_TABELAS_GRIDS_K_VERSAO();
    return true;
}

void ATUAL_AS_TABELAS_GRIDS_K_VERSAO(std::string_view) {
    RT_ROUTINE("ATUAL_AS_TABELAS_GRIDS_K_VERSAO");
    // MO (m004) and the seven tables are opened before any builder runs and closed only after the
    // last one.
    ABRIR_ARQUIVO_K_ATUAL_01("m004.dbf", "MO");
    for (const auto& [code, alias] : kRecriadas) ABRIR_ARQUIVO_K_ATUAL_01(std::string(code) + ".dbf", alias);
    chamar("LIMPAR_AS_TABELAS_DE_COLUNAS_DOS_GRIDS");
    // This builder gets the single argument "V"; the others get none.
    chamar("CAMPOS_TABELA_CAMPOS_P_COLUNAS_DOS_GRIDS", "V");
    chamar("GRID_POR_TELA_GRUPO_DE_MODULOS");
    chamar("GRID_POR_TELA_GRUPO_DE_RODAPES");
    chamar("GRID_POR_TELA_MODULOS");
    chamar("GERAR_TABELAS_PARA_RELATION_MODULO_DE_GRIDS");
    rt::workAreas().closeAlias("MO");
    for (const auto& [code, alias] : kRecriadas) rt::workAreas().closeAlias(alias);
}

bool ATUALIZAR_TABELAS_PARA_OS_GRIDS_K_VERSAO(std::string_view origin) {
    RT_ROUTINE("ATUALIZAR_TABELAS_PARA_OS_GRIDS_K_VERSAO");
    const std::string o = rt::UPPER(rt::ALLTRIM(origin));
    // "A" is accepted and does nothing: it returns false without beginning a transaction.
    if (o == "A") return false;
    // Only an empty origin asks for permission and confirmation. Any other value, such as "B" or
    // an unknown letter, runs without either.
    if (o.empty()) {
        if (!temPermissao(kModuloPermissao)) return false;
        if (!G_CONF(kConfirma)) return false;
    }
    bool committed = false;
    // The transaction is begun outside the protected block, so both a raised error and a normal
    // finish reach SR_ENDTRANSACTION.
    SR_BEGINTRANSACTION();
    std::optional<rt::Error> erro = rt::protect([&] {
        // A false result here does not stop the block: the work areas and the transaction are
        // still committed.
        CONFERIR_ESTRUTURA_DAS_TABELAS_P_GRIDS_K_VERSAO();
        // Pending work-area writes are flushed before the transaction commits.
        rt::workAreas().commitAll();
        committed = SR_COMMITTRANSACTION();
    });
    // An error inside the block skips its remaining steps. The transaction is then rolled back,
    // the result forced to false, and the error shown and recorded.
    if (erro) {
        SR_ROLLBACKTRANSACTION();
        committed = false;
        MOSTRA_E_GRAVA_ERRO(*erro);
    }
    SR_ENDTRANSACTION();
    // The closing alert is shown only for the interactive, empty-origin call.
    if (o.empty()) ALERTA(kFimDeExecucao);
    return committed;
}

void registerStructureGridRoutines() {
    // Returns argument i as text. Missing or non-string arguments give "", which OBTER turns into
    // an alert and ATUALIZAR into the interactive path.
    auto text = [](std::span<rt::Value> a, std::size_t i) {
        return i < a.size() && a[i].isString() ? a[i].str() : std::string();
    };
    rt::registerRoutine("OBTER_ESTRUTURA_TABELAS_P_GRIDS_K_VERSAO", [text](std::span<rt::Value> a) {
        rt::Value fields;
        rt::Value out = OBTER_ESTRUTURA_TABELAS_P_GRIDS_K_VERSAO(text(a, 0), fields);
        // The list is written back into the caller's second argument only when one was passed and
        // the code was found.
        if (a.size() > 1 && out.isArray()) a[1] = fields;
        return out;
    });
    rt::registerRoutine("RECRIAR_TABELA_P_GRID_DE_TELAS", [text](std::span<rt::Value> a) {
        return rt::Value(RECRIAR_TABELA_P_GRID_DE_TELAS(text(a, 0)));
    });
    rt::registerRoutine("CONFERIR_ESTRUTURA_DAS_TABELAS_P_GRIDS_K_VERSAO", [](std::span<rt::Value>) {
        return rt::Value(CONFERIR_ESTRUTURA_DAS_TABELAS_P_GRIDS_K_VERSAO());
    });
    rt::registerRoutine("ATUAL_AS_TABELAS_GRIDS_K_VERSAO", [text](std::span<rt::Value> a) {
        ATUAL_AS_TABELAS_GRIDS_K_VERSAO(text(a, 0));
        return rt::Value{};
    });
    auto entry = [text](std::span<rt::Value> a) {
        ATUALIZAR_TABELAS_PARA_OS_GRIDS_K_VERSAO(text(a, 0));
        return rt::Value{};
    };
    rt::registerRoutine("ATUALIZAR_TABELAS_PARA_OS_GRIDS_K_VERSAO", entry);
    // The same entry is also registered under a second name with doubled underscores.
    rt::registerRoutine("ATUALIZAR__TABELAS__PARA_OS_GRIDS_K_VERSAO", entry);
}

}  // namespace rvz
