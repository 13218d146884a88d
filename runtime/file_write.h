#pragma once
// Writing files that hold data or secrets: whole writes whose failure is
// told (a full disk, a folder that cannot be written), rights for the
// owner alone, and new files that never replace what another run left.
#include <sys/types.h>

#include <string>
#include <string_view>

namespace rt {

// Outcome of a write: the name written, or the reason it failed.
struct WrittenFile {
    std::string name;   // "" when nothing was written
    std::string error;  // "" on success: the system's reason otherwise
    bool ok() const { return error.empty(); }
};

// Writes `bytes` into a new file named `preferred`; when that name is
// taken, into the first free "<stem>_2<ext>", "<stem>_3<ext>" ... (the
// extension is what follows the last "." of the file name).  An existing
// file is never opened for writing, so two runs never overwrite each
// other's file.  The file is created with `mode` (less the umask); a write
// that fails part way removes the file it created.
WrittenFile writeNewFile(const std::string& preferred, std::string_view bytes, mode_t mode);

// Appends `bytes` to the file, creating it readable by its owner alone; a
// file left with wider rights by an older run is narrowed to the owner.
// False when the file cannot be opened or the bytes not all written.
[[nodiscard]] bool appendPrivate(const std::string& path, std::string_view bytes);

// The file with rights for its owner alone (an older file keeps its
// content); false when the rights cannot be set.
[[nodiscard]] bool makePrivate(const std::string& path);

}  // namespace rt
