#pragma once
// The unattended backup's copy to its copy-to folder (the fourth argument
// of "BKP"), often a share others can write.
//
// The folder is opened once, through no symbolic link of another user
// (rt::openFolder), and the copy goes through that open folder: it
// is written under a fresh name, renamed over the backup's name only while
// that name still holds the file written, and checked under its name right
// after; a copy that is not there is never said to be.  A copy that fails
// says why, in words the operator can act on.
#include <string>

namespace rvz {

struct BackupCopy {
    std::string destination;  // the folder + "/" + name: where the copy is
    std::string reason;       // "" when copied, else why not ("a pasta nao existe" ...)
    bool ok() const { return reason.empty(); }
};

// Copies the file `product` into `folder` as `name`.
BackupCopy copyBackupTo(const std::string& product, const std::string& folder, const std::string& name);

}  // namespace rvz
