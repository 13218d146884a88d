#pragma once
// Checking a backup file before it is restored.
//
// pg_restore reads a tar-format backup that was cut short (a copy that
// stopped, a full disk) without complaint and restores whatever rows it
// finds, so a damaged backup would come back as a database with rows
// missing.  Every member of a tar backup must therefore be there whole, up
// to the archive's end marker, before the restore starts.
#include <string>

namespace rvz::dbtools {

// "" when the open file `fd` is a complete tar archive or not a tar archive
// at all (other formats are checked by the tool itself), else what is
// wrong.  Read with pread: the file's offset stays where it was.
std::string damagedTarArchive(int fd);

}  // namespace rvz::dbtools
