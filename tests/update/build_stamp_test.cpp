// Build stamps: the answer-file name, reading an answer, this program's own
// answer, who may be asked, and asking a program that answers, one that
// ends without answering and one that never answers (it must be ended and
// reaped, not left behind).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "common/console_fixture.h"
#include "common/scratch_folder.h"
#include "common/test_files.h"
#include "runtime/datefuncs.h"
#include "runtime/names.h"
#include "runtime/registry.h"
#include "runtime/settings.h"
#include "update/build_stamp.h"

namespace rvz {
namespace {

namespace fs = std::filesystem;

// Each test gets a scratch folder with a tmp subfolder that VTMP names with a trailing "/"; the
// own stamp is filled only after the version, program name and kind it uses are declared.
class BuildStamp : public testing::ConsoleTest {
protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        dir_ = folder_.path();
        fs::create_directories(dir_ / "tmp");
        rt::settings().dateFormat = "dd/mm/yyyy";
        rt::settings().century = true;
        rt::declareGlobal("VTMP", (dir_ / "tmp").string() + "/");
        rt::declareGlobal("V_DBF_OU_BD", "B");
        rt::declareGlobal("V_DEFINE_VERSAO", "22.1101");
        rt::declareGlobal("V_ARQUIVO_EXECUTAVEL", "roviveza");
        rt::declareGlobal("V_DE_ONDE_E_A_ORIGEM", "S");
        carimboProprioPreencher();
    }
    void TearDown() override { ConsoleTest::TearDown(); }

    // An executable script in the test folder.
    std::string script(const std::string& name, const std::string& body) {
        const fs::path p = dir_ / name;
        std::ofstream(p) << "#!/bin/sh\n[ \"$1\" = DATAHORA ] || exit 3\n" << body << "\n";
        fs::permissions(p, fs::perms::owner_all);
        return p.string();
    }
    // The path where an asked program is expected to leave its answer, inside VTMP.
    std::string answerFor(const std::string& name) { return (dir_ / "tmp" / ("datahora_" + name + ".kor")).string(); }

    testing::ScratchFolder folder_{"rvz_build_stamp"};
    fs::path dir_;
};

// The name is lower-cased, stripped of its folder, spaces and "__novo", and its dot becomes "_":
// "C:\\KORVO\\VarivOda__novo.EXE" gives "datahora_varivoda_exe.kor"; the second output matches it
// in every case.
TEST_F(BuildStamp, AnswerFileName) {
    const std::string tmp = rt::nameText("VTMP");
    const std::pair<const char*, const char*> cases[] = {
        {"korvo005.exe", "datahora_korvo005_exe.kor"},
        {"korvo005__novo.exe", "datahora_korvo005_exe.kor"},
        {"/opt/korvo/Roviveza", "datahora_roviveza.kor"},
        {"C:\\KORVO\\VarivOda__novo.EXE", "datahora_varivoda_exe.kor"},
        {" kcolinux__novo ", "datahora_kcolinux.kor"},
    };
    for (const auto& [exe, name] : cases) {
        std::string antigo;
        EXPECT_EQ(EXECUTAVEL__COMPILACAO_DATAHORA__NOME_TXT_POR_ARQUIVO(exe, &antigo), tmp + name) << exe;
        EXPECT_EQ(antigo, tmp + name);
    }
}

TEST_F(BuildStamp, ReadingAnAnswer) {
    struct Case {
        const char* text;
        bool ok;
        const char* date;  // yyyymmdd, "" = empty
        const char* time;
        const char* version;
        const char* file;
        const char* kind;
        const char* platform;
    };
    // Fields are split on "=/=" and the trailing separator is optional. Date, time and version are
    // required, while the file, kind and platform fields may be missing; an empty or bad required
    // field gives false, but the other fields are still filled.
    const Case cases[] = {
        {"10/11/2022=/=06:08:41=/=22.1101=/=raruzizu.exe=/=B=/=D=/=", true, "20221110", "06:08:41", "22.1101",
         "raruzizu.exe", "B", "D"},
        {"10/11/2022=/=06:08:41=/=22.1101=/=raruzizu.exe=/=B=/=D", true, "20221110", "06:08:41", "22.1101",
         "raruzizu.exe", "B", "D"},
        {"10/11/2022=/=06:08:41=/=8.9999", true, "20221110", "06:08:41", "8.9999", "", "", ""},
        {"10/11/2022=/==/=22.1101=/=raruzizu.exe=/=B=/=D=/=", false, "20221110", "", "22.1101", "raruzizu.exe", "B",
         "D"},
        {"10/11/2022=/=06:08:41=/==/=x=/=B=/=D=/=", false, "20221110", "06:08:41", "", "x", "B", "D"},
        {"32/13/2022=/=06:08:41=/=22.1101=/=", false, "", "06:08:41", "22.1101", "", "", ""},
        {"", false, "", "", "", "", "", ""},
    };
    for (const Case& c : cases) {
        CarimboDeCompilacao s;
        EXPECT_EQ(EXECUTAVEL__COMPILACAO_DATAHORA__OBTER_CAMPOS_DO_TXT(c.text, s), c.ok) << c.text;
        // DTOS gives yyyymmdd, so an invalid date like 32/13/2022 shows as empty here.
        EXPECT_EQ(s.data.empty() ? "" : rt::DTOS(s.data), c.date) << c.text;
        EXPECT_EQ(s.hora, c.time) << c.text;
        EXPECT_EQ(s.versao, c.version) << c.text;
        EXPECT_EQ(s.arquivo, c.file) << c.text;
        EXPECT_EQ(s.bancoOuDbf, c.kind) << c.text;
        EXPECT_EQ(s.plataforma, c.platform) << c.text;
    }
}

TEST_F(BuildStamp, OwnStampAndAnswerFile) {
    // The version comes from the start-up's version routine when it is there.
    rt::registerRoutine("NUMERO_DA_VERSAO", [](std::span<rt::Value>) { return rt::Value("22.1101"); });
    rt::settings().dateFormat = "mm/dd/yy";
    // Filling sets the date format back to dd/mm/yyyy even when mm/dd/yy was set before it.
    carimboProprioPreencher();
    EXPECT_EQ(rt::settings().dateFormat, "dd/mm/yyyy");
    EXPECT_EQ(rt::DTOS(rt::getName("V_DATA_COMPILACAO").date()), "20221110");
    EXPECT_EQ(rt::nameText("V_HORA_COMPILACAO"), "06:08:41");
    EXPECT_EQ(rt::nameText("V_LINUX_OU_DOS_OU_WINDOWS"), "L");
    const std::string expected = "10/11/2022=/=06:08:41=/=22.1101=/=roviveza=/=B=/=L=/=";
    EXPECT_EQ(carimboProprioTexto(), expected);

    // Written into a temporary folder that does not exist yet, replacing
    // an old answer, with nothing else left behind.
    rt::setName("VTMP", (dir_ / "novo").string() + "/");
    // Written twice into a folder that does not exist yet; the second write replaces the first,
    // and the folder ends up holding one file.
    ASSERT_TRUE(carimboProprioGravar());
    ASSERT_TRUE(carimboProprioGravar());
    EXPECT_EQ(rvz::testing::readFile(dir_ / "novo" / "datahora_roviveza.kor"), expected);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "novo"), fs::directory_iterator{}), 1);
}

TEST_F(BuildStamp, WhoMayBeAsked) {
    struct Case {
        const char* exe;     // this program
        const char* origem;  // V_DE_ONDE_E_A_ORIGEM
        const char* tipo;
        bool ok;
    };
    const Case cases[] = {
        {"roviveza", "S", "D", true},  {"roviveza", "S", "A", false},     {"korvo001.exe", "V", "A", true},
        {"korvo002", "V", "A", true},  {"korvo005.exe", "V", "A", false}, {"korvo005.exe", "V", "C", true},
        {"roviveza", "C", "C", true},  {"roviveza", "S", "C", false},     {"korvo003.exe", "V", "C", true},
        {"roviveza", "S", "X", false},
    };
    for (const Case& c : cases) {
        rt::setName("V_ARQUIVO_EXECUTAVEL", c.exe);
        rt::setName("V_DE_ONDE_E_A_ORIGEM", c.origem);
        EXPECT_EQ(EXECUTAVEL__COMPILACAO_DATAHORA__PODE_USAR_EXE("raruzizu.exe", c.tipo), c.ok)
            << c.exe << " " << c.origem << " " << c.tipo;
    }
    // A database build older than the query refuses every type.
    rt::setName("V_VERSAO_COMPILACAO", "22.0802");
    EXPECT_FALSE(EXECUTAVEL__COMPILACAO_DATAHORA__PODE_USAR_EXE("raruzizu.exe", "D"));
    // A DBF build asks only executables dated from 15/09/2022 on.
    rt::setName("V_DBF_OU_BD", "D");
    const std::string exe = script("velho", "");
    // Dated ten years back, the file is refused; dated now, it is accepted. A missing file is
    // refused.
    fs::last_write_time(exe, fs::file_time_type::clock::now() - std::chrono::hours(24 * 365 * 10));
    EXPECT_FALSE(EXECUTAVEL__COMPILACAO_DATAHORA__PODE_USAR_EXE(exe, "D"));
    fs::last_write_time(exe, fs::file_time_type::clock::now());
    EXPECT_TRUE(EXECUTAVEL__COMPILACAO_DATAHORA__PODE_USAR_EXE(exe, "D"));
    EXPECT_FALSE(EXECUTAVEL__COMPILACAO_DATAHORA__PODE_USAR_EXE((dir_ / "missing").string(), "D"));
}

TEST_F(BuildStamp, AskingAnExecutableThatAnswers) {
    // The script writes the answer to the name the naming rules give "fake.sh", which is
    // "datahora_fake_sh.kor".
    const std::string exe =
        script("fake.sh", "printf '%s' '10/11/2022=/=06:08:41=/=22.1101=/=raruzizu.exe=/=B=/=D=/=' > '" +
                              answerFor("fake_sh") + "'");
    CarimboDeCompilacao s;
    ASSERT_TRUE(EXECUTAVEL__COMPILACAO_DATAHORA__CALCULAR_USANDO_EXE(exe, s));
    EXPECT_EQ(rt::DTOS(s.data), "20221110");
    EXPECT_EQ(s.hora, "06:08:41");
    EXPECT_EQ(s.versao, "22.1101");
    EXPECT_EQ(s.arquivo, "raruzizu.exe");
    EXPECT_EQ(s.bancoOuDbf, "B");
    EXPECT_EQ(s.plataforma, "D");
    // By default the answer file is removed once read; passing "S" as the fifth argument keeps it.
    EXPECT_FALSE(fs::exists(answerFor("fake_sh")));
    // Kept when asked to.
    ASSERT_TRUE(EXECUTAVEL__COMPILACAO_DATAHORA__CALCULAR_USANDO_EXE(exe, s, "N", "N", "S"));
    EXPECT_TRUE(fs::exists(answerFor("fake_sh")));
}

TEST_F(BuildStamp, AskingFailures) {
    CarimboDeCompilacao s;
    // Ends without an answer: no need to wait the full time.
    const std::string mute = script("mute", "exit 0");
    const auto t0 = std::chrono::steady_clock::now();
    // The program ends without writing an answer, so the call returns at once instead of waiting
    // out its time limit.
    EXPECT_FALSE(EXECUTAVEL__COMPILACAO_DATAHORA__CALCULAR_USANDO_EXE(mute, s));
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
    // An answer without its time: false, date and time unknown.
    const std::string partial =
        script("partial", "printf '%s' '10/11/2022=/==/=22.1101=/=' > '" + answerFor("partial") + "'");
    // The empty time field makes the answer fail, and both date and time come back empty.
    EXPECT_FALSE(EXECUTAVEL__COMPILACAO_DATAHORA__CALCULAR_USANDO_EXE(partial, s));
    EXPECT_TRUE(s.data.empty());
    EXPECT_EQ(s.hora, "");
    // No such program.
    EXPECT_FALSE(EXECUTAVEL__COMPILACAO_DATAHORA__CALCULAR_USANDO_EXE((dir_ / "missing").string(), s));
    // This build may not ask: nothing is started unless forced.
    const std::string marker = (dir_ / "started").string();
    const std::string touch = script("touch", "touch '" + marker + "'");
    // This build version may not ask, so nothing is run unless "S" is passed as the fourth
    // argument. Even when forced, the call still returns false because the script leaves no
    // answer.
    rt::setName("V_VERSAO_COMPILACAO", "22.0101");
    EXPECT_FALSE(EXECUTAVEL__COMPILACAO_DATAHORA__CALCULAR_USANDO_EXE(touch, s));
    EXPECT_FALSE(fs::exists(marker));
    EXPECT_FALSE(EXECUTAVEL__COMPILACAO_DATAHORA__CALCULAR_USANDO_EXE(touch, s, "N", "S"));
    EXPECT_TRUE(fs::exists(marker));
}

TEST_F(BuildStamp, ProgramThatNeverAnswersIsEndedAndReaped) {
    const std::string pidFile = (dir_ / "pid").string();
    // The shell writes its own pid and then replaces itself with sleep, so the recorded pid is the
    // one that must be ended.
    const std::string exe = script("hang", "echo $$ > '" + pidFile + "'\nexec sleep 60");
    CarimboDeCompilacao s;
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(EXECUTAVEL__COMPILACAO_DATAHORA__CALCULAR_USANDO_EXE(exe, s, "N", "N", "N", std::chrono::seconds(1)));
    const auto waited = std::chrono::steady_clock::now() - t0;
    // The call waits about the one-second limit, not the sixty seconds the sleep would take.
    EXPECT_GE(waited, std::chrono::milliseconds(900));
    EXPECT_LT(waited, std::chrono::seconds(10));
    const std::string pid = rvz::testing::readFile(pidFile);
    ASSERT_FALSE(pid.empty());
    // Neither running nor a zombie: the process entry is gone.
    EXPECT_FALSE(fs::exists("/proc/" + pid.substr(0, pid.find('\n'))));
}

}  // namespace
}  // namespace rvz
