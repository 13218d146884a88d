#pragma once
// Opening a file the program reads as data (a table, its memo and index
// files, the station file, the source of a copy) only when it is a regular
// file, reached only through links that its owner or this user made.
//
// A folder others can write may hold a pipe, a device or a link to one
// under a name the program reads: opening a pipe for reading waits for a
// writer that never comes (while the caller holds its locks), and a device
// such as /dev/zero never ends.  So nothing but a regular file is ever
// opened for reading: the name is looked at first (a pipe or a device is
// never opened at all), and anything else is refused with its kind named.
//
// Nor may a link let its maker read through this program what he could not
// read himself: another user's link to a file only this user (or root) can
// read would carry its rows into the database.  So the name is resolved
// here one part at a time, and a link (the last part of the name, a folder
// on the way, every hop of a chain) is followed only when it belongs to
// this user, to root, or to the owner of the file it names: the rule the
// kernel applies to links in sticky folders, here in every folder.  A link
// that names nothing is refused as such.
#include <string>

#include "runtime/unique_fd.h"

namespace rt {

// Why a name was refused rather than read.
enum class ReadRefusal {
    None,
    NotRegularFile,  // a pipe, a device, a folder, a socket, or a link to one
    DanglingLink,    // a link to a name where nothing stands
    OtherUsersLink,  // a link of a user who owns neither it nor what it names
};

// The sub-code of a table's open that failed because of what stands under
// the table's (or its memo's) name: told apart from a file that cannot be
// read, or is damaged.
constexpr int kRefusedFileSubCode = 1014;

struct RegularFile {
    UniqueFd fd;         // the open file; -1 when refused or not opened
    std::string reason;  // why not: the system's words, or "it is not a regular file (a pipe)"
    int error = 0;       // errno of the failure; ENXIO for a file that is not a regular one
    unsigned mode = 0;   // st_mode of what stands under the name (a refused pipe's, say); 0 when nothing does
    long long size = 0;  // the regular file's size when opened
    unsigned owner = 0;  // owner (uid) of what stands under the name, when `mode` is set
    ReadRefusal refusal = ReadRefusal::None;
    bool throughLink = false;  // the name was reached through a link
    unsigned linkOwner = 0;    // OtherUsersLink: the owner of the link not followed
    bool ok() const { return fd.get() >= 0; }
    bool refused() const { return refusal != ReadRefusal::None; }
};

// Opens `path` with `flags` (O_RDONLY or O_RDWR, plus O_CLOEXEC and
// O_NOCTTY always), following links by the rule above.
RegularFile openRegularFile(const std::string& path, int flags);

// Opens the folder `path` (O_PATH), reached by the same rule: a folder the
// program writes into when its name comes from outside (the backup's
// copy-to folder), so that a folder of the name another user replaced by
// a link of theirs is refused (OtherUsersLink, error EACCES), and what is
// written afterwards goes through the descriptor, never the name again.
// `error` is ENOTDIR when the name holds something else.
RegularFile openFolder(const std::string& path);

// What kind of file a mode describes, for refusals: "a pipe", "a folder",
// "a device", "a socket".
std::string fileKindText(unsigned mode);

// What a refused name is, for messages: "a pipe", "a link to a device",
// "a dangling link", "a link of another user (nobody)".
std::string refusedKindText(const RegularFile& refused);

// The login name of a user, or "uid <n>" when the system knows none.
std::string userNameOf(unsigned uid);

}  // namespace rt
