// Files read as data: only a regular file is opened, whatever else stands
// under the name is refused with its kind named (a pipe is never opened),
// and a link is followed only when it is the running user's, root's, or
// made by the owner of what it names, at every hop of a chain and for the
// folders of the name.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

#include "common/scratch_folder.h"
#include "runtime/regular_file.h"

namespace {

namespace fs = std::filesystem;

constexpr uid_t kNobody = 65534;

class RegularFileOpen : public ::testing::Test {
protected:
    std::string at(const std::string& name) const { return (dir_ / name).string(); }
    std::string file(const std::string& name, const std::string& text = "dados") const {
        std::ofstream(at(name)) << text;
        return at(name);
    }
    rvz::testing::ScratchFolder dir_{"rvz-regular-file"};
};

TEST_F(RegularFileOpen, WhatIsNoFileIsRefusedWithItsKind) {
    ASSERT_EQ(::mkfifo(at("pipe").c_str(), 0666), 0);
    fs::create_symlink("/dev/zero", at("zero"));
    fs::create_directory(at("pasta"));
    fs::create_symlink("nada", at("solto"));
    fs::create_symlink("laco_b", at("laco_a"));
    fs::create_symlink("laco_a", at("laco_b"));
    struct Case {
        const char* name;
        rt::ReadRefusal refusal;
        int error;
        const char* reason;
    };
    const Case cases[] = {
        {"pipe", rt::ReadRefusal::NotRegularFile, ENXIO, "it is not a regular file (a pipe)"},
        {"zero", rt::ReadRefusal::NotRegularFile, ENXIO, "it is not a regular file (a link to a device)"},
        {"pasta", rt::ReadRefusal::NotRegularFile, ENXIO, "it is not a regular file (a folder)"},
        {"solto", rt::ReadRefusal::DanglingLink, ENOENT, "it is a dangling link"},
        {"laco_a", rt::ReadRefusal::None, ELOOP, "Too many levels of symbolic links"},
        {"falta", rt::ReadRefusal::None, ENOENT, "No such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const rt::RegularFile f = rt::openRegularFile(at(c.name), O_RDONLY);
        EXPECT_FALSE(f.ok());
        EXPECT_EQ(f.refusal, c.refusal);
        EXPECT_EQ(f.error, c.error);
        EXPECT_EQ(f.reason.rfind(c.reason, 0), 0u) << f.reason;
    }
}

TEST_F(RegularFileOpen, ARegularFileOpensDirectlyOrThroughLinksAndFoldersOfTheUser) {
    file("tabela.dbf", "12345");
    fs::create_directory(at("dados"));
    file("dados/m001.dbf", "123");
    fs::create_symlink("tabela.dbf", at("atalho.dbf"));
    fs::create_symlink("atalho.dbf", at("atalho2.dbf"));
    fs::create_symlink(at("dados"), at("via"));
    struct Case {
        const char* name;
        long long size;
        bool throughLink;
    };
    for (const Case& c : {Case{"tabela.dbf", 5, false}, Case{"atalho2.dbf", 5, true}, Case{"via/m001.dbf", 3, true},
                          Case{"dados/../tabela.dbf", 5, false}}) {
        SCOPED_TRACE(c.name);
        const rt::RegularFile f = rt::openRegularFile(at(c.name), O_RDONLY);
        ASSERT_TRUE(f.ok()) << f.reason;
        EXPECT_EQ(f.size, c.size);
        EXPECT_EQ(f.throughLink, c.throughLink);
        EXPECT_EQ(f.refusal, rt::ReadRefusal::None);
        EXPECT_EQ(::fcntl(f.fd.get(), F_GETFL) & O_NONBLOCK, 0) << "handed over blocking";
    }
    // A relative name from the current folder.
    dir_.enter();
    EXPECT_TRUE(rt::openRegularFile("via/m001.dbf", O_RDWR).ok());
}

// Another user (nobody) plants links, in a folder anyone may write, to
// files only root may read: none is followed, at any hop of a chain or as
// a folder of the name; links to nobody's own files, and root's own links,
// are.
TEST_F(RegularFileOpen, AnotherUsersLinkIsFollowedOnlyToAFileOfItsOwner) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root can plant links of another user (nobody)";
    ASSERT_EQ(::chmod(dir_.path().c_str(), 0777), 0);
    const auto theirs = [](const std::string& path) { ASSERT_EQ(::lchown(path.c_str(), kNobody, kNobody), 0); };
    const std::string secret = file("segredo", "ROOT-ONLY");
    ASSERT_EQ(::chmod(secret.c_str(), 0600), 0);
    fs::create_directory(at("privada"));
    ASSERT_EQ(::chmod(at("privada").c_str(), 0700), 0);
    file("privada/m001.dbf", "ROOT-ONLY");
    const std::string own = file("deles", "NOBODY");
    theirs(own);

    const auto link = [&](const std::string& target, const std::string& name, bool byNobody) {
        fs::create_symlink(target, at(name));
        if (byNobody) theirs(at(name));
    };
    link(secret, "m006.dbf", true);  // nobody -> root's file
    link(own, "m007.dbf", true);     // nobody -> nobody's file
    link(own, "m008.dbf", false);    // root -> nobody's file
    link("raiz", "m009.dbf", true);  // nobody -> root's link -> root's file
    link(secret, "raiz", false);
    link("deles_link", "m010.dbf", false);  // root -> nobody's link -> root's file
    link(secret, "deles_link", true);
    link(at("privada"), "pasta", true);  // nobody's link to root's folder
    struct Case {
        const char* name;
        bool follows;
    };
    for (const Case& c : {Case{"m006.dbf", false}, Case{"m007.dbf", true}, Case{"m008.dbf", true},
                          Case{"m009.dbf", false}, Case{"m010.dbf", false}, Case{"pasta/m001.dbf", false}}) {
        SCOPED_TRACE(c.name);
        const rt::RegularFile f = rt::openRegularFile(at(c.name), O_RDONLY);
        EXPECT_EQ(f.ok(), c.follows) << f.reason;
        if (c.follows) continue;
        EXPECT_EQ(f.refusal, rt::ReadRefusal::OtherUsersLink);
        EXPECT_EQ(f.linkOwner, kNobody);
        EXPECT_EQ(rt::refusedKindText(f), "a link of another user (" + rt::userNameOf(kNobody) + ")");
        EXPECT_NE(f.reason.find(" of root, not followed"), std::string::npos) << f.reason;
    }
}

}  // namespace
