#pragma once
// The environment report: a long text that describes the process at the
// moment of an error (run-time facts, settings, open work areas, the error
// object, the call levels and, for a watched console, the screen image).
// It goes into the "_01" log file and into the error-log table.
#include <functional>
#include <string>
#include <string_view>

#include "errors/error_message.h"
#include "runtime/error.h"

namespace rvz {

// What the report says about the process and the machine.
struct FatosDoAmbiente {
    std::string aplicacao;  // the program's path as started
    std::string estacao;    // network name of the machine
    std::string disco;      // current drive ("/" on Linux)
    std::string diretorio;  // current folder
    std::string sistema;    // operating system
    std::string versao;     // run-time version
    std::string build;      // run-time build date
    std::string compilador;
    std::string multiThread = "NO";
};

// The facts of this process.
FatosDoAmbiente fatosDoProcesso();
// Where the report takes its facts from (tests pin them); answers the
// previous source.  An empty function restores fatosDoProcesso.
using FonteDeFatos = std::function<FatosDoAmbiente()>;
FonteDeFatos definirFonteDeFatos(FonteDeFatos fonte);

// The report for an error raised with the given call levels.  Leaves the
// screen image out when the handler's W__ERRORSYS__GRAVAR_ARQUIVO_C_LOG is
// "S" (nobody watches the console).  Passwords are not masked here; the
// writers mask what they store.
std::string ERROR_LOG__LOG_DO_DOS(const rt::Error& error, const CallLevels& levels);
// With the call levels of the caller.
std::string ERROR_LOG__LOG_DO_DOS(const rt::Error& error);

// The module's older copy of the report: no call levels ("Trace Through")
// and the screen image whoever watches.
std::string LOG_DOS_ERROR(const rt::Error& error);

// Kind "D": the report above; "W" and "L" (a window dialogue's log, never
// filled in this program) and anything else: "".
std::string ERROR_LOG__OBTER_ERROR_LOG_NO_SISTEMA(std::string_view kind, const rt::Error& error,
                                                  const CallLevels& levels);

}  // namespace rvz
