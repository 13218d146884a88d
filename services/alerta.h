#pragma once
// The program-wide alert box.
#include <optional>
#include <string_view>

namespace rvz {

// Shows the message (";" separates lines) with one "Ok" choice in the
// colours (default V_CORES_PADRAO_ALERTA) until a key or the time-out in
// seconds (default V_TEMPO_PADRAO_ALERTA), after a 900 Hz tone; the screen
// is saved before and restored after.  Nothing shows while alerts are
// silent or the run is unattended (console/unattended.h); an unattended
// run logs the message.  Returns 1 when Ok was chosen,
// 0 for Esc, time-out or silence.
int ALERTA(std::string_view message, std::optional<std::string_view> colours = std::nullopt,
           std::optional<double> seconds = std::nullopt);

// Registers ALERTA by name.
void registerAlertaRoutines();

}  // namespace rvz
