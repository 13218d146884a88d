#pragma once
// Program entry: MAIN reads the command line, runs the start-up sequence,
// makes the main connection and hands over to the main menu.
//
// Command line (positional, all optional):
//   roviveza                      interactive menu
//   roviveza BKP name zip copyto dbfolder     unattended backup
//   roviveza EXP type host database user password   unattended export
// The unattended runs exit non-zero when they fail.
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/terminal.h"
#include "runtime/value.h"

namespace rvz {

enum class ModoExecucao { Interativo, Backup, Exportacao };

// What the command line decides (the run-mode settings of MAIN).
struct ModoDecidido {
    ModoExecucao modo = ModoExecucao::Interativo;
    std::string nomeDoBkp;            // W_NOME_DO_BKP
    std::string ziparBkp = "N";       // W_ZIPAR_BKP
    std::string copiarBkpPara = "N";  // W_COPIAR_BKP_PARA
    std::string diretorioDoBd;        // W_DIRETORIO_DO_BD, double quotes removed
};

using Parametros = std::array<rt::Value, 6>;

// The mode decision: "BKP" (any case) with parameters 2 to 5 all present
// and non-empty, else "EXP" (any case), else the interactive menu.
ModoDecidido decidirModo(const Parametros& p);

// "HST=host;DTB=database;UID=user" plus ";PWD=password" when the password
// is not empty and the string can carry it; host, database and user
// trimmed.  The password is trimmed too (the fields of the station file and
// of the forms are padded with blanks), unless `senhaComoDada`: the command
// line's is taken as given, blanks at either end included.
std::string stringDeConexao(std::string_view host, std::string_view database, std::string_view user,
                            std::string_view password, bool senhaComoDada = false);
// A password the string cannot carry as it is goes to the driver apart:
// one holding the string's separator ";", or, taken as given, one with a
// blank at either end (the driver trims the string it is given).  Answers
// that password (trimmed unless `comoDada`), "" when the string carries it
// (or there is none).
std::string senhaAParte(std::string_view password, bool comoDada = false);
// The server letter of the command line, "P" (PostgreSQL) or "M"
// (MySQL/MariaDB), given in either case; nullopt for anything else, which
// the program refuses with entry_texts::kTipoInvalido before it connects to
// anything: a typo must not send the run to another server.
std::optional<std::string> letraDoServidor(std::string_view given);
// The one line that refuses a server letter, naming what is accepted.
std::string avisoDeTipoInvalido(std::string_view given);
// Host, database and user go only in the string: the message that names
// the one holding a ";" (which would cut it), nullopt when all fit.
std::optional<std::string> valorQueNaoCabe(std::string_view host, std::string_view database, std::string_view user);
// Connection type: 4 (PostgreSQL) when the type letter begins with an
// upper-case "P", else 3 (MySQL).
int tipoDeConexao(std::string_view tipo);

// How MAIN reaches the SQL driver.  Tests install their own; the program's
// default is the SQL driver (SR_ADDCONNECTION, cLockWait, SR_ENDCONNECTION).
struct ConectorPrincipal {
    // Connects; answers the handle (> 0) or a failure (< 0).  `senha` is
    // the password the string does not carry ("" when it does).
    std::function<int(int tipo, const std::string& conexao, const std::string& senha)> adicionar;
    // Sets the lock-wait clause of the active connection.
    std::function<void(const std::string& clausula)> esperaDeTrava;
    // Ends a connection.
    std::function<void(int handle)> encerrar;
    // Makes a connection the active one again.
    std::function<void(int handle)> ativar;
};
ConectorPrincipal conectorPadrao();
// The connector in use (the connect dialog of the menu uses it too).
const ConectorPrincipal& conectorAtivo();
// Installs a connector; returns the previous one.
ConectorPrincipal definirConector(ConectorPrincipal conector);

// Whether a terminal of that size shows every screen (25 rows, 80 columns),
// and the one line said instead of starting on a smaller one.
bool terminalServe(const rt::TerminalSize& size);
std::string avisoDeTerminalPequeno(const rt::TerminalSize& size);

// Whether the menu has someone to answer it on that console: a terminal, or
// keys scripted in RVZ_KEYS.  When it has not, the program says instead, in
// one line, that the menu needs a terminal and how the unattended runs are
// started, and ends with status 1.
bool menuTemOperador(rt::ConsoleKind console);
std::string avisoSemTerminal();

// The process entry.  Exit status: rt::exitStatus() (non-zero after a
// failed unattended run).
void MAIN(const rt::Value& CDSN = {}, const rt::Value& WTIPO_BD = {}, const rt::Value& W_HOST = {},
          const rt::Value& W_DATABASE = {}, const rt::Value& W_USUARIO = {}, const rt::Value& W_SENHA = {});

// Makes the main connection from the command line (EXP with type and
// password) or from the station settings; sets NCNN and the connection
// globals.
void CONECTAR_COM_KORVO_INI(std::string_view W_EXP_DBF, const rt::Value& WTIPO_BD, const rt::Value& W_HOST,
                            const rt::Value& W_DATABASE, const rt::Value& W_USUARIO, const rt::Value& W_SENHA);

// Messages of this unit.
namespace entry_texts {
inline constexpr std::string_view kErroConexao = " Erro de Conexao , olhe o sql1.log ";
inline constexpr std::string_view kSemIni = "Nao Achou o Arquivo korvo.ini";
inline constexpr std::string_view kSemConexao = "Nao existe nenhuma conexao aberta";
inline constexpr std::string_view kStationFile = "korvo.ini";
inline constexpr std::string_view kNaoPodeConter = " Erro de Conexao , nao pode conter \";\": ";
inline constexpr std::string_view kTipoInvalido = "Tipo de banco de dados invalido: ";
inline constexpr std::string_view kTiposAceitos = " - use P (PostgreSQL) ou M (MySQL/MariaDB)";
inline constexpr std::string_view kSemTerminal =
    "roviveza: sem terminal o menu nao pode ser mostrado; sem operador use "
    "\"roviveza BKP nome S|N copiar_para pasta_do_pg_dump\" ou "
    "\"roviveza EXP [P|M host[:porta] database usuario senha]\"";
inline constexpr int kLinhasDaTela = 25;
inline constexpr int kColunasDaTela = 80;
}  // namespace entry_texts

}  // namespace rvz
