// Start actions of the standard-routine runner: the codes a folder gives on
// each platform, and the help requests the resolver sends for them (seen
// through a test routine in place of the request routine).
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

#include "common/scratch_folder.h"
#include "runtime/names.h"
#include "runtime/registry.h"
#include "update/start_actions.h"

namespace rvz {
namespace {

namespace fs = std::filesystem;

const char* const kPrograms[] = {"kcolinux",     "korvo002",     "korvo005",     "VarivOda.EXE",
                                 "raruzizu.exe", "korvo001.exe", "korvo003.exe", "korvo005.exe"};

class StartActions : public ::testing::Test {
protected:
    void SetUp() override {
        rt::clearGlobals();
        dir_ = folder_.path();
        rt::declareGlobal("V_ARQUIVO_EXECUTAVEL", "roviveza");
        requests_.clear();
        rt::registerRoutine("BACKGROUND__AJUDA__PEDIR", [](std::span<rt::Value> a) {
            std::string line;
            for (const rt::Value& v : a) line += (line.empty() ? "" : ",") + v.str();
            requests_.push_back(line);
            return rt::Value(true);
        });
    }
    void TearDown() override { rt::clearGlobals(); }

    void files(std::initializer_list<const char*> names) {
        for (const char* n : names) std::ofstream(dir_ / n) << "x";
    }
    PlataformaDoInicio platform(bool linux) const { return {linux, dir_.string() + "/"}; }
    std::string codes(bool linux) {
        std::string c = "?";
        KORVO005__OUTRAS_ACOES_DO_INICIO__CALCULAR(c, platform(linux));
        return c;
    }

    rvz::testing::ScratchFolder folder_{"rvz_start_actions"};
    fs::path dir_;
    static inline std::vector<std::string> requests_;
};

TEST_F(StartActions, CodesOfAFolder) {
    // Empty folder: every program missing; "0" and "D" only on Windows, the
    // Linux programs only on Linux.
    EXPECT_EQ(codes(false), "80BDF");
    EXPECT_EQ(codes(true), "2468BF");

    // korvo001.exe runs with its twin waiting, every other program present.
    for (const char* p : kPrograms) files({p});
    files({"korvo001__novo.exe"});
    rt::setName("V_ARQUIVO_EXECUTAVEL", "korvo001.exe");
    EXPECT_EQ(codes(false), "AL");
    EXPECT_EQ(codes(true), "AL");
}

TEST_F(StartActions, LinuxFolderWithOnlyTheLauncherTwin) {
    files({"kcolinux__novo"});
    rt::setName("V_ARQUIVO_EXECUTAVEL", "kcolinux");
    EXPECT_EQ(codes(true), "1468BFG");
    // On Windows the Linux twin is not looked for, so no running code either.
    EXPECT_EQ(codes(false), "80BDF");
}

TEST_F(StartActions, RunningProgramCodeNeedsItsOwnTwin) {
    for (const char* p : kPrograms) files({p});
    files({"korvo005__novo.exe", "korvo005__novo"});
    const std::pair<const char*, const char*> cases[] = {
        {"korvo005", "5EI"},      // whole name: korvo005 (Linux)
        {"KORVO005.EXE", "5EN"},  // whole name: the Windows build
        {"korvo005.bak", "5E"},   // neither whole name matches
        {"raruzizu.exe", "5E"},   // its own twin is absent
    };
    for (const auto& [running, expected] : cases) {
        rt::setName("V_ARQUIVO_EXECUTAVEL", running);
        EXPECT_EQ(codes(true), expected) << running;
    }
}

TEST_F(StartActions, ResolverReadsFromTheFourteenthCharacter) {
    // Whatever the start actions build stays below 14 characters: no request.
    for (const char* built : {"", "1468BFG", "123456789", "9"}) {
        EXPECT_TRUE(KORVO005__OUTRAS_ACOES_DO_INICIO__RESOLVER(built, platform(true))) << built;
    }
    EXPECT_TRUE(requests_.empty());

    const std::string head(13, '-');
    EXPECT_TRUE(KORVO005__OUTRAS_ACOES_DO_INICIO__RESOLVER(head + "9", platform(true)));
    EXPECT_EQ(requests_, (std::vector<std::string>{"0013,L,W"}));
    requests_.clear();
    EXPECT_TRUE(KORVO005__OUTRAS_ACOES_DO_INICIO__RESOLVER(head + "9", platform(false)));
    EXPECT_TRUE(requests_.empty());
    // The whole start: an empty folder on Linux, nothing sent.
    KORVO005__OUTRAS_ACOES_DO_INICIO__ACOES(platform(true));
    EXPECT_TRUE(requests_.empty());
}

TEST_F(StartActions, ResolverOrderAndConditions) {
    const std::string head(13, ' ');
    // Twins first, in the resolver's order whatever the order given; a code
    // given twice sends once; "1", "5", "4", "B", "D", "G"-"N" send nothing.
    EXPECT_TRUE(KORVO005__OUTRAS_ACOES_DO_INICIO__RESOLVER(head + "C3AE5799 1 4BDGN", platform(true)));
    EXPECT_EQ(requests_, (std::vector<std::string>{"0013,L,W", "0012,L,W", "0011,L,W", "0014,L,W", "0015,L,W"}));
    // Then the missing programs, in theirs.
    requests_.clear();
    EXPECT_TRUE(KORVO005__OUTRAS_ACOES_DO_INICIO__RESOLVER(head + "F8026", platform(true)));
    EXPECT_EQ(requests_, (std::vector<std::string>{"0005,L,W", "0001,L,W", "0004,L,W", "0002,L,W", "0003,L,W"}));
    // A program is handled once: its twin code wins over its missing code.
    requests_.clear();
    EXPECT_TRUE(KORVO005__OUTRAS_ACOES_DO_INICIO__RESOLVER(head + "09", platform(true)));
    EXPECT_EQ(requests_, (std::vector<std::string>{"0013,L,W"}));

    // The korvo002 twin request needs the twin file now; a missing program
    // is asked for only while it is still missing.
    requests_.clear();
    files({"kcolinux", "korvo005"});
    EXPECT_TRUE(KORVO005__OUTRAS_ACOES_DO_INICIO__RESOLVER(head + "326", platform(true)));
    EXPECT_TRUE(requests_.empty());
    files({"korvo002__novo"});
    EXPECT_TRUE(KORVO005__OUTRAS_ACOES_DO_INICIO__RESOLVER(head + "3", platform(true)));
    EXPECT_EQ(requests_, (std::vector<std::string>{"0016,L,W"}));
}

}  // namespace
}  // namespace rvz
