#pragma once
// Restoring a backup through the server's own tool (pg_restore).
//
// A backup goes only into a database that holds no tables yet (create one
// first): it is never mixed into existing tables.  The restore runs as one
// transaction, so a failing restore leaves the database as empty as it was.
// MySQL databases are never handed to the PostgreSQL tools.
#include <string>
#include <string_view>

namespace rvz {

// The restore form; W_UM_OU_TODOS "T" restores everything, "U" some tables
// (not available on this system).  After one restore (or Esc) it returns
// to the menu.  True when a backup was restored.
bool VOLTAR_BACKUP(std::string_view W_UM_OU_TODOS);

// Restores `file` (a name in the current folder, or a full path) into
// `database` with the tool of `folder` ("" = on PATH).  `host` may carry
// ":port"; the first argument and `mask` are not read here.  Shows the
// outcome; true only when the tool restored the whole backup.
[[nodiscard]] bool VOLTA_DATABASE_BD(std::string_view origin, std::string_view database, std::string_view user,
                                     std::string_view password, std::string_view host, std::string_view file,
                                     std::string_view kind, std::string_view folder, std::string_view W_UM_OU_TODOS,
                                     std::string_view mask = {});

}  // namespace rvz
