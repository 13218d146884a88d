// The station file tool as an operator runs it: the server letter is P or
// M, in either case and stored as its capital; any other letter, or none,
// is refused on one line naming what is accepted, status 1, and no file is
// written (every run of the program would go to the other server).
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "common/scratch_folder.h"
#include "common/test_files.h"
#include "runtime/process.h"

namespace rvz {
namespace {

namespace fs = std::filesystem;

class StationToolE2e : public ::testing::Test {
protected:
    void SetUp() override {
        tool_ = (fs::path(testing::programPath()).parent_path() / "tools" / "station_file_tool").string();
        if (!fs::exists(tool_)) GTEST_SKIP() << "station_file_tool not built at " << tool_;
    }
    rt::ProcessResult run(std::vector<std::string> args) {
        rt::ProcessSpec spec;
        spec.argv = {tool_};
        spec.argv.insert(spec.argv.end(), args.begin(), args.end());
        spec.env = {{"RVZ_STATION_SENHA", "senha x1"}};
        spec.workDir = folder_.path().string();
        spec.timeout = std::chrono::seconds(30);
        return rt::runProcess(spec);
    }

    std::string tool_;
    testing::ScratchFolder folder_{"rvz_station_tool_e2e"};
};

TEST_F(StationToolE2e, TheServerLetterIsPOrMInEitherCase) {
    const fs::path ini = folder_.path() / "korvo.ini";
    for (const char* letter : {"p", "M"}) {
        SCOPED_TRACE(letter);
        const rt::ProcessResult w = run({"write", "korvo.ini", std::string("tipo=") + letter, "host=db.loja:5432",
                                         "database=korvo", "usuario=postgres"});
        EXPECT_TRUE(w.ok()) << w.exitCode << " " << w.err;
        const rt::ProcessResult d = run({"dump", "korvo.ini"});
        EXPECT_TRUE(d.ok()) << d.err;
        EXPECT_NE(d.out.find(std::string("\ntipo=") + static_cast<char>(std::toupper(*letter)) + "\n"),
                  std::string::npos)
            << d.out;
        fs::remove(ini);
    }

    struct Refused {
        std::vector<std::string> args;
        const char* shown;
    };
    for (const Refused& r : {Refused{{"tipo=Z"}, "Z"}, Refused{{"tipo=PM"}, "PM"}, Refused{{}, ""}}) {
        SCOPED_TRACE(r.shown);
        std::vector<std::string> args = {"write", "korvo.ini", "host=db", "database=korvo", "usuario=root"};
        args.insert(args.end(), r.args.begin(), r.args.end());
        const rt::ProcessResult w = run(args);
        EXPECT_EQ(w.exitCode, 1);
        EXPECT_EQ(w.err, "Tipo de banco de dados invalido: \"" + std::string(r.shown) +
                             "\" - use P (PostgreSQL) ou M (MySQL/MariaDB)\n");
        EXPECT_FALSE(fs::exists(ini));
    }
}

}  // namespace
}  // namespace rvz
