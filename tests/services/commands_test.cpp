// Running programs and shell commands: exit codes, output capture, large
// output, missing programs, environment passing, the launch table.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "common/scratch_folder.h"
#include "runtime/names.h"
#include "runtime/process.h"
#include "runtime/registry.h"
#include "services/commands.h"
#include "services/files.h"

namespace fs = std::filesystem;

namespace {

// Runs each test in a fresh folder (the program folder is the current one).
class InTempFolder : public ::testing::Test {
protected:
    // Each test gets its own folder with a tmp subfolder, and VTMP points the capture files there.
    // ALERTA is replaced so that its first argument is recorded instead of shown, and it answers
    // 1.
    void SetUp() override {
        fs::create_directories(dir_ / "tmp");
        dir_.enter();
        rt::clearGlobals();
        rt::declareGlobal("VTMP", "tmp/");
        alerts.clear();
        rt::registerRoutine("ALERTA", [this](std::span<rt::Value> a) {
            alerts.push_back(a.empty() ? "" : a[0].str());
            return rt::Value(1);
        });
    }
    // The temporary stream is flushed and closed at the end of its statement, before chmod makes
    // the owner-only script runnable.
    void writeScript(const std::string& name, const std::string& body) {
        std::ofstream(name) << "#!/bin/sh\n" << body;
        ::chmod(name.c_str(), 0700);
    }
    rvz::testing::ScratchFolder dir_{"rvz_cmd"};
    std::vector<std::string> alerts;
};

TEST(Process, ExitCodesOutputAndErrors) {
    struct Case {
        std::vector<std::string> argv;
        int code;
        const char* out;
        const char* err;
    };
    const Case cases[] = {
        {{"/bin/sh", "-c", "printf 'a b'; exit 3"}, 3, "a b", ""},
        {{"/bin/sh", "-c", "echo oops >&2"}, 0, "", "oops\n"},
        {{"/bin/echo", "it's", "$HOME", ";", "rm"}, 0, "it's $HOME ; rm\n", ""},  // no shell between
    };
    for (const Case& c : cases) {
        rt::ProcessSpec s;
        s.argv = c.argv;
        rt::ProcessResult r = rt::runProcess(s);
        ASSERT_TRUE(r.started);
        EXPECT_EQ(r.exitCode, c.code);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
    }
}

// The child sends far more than a pipe usually buffers on both out and err while input is still
// being written. The run finishes only if writing input and reading both pipes go on together, and
// the 30 second timeout caps a stall.
TEST(Process, ChattyChildOnBothPipesAndLargeInputDoNotHang) {
    rt::ProcessSpec s;
    // A megabyte on each pipe, while also swallowing a megabyte of input.
    s.argv = {"/bin/sh", "-c", "cat >/dev/null; head -c 1048576 /dev/zero; head -c 1048576 /dev/zero >&2"};
    s.input = std::string(1 << 20, 'x');
    s.timeout = std::chrono::seconds(30);
    rt::ProcessResult r = rt::runProcess(s);
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(r.out.size(), 1u << 20);
    EXPECT_EQ(r.err.size(), 1u << 20);
}

TEST(Process, MissingProgramEnvironmentTimeoutAndEarlyExit) {
    rt::ProcessSpec missing;
    missing.argv = {"/no/such/program"};
    rt::ProcessResult m = rt::runProcess(missing);
    EXPECT_FALSE(m.started);
    // A program that cannot start gives started false, and startError carries the errno from the
    // failed start.
    EXPECT_EQ(m.startError, ENOENT);

    rt::ProcessSpec env;
    env.argv = {"/bin/sh", "-c", "printf %s \"$PGPASSWORD\""};
    // Blanks, a quote, a backslash and "=" inside the value arrive unchanged.
    env.env = {{"PGPASSWORD", "a b'c\\d=e"}};
    EXPECT_EQ(rt::runProcess(env).out, "a b'c\\d=e");

    rt::ProcessSpec slow;
    // The background sleep also keeps the pipes open, so the 200 ms timeout has to end the run
    // even after the shell is waited on.
    slow.argv = {"/bin/sh", "-c", "sleep 30 & sleep 30"};
    slow.timeout = std::chrono::milliseconds(200);
    rt::ProcessResult t = rt::runProcess(slow);
    EXPECT_TRUE(t.timedOut);
    EXPECT_FALSE(t.ok());

    // Asked to stop (the operator left the wait), it ends with what it
    // started; one that ends first is never asked again.
    rt::ProcessSpec stoppable;
    stoppable.argv = {"/bin/sh", "-c", "sleep 30 & sleep 30"};
    int asked = 0;
    // stop answers true on its third call. The run then ends at once rather than after the 30
    // second sleeps, and stop is never called a fourth time.
    stoppable.stop = [&] { return ++asked == 3; };
    const auto start = std::chrono::steady_clock::now();
    rt::ProcessResult st = rt::runProcess(stoppable);
    EXPECT_TRUE(st.stopped);
    EXPECT_FALSE(st.ok());
    EXPECT_EQ(asked, 3);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    // /bin/true ends before stop ever answers true, so the run counts as ok.
    stoppable.argv = {"/bin/true"};
    stoppable.stop = [] { return false; };
    EXPECT_TRUE(rt::runProcess(stoppable).ok());

    // A child that exits without reading its input: EPIPE here, not SIGPIPE.
    rt::ProcessSpec deaf;
    // The child exits without reading the megabyte of input, and the run still reports ok.
    deaf.argv = {"/bin/true"};
    deaf.input = std::string(1 << 20, 'x');
    EXPECT_TRUE(rt::runProcess(deaf).ok());
}

TEST(Process, ShellQuoteSurvivesTheShell) {
    // Each word, the empty one included, comes back exactly, so quoting stops command
    // substitution, backticks and escapes.
    for (std::string word : {"plain", "it's", "a b", "$(rm -rf x)", "`id`", "\\\"", ""}) {
        rt::ProcessResult r = rt::runShell("printf %s " + rt::shellQuote(word));
        EXPECT_EQ(r.out, word);
    }
}

TEST_F(InTempFolder, LaunchWaitingRecordsTheStateOfEachRun) {
    writeScript("ok.sh", "exit 0\n");
    writeScript("bad.sh", "echo lots; exit 4\n");
    struct Case {
        const char* exe;
        bool result;
        const char* state;
        const char* alert;
    };
    const Case cases[] = {
        {"./ok.sh", true, "F", nullptr},
        {"bad.sh", false, "C", "Erro 02 ao Executar o Arquivo "},
    };
    for (const Case& c : cases) {
        alerts.clear();
        rt::Value pid, row;
        // row gives the 1-based position of this run in the global table
        // V_ARRAY_PROCESSOS_RT_OPEN_PROCESS, and each launch appends one row. Column 2 holds the
        // state ("F" after a clean exit, "C" after exit 4), column 3 the full path, column 4 the
        // parameters.
        EXPECT_EQ(rvz::KORVO_RUN__RT_OPENPROCESS(c.exe, "x y", "S", &pid, "N", "N", &row), c.result) << c.exe;
        rt::Value table = *rt::lookupName("V_ARRAY_PROCESSOS_RT_OPEN_PROCESS");
        ASSERT_EQ(static_cast<std::int64_t>(table.size()), row.toInt());
        const rt::Value& r = table.at(static_cast<std::size_t>(row.toInt() - 1));
        EXPECT_EQ(r.at(2).str(), c.state);
        // The program folder went in front of the name, "./" dropped.
        EXPECT_EQ(r.at(3).str(), rvz::MYRUN__PATH_CAMINHO_DO_ARQUIVO() + (c.exe[0] == '.' ? c.exe + 2 : c.exe));
        EXPECT_EQ(r.at(4).str(), "x y");
        EXPECT_TRUE(r.at(8).logical());
        if (c.alert) {
            ASSERT_EQ(alerts.size(), 1u);
            EXPECT_NE(alerts[0].find(c.alert), std::string::npos);
        } else {
            EXPECT_TRUE(alerts.empty());
        }
    }
}

TEST_F(InTempFolder, LaunchMissingOrInBackground) {
    // A program that does not exist gives false and one alert naming the full path, and adds no
    // row to the table.
    EXPECT_FALSE(rvz::KORVO_RUN__RT_OPENPROCESS("./korvo001", "", "S"));
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0],
              "\r\nNao Achou o Arquivo \"" + rvz::MYRUN__PATH_CAMINHO_DO_ARQUIVO() + "korvo001\" para executar");
    auto table = rt::lookupName("V_ARRAY_PROCESSOS_RT_OPEN_PROCESS");
    EXPECT_TRUE(!table || table->size() == 0);  // nothing started, no row

    writeScript("slow.sh", "sleep 0.3; exit 2\n");
    rt::Value pid, row;
    // With "N" for waiting, the call returns true as soon as the script starts; its row is in
    // state "A".
    EXPECT_TRUE(rvz::KORVO_RUN__RT_OPENPROCESS("slow.sh", "", "N", &pid, "N", "S", &row));
    EXPECT_GT(pid.toInt(), 0);
    rt::Value t = *rt::lookupName("V_ARRAY_PROCESSOS_RT_OPEN_PROCESS");
    EXPECT_EQ(t.at(0).at(2).str(), "A");
    EXPECT_TRUE(t.at(0).at(7).logical());
    std::optional<int> code;
    // The exit code stays empty while the script runs, so this polls up to 100 times, 50 ms apart,
    // about five seconds in all.
    for (int i = 0; i < 100 && !code; ++i) {
        code = rvz::KORVO_RUN__CODIGO_DE_SAIDA(pid.toInt());
        if (!code) ::usleep(50000);
    }
    EXPECT_EQ(code, 2);
}

TEST_F(InTempFolder, ShellCommandOutputAsLines) {
    std::string file;
    // The answer is the command's exit status. Its output goes to a file under tmp/ whose name
    // starts with "KOR", and reading it with "S" deletes the file.
    EXPECT_EQ(rvz::COMANDO_EXTERNO__EXECUTAR("printf 'one\\ntwo'; exit 5", "S", &file), 5);
    EXPECT_EQ(file.rfind("tmp/KOR", 0), 0u);
    EXPECT_EQ(rvz::ARQUIVOS__TXT__ARRAY_COM_LINHAS_USANDO_FUNCAO_PROPRIA(file, "S"),
              (std::vector<std::string>{"one", "two"}));
    EXPECT_FALSE(rvz::fileExists(file));
    EXPECT_TRUE(rvz::COMANDO_EXTERNO__ENVIAR_P_ARQUIVO__LINHAS_NUM_ARRAY("true").empty());
    EXPECT_EQ(rvz::COMANDO_EXTERNO__ENVIAR_P_ARQUIVO__LINHAS_NUM_ARRAY("pwd"),
              (std::vector<std::string>{rvz::DIRETORIO("S")}));
    EXPECT_TRUE(fs::is_empty("tmp"));  // the capture files are gone
}

TEST_F(InTempFolder, TextFileLines) {
    struct Case {
        std::string bytes;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"", {}},
        {"a\r\n\r\nb\r\n", {"a", "", "b"}},
        {"a\nb", {"a", "b"}},
        {"a\n   ", {"a"}},                                              // a blank last line without line end is dropped
        {"x\ry\r\rz\f\n", {"xy", "z"}},                                 // lone CR dropped, CR CR ends, lone FF dropped
        {std::string(600, 'q') + "\nnext\n", {std::string(501, 'q')}},  // stops past 500
    };
    for (const Case& c : cases) {
        std::ofstream("in.txt", std::ios::binary) << c.bytes;
        EXPECT_EQ(rvz::ARQUIVOS__TXT__ARRAY_COM_LINHAS_USANDO_FUNCAO_PROPRIA("in.txt"), c.lines);
    }
    // A missing file yields no lines rather than an error.
    EXPECT_TRUE(rvz::ARQUIVOS__TXT__ARRAY_COM_LINHAS_USANDO_FUNCAO_PROPRIA("missing.txt").empty());
}

TEST_F(InTempFolder, ScriptsFoldersAndErrorTexts) {
    // The generated script ends in ".sh", can be run by its owner only, and prints what its body
    // prints.
    std::string script = rvz::ARQUIVOS__BAT_OU_SCRIPT_GERAR("echo hi\n");
    ASSERT_FALSE(script.empty());
    EXPECT_EQ(script.substr(script.size() - 3), ".sh");
    struct stat st {};
    ASSERT_EQ(::stat(script.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    rt::ProcessSpec s;
    s.argv = {script};
    EXPECT_EQ(rt::runProcess(s).out, "hi\n");

    std::string cwd = fs::current_path().string();
    EXPECT_EQ(rvz::DIRETORIO("S"), cwd);
    // NOME_DO_DIRETORIO_ATUAL and MYRUN__PATH_CAMINHO_DO_ARQUIVO both give the current folder with
    // a trailing "/".
    EXPECT_EQ(rvz::NOME_DO_DIRETORIO_ATUAL("S", "S"), cwd + "/");
    EXPECT_EQ(rvz::MYRUN__PATH_CAMINHO_DO_ARQUIVO(), cwd + "/");

    struct Err {
        int code;
        const char* text;
    };
    // Each listed code maps to "code text", and some texts keep a trailing blank. An unlisted code
    // such as 14 or 37 gets the "Nao Achou" text with the number appended.
    const Err errs[] = {{2, "2 File not found"},
                        {3, "3 Path not found "},
                        {5, "5 Access denied"},
                        {7, "7 Memory control blocks destroyed "},
                        {32, "32 Sharing violation"},
                        {33, "33 Lock violation"},
                        {53, "53 Network path not found"},
                        {86, "86 Invalid password"},
                        {90, "90 Required system component not installed "},
                        {14, "Nao Achou a Descricao do Erro para 14"},
                        {37, "Nao Achou a Descricao do Erro para 37"}};
    for (const Err& e : errs) EXPECT_EQ(rvz::MYRUN__DESCRICAO_DO_ERRO(e.code), e.text);

    // A quoted part stays one word with its blank inside, and a run of blanks separates words as
    // one blank does.
    EXPECT_EQ(rvz::splitParameters(R"(EXECUTA "a b"  c)"), (std::vector<std::string>{"EXECUTA", "a b", "c"}));
}

}  // namespace
