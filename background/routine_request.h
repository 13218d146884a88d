#pragma once
// The routine request string: one text of fixed positions that asks for a
// numbered background routine, travelling from the program that asks to
// the external supervisor and from there to the child that runs it.
//
//   1-7 word ("ROTINAS", "SUPERVI", "EXECUTA")   8 kind   9-12 routine
//   13 wait   14 background   15 no path   16-21 time limit   22 "G"/"E"
//   23-28 re-run interval   29-32 configuration code   33-35 user
//   36-37 establishment   then "_____" + executable, then "+++++" +
//   requester data.
#include <optional>
#include <string>
#include <string_view>

#include "runtime/process.h"

namespace rvz {

inline constexpr std::string_view kPalavraRotinas = "ROTINAS";
inline constexpr std::string_view kPalavraSupervisor = "SUPERVI";
inline constexpr std::string_view kPalavraExecuta = "EXECUTA";
inline constexpr std::string_view kMarcaExecutavel = "_____";
inline constexpr std::string_view kMarcaAutor = "+++++";
inline constexpr std::string_view kSeparadorAutor = "###";
// Start parameter of the supervisor process, followed by an 8-digit check
// number and the 12-digit record number of its queue row.
inline constexpr std::string_view kParametroSupervisor = "GCTOILCT3343WPI627653A6516875722TBQYLVR";

struct PedidoRotina {
    std::string palavra = std::string(kPalavraRotinas);
    std::string tipo = "R";
    int rotina = 0;
    std::string esperar = "N";
    std::string background = "S";
    std::string semPath = "N";
    int limite = 0;
    std::string onde = "G";
    int deNovo = 0;
    int codigoCfg = 0;  // 0: the routine code
    std::string usuario;
    std::string estab;
    std::string executavel;  // after "_____"
    std::string autor;       // after "+++++"
};

// Builds the string (numbers zero-padded, user and establishment padded).
std::string montarPedido(const PedidoRotina& p);
// Reads a string built by montarPedido (missing positions keep defaults).
PedidoRotina lerPedido(std::string_view text);

std::string SUPINT_PARAMETRO_SUPERVISOR(long long check, long long recno);

// Starts `exe` with `arg` as its one argument (none when empty; kept whole,
// no shell), its output and errors thrown away, and does not wait for it.
// nullopt when it could not be started.
std::optional<rt::Process> iniciarSemEsperar(const std::string& exe, const std::string& arg);

// allowed words: "1" ROTINAS, "2" SUPERVI, "3" EXECUTA.
bool SUPEXT_CONSISTE_PARAMETRO_EXTERNO(std::string_view allowed, std::string_view text, std::string& word,
                                       std::string& routine);
void SUPEXT_EXTRAIR_USUARIO_ESTAB_DO_PARAMETRO(std::string_view text, std::string& estab, std::string& user);
std::string SUPEXT_OBTER_EXECUTAVEL_NO_PARAMETRO(std::string_view routine, std::string_view text, std::string& newText);
std::string SUPEXT_EXECUTAVEL_PARA_EXECUTAR_A_ROTINA();
std::string SUPEXT_EXECUTAVEL_PARA_O_SUPERVISOR();
std::string SUPEXT_DADOS_AUTOR__GERA_CAMPOS();
void SUPEXT_DADOS_AUTOR__OBTEM_CAMPOS(std::string_view text, std::string& pc, std::string& winLin,
                                      std::string& executable, std::string& user);
void SUPEXT_DADOS_AUTOR__CALCULA_PARAMETRO(std::string_view text, std::string& autor, std::string& semAutor);

// The result of checking and repairing a request before it is routed.
struct PedidoNormalizado {
    bool ok = false;      // false: unknown routine, nothing routed
    std::string texto;    // the repaired string
    std::string roteado;  // "SUPERVI" + the string from position 8 (empty for 0009)
    int erros = 0;
    std::string textoErros;  // one line per fault, ended by CR LF
    int limite = 0;
    int deNovo = 0;
    std::string expressao;
    std::string descricao;
};
PedidoNormalizado normalizarPedido(std::string_view routine, std::string_view text);

bool SUPEXT_SUPERVISOR_INDIVIDUAL_POR_ROTINA(std::string_view routine, std::string_view text, int& pid,
                                             std::string& expression, int& limit, int& rerun, std::string& description,
                                             std::string_view runBySupervisor, std::string& newText);
bool SUPEXT_CHAMADO_DE_SISTEMAS_E_RODA_EXTERNAS(std::string_view text, int& pid, std::string_view mayPass,
                                                bool supervisorActive, std::string_view runBySupervisor,
                                                std::string& newText);

}  // namespace rvz
