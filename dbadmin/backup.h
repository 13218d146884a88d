#pragma once
// Backing a database up through the server's own tool (pg_dump, tar
// format), from the form or unattended.
//
// A backup counts only when the tool ended well and the file is there and
// not empty: the tool writes into a new file beside the backup's name, which
// is renamed into place only then, so a failed run never leaves a partial
// backup under the real name.
#include <chrono>
#include <functional>
#include <string>
#include <string_view>

namespace rvz {

// The backup form; after one backup (or Esc) it returns to the menu.  In
// the unattended backup mode (W_GERAR_BKP "S") it runs FAZER_BACKUP_SEM_OPERADOR
// instead.  True when a backup was written.
bool FAZER_BACKUP();

// Writes the backup of `database` into `file` (a name in the current folder,
// or a full path) with the tool of `folder` ("" = on PATH).  `host` may carry
// ":port"; the first and the last two arguments are not read.  MySQL
// backups are not available on this system (message, false).  Shows the
// outcome; true only when the backup file was written.
bool IMP_DATABASE_BD(std::string_view origin, std::string_view database, std::string_view user,
                     std::string_view password, std::string_view host, std::string_view file, std::string_view kind,
                     std::string_view folder, std::string_view name = {}, std::string_view ignored = {});

// The worker of the backup sent to the maker's site: the same backup; true
// when the file exists afterwards.
bool BKP_DATABASE_BD(std::string_view origin, std::string_view database, std::string_view user,
                     std::string_view password, std::string_view host, std::string_view file, std::string_view kind,
                     std::string_view folder);

namespace dbtools {
struct DbTarget;
// How long pg_dump waits for a table another session holds before it gives
// up with the server's reason (it reads every table under a shared lock
// first); the operator may leave sooner with Esc.
inline constexpr std::chrono::seconds kEsperaPelasTabelas{30};
// Runs pg_dump for `target` into `path` through a temporary file in the same
// folder; "" when done, else the reason.  `stop`, asked while it runs,
// abandons it.
std::string dumpPostgres(const DbTarget& target, std::string_view folder, const std::string& path,
                         std::function<bool()> stop = {});
}  // namespace dbtools

}  // namespace rvz
