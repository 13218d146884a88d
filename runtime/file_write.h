#pragma once
// Writing files that hold data or secrets: whole writes whose failure is
// told (a full disk, a folder that cannot be written), rights for the
// owner alone, and files that never take the place of another user's.
//
// The folders the program writes in are often shares that other users can
// write too, where anyone may leave a symbolic link (or a file of their
// own) under a name the program writes: the bytes would go to the link's
// target, or to a file its owner can read.  So no write here ever follows
// a link in the last part of the name, a file is written in place only
// when it is a regular file of this user with no other name (the shared
// tables excepted), and a file replaced as a whole is written under a
// fresh name first and renamed into place only while that name still
// holds the very file written.  Nor does a write go through a folder of
// the working folder that is a link (relat/ replaced by a link to another
// user's folder): the folders of a relative name are opened one by one,
// never through a link (the tables of OwnFile::Shared excepted).  A file
// refused for such a reason is told (setRefusedFileNotice) and fails like
// one that cannot be opened; a log goes on under the next free name.
#include <sys/types.h>

#include <functional>
#include <string>
#include <string_view>

#include "runtime/unique_fd.h"

namespace rt {

// Why a file the program was to write was refused.
enum class Refusal {
    SymbolicLink,    // the name is a symbolic link
    NotRegularFile,  // a folder, a pipe, a device ...
    OtherOwner,      // a file of another user
    OtherNames,      // a file with further names (hard links)
    LinkedFolder,    // a folder of the name is a symbolic link
};
struct RefusedFile {
    std::string path;  // LinkedFolder: the folder that is a link ("relat")
    Refusal why;
    std::string instead = {};  // a log: the name its lines went to instead ("" when none)
};
// How a refused file (or folder) is told; each path once per run.  The program
// installs the operator's message; until then a line goes to standard
// error.  An empty notice puts the default back.
void setRefusedFileNotice(std::function<void(const RefusedFile&)> notice);

// Opens a file the program writes in place: a new one is created with
// `mode` (less the umask); an existing one is taken only when it is a
// regular file with no other name, never through a symbolic link, and
// (OwnFile::Private, OwnFile::Log) only when it is this user's: scripts the
// program runs, logs that hold row values, and other files another user
// must not be able to change or read.  OwnFile::Shared is the tables of a
// folder the stations share: another user's file, through the folder's
// own links.  `truncate` empties an existing file once it is known to be
// one the program may write.  The open descriptor (read and write, or
// append only), or -1 with errno set; a refused file is told.  `created`
// tells whether the file is new.
enum class OwnFileAccess { ReadWrite, Append };
enum class OwnFile { Private, Log, Shared };
UniqueFd openOwnFile(const std::string& path, OwnFileAccess access, mode_t mode, OwnFile kind = OwnFile::Private,
                     bool truncate = false, bool* created = nullptr);

// Outcome of a write: the name written, or the reason it failed.
struct WrittenFile {
    std::string name;   // "" when nothing was written
    std::string error;  // "" on success: the system's reason otherwise
    int err = 0;        // errno of the failure (0: none, or not the system's: a file swapped while written)
    bool ok() const { return error.empty(); }
};

// Writes `bytes` into a new file named `preferred`; when that name is
// taken, into the first free "<stem>_2<ext>", "<stem>_3<ext>" ... (the
// extension is what follows the last "." of the file name).  An existing
// file is never opened for writing, so two runs never overwrite each
// other's file.  The file is created with `mode` (less the umask); a write
// that fails part way removes the file it created.
WrittenFile writeNewFile(const std::string& preferred, std::string_view bytes, mode_t mode);

// Writes `bytes` under `preferred`, replacing a regular file of this user
// found there (the file of a run of the same minute: a caller looking for
// the name reads the latest run's) as replaceFile does.  Anything else
// under the name (another user's file, a link, a folder, a pipe) is left
// as it is, and the file goes under the first "<stem>_2<ext>",
// "<stem>_3<ext>" ... that is free or this user's own.  A write that fails
// leaves nothing but what stood there before.
WrittenFile replaceOwnFile(const std::string& preferred, std::string_view bytes, mode_t mode);

// Appends `bytes` to the log, creating it readable by its owner alone; a
// log of this user left with wider rights by an older version is narrowed
// to the owner before anything is added.  Only a regular file of this
// user with no other name is appended to: whatever else stands under the
// name (another user's file, a link, a pipe, a folder, a second name of a
// file) is left as it is, told (with where the lines
// went), and the log goes on under the first "<stem>_2<ext>",
// "<stem>_3<ext>" ... that is free or this user's own, whose first line
// then says why.  False when no file could be opened (or its folder was
// refused) or the bytes not all written.
[[nodiscard]] bool appendPrivate(const std::string& path, std::string_view bytes);

// Replaces the file as a whole: the bytes go to a new file of a fresh name
// in the same folder (created exclusively, so never through a link), which
// is then renamed over `path`.  Whatever stood under the name (a link
// included) is replaced, never written through, and a reader sees the old
// file or the new one, never part of one.  The new file has `mode` (less
// the umask).  On failure nothing is left but the old file.
WrittenFile replaceFile(const std::string& path, std::string_view bytes, mode_t mode);

// Makes every missing folder of the name with `mode` (less the umask);
// true when the whole folder is there afterwards.  The folders of a
// relative name are neither made nor passed through a link: a link
// planted as relat/ makes this false, and the write that follows is
// refused and told.
[[nodiscard]] bool makeFolders(const std::string& folder, mode_t mode = 0700);

// The file with rights for its owner alone (an older file keeps its
// content); false when the rights cannot be set, or the name is not a
// regular file of this user (a link is never followed).
[[nodiscard]] bool makePrivate(const std::string& path);

// replaceFile for content written in pieces: `write` receives the open new
// file and answers 0, or the errno (and names, in `failed`, the file it could
// not read when the fault was there).  The same fresh name, rename into place
// and clean-up on failure.  Only the file written is renamed into place: when
// the fresh name no longer names it (taken from under it in a folder others
// can write while it was written), the write fails, and what stands under
// the fresh name is left alone; when the name no longer names it right after
// the rename, the write fails too: a file is never said to be written that
// is not there.
WrittenFile replaceFileWith(const std::string& path, mode_t mode,
                            const std::function<int(int fd, std::string& failed)>& write);

// Replaces the file as a whole with a copy of `source` (read as it comes,
// a pipe too), streamed in pieces (a backup of hundreds of MB is never held
// in memory), as replaceFile does: a link under `path` is replaced, never
// written through.  The error names the source when that is what could not
// be read.
WrittenFile replaceFileFrom(const std::string& path, const std::string& source, mode_t mode);

// replaceFileFrom into `name` of an open folder (openFolder), from
// a regular file only (a pipe or a device under the source's name is
// refused at once, with its kind named): every step goes through the
// folder's descriptor, so a folder swapped for a link after it was opened
// changes nothing.
WrittenFile copyFileInto(int folder, const std::string& name, const std::string& source, mode_t mode);

}  // namespace rt
