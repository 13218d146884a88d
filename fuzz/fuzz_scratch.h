#pragma once
// The scratch folder of a fuzz target: made once under the system's
// temporary folder and removed with everything in it when the run ends
// (a run that crashes keeps it, with the files of the failing input).
#include <stdlib.h>

#include <filesystem>
#include <string>

namespace rvzfuzz {

class ScratchFolder {
public:
    explicit ScratchFolder(const std::string& stem) {
        std::string tmpl = (std::filesystem::temp_directory_path() / (stem + "-XXXXXX")).string();
        if (::mkdtemp(tmpl.data())) path_ = tmpl;
    }
    ~ScratchFolder() {
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

}  // namespace rvzfuzz
