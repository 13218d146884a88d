#pragma once
// The one gate every background, socket and supervisor entry asks first.
namespace rvz {

// False (may run) only in the external-supervisor process and in the
// standard-routine runner; true in every other process, this console
// included.
bool BACKGROUND_NAO_RODAR();

}  // namespace rvz
