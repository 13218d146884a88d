// A folder named from outside (the backup's copy-to folder): a symbolic
// link on the way is followed only when it belongs to the running user,
// to root or to the owner of what it names; a link another user put in a
// folder they can write, naming a folder of someone else, is refused.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "common/scratch_folder.h"
#include "runtime/regular_file.h"

namespace {

namespace fs = std::filesystem;

constexpr uid_t kNobody = 65534;

class FolderOpen : public ::testing::Test {
protected:
    std::string at(const std::string& name) const { return (dir_ / name).string(); }
    // A link of `owner` named `name`, to `target`.
    void link(const std::string& target, const std::string& name, uid_t owner) {
        fs::create_symlink(target, at(name));
        ASSERT_EQ(::lchown(at(name).c_str(), owner, owner), 0);
    }
    // The folder `name` itself, whatever the name opened passed through.
    static bool sameFolder(const rt::RegularFile& f, const std::string& name) {
        struct stat a {
        }, b{};
        return f.ok() && ::fstat(f.fd.get(), &a) == 0 && ::stat(name.c_str(), &b) == 0 && a.st_ino == b.st_ino &&
               a.st_dev == b.st_dev;
    }
    rvz::testing::ScratchFolder dir_{"rvz-folder-open"};
};

TEST_F(FolderOpen, FollowsOnlyLinksOfTheUserRootOrTheOwnerOfWhatTheyName) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root can leave links of another user (nobody)";
    fs::create_directories(at("copias"));  // root's
    fs::create_directories(at("deles/pasta"));
    ASSERT_EQ(::chown(at("deles").c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(::chown(at("deles/pasta").c_str(), kNobody, kNobody), 0);
    fs::create_directories(at("publica"));
    fs::permissions(at("publica"), fs::perms::all);
    link(at("copias"), "publica/de_root", 0);
    link(at("copias"), "publica/de_outro", kNobody);
    link(at("deles/pasta"), "publica/do_dono", kNobody);
    link("de_outro", "publica/por_outro", 0);  // root's link to nobody's

    struct Case {
        const char* path;
        const char* folder;  // what it opens; nullptr: refused
    };
    const Case cases[] = {
        {"copias", "copias"},
        {"publica/de_root", "copias"},
        {"publica/de_root/../publica/de_root/", "copias"},
        {"publica/do_dono", "deles/pasta"},
        {"publica/de_outro", nullptr},
        {"publica/de_outro/", nullptr},
        {"publica/por_outro", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const rt::RegularFile f = rt::openFolder(at(c.path));
        if (c.folder) {
            EXPECT_TRUE(sameFolder(f, at(c.folder))) << f.reason;
        } else {
            EXPECT_FALSE(f.ok());
            EXPECT_EQ(f.refusal, rt::ReadRefusal::OtherUsersLink);
            EXPECT_EQ(f.linkOwner, kNobody);
            EXPECT_EQ(f.reason, "it passes through a link of another user (" + rt::userNameOf(kNobody) + ")");
        }
    }
}

TEST_F(FolderOpen, AMissingFolderOrAFileIsNoFolder) {
    std::ofstream(at("arquivo")) << "x";
    fs::create_symlink(at("nada"), at("quebrado"));
    EXPECT_EQ(rt::openFolder(at("nada")).error, ENOENT);
    EXPECT_EQ(rt::openFolder(at("quebrado")).error, ENOENT);
    EXPECT_EQ(rt::openFolder(at("arquivo")).error, ENOTDIR);
    EXPECT_EQ(rt::openFolder(at("arquivo/x")).error, ENOTDIR);
    fs::create_symlink("laco", at("laco"));
    EXPECT_EQ(rt::openFolder(at("laco")).error, ELOOP);
    dir_.enter();
    fs::create_directory("relativa");
    EXPECT_TRUE(sameFolder(rt::openFolder("relativa"), at("relativa")));
    EXPECT_TRUE(sameFolder(rt::openFolder("/"), "/"));
}

}  // namespace
