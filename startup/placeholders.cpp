// The placeholder routines, one table.
#include "startup/placeholders.h"

#include <algorithm>
#include <string>

#include "runtime/names.h"
#include "runtime/registry.h"
#include "runtime/strfuncs.h"
#include "services/by_name.h"
#include "startup/startup_sequence.h"

namespace rvz {
namespace {

using C = PlaceholderClass;

// The table every other function here reads: registerPlaceholders, placeholders, find and
// runPlaceholder all go through this one vector, so an entry added here is both registered and
// reachable by name. find takes the first match, so a name listed twice would only ever behave as
// its first entry's class.
const std::vector<Placeholder> kPlaceholders = {
    {"ATIVAR_SAIR_MODULO", C::NotDefined},
    {"CRIA_TMP", C::NotDefined},
    {"G_LENDO", C::NotDefined},
    {"G_AREAIN", C::NotDefined},
    {"G_CONTA2", C::NotDefined},
    {"G_P_CARA", C::NotDefined},
    {"G_DISPL2", C::NotDefined},
    {"POSICIONA_EM_IMPORTACOES_E_EXPORTACOES", C::NotDefined},
    {"TELA_ULTIMAS_IMPORTACOES_PDV", C::NotDefined},
    {"G_PASSOU", C::NotDefined},
    {"CRIAR_TMP_CDX", C::NotDefined},
    {"G_SAI", C::NotDefined},
    {"DESATIVAR_SAIR_MODULO", C::NotDefined},
    {"TELA_DIALOG_K_PADRAO", C::NotDefined},
    {"GRAVA_ERRO_K_BD", C::NotDefined},
    {"G_FIM", C::NotDefined},
    {"G_CANCEL", C::NotDefined},
    {"PODE_ABRIR_EM_MODO_EXCLUSIVO", C::NotDefined},
    {"G_PERMIS", C::NotDefined},
    {"INICIA_TELA", C::NotDefined},
    {"G_APAGAR", C::NotDefined},
    {"NV_GERA", C::NotDefined},
    {"G_UN_POS", C::NotDefined},
    {"VDCM_CANCELAR", C::NotDefined},
    {"VISU_VD_CM", C::NotDefined},
    {"VDCM_CHAVE", C::NotDefined},
    {"DOWNLOAD_ARQUIVO_SITE_KORVO", C::NotDefined},
    {"G_ABRE_CONFIG_P_ESTAB", C::NotDefined},
    {"G_LER_ESTABELECIMENTO", C::NotDefined},
    {"SAIR_WINDOW_1112", C::NotDefined},
    {"GRAVA_LOGS_TELAS_CONFIGURACOES", C::NotDefined},
    {"CAMPOS_TABELA_CAMPOS_P_COLUNAS_DOS_GRIDS", C::NotDefined},
    {"MODULOS_CAMPOS_P_COLUNAS_DOS_GRIDS", C::NotDefined},
    {"GRID_POR_TELA_MODULOS", C::NotDefined},
    {"GRID_POR_TELA_GRUPO_DE_MODULOS", C::NotDefined},
    {"GRID_POR_TELA_RODAPES", C::NotDefined},
    {"GRID_POR_TELA_GRUPO_DE_RODAPES", C::NotDefined},
    {"SAIR_DA_TELA_DIALOG_K_PADRAO", C::NotDefined},
    {"GRAVAR_K_LOGS_MOV_DE_USUARIO", C::NotDefined},
    {"GR_LOG_DE_SAIR_E_ENTRAR_NO_SISTEMA_K_FILES4", C::NotDefined},
    {"G_DATA", C::NotDefined},
    // The data-entry form calls this on every insert and alteration: in this
    // program it must not end the run, so it does nothing.
    {"GRAVA_LOGS_TELAS_INC_ALT_EXC", C::Empty},
    {"SAIR_DO_SISTEMA", C::NotDefined},
    {"IMP_SAY", C::NotDefined},
    {"G_FINAL", C::NotDefined},
    {"ARQUIVO_DO_ALIAS", C::NotDefined},
    {"G_CONTA3", C::NotDefined},
    {"G_FILTER", C::NotDefined},
    {"G_SO_CAI", C::NotDefined},
    {"TIRA_ALIAS_DO_CAMPO_K_VISUALIZA", C::NotDefined},
    {"G_ABREUS", C::NotDefined},
    {"TABELAS_OUTRA_DATABASE_QUE_NAO_PODEM_LEFT_JOIN_NO_BD", C::NotDefined},
    {"DECLARA_VARIAVEIS_PARA_OUTROS_SISTEMAS_FILES5", C::NotDefined},
    {"SQL_KORVO_EXEC_COMANDO", C::NotDefined},

    {"SITUACAO_DO_ITEM_K152", C::NotFound},
    {"ALT_PRECO_K1511", C::NotFound},
    {"K_151_IAV", C::NotFound},
    {"EFETIVAR_AUTOMATICAMENTE_NO_INICIO", C::NotFound},
    {"CP_CR_NO_INICIO_DO_SISTEMA_K_CONFIG", C::NotFound},
    {"G_ABREAR", C::NotFound},
    {"GERAR_TABELAS_PARA_RELATION_MODULO_DE_GRIDS", C::NotFound},
    {"ATIVAR_01_O_PROGRAMA_PRINCIPAL_K_VERSOES", C::NotFound},
    {"PEDIDOS_DE_VENDA_VENCIDOS_NO_INICIO", C::NotFound},
    {"LIMPAR_E_AJUSTAR_TABELAS_ULTIMOS_NROS_K_FILES1", C::NotFound},

    {"IMPPED_M11111A5", C::NotOnPlatform},
    {"LIMPAR_AS_TABELAS_DE_COLUNAS_DOS_GRIDS", C::NotOnPlatform},

    {"G_TEM_PERMISSAO", C::Empty},
    {"TIMER_DESLIGAR__INICIALIZAR", C::Empty},
    {"TIMER_DESLIGAR__DESATIVAR", C::Empty},
};

// The one placeholder whose message names it differently.
constexpr std::string_view kGridsName = "GERAR_TABELAS_PARA_RELATION_MODULO_DE_GRIDS";
// The text placeholderMessage prints for kGridsName, in place of its lowered name.
constexpr std::string_view kGridsText = "gera_taberlas_para_relation_modulo_de_grids";

// Linear search by exact, case-sensitive name; answers a pointer into the constant table, or
// nullptr when the name is not listed.
const Placeholder* find(std::string_view name) {
    const auto it = std::find_if(kPlaceholders.begin(), kPlaceholders.end(),
                                 [name](const Placeholder& p) { return p.name == name; });
    return it == kPlaceholders.end() ? nullptr : &*it;
}

// How a placeholder behaves when called. Empty answers an empty value at once, with no message.
// NotFound shows its message through MENS. NotDefined and NotOnPlatform show it through
// by_name::gErro. All but Empty then fall through to the failing read below.
rt::Value run(const Placeholder& p) {
    const std::string msg = placeholderMessage(p);
    switch (p.cls) {
        case C::Empty: return {};
        case C::NotFound: MENS(msg); break;
        case C::NotDefined:
        case C::NotOnPlatform: by_name::gErro(msg); break;
    }
    // Reading a setting that does not exist raises the run-time's "variable
    // does not exist" error; the error handler records the call stack, which
    // is how a missing routine shows up in the error log.
    return rt::getName(std::string(p.name) + "__NAO_DEFINIDO");
}

}  // namespace

// The table itself, read-only, in the order it is declared.
const std::vector<Placeholder>& placeholders() { return kPlaceholders; }

// Builds the text a placeholder shows. "G_FIM" (NotDefined) gives Nao Definido "G_FIM()".
// "K_151_IAV" (NotFound) gives Nao achou a funcao k_151_iav(). "IMPPED_M11111A5" (NotOnPlatform)
// gives impped_m11111a5() nao definido no windows. Empty has no message and answers "".
std::string placeholderMessage(const Placeholder& p) {
    switch (p.cls) {
        case C::NotDefined: return "Nao Definido \"" + std::string(p.name) + "()\"";
        case C::NotFound:
            return "Nao achou a funcao " + (p.name == kGridsName ? std::string(kGridsText) : rt::LOWER(p.name)) + "()";
        case C::NotOnPlatform: return rt::LOWER(p.name) + "() nao definido no windows";
        case C::Empty: break;
    }
    return {};
}

// Runs a placeholder by name. A name not in the table does nothing and answers an empty value,
// with no message and no error.
rt::Value runPlaceholder(std::string_view name) {
    const Placeholder* p = find(name);
    return p ? run(*p) : rt::Value{};
}

// Puts each placeholder into the routine registry, so that a call by name reaches run. Names
// already registered are skipped, so this has to follow the registration of the modules' real
// routines. Otherwise a placeholder would take the name first, and the real body would be skipped
// instead.
void registerPlaceholders() {
    for (const auto& p : kPlaceholders) {
        // A routine that some module does carry keeps its real body.
        if (rt::routineExists(p.name)) continue;
        // The lambda keeps a pointer to the table entry; the table is a namespace-scope constant,
        // so the pointer stays valid for every later call.
        const Placeholder* entry = &p;
        rt::registerRoutine(
            p.name, [entry](std::span<rt::Value>) { return run(*entry); }, false,
            p.cls == C::Empty ? "does nothing in this program" : "not part of this program");
    }
}

// Entry points for code that calls these routines directly. Each goes through the table, so it
// shows the same message and raises the same error as a call by name.
rt::Value G_FIM() { return runPlaceholder("G_FIM"); }
rt::Value G_SAI() { return runPlaceholder("G_SAI"); }
rt::Value ATIVAR_SAIR_MODULO() { return runPlaceholder("ATIVAR_SAIR_MODULO"); }
rt::Value DESATIVAR_SAIR_MODULO() { return runPlaceholder("DESATIVAR_SAIR_MODULO"); }
rt::Value G_PERMIS() { return runPlaceholder("G_PERMIS"); }
// All four of these are Empty in the table. They answer at once, exactly as run does for Empty,
// without looking the name up.
rt::Value G_TEM_PERMISSAO() { return {}; }
void TIMER_DESLIGAR__INICIALIZAR() {}
void TIMER_DESLIGAR__DESATIVAR() {}
void GRAVA_LOGS_TELAS_INC_ALT_EXC() {}

}  // namespace rvz
