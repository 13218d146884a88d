#pragma once
// The insert lock of the form: before a new record of certain tables is
// written, a control row is locked so that two stations cannot add the
// same code at once; the customer and supplier tables hand out the next
// free code from a counter row.
#include <cstdint>
#include <string_view>

#include "runtime/value.h"

namespace rvz {

// Aliases whose inserts take the lock: H7, AB4, CN, FO, CL, UN, R8, IT.
bool ALIAS_QUE_TRAVA_ARQUIVO_P_GRAVAR_TABELA(std::string_view WALIAS);

// Takes the insert lock for `WCODIGO_INC` (by reference: CL and FO may hand
// back another, free code; the caller's text width is kept).  The locked
// control row's number goes to W_RECNO_RETORNAR.  False: refused (the code
// exists, or the operator gave up waiting); nothing stays locked then.
[[nodiscard]] bool TRAVA_ARQUIVO_P_GRAVAR_TABELA(std::string_view WALIAS, rt::Value& WCODIGO_INC,
                                                 std::int64_t& W_RECNO_RETORNAR);

// Releases the control rows the last TRAVA_ARQUIVO_P_GRAVAR_TABELA locked
// (the form calls it once its write is over, committed or not).
void DESTRAVA_ARQUIVO_P_GRAVAR_TABELA(std::string_view WALIAS = {}, const rt::Value& WCODIGO = {});

}  // namespace rvz
