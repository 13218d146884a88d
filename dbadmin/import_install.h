#pragma once
// Putting a newly imported table and its memo in place of the older ones.
//
// A table with memos is two files that only work as a pair: each record
// points at blocks of its own memo file.  They go in place by two renames,
// the memo's and then the table's; a process killed between them (kill -9,
// a power cut) would leave the older table beside the new memo, every memo
// of it then read from another record's blocks.  So, before the first
// rename, a journal "<temporary base>.troca" is written and on disk: it
// names by inode the new table, the new memo and the older memo.  It goes
// once the last rename is on disk.  An installation found cut short (its
// journal left, no import holding it) is finished: the new pair is put in
// place; only when the new table or its memo is gone is the older pair put
// back.  That happens at the table's next import and when the program
// starts (removeLeftImportFiles), before anything reads the folder's
// tables.
//
// A table with no memo on either side needs no journal: one rename puts it
// in place whole or not at all.
//
// The installer holds, besides its temporary table's lock (import_files.h),
// the same lock on its journal from the moment it is made until it is
// removed: the kernel drops both when the process ends, however it ends,
// and whoever finishes a cut installation holds them meanwhile, so two never
// work on one.
#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include "dbadmin/import_files.h"

namespace rvz {

// The ending of an installation's journal, after the temporary base.
inline constexpr const char* kInstallJournalTail = ".troca";

// The steps of an installation, in their order (a test stops it after one).
enum class InstallStep {
    OlderKept,  // the older table and memo have their second names
    Journal,    // the journal is on disk
    Memo,       // the new memo is in place
    Table,      // the new table is in place
    OlderMemo,  // an older memo the new table has no use for left its name
};
using InstallStepHook = std::function<void(InstallStep)>;

// Puts "<temp>.dbf", with "<temp>.dbt" when `memo`, in place of
// "<final>.dbf" and its memo "<final>.dbt" in the current folder; the
// bytes of the new files are on disk before any name points at them, and
// the renames before the call returns.  The older files are handed over in
// `older`, still on disk under the temporary base's "_old" names.  On
// failure answers why; the older table and memo are then in place as they
// were (or, when even putting them back failed, the journal is left for
// the next start or import to finish the installation), the temporary
// files too.
std::error_code installImportedTable(const std::string& temp, const std::string& final, bool memo, OlderFiles& older,
                                     const InstallStepHook& step = {});

// What finishCutInstall did.
struct CutInstall {
    enum class Outcome {
        Left,            // a running import holds it: nothing touched
        NoInstallation,  // no journal of this user's, or one cut while it was written (removed: no file had
                         // moved): the base's files are those of a copy cut short
        Finished,        // the new table and memo are in place
        Undone,          // the new files were gone: the older pair is in place
        Stuck,           // neither pair is whole any more: everything left as found
    };
    Outcome outcome = Outcome::Left;
    std::vector<std::string> removed;  // the base's files removed (journal, temporary and older files)
};

// Finishes the installation of the temporary base `base` ("m208__imp..."),
// of the table "<final>.dbf", whose journal is in the current folder, when
// no import runs it any more; then removes the journal and the base's other
// files.  What it did with a journal it could follow (or why it could not)
// goes into "sqlerror.log".
CutInstall finishCutInstall(const std::string& base, const std::string& final);

}  // namespace rvz
