#pragma once
// Start actions of the standard-routine runner: it looks in its folder for
// the suite's main programs and their replacement twins ("__novo"), notes
// what it found as one-character codes, and turns codes into help requests
// from a Linux station to a Windows station (BACKGROUND__AJUDA__PEDIR).
//
// The resolver reads codes only from the 14th character of its argument on,
// and the code string the start actions build holds at most nine
// characters, so a start ends without a request; the codes are kept as the
// suite defines them for the stations that send longer strings.
#include <string>
#include <string_view>

namespace rvz {

// Where the start actions look and which platform they act for.  The
// default is this build's platform and the current folder; tests pass
// another folder and the other platform.
struct PlataformaDoInicio {
#ifdef _WIN32
    bool linux = false;
#else
    bool linux = true;
#endif
    std::string pasta;  // "" = current folder, else a folder ending with its separator
};

// The start actions: the codes, then the resolver on them.
void KORVO005__OUTRAS_ACOES_DO_INICIO__ACOES(const PlataformaDoInicio& plataforma = {});

// Fills the action-code string: presence codes, one program after the
// other, then the running program's code (V_ARQUIVO_EXECUTAVEL) when its
// twin was found.
void KORVO005__OUTRAS_ACOES_DO_INICIO__CALCULAR(std::string& codigos, const PlataformaDoInicio& plataforma = {});

// Sends, on Linux only, the help request of every code found from the 14th
// character of the argument on (each program at most once; requests for a
// missing program only while it is still missing).  Always true.
bool KORVO005__OUTRAS_ACOES_DO_INICIO__RESOLVER(std::string_view W_PARAMETROS,
                                                const PlataformaDoInicio& plataforma = {});

}  // namespace rvz
