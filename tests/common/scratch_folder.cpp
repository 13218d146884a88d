/*
 * Creates a unique temporary folder with mkdtemp and can make it or a subfolder current. On
 * destruction it restores the earlier current folder and then removes the tree.
 */
#include "common/scratch_folder.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <system_error>

namespace rvz::testing {

namespace fs = std::filesystem;

ScratchFolder::ScratchFolder(const std::string& stem) {
    std::string pattern = (fs::temp_directory_path() / (stem + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        ADD_FAILURE() << "cannot make the folder " << pattern;
        return;
    }
    path_ = pattern;
}

ScratchFolder::~ScratchFolder() {
    std::error_code ec;
    if (!before_.empty()) fs::current_path(before_, ec);
    if (!path_.empty()) fs::remove_all(path_, ec);
}

void ScratchFolder::enter(const fs::path& inside) {
    ASSERT_FALSE(path_.empty()) << "the scratch folder was not made";
    const fs::path target = inside.empty() ? path_ : path_ / inside;
    fs::create_directories(target);
    // Only the first call records where to return, so later calls into other subfolders still send
    // the destructor back to the original folder.
    if (before_.empty()) before_ = fs::current_path();
    fs::current_path(target);
}

}  // namespace rvz::testing
