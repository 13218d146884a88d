/*
 * Helpers for the request channel that reach table, lock and open routines only through names
 * looked up at run time; a helper whose routine is not registered does nothing or returns false.
 * The `opened` flag set by abrirAlias or exclusividade is kept by the caller and passed back to
 * fecharAlias, so only an alias this code opened gets closed. Also provides a one-shot line
 * exchange over a socket and screen writes clipped to the screen bounds.
 */
#include "background/socket_support.h"

#include <cstdio>
#include <vector>

#include "background/socket_channel.h"
#include "runtime/names.h"
#include "runtime/registry.h"
#include "runtime/screen.h"
#include "runtime/socket.h"
#include "runtime/workarea.h"

namespace rvz::socketsup {

namespace {

using rt::Value;

bool isTrue(const Value& v) { return v.isLogical() && v.logical(); }

}  // namespace

bool abrirAlias(std::string_view alias, bool& opened) {
    opened = false;
    // An alias that is already open returns true with `opened` false, so fecharAlias later leaves
    // it open.
    if (rt::workAreas().areaOfAlias(alias) > 0) return true;
    if (!rt::routineExists("G_BD_ABRE")) return false;
    std::vector<Value> args{Value(alias)};
    opened = isTrue(rt::callRoutine("G_BD_ABRE", args));
    // Success is judged by the alias having an area afterwards, not by G_BD_ABRE's answer, which
    // only sets `opened`.
    return rt::workAreas().areaOfAlias(alias) > 0;
}

void fecharAlias(std::string_view alias, bool opened) {
    // Closes only what this code opened; a false flag leaves the alias alone.
    if (!opened || !rt::routineExists("A1_BD_CLOS_")) return;
    std::vector<Value> args{Value(alias), Value(true)};
    rt::callRoutine("A1_BD_CLOS_", args);
}

bool travarRegistro() {
    if (!rt::routineExists("G_EM_USO")) return false;
    // G_EM_USO answers true while another process still holds the record
    // (after its own round of tries); the row is written only once ours.
    while (isTrue(rt::callRoutine("G_EM_USO"))) {}
    return true;
}

void destravarRegistro() {
    if (rt::routineExists("G_DESTRAVA")) rt::callRoutine("G_DESTRAVA");
}

bool exclusividade(std::string_view action, std::string_view code, std::string_view description, std::int64_t& recno,
                   bool& opened) {
    opened = false;
    if (!rt::routineExists("ARQUIVOS__OBTER_EXCLUSIVIDADE__POR_PROCESSO")) return false;
    // The vector lets the routine write back: slot 3 (record number) and slot 4 (opened flag) are
    // read after the call. That way a later "D" call can pass the same recno that "T" returned.
    std::vector<Value> args{Value(action), Value(code), Value(description), Value(static_cast<long long>(recno)),
                            Value(false)};
    const bool ok = isTrue(rt::callRoutine("ARQUIVOS__OBTER_EXCLUSIVIDADE__POR_PROCESSO", args));
    if (args[3].isNumber()) recno = static_cast<std::int64_t>(args[3].num());
    opened = isTrue(args[4]);
    return ok;
}

void mostrarProgresso(std::string_view text) {
    if (!rt::nameIsYes("VBKGR_SKTESP_MOSTRAR")) return;
    const int row = static_cast<int>(rt::nameNumber("VBKGR_SKTESP_LIN"));
    const int col = static_cast<int>(rt::nameNumber("VBKGR_SKTESP_COL"));
    escrever(row, col, text);
}

bool emWindows() {
    const std::string system = rt::nameText("V_LINUX_OU_DOS_OU_WINDOWS");
    // Only "D" or "W" count; any other value, including an empty name, gives false.
    return system == "D" || system == "W";
}

std::optional<std::string> trocarLinha(std::string_view address, int port, std::string_view line, int timeoutMs,
                                       std::string* erro) {
    rt::socketInit();
    // On a failed connect there is no handle, so the error comes from socketLastErrorText. Cleanup
    // still runs to match socketInit.
    const int h = rt::socketConnect(socketEnderecoReal(address), port, timeoutMs);
    if (h == 0) {
        if (erro) *erro = rt::socketLastErrorText();
        rt::socketCleanup();
        return std::nullopt;
    }
    rt::socketSetTimeout(h, timeoutMs);
    rt::socketSend(h, std::string(line) + "\r\n");
    std::string reply = rt::socketRecvLine(h);
    // `erro` is filled even when a reply came, with whatever socketErrorText reports.
    if (erro) *erro = rt::socketErrorText(h);
    rt::socketClose(h);
    rt::socketCleanup();
    return reply;
}

void escrever(int row, int col, std::string_view text) {
    auto& screen = rt::screen();
    // Off-screen positions, including negative ones, are dropped silently.
    if (row >= 0 && row <= screen.maxRow() && col >= 0 && col <= screen.maxCol()) screen.say(row, col, text);
}

std::string digitos(long long n, int width) {
    char buf[32];
    // Zero-pads to `width` without truncating: digitos(42, 5) gives "00042", and 123456 at width 5
    // stays "123456". 32 bytes hold any long long.
    std::snprintf(buf, sizeof buf, "%0*lld", width, n);
    return buf;
}

}  // namespace rvz::socketsup
