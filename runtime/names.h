#pragma once
// Named values.
//
// Global settings (V_..., VCOR_..., V_KORVO_INI_...) live from their
// declaration at start to the end of the run.  Screen values (W_...) are
// declared by one routine through a ScreenScope; every routine it calls can
// read and write them by name, and they vanish when the scope ends.  Names
// are case-insensitive.  A lookup searches the screen scopes innermost
// first, then the globals.
#include <optional>
#include <string>
#include <string_view>

#include "runtime/value.h"

namespace rt {

// Declares (or re-declares) a global setting.
void declareGlobal(std::string_view name, Value value);
bool globalExists(std::string_view name);
// Removes every global setting (tests only).
void clearGlobals();

// Reads a named value: screen scopes innermost first, then the globals.
// nullopt when no such name is declared.
std::optional<Value> lookupName(std::string_view name);
// Like lookupName, but a missing name raises the run-time's "variable does
// not exist" error (gencode::NoVar) and answers nil.
Value getName(std::string_view name);
// Assigns to the innermost declaration of the name; a name declared nowhere
// becomes a global (the run-time's public default).
void setName(std::string_view name, Value value);

// Shorthand for reading a setting as text, number or yes/no flag.
std::string nameText(std::string_view name);  // "" when absent or not text
double nameNumber(std::string_view name);     // 0 when absent
bool nameIsYes(std::string_view name);        // value is "S"

// One routine's screen values.  Declare with declare(); they are visible to
// every routine called while the scope is alive.
class ScreenScope {
public:
    ScreenScope();
    ~ScreenScope();
    ScreenScope(const ScreenScope&) = delete;
    ScreenScope& operator=(const ScreenScope&) = delete;
    void declare(std::string_view name, Value value = {});
};

}  // namespace rt
