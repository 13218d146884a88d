#pragma once
// The files an import writes beside the table it replaces: the temporary
// name a new table is made under, the lock a running import holds on it,
// the temporary files that imports killed on the way left behind, and the
// memory the older file takes.
//
// A temporary table is "<stem>__imp<pid>_<tail>.dbf" (the process id keeps
// two stations importing into one shared folder apart, the random tail of
// ten letters and digits makes it a name nobody can prepare a file under
// beforehand), with its memo "<...>.dbt" and, from the moment the new files
// are put in place until the older ones are removed, the older table and
// memo kept as "<...>_old.dbf" and "<...>_old.dbt"; while a table with a
// memo is being put in place, the journal "<...>.troca" (import_install.h).
//
// Whether the import that made such files still runs is told by locks, not
// by the process id in the name (the id may belong to another process by
// now, or to a process of another station): a running import holds an
// open-file-description lock on a byte of its temporary table (past the
// bytes the DBF driver locks records and tables on) from the moment the
// table is made until its files are in place or removed, and the DBF
// driver holds its own lock on the table while it writes it.  The kernel
// drops both when the process ends, however it ends.
#include <sys/stat.h>
#include <sys/types.h>

#include <string>
#include <thread>
#include <vector>

#include "runtime/unique_fd.h"

namespace rvz {

// A fresh temporary base name for an import of `stem` ("m208").
std::string importTemporaryBase(const std::string& stem);

// The lock a running import holds on its temporary table.
class ImportRunningLock {
public:
    // Takes it on `dbf`, the temporary table just made (a regular file of
    // this user): false when it cannot be had (a file system that keeps no
    // locks: the import runs all the same, its files are then never taken
    // for a dead import's).
    bool take(const std::string& dbf);
    void release() { fd_.reset(); }

private:
    rt::UniqueFd fd_;
};

// Removes from the current folder the temporary files of imports of `stem`
// that no longer run (killed during their copy): only regular files of this
// user whose names are exactly those of an import's temporary files, and
// of a base whose table no import holds.  A table changed in the last ten
// seconds is left too (an import that is making it locks it a moment
// later), and so is a memo of those seconds without its table.  An import
// killed while it put its files in place left its journal: that
// installation is finished first (finishCutInstall), so the table and its
// memo are a pair again.  Answers the names removed.
std::vector<std::string> removeLeftImportFiles(const std::string& stem);
// The same for every table of the current folder (at the program's start).
std::vector<std::string> removeLeftImportFiles();

// Helpers the installation shares (import_install.cpp).
//
// Takes, without waiting, the lock a running import holds, on `fd` (a file
// of an import opened for writing): false when another open file holds it,
// or the file system keeps no such locks.
bool takeImportLock(int fd);
// Whether `path` is a regular file of this user, seen without following a
// link; `st` receives what was seen.
bool ownRegularFile(const std::string& path, struct stat& st);
// Removes `path` when it is still the file (device, inode) names.
bool removeSameFile(const std::string& path, dev_t dev, ino_t ino);

// The older files a new table replaced, kept under the temporary base's
// "_old" names until they are removed.  Freeing the blocks of a large file
// takes the file system a while (some 50 ms for a table of 180 MB, more on
// a busy disk): kept so, the new table goes in place by a rename that frees
// nothing, and the operator is back at the menu before the older file is
// gone.  Only the files kept are ever removed (a name that holds another
// file by then is left alone); whatever is still kept goes when the object
// does.
class OlderFiles {
public:
    OlderFiles() = default;
    OlderFiles(OlderFiles&& other) noexcept;
    OlderFiles& operator=(OlderFiles&& other) noexcept;
    OlderFiles(const OlderFiles&) = delete;
    OlderFiles& operator=(const OlderFiles&) = delete;
    ~OlderFiles() { removeNow(); }

    // Gives the regular file `path` the second name `kept` (a hard link, so
    // `path` can be replaced without freeing anything): false when it is no
    // regular file or the file system makes no such link (the caller then
    // replaces it as before).
    bool keep(const std::string& path, const std::string& kept);
    // Takes the file now under `kept` (moved there by the caller).
    void take(const std::string& kept);
    bool empty() const { return files_.empty(); }
    // Lets go of the files kept without removing them (something still
    // needs them under their second names).
    void forget() { files_.clear(); }

    // Removes the files kept.
    void removeNow();
    // Removes them once the program next waits for a key (the screen is
    // then up to date): the operator does not wait for it.
    void removeWhenIdle();

private:
    struct Kept {
        std::string name;
        dev_t dev;
        ino_t ino;
    };
    std::vector<Kept> files_;
};

// Lets the memory go that the system keeps for an older table about to be
// replaced, on a thread of its own while the rows are copied: removing it
// (OlderFiles), or replacing it where it cannot be set aside, then only
// frees its blocks (dropping a file of 180 MB from memory takes some
// 35 ms).  Only a regular file is touched; its bytes are not.
class CachedPagesDrop {
public:
    explicit CachedPagesDrop(std::vector<std::string> files);
    // Waits for the thread.
    void finish();

private:
    std::jthread thread_;
};

}  // namespace rvz
