// Which files an export takes: the mask, the listing, the field check.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "common/scratch_folder.h"
#include "dbadmin/export_files.h"

namespace rvz {
namespace {

TEST(ExportMask, MatchesTheSuitesFilesIgnoringCase) {
    struct Case {
        const char* mask;
        const char* name;
        bool match;
    } cases[] = {
        {"m___.dbf", "m001.dbf", true},   {"m___.dbf", "M001.DBF", true},  // files copied from Windows folders
        {"m___.dbf", "m3261.dbf", false},                                  // "_" is exactly one character
        {"m___.dbf", "m01.dbf", false},   {"m___.dbf", "m001.dbt", false}, {"m___.dbf", "xm001.dbf", false},
        {"*.dbf", "m3261.dbf", true},     {"*.dbf", "notes.txt", false},   {"m00?.dbf", "m007.dbf", true},
        {"m*1.dbf", "m0011.dbf", true},  // back-tracking over "*"
        {"m*1.dbf", "m0012.dbf", false},  {"*", "anything", true},         {"m001.dbf", "m001.dbf", true},
    };
    for (const Case& c : cases) EXPECT_EQ(exportMaskMatches(c.mask, c.name), c.match) << c.mask << " vs " << c.name;
}

class ExportListing : public ::testing::Test {
protected:
    void SetUp() override {
        folder_.enter();
        dir_ = folder_.path().string();
    }
    void touch(const std::string& name) { std::ofstream(dir_ + "/" + name) << "x"; }
    testing::ScratchFolder folder_{"rvz-export-list"};
    std::string dir_;
};

// A folder (or a pipe, a link to nothing) under a matching name is listed
// too: the export refuses it with its kind named, never in silence.
TEST_F(ExportListing, KeepsRealNamesSortsByLowerCaseNameAndListsWhatIsNoFile) {
    for (const char* n : {"m010.dbf", "M002.DBF", "m001.dbf", "m001.dbt", "m3261.dbf", "readme.txt"}) touch(n);
    std::filesystem::create_directory(dir_ + "/m999.dbf");
    std::filesystem::create_symlink("nothing", dir_ + "/m998.dbf");
    const std::vector<ExportFile> files = listExportFiles("  m___.dbf  ");
    ASSERT_EQ(files.size(), 5u);
    EXPECT_EQ(files[0].path, "m001.dbf");
    EXPECT_EQ(files[1].path, "M002.DBF");  // opened under the name on disk
    EXPECT_EQ(files[1].name, "m002.dbf");  // shown and named in lower case
    EXPECT_EQ(files[2].name, "m010.dbf");
    EXPECT_EQ(files[3].name, "m998.dbf");
    EXPECT_EQ(files[4].name, "m999.dbf");

    EXPECT_EQ(listExportFiles(dir_ + "/*.DBF").size(), 6u);  // a folder in the mask
    EXPECT_TRUE(listExportFiles("x___.dbf").empty());
    EXPECT_TRUE(listExportFiles("   ").empty());
}

TEST(ExportFieldCheck, FindsANameHeldTwice) {
    EXPECT_EQ(duplicateFieldName({{"C001", 'C', 3, 0}, {"C002", 'N', 5, 0}}), std::nullopt);
    EXPECT_EQ(duplicateFieldName({{"C001", 'C', 3, 0}, {"C002", 'N', 5, 0}, {"c001 ", 'D', 8, 0}}), "C001");
    EXPECT_EQ(duplicateFieldName({}), std::nullopt);
}

}  // namespace
}  // namespace rvz
