#pragma once
// Creating a database through the server's own tool (PostgreSQL createdb):
// encoding WIN1252, locale C, from template0 (whose tablespace it takes).
#include <string_view>

namespace rvz {

// The create form; after one creation (or Esc) it returns to the menu.
// True when a database was created.
bool CRIAR_DATABASE();

// Creates `database` with the tool of `folder` ("" = on PATH).  The first
// argument is not read; `host` may carry ":port"; `file` is not read.  Only
// PostgreSQL databases are created here ("M" is refused with a message).
// False, with the tool's reason shown, when it did not create it.
[[nodiscard]] bool CRIA__DATABASE_BD(std::string_view origin, std::string_view database, std::string_view user,
                                     std::string_view password, std::string_view host, std::string_view file,
                                     std::string_view kind, std::string_view folder);

}  // namespace rvz
