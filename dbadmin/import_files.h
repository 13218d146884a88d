#pragma once
// The files an import writes beside the table it replaces: the temporary
// name a new table is made under, the lock a running import holds on it,
// the temporary files that imports killed on the way left behind, and the
// memory the older file takes.
//
// A temporary table is "<stem>__imp<pid>_<tail>.dbf" (the process id keeps
// two stations importing into one shared folder apart, the random tail of
// ten letters and digits makes it a name nobody can prepare a file under
// beforehand), with its memo "<...>.dbt" and, while the new files are put
// in place, the older memo kept as "<...>_old.dbt".
//
// Whether the import that made such files still runs is told by locks, not
// by the process id in the name (the id may belong to another process by
// now, or to a process of another station): a running import holds an
// open-file-description lock on a byte of its temporary table (past the
// bytes the DBF driver locks records and tables on) from the moment the
// table is made until its files are in place or removed, and the DBF
// driver holds its own lock on the table while it writes it.  The kernel
// drops both when the process ends, however it ends.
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
// later), and so is a memo of those seconds without its table.
// Answers the names removed.
std::vector<std::string> removeLeftImportFiles(const std::string& stem);

// Lets the memory go that the system keeps for an older table about to be
// replaced, on a thread of its own while the rows are copied: replacing it
// then only frees its blocks (dropping a file of 180 MB from memory takes
// some 35 ms, which the operator would otherwise wait when the new file
// is put in place).  Only a regular file is touched; its bytes are not.
class CachedPagesDrop {
public:
    explicit CachedPagesDrop(std::vector<std::string> files);
    // Waits for the thread.
    void finish();

private:
    std::jthread thread_;
};

}  // namespace rvz
