#pragma once
// Opening a folder the program writes into when its name comes from
// outside (the backup's copy-to folder of the command line): a name whose
// folders others may write, where one of them may have been swapped for a
// symbolic link to a folder of the planter's choosing.
//
// Every part of the name is opened in turn, and a symbolic link met on
// the way is followed only when it belongs to the running user, to root,
// or to the owner of what it names (the rule the kernel applies to links
// in sticky folders, here in every folder).  The folder is handed back
// open, so what is written afterwards goes through that descriptor and
// never through the name again.
#include <string>

#include "runtime/unique_fd.h"

namespace rt {

struct TrustedFolder {
    UniqueFd fd;              // the folder (O_PATH); -1 when not opened
    int err = 0;              // errno of the failure (EPERM for a refused link)
    std::string refusedLink;  // the part of the name that is another user's link, when that is why
    bool ok() const { return fd.get() >= 0; }
};

TrustedFolder openTrustedFolder(const std::string& folder);

}  // namespace rt
