#pragma once
// The form's write in modes "I" (insert) and "A" (alter): one transaction,
// the row locked before it is written, the stamp, the screen log.
#include <string>

#include "form/form.h"
#include "runtime/value.h"

namespace rvz {

// True when the row was written and committed.  Any failure is rolled
// back and shown; the table's order and position come back.
[[nodiscard]] bool gravarFormulario(const LerCampos& a);

// The key as the table stores it: zero-padded to `tamanho` when `numerico`
// is "N".
rt::Value chaveDoFormulario(const rt::Value& valor, std::string_view numerico, int tamanho);

}  // namespace rvz
