#pragma once
// Opening a file the program reads as data (a table, its memo and index
// files, the station file, the source of a copy) only when it is a regular
// file.
//
// A folder others can write may hold a pipe, a device or a link to one
// under a name the program reads: opening a pipe for reading waits for a
// writer that never comes (while the caller holds its locks), and a device
// such as /dev/zero never ends.  So the open never waits (O_NONBLOCK), what
// was opened is checked (fstat), and anything but a regular file is closed
// again and refused with its kind named; a regular file is then handed
// over in the ordinary blocking mode.
#include <string>

#include "runtime/unique_fd.h"

namespace rt {

struct RegularFile {
    UniqueFd fd;         // the open file; -1 when refused or not opened
    std::string reason;  // why not: the system's words, or "it is not a regular file (a pipe)"
    int error = 0;       // errno of the failure; ENXIO for a file that is not a regular one
    unsigned mode = 0;   // st_mode of what was opened (a refused pipe's, say); 0 when nothing was
    long long size = 0;  // the regular file's size when opened
    bool ok() const { return fd.get() >= 0; }
};

// Opens `path` with `flags` (O_RDONLY or O_RDWR, plus O_CLOEXEC and
// O_NOCTTY always), following links as open() does.
RegularFile openRegularFile(const std::string& path, int flags);

// What kind of file a mode describes, for refusals: "a pipe", "a folder",
// "a device", "a socket".
std::string fileKindText(unsigned mode);

}  // namespace rt
