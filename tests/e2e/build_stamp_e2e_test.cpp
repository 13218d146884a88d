// The real program asked for its build stamp: started with "DATAHORA" in a
// folder of its own it writes tmp/datahora_roviveza.kor and ends with status
// 0, without a screen or a connection, and the asking side reads the stamp
// back.  When the answer cannot be written the status says so.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/console_fixture.h"
#include "common/scratch_folder.h"
#include "common/test_files.h"
#include "runtime/datefuncs.h"
#include "runtime/names.h"
#include "runtime/process.h"
#include "runtime/settings.h"
#include "update/build_stamp.h"

namespace rvz {
namespace {

namespace fs = std::filesystem;

class BuildStampE2e : public testing::ConsoleTest {
protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        exe_ = rvz::testing::programPath();
        if (!fs::exists(exe_)) GTEST_SKIP() << "roviveza not built at " << exe_;
        dir_ = folder_.path();
        fs::create_directories(dir_ / "tmp");
        folder_.enter();
        rt::settings().dateFormat = "dd/mm/yyyy";
        rt::settings().century = true;
        rt::declareGlobal("VTMP", "tmp/");
        rt::declareGlobal("V_DBF_OU_BD", "B");
        rt::declareGlobal("V_ARQUIVO_EXECUTAVEL", "roviveza");
        rt::declareGlobal("V_DEFINE_VERSAO", "22.1101");
        carimboProprioPreencher();
    }
    void TearDown() override { ConsoleTest::TearDown(); }

    std::string exe_;
    rvz::testing::ScratchFolder folder_{"rvz_build_stamp_e2e"};
    fs::path dir_;
};

TEST_F(BuildStampE2e, AskedProgramAnswersItsStamp) {
    CarimboDeCompilacao s;
    ASSERT_TRUE(EXECUTAVEL__COMPILACAO_DATAHORA__CALCULAR_USANDO_EXE(exe_, s));
    EXPECT_EQ(rt::DTOS(s.data), "20221110");
    EXPECT_EQ(s.hora, "06:08:41");
    EXPECT_EQ(s.versao, "22.1101");
    EXPECT_EQ(s.arquivo, "roviveza");
    EXPECT_EQ(s.bancoOuDbf, "B");
    EXPECT_EQ(s.plataforma, "L");
    EXPECT_FALSE(fs::exists(dir_ / "tmp" / "datahora_roviveza.kor"));
}

TEST_F(BuildStampE2e, RunByHandEndsQuietlyAndReportsAFailedWrite) {
    rt::ProcessSpec spec;
    spec.argv = {exe_, "datahora"};
    spec.env = {{"RVZ_CONSOLE", "memory"}};
    spec.timeout = std::chrono::seconds(30);
    const rt::ProcessResult ok = rt::runProcess(spec);
    EXPECT_TRUE(ok.ok()) << ok.exitCode << " " << ok.err;
    EXPECT_EQ(ok.out, "");
    std::ifstream in(dir_ / "tmp" / "datahora_roviveza.kor");
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "10/11/2022=/=06:08:41=/=22.1101=/=roviveza=/=B=/=L=/=");
    // No station file, no report folder, nothing else: the run stopped
    // before the console and the connection.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator{}), 1);

    // A temporary folder that cannot be written: the answer is missing and
    // the exit status tells.
    fs::remove_all(dir_ / "tmp");
    std::ofstream(dir_ / "tmp") << "not a folder";
    const rt::ProcessResult failed = rt::runProcess(spec);
    EXPECT_TRUE(failed.started);
    EXPECT_NE(failed.exitCode, 0);
}

// The run-time's switch //NOALERT, before or after the parameters, is not
// one of them: the query is still the first parameter.
TEST_F(BuildStampE2e, RunTimeSwitchIsNotAParameter) {
    for (const auto& argv : {std::vector<std::string>{exe_, "//NOALERT", "datahora"},
                             std::vector<std::string>{exe_, "datahora", "//noalert"}}) {
        SCOPED_TRACE(argv[1]);
        fs::remove(dir_ / "tmp" / "datahora_roviveza.kor");
        rt::ProcessSpec spec;
        spec.argv = argv;
        spec.env = {{"RVZ_CONSOLE", "memory"}};
        spec.timeout = std::chrono::seconds(30);
        const rt::ProcessResult r = rt::runProcess(spec);
        EXPECT_TRUE(r.ok()) << r.exitCode << " " << r.err;
        EXPECT_TRUE(fs::exists(dir_ / "tmp" / "datahora_roviveza.kor"));
    }
}

}  // namespace
}  // namespace rvz
