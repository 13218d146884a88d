#pragma once
// The error report of routines that catch their own errors (a failed
// statement, a failed write inside a transaction): the operator is told
// that nothing was saved, and on request a report is queued for the maker
// (table AU7) or written as a report file.  The collector turns error log
// files of the reports folder into queued reports; the sender copies
// pending reports to the maker-site table.
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "runtime/error.h"
#include "runtime/value.h"

namespace rvz {

// Mode "S" queue a report, "R" write a report file, anything else: show only.
void MOSTRA_E_GRAVA_ERRO(const rt::Error& erro, std::string_view dentroDoModulo = {}, std::string_view modo = {},
                         std::string_view codigo = {}, std::string_view subCodigo = {},
                         std::string_view descricaoParaKorvo = {});

// The notice the operator sees (lines ended by CR LF).
std::string avisoDoErro(const rt::Error& erro);

// Queues a report (code cut or padded to 20, sub-code to 30; the text
// enciphered under V_SENHA_DO_ZIP, stored as hexadecimal); true when it
// is queued now or was queued before, false when the write failed.
bool ERROS__GRAVAR_ENVIOS_P_KORVO(std::string_view codigo, std::string_view subCodigo, std::string_view texto);

// The collector: queues the "k*.log" files of the reports folder whose name
// holds "_ERRO_" and erases them once queued; erases the other ones.
void ERROS__GRAVAR_LOGS_DE_ERROS_NO_RELAT();

// The sender: with "S", copies the pending reports to the maker-site table.
void ERROS__ENVIAR_DADOS_PARA_KORVO(std::string_view podeVerificar);

// Appends one row to the inconsistency table AT5.
bool GRAVAR_ERRO_PARA_KORVO_K_VERSAO(std::string_view codigoErro, std::string_view codigoLocal, std::string_view texto1,
                                     std::string_view texto2, std::string_view texto3);

// The report file of mode "R" for this moment:
// VRELAT + first 8 characters of V_ARQUIVO_EXECUTAVEL + "_yyyymmdd_hhmmss.log".
std::string arquivoDoRelatorioDeErro();

// Where the sender finds the maker-site copy of the queue: the connection
// handle (0 or less: none) and the alias of an open work area with the
// fields of AU7 ("" when it could not be opened).  The installation that
// reaches the maker's site installs it; by default there is no connection.
struct AcessoAoSite {
    int conexao = 0;
    std::string alias;
};
using AbrirSite = std::function<AcessoAoSite()>;
AbrirSite definirAcessoAoSite(AbrirSite abrir);

// Where the texts handed to GRAVA_ERRO_K_BD go (file name, text).  This
// program has no table for them: by default they are dropped, so that
// reporting an error never ends the program.
using GravarErroNoBd = std::function<void(std::string_view arquivo, std::string_view texto)>;
GravarErroNoBd definirGravarErroNoBd(GravarErroNoBd gravar);

// Registers the routines above by name.
void registerErrorReportRoutines();

}  // namespace rvz
