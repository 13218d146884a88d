#pragma once
// A folder of the test's own: a new empty <temp>/<stem>-XXXXXX, removed with
// everything in it when the object goes.  A test that runs code writing into
// the current folder enters it (or a folder inside it) for the object's life.
//
//   class MyTest : public ::testing::Test {
//       void SetUp() override { folder_.enter(); }
//       testing::ScratchFolder folder_{"rvz_my"};
//   };
#include <filesystem>
#include <string>

namespace rvz::testing {

class ScratchFolder {
public:
    // Adds a test failure (and leaves path() empty) when the folder cannot
    // be made.
    explicit ScratchFolder(const std::string& stem);
    // Goes back to the folder current before enter(), then removes the
    // folder.
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    // Makes `inside` (a folder below this one, made when missing; this one
    // when empty) the current folder until the object goes.
    void enter(const std::filesystem::path& inside = {});

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::filesystem::path& p) const { return path_ / p; }

private:
    std::filesystem::path path_, before_;
};

}  // namespace rvz::testing
