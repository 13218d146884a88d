#pragma once
// Executable comparison and update.
//
// Every executable of the suite may have, beside its own file, a "new"
// twin left by a copy or a download, on the station (the program folder)
// and on the server share.  For each executable the walk decides which of
// the four local candidates (station file, station twin, server file,
// server twin) and the maker-site copy is the most recent, copies or moves
// the winner into place and records the result in the database.
//
// Copies go through a new file renamed over the target, so a failed copy
// never leaves a half-written executable; a replaced file keeps an ".old"
// copy; the running program's own file is never replaced (its twin waits
// for the start-time check).  The routines of the build-stamp, maker-site,
// next-run-stamp and help-request units are called by name and skipped
// where they are not registered.
#include <string>
#include <string_view>

#include "runtime/value.h"
#include "update/exe_update_names.h"
#include "update/exe_update_stamp.h"

namespace rvz {

// Decision codes: "0" nothing usable; "A" the station file stays; "C" the
// server file stays; "I" the station twin replaces the station file; "J"
// the station twin goes to the server twin; "N" the server twin goes to the
// station twin and over the station file.  ("E" server file to station twin
// and "K" station file to server twin are actions the computation never
// picks.)
struct DecisaoDoExe {
    std::string codigo = "0";
    std::string arquivoEstacao, novoEstacao, arquivoServidor, novoServidor;  // "" server paths: no server pair
    CarimboDoExe estacao, estacaoNovo, servidor, servidorNovo;
    std::string escolhaEstacao = "0", escolhaServidor = "0";  // "A"/"C" file, "2" twin, "0" none
    CarimboDoExe escolhido;                                   // the chosen local candidate's stamp
    bool forcarSite = false;
};
DecisaoDoExe EXECUTAVEL__CALCULA_ACOES_NO_SERVIDOR_E_ESTACAO(const std::string& arquivo, bool siteLiberado);

// What one walk is asked to check.
struct PedidoDeVerificacao {
    bool siteLiberado = false;  // the site may be used in this run
    std::string codigos = "T";  // code letters of the executables, "T" all
    std::string origem = "5";
    bool somenteLocal = false;
    bool windowsAjudaLinux = false;
    std::string codigoAjuda;
    std::string flagsSite;  // per-file "S"/"N" at the position of its code
};

// What the walk found on the site and whether every action succeeded.
struct ResultadoDaVerificacao {
    bool siteAlcancado = false;  // the site list came back non-empty
    rt::Value listaSite;         // rows {kind, build kind, NAME, date, time, version, size ...}
    bool tudoOk = true;
    bool carregouSite = false;
};

// One executable.  True unless a copy or rename failed.
bool EXECUTAVEL__VERIFICA_E_ATUALIZA_DO_SITE_OU_LOCAL(const ExeDaLista& exe, const PedidoDeVerificacao& pedido,
                                                      ResultadoDaVerificacao& resultado);

// The fixed walk; does nothing for a running program that does not check
// executables (this console under its own name, the supervisors, modules).
ResultadoDaVerificacao ARQ_NOVOS__LOCAL_E_SITE__RECEBE_QUAIS_E_ENVIA_UM_A_UM_P_VERIFIC(
    const PedidoDeVerificacao& pedido);

// Whole run: every executable; the site is used when WEXECUTAR is "S" or
// this platform's site check ("0001" Linux, "0002" Windows) is due.  True.
bool ARQ_NOVOS__LOCAL_E_SITE__TODOS_PARA_VERIFICAR(std::string_view WEXECUTAR = "N",
                                                   std::string_view W_SOMENTE_LOCAL = "N");

// A list "Skorvo005.exe=Nkcolinux=@": items separated by "=", ended by
// "@", each a site flag + a file name; a list whose text before "@@" ends in
// "999" also lets the site be used whatever the next-run stamp says.  True.
bool ARQ_NOVOS__LOCAL_E_SITE__UM_OU_ALGUNS_PARA_VERIFICAR(std::string_view W_ARQUIVOS);

// Registers every routine of the executable update by name (the record,
// comparison and walk units).
void registerExeUpdateRoutines();

}  // namespace rvz
