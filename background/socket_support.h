#pragma once
// Helpers shared by the request channel's units: table and lock routines of
// other subsystems reached by name (this folder depends on the run-time
// only), the progress mark on screen and the screen-safe write.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace rvz::socketsup {

// Opens the alias through G_BD_ABRE.  `opened` tells whether this call
// opened it (the caller closes it with fecharAlias); false when the alias
// is not open afterwards.
[[nodiscard]] bool abrirAlias(std::string_view alias, bool& opened);
void fecharAlias(std::string_view alias, bool opened);
// Waits for the current record's lock (G_EM_USO until it answers false);
// false when the lock routine is not there.
[[nodiscard]] bool travarRegistro();
void destravarRegistro();
// The cross-process lock row of a process code: "T" claims, "D" releases.
bool exclusividade(std::string_view action, std::string_view code, std::string_view description, std::int64_t& recno,
                   bool& opened);

// Writes text at the listener's progress position when VBKGR_SKTESP_MOSTRAR
// is "S".
void mostrarProgresso(std::string_view text);

// True on the desktop system's variant (V_LINUX_OU_DOS_OU_WINDOWS "D"/"W").
bool emWindows();

std::string digitos(long long n, int width);

// One request line to a listener and its one-line reply, all within
// `timeoutMs` (connect, send, read): the reply without its line end, or
// nullopt when no connection was made (`erro` tells why).  A listener that
// answers nothing in time gives an empty reply.
std::optional<std::string> trocarLinha(std::string_view address, int port, std::string_view line, int timeoutMs,
                                       std::string* erro = nullptr);

// Writes `text` at a screen position when it is on the screen.
void escrever(int row, int col, std::string_view text);

}  // namespace rvz::socketsup
