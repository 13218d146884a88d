#pragma once
// Routines that only the family's window and business programs contain.
// This program carries each under its own name so that the shared modules
// link and run; a call that does arrive is reported (message, then a
// run-time error that the error handler records with the call stack)
// instead of passing silently.
#include <string_view>
#include <vector>

#include "runtime/value.h"

namespace rvz {

enum class PlaceholderClass {
    NotDefined,     // G_ERRO "Nao Definido "NAME()"", then the run-time error
    NotFound,       // footer "Nao achou a funcao name()", then the run-time error
    NotOnPlatform,  // G_ERRO "name() nao definido no windows", then the run-time error
    Empty,          // returns nothing
};

struct Placeholder {
    std::string_view name;
    PlaceholderClass cls;
};

const std::vector<Placeholder>& placeholders();

// The message a placeholder shows ("" for the empty class).
std::string placeholderMessage(const Placeholder& p);

// Runs the placeholder of that name (nil for an unknown name).
rt::Value runPlaceholder(std::string_view name);

// Registers every placeholder in the routine registry (a name that is
// already registered keeps its routine).
void registerPlaceholders();

// The ones other code calls directly.
rt::Value G_FIM();
rt::Value G_SAI();
rt::Value ATIVAR_SAIR_MODULO();
rt::Value DESATIVAR_SAIR_MODULO();
rt::Value G_PERMIS();
rt::Value G_TEM_PERMISSAO();
void TIMER_DESLIGAR__INICIALIZAR();
void TIMER_DESLIGAR__DESATIVAR();
void GRAVA_LOGS_TELAS_INC_ALT_EXC();

}  // namespace rvz
