#pragma once
// Copying the permissions of one module code to another, for groups (GM)
// and users (UM), when a build renames or splits a module.
#include <string_view>

namespace rvz {

// Every group holding `before` in GM gets `after` too; every user but the
// built-in "KOR" holding `before` in UM gets `after` with the same origin.
// before "TODOS": every group and every user get `after` (a user's origin
// is "G" when the user is in a group, "I" otherwise).  Rows already there
// are left alone.  Module codes are padded to 8 characters.
void ALTERA_MODULO_PERMISSAO(std::string_view before, std::string_view after);

void registerStructurePermissionRoutines();

}  // namespace rvz
