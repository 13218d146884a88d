// Entry point of roviveza: the console first (so every way out gives the
// terminal back), then MAIN with the six positional parameters.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/error.h"
#include "runtime/settings.h"
#include "runtime/strfuncs.h"
#include "runtime/terminal.h"
#include "runtime/value.h"
#include "startup/entry.h"

int main(int argc, char** argv) {
    // The run-time's own switch "//NOALERT" (the driver's alert box stays
    // closed) is not one of MAIN's parameters, wherever it stands.
    std::vector<char*> args;
    for (int i = 1; i < argc; ++i) {
        if (rt::UPPER(std::string(argv[i])) == "//NOALERT") rt::settings().noAlert = true;
        else args.push_back(argv[i]);
    }
    rvz::Parametros p;
    for (std::size_t i = 0; i < args.size() && i < p.size(); ++i) p[i] = rt::Value(std::string(args[i]));
    // The export's password (parameter 6) stays readable by every local
    // user in /proc/<pid>/cmdline as long as it stands in the argument
    // vector: blank it there now that it is copied.
    if (args.size() > 5 && rt::UPPER(std::string(args[0])) == "EXP") std::memset(args[5], 0, std::strlen(args[5]));
    // Only the menu takes over the terminal.  A build-stamp query
    // ("DATAHORA") only writes its answer file, and an unattended backup or
    // export shows no screen: started at a terminal, they leave it as it was,
    // with what they said on stderr still on it when they end.
    const bool consulta = !args.empty() && rt::UPPER(rt::ALLTRIM(std::string(args[0]))) == "DATAHORA";
    const bool menu = !consulta && rvz::decidirModo(p).modo == rvz::ModoExecucao::Interativo;
    const rt::ConsoleKind console = rt::startConsole(menu);
    // Without a terminal (cron, a script, input from /dev/null) the menu has
    // nobody to answer it: wrong arguments must not pass for a run that
    // worked.
    if (menu && !rvz::menuTemOperador(console)) {
        rt::stopConsole();
        std::fprintf(stderr, "%s\n", rvz::avisoSemTerminal().c_str());
        return 1;
    }
    // The screens take 25 rows by 80 columns, and every question, error and
    // "ESC-Abandonar" stands on the last row: on a smaller terminal the
    // operator would wait on a question nobody can see.
    if (const auto size = rt::terminalSize(); size && menu && !rvz::terminalServe(*size)) {
        rt::stopConsole();
        std::fprintf(stderr, "%s\n", rvz::avisoDeTerminalPequeno(*size).c_str());
        return 1;
    }
    rvz::MAIN(p[0], p[1], p[2], p[3], p[4], p[5]);
    rt::quit(rt::exitStatus());
}
