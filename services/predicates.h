#pragma once
// Which executable of the suite is running, small console helpers of the
// supervisors, value validators of data-entry screens, document totals by
// alias, and the shared-library leftovers that this program carries.
//
// The executable name is V_ARQUIVO_EXECUTAVEL; the predicates compare its
// first 8 characters upper-cased ("korvo005.exe" and "KORVO005" are alike).
#include <optional>
#include <string>
#include <string_view>

#include "runtime/value.h"

namespace rvz {

// --- Executable predicates -------------------------------------------------
// The standard-routine runner, or any process running an external routine
// for a supervisor (V_EXECUTANDO_ROTINAS_EXTERNAS_PELO_KORVO001 "S").
bool ESTE_EXECUTAVEL_E_KORVO005();
// One of the routine runners KORVO001, KORVO002, KORVO003.
bool ESTE_EXECUTAVEL_E_KORVO001_KORVO002_KORVO003();
// The whole executable name is the external supervisor's for this platform
// (V__KORVO004__SUPERVISOR__LINUX), compared trimmed and upper-cased.
bool ARQUIVO_EXECUTAVEL_KORVO004();
// The external supervisor program exists in VCONFIG; its path goes to `exe`.
bool TEM_EXECUTAVEL_KORVO004(std::string* exe = nullptr);
// A routine runner that is neither unattended nor started from an origin
// in "CSAL" (V_DE_ONDE_E_A_ORIGEM).
bool EXECUTANDO_COMO_K001_K002_K003_K_FILES4(const rt::Value& flag = {});

// --- Console helpers ----------------------------------------------------------
// Writes text at row, column unless condition is "N": in `colour` when
// given, else "W+/B"; afterwards the colour is `colourAfter` when given,
// else the previous one, and the cursor is back where it was.
void KORVO__SAY(int row, int column, std::string_view text, std::optional<std::string> colour = std::nullopt,
                std::optional<std::string> colourAfter = std::nullopt, std::string_view condition = "S");
// Without mayLeave "S": sleeps the seconds (the run-time clock).  With "S":
// returns at once when the last key was Esc; otherwise waits up to the
// seconds (0 = no limit) for a key, and on a key asks "Sair", returning on
// yes and waiting again on no; a wait that ends without a key returns.
void KORVO__DELAY(double seconds, std::string_view mayLeave = "N");
// Reads one key: "27" Esc, "05" up, "24" down, Enter the background
// monitor's menu position as one digit ("O" on its last line), any other
// key its character (upper-cased unless keepCase is "S").
std::string KORVO__ESPERA_TECLAR(std::string_view keepCase = "N");
// Key code of a function-key name ("F1" 28, "F2".."F10" -1..-9, ...); 0
// for other names.
int K_FUN(std::string_view name);

// --- Validators -------------------------------------------------------------
// Value check of a data-entry field: see the messages in predicates.cpp.
bool G_CONVAL(const rt::Value& value, std::string_view allow = "N", const rt::Value& dialog = {},
              std::string_view function = {});
bool G_CONVA0(const rt::Value& value);

// --- Documents ----------------------------------------------------------------
// The total expression of a document alias; with expressionOnly other than
// "S" its value evaluated.  Unknown alias: an error and "v_zero".
rt::Value VDCM_TOTAL_DOCUMENTO(std::string_view alias, std::string_view expressionOnly = "N");
// The establishment field of an alias ("  " for CN), evaluated unless "S".
rt::Value VDCM_ESTABELECIMENTO(std::string_view alias, std::string_view expressionOnly = "N");

// value x 10^-decimals, rounded, as text of the width.
std::string G_DECIMA(const rt::Value& value, int decimals, int width);

void registerPredicateRoutines();
// Registers the routines of processes, windows, predicates and network
// facts by name (the one call the program's routine list makes).
void registerPlatformServiceRoutines();

}  // namespace rvz
