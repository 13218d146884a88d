#pragma once
// The start-up sequence every program of the family runs first: declares the
// family-wide global settings, works out which executable and process role
// this is, configures the table run-time and the SQL driver, paints the first
// screen, loads the station settings file, makes the first connection and
// checks that the executable may run with the parameter it was given.
#include <string>
#include <string_view>

#include "runtime/value.h"

namespace rvz {

// Origin code of this program (the database-management console).
inline constexpr std::string_view kOrigemRoviveza = "S";

// Runs the whole sequence.  `W_PARAM_RARUZIZU` is the raw first command-line
// parameter (nil when absent).  An unknown origin or a rejected parameter
// ends the program through the ordered shut-down.
void ROTINAS_DO_INICIO_RARUZIZU_KORVOVEN_K_VERSAO(std::string_view W_ORIGEM, const rt::Value& W_PARAM_RARUZIZU = {});

// What the origin code decides.
struct OrigemInfo {
    bool known = false;
    std::string executavel;        // V_ARQUIVO_EXECUTAVEL
    std::string vusu;              // VUSU
    std::string deOndeOrigem;      // V_DE_ONDE_E_A_ORIGEM
    bool rotinasExternas = false;  // "W": the process runs external routines
    bool entrarParaCriarIndices = false;
};
// Decodes the origin (pure apart from asking the launcher expression for the
// launcher origins).  `linux` picks the Linux executable names.
OrigemInfo INICIO_ATRIBUIR_VARIAVEIS(std::string_view W_ORIGEM, std::string_view W_PARAM_RARUZIZU, bool linux);

// Declares and configures in the order the start-up wants them.
void VARIAVEIS_INICIAIS__DEFINIR_E_CONFIGURAR(std::string_view W_PARAM_RARUZIZU);

// The process-role decision; sets the role flags from the executable name,
// the parameter and the origin class.
void VARIAVEIS_INICIAIS__ROTINAS_EXTERNAS_INTERNAS();

// First screen: colours, clear, footer "Iniciando ...".
void COMECAR_TELA_INICIAL_K_VERSAO();

// Start-up footer: "Conferindo Inconsistencias 001 - <text> ...".
void MENSAGEM_NO_RODAPE(std::string_view WORIGEM);

// The family's footer message: row 24 blanked in VCOR_STATUS and the text
// centred around column 39.
void MENS(std::string_view W__MENS);

// Program version text ("22.1101" in the database build).
std::string NUMERO_DA_VERSAO(std::string_view WTIPO = "");

// May-run check; true when this executable may run with the parameter.
bool CONSISTE__PARAM_EXECUTAVEL__PODE_EXECUTAR(std::string_view buildLetter, std::string& param,
                                               std::string_view origemClasse, std::string_view platformLetter,
                                               std::string& rotinaExternaFlag);

// System data and start-of-run checks (the last two steps of the sequence).
void DADOS_SISTEMA_K_VERSAO(std::string_view W_ORIGEM);
void CONFERIR_ROTINAS_E_DADOS_DO_INICIO(std::string_view W_ORIGEM);

// Registers the start-up's routines (and the placeholders) by name, for
// text that calls them.  The sequence does it first thing.
void registerStartupRoutines();

// True when this process runs routines for the routine runner, or is the
// standard-routine runner: such processes show no start-up messages.
bool startupIsSilent();

}  // namespace rvz
