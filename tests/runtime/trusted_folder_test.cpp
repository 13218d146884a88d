// The folder a backup is copied to, named on the command line: a symbolic
// link on the way is followed only when it belongs to the running user,
// to root or to the owner of what it names; a link another user put in a
// folder they can write, naming a folder of someone else, is refused and
// named.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "common/scratch_folder.h"
#include "runtime/trusted_folder.h"

namespace {

namespace fs = std::filesystem;

constexpr uid_t kNobody = 65534;

class TrustedFolder : public ::testing::Test {
protected:
    std::string at(const std::string& name) const { return (dir_ / name).string(); }
    // A link of `owner` named `name`, to `target`.
    void link(const std::string& target, const std::string& name, uid_t owner) {
        fs::create_symlink(target, at(name));
        ASSERT_EQ(::lchown(at(name).c_str(), owner, owner), 0);
    }
    // The folder `name` itself, whatever `path` passed through.
    static bool sameFolder(const rt::TrustedFolder& f, const std::string& name) {
        struct stat a {
        }, b{};
        return f.ok() && ::fstat(f.fd.get(), &a) == 0 && ::stat(name.c_str(), &b) == 0 && a.st_ino == b.st_ino &&
               a.st_dev == b.st_dev;
    }
    rvz::testing::ScratchFolder dir_{"rvz-trusted-folder"};
};

TEST_F(TrustedFolder, FollowsOnlyLinksOfTheUserRootOrTheOwnerOfWhatTheyName) {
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
        const char* folder;   // what it opens; nullptr: refused
        const char* refused;  // the link named then
    };
    const Case cases[] = {
        {"copias", "copias", ""},
        {"publica/de_root", "copias", ""},
        {"publica/de_root/../publica/de_root/", "copias", ""},
        {"publica/do_dono", "deles/pasta", ""},
        {"publica/de_outro", nullptr, "publica/de_outro"},
        {"publica/de_outro/", nullptr, "publica/de_outro"},
        {"publica/por_outro", nullptr, "de_outro"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const rt::TrustedFolder f = rt::openTrustedFolder(at(c.path));
        if (c.folder) {
            EXPECT_TRUE(sameFolder(f, at(c.folder))) << f.err;
            EXPECT_TRUE(f.refusedLink.empty());
        } else {
            EXPECT_FALSE(f.ok());
            EXPECT_EQ(f.err, EPERM);
            EXPECT_TRUE(f.refusedLink.ends_with(c.refused)) << f.refusedLink;
        }
    }
}

TEST_F(TrustedFolder, AMissingFolderOrAFileIsNoFolder) {
    std::ofstream(at("arquivo")) << "x";
    fs::create_symlink(at("nada"), at("quebrado"));
    EXPECT_EQ(rt::openTrustedFolder(at("nada")).err, ENOENT);
    EXPECT_EQ(rt::openTrustedFolder(at("quebrado")).err, ENOENT);
    EXPECT_EQ(rt::openTrustedFolder(at("arquivo")).err, ENOTDIR);
    EXPECT_EQ(rt::openTrustedFolder(at("arquivo/x")).err, ENOTDIR);
    fs::create_symlink("laco", at("laco"));
    EXPECT_EQ(rt::openTrustedFolder(at("laco")).err, ELOOP);
    dir_.enter();
    fs::create_directory("relativa");
    EXPECT_TRUE(sameFolder(rt::openTrustedFolder("relativa"), at("relativa")));
}

}  // namespace
