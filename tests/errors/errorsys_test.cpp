// The run-time error handler with an in-memory console and scripted keys,
// a fake error-log row writer and an end of program that unwinds to the
// test: which codes end the program, what the operator is offered, what is
// logged where, unattended runs, nested errors, direct calls that stay,
// password masking, and the environment report against its golden file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/console_fixture.h"
#include "common/scratch_folder.h"
#include "common/test_files.h"
#include "errors/environment_report.h"
#include "errors/error_dialog.h"
#include "errors/error_legacy.h"
#include "errors/error_log_table.h"
#include "errors/error_message.h"
#include "errors/errorsys.h"
#include "errors/secret_mask.h"
#include "runtime/clock.h"
#include "runtime/datefuncs.h"
#include "runtime/error.h"
#include "runtime/names.h"
#include "runtime/numfuncs.h"
#include "runtime/registry.h"
#include "runtime/screen.h"
#include "runtime/strfuncs.h"
#include "runtime/workarea.h"

namespace rvz {
namespace {

namespace fs = std::filesystem;

// The exit output installed in SetUp throws this, so ending the program unwinds back to the test
// instead of stopping the process.
struct ProgramEnded {
    int status;
};

// ended and status come from a caught ProgramEnded; result stays empty when the handler threw
// before answering.
struct Outcome {
    bool ended = false;
    int status = 0;
    std::optional<bool> result;  // true Retry, false Default
};

// The environment facts are fixed so the report does not depend on the machine it runs on, which
// keeps the golden file stable.
FatosDoAmbiente fixedFacts() {
    FatosDoAmbiente f;
    f.aplicacao = "/opt/korvo/roviveza";
    f.estacao = "caixa01";
    f.disco = "/";
    f.diretorio = "/opt/korvo";
    f.sistema = "Linux 6.1";
    f.versao = "roviveza run-time 1.0";
    f.build = "Jan  5 2026 10:00:00";
    f.compilador = "GNU C++ 12";
    f.multiThread = "NO";
    return f;
}

class ErrorsTest : public testing::ConsoleTest {
protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        // The virtual clock makes log names and row times predictable ("14:32" is checked later),
        // and alert timeouts advance it without real waiting.
        rt::setClock(std::make_shared<rt::VirtualClock>(rt::localTimePoint(2026, 1, 5, 14, 32, 7)));
        dir_.enter();
        // The recursion depth starts at 0, and every path tested must leave it at 0 again.
        rt::declareGlobal("V_ERROR_LOG__QTDE_VEZES_RECURSIVO", 0);
        rt::declareGlobal("V_ERROR_LOG__PODE_EXECUTAR_ERROR_SYS", "S");
        rt::declareGlobal("V_ARQUIVO_EXECUTAVEL", "roviveza.exe");
        rt::declareGlobal("VUSU", "001");
        // The fake row writer fails with the failRowWith_ message when that is set; otherwise it
        // records the row and reports it written.
        previousWriter_ = definirEscritorDeLinha([this](const LinhaDeErro& l, std::string* erro) {
            if (failRowWith_) {
                if (erro) *erro = *failRowWith_;
                return ResultadoDaLinha::Falhou;
            }
            rows_.push_back(l);
            return ResultadoDaLinha::Gravada;
        });
        // Ending the program throws ProgramEnded, and printed lines are collected into printed_
        // for inspection.
        previousOutputs_ = definirSaidas(
            {[](int status) { throw ProgramEnded{status}; },
             [this](const std::vector<std::string>& l) { printed_.insert(printed_.end(), l.begin(), l.end()); }});
        previousFacts_ = definirFonteDeFatos(&fixedFacts);
        // Any handler left from before is cleared before ERRORSYS installs the one rt::raise will
        // call; the old one is restored in TearDown.
        previousHandler_ = rt::setErrorHandler(nullptr);
        ERRORSYS();
    }

    void TearDown() override {
        // The hooks are restored in the reverse order of their installation.
        rt::setErrorHandler(previousHandler_);
        definirFonteDeFatos(previousFacts_);
        definirSaidas(previousOutputs_);
        definirEscritorDeLinha(previousWriter_);
        rt::workAreas().closeAll();
        // The NETERR flag is reset so a case that sets it cannot leak into the next test.
        rt::workAreas().setNetErr(false);
        ConsoleTest::TearDown();
    }

    // This calls the handler's entry directly with naoSair and dentroDoBd, as a direct call from
    // code would.
    Outcome handle(const rt::Error& e, std::string_view naoSair = {}, std::string_view dentroDoBd = {}) {
        Outcome o;
        try {
            o.result = ERROR_LOG__INICIO_ERRORSYS(e, naoSair, dentroDoBd);
        } catch (const ProgramEnded& end) {
            o.ended = true;
            o.status = end.status;
        }
        return o;
    }

    // This goes through rt::raise, so the installed handler is used; Retry maps to true and any
    // other action to false.
    Outcome raise(const rt::Error& e) {
        Outcome o;
        try {
            rt::ErrorAction a = rt::raise(e);
            o.result = a == rt::ErrorAction::Retry;
        } catch (const ProgramEnded& end) {
            o.ended = true;
            o.status = end.status;
        }
        return o;
    }

    // Files in relat/ whose name ends with the suffix, sorted.
    std::vector<std::string> logFiles(std::string_view suffix = "") const {
        std::vector<std::string> names;
        std::error_code ec;
        // The error_code overload makes a missing relat/ yield an empty list instead of throwing.
        for (const auto& f : fs::directory_iterator("relat", ec)) {
            std::string n = f.path().filename().string();
            // The name must end with the suffix; an empty suffix matches every file.
            if (n.size() >= suffix.size() && n.compare(n.size() - suffix.size(), suffix.size(), suffix) == 0)
                names.push_back(n);
        }
        // The names are sorted so that [0] is the first in name order, which for time-stamped
        // names is the earliest.
        std::sort(names.begin(), names.end());
        return names;
    }
    std::string logText(const std::string& name) const { return rvz::testing::readFile(fs::path("relat") / name); }

    std::vector<LinhaDeErro> rows_;
    std::optional<std::string> failRowWith_;
    std::vector<std::string> printed_;
    testing::ScratchFolder dir_{"rvz-errors"};

private:
    rt::ErrorHandler previousHandler_;
    SaidasDoTratador previousOutputs_;
    EscritorDeLinha previousWriter_;
    FonteDeFatos previousFacts_;
};

rt::Error makeError(int genCode, bool canRetry = false, bool canDefault = false, int osCode = 0) {
    rt::Error e;
    e.genCode = genCode;
    e.subCode = genCode == rt::gencode::NoVar ? 1003 : genCode;
    e.subSystem = genCode == rt::gencode::DriverError ? "SQLDRV" : "BASE";
    e.description = genCode == rt::gencode::NoVar ? "Variable does not exist" : "Falha de teste";
    e.operation = "CG->C001";
    e.canRetry = canRetry;
    e.canDefault = canDefault;
    e.osCode = osCode;
    e.procName = "G_EM_USO";
    e.procLine = 88;
    e.moduleName = "services/locks.cpp";
    return e;
}

// --- The table of cases -----------------------------------------------------

struct Case {
    const char* name;
    rt::Error error;
    const char* naoSair;
    const char* dentroDoBd;
    bool unattended;
    // The keys are scripted in order; braces name special keys such as {ENTER} or {ESC}.
    const char* keys;
    // Expected.
    bool ended;
    std::optional<bool> result;
    // files01 and files02 count the "_01.log" and "_02.log" files in relat/.
    int files01;
    int files02;
    int rows;
    bool reportInFile;  // the "_01" file holds the environment report
};

// PrintTo makes gtest print the case name instead of dumping the struct's bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Unattended means W_EXP_DBF is "S". naoSair "S" asks a direct call to stay, and dentroDoBd "S"
// marks an error raised inside a database routine.
const Case kCases[] = {
    // Division by zero: no message, no file, no row; the program ends, or a
    // direct call that asks to stay gets control back.
    {"ZeroDivisionEndsSilently", makeError(rt::gencode::ZeroDiv), "", "", false, "", true, std::nullopt, 0, 0, 0,
     false},
    {"ZeroDivisionUnattendedEndsSilently", makeError(rt::gencode::ZeroDiv), "", "", true, "", true, std::nullopt, 0, 0,
     0, false},
    {"ZeroDivisionInADirectCallReturns", makeError(rt::gencode::ZeroDiv), "S", "", false, "", false, std::nullopt, 0, 0,
     0, false},
    // Neither Retry nor Default: file, row, alert, end.
    {"QuitOnlyAlertsWritesRowAndEnds", makeError(rt::gencode::NoVar), "", "", false, "{ENTER}", true, std::nullopt, 1,
     0, 1, true},
    // Retry offered and chosen: the operation runs again.
    {"RetryChosen", makeError(rt::gencode::DriverError, true), "", "", false, "R", false, true, 1, 0, 0, true},
    {"RetryChosenWithArrows", makeError(rt::gencode::DriverError, true), "", "", false, "{RIGHT}{ENTER}", false, true,
     1, 0, 0, true},
    // Default offered and chosen: the operation takes its default.
    {"DefaultChosen", makeError(rt::gencode::Write, true, true), "", "", false, "D", false, false, 1, 0, 0, true},
    // Quit chosen, or the prompt left without a choice: row and end.
    {"QuitChosen", makeError(rt::gencode::DriverError, true), "", "", false, "Q", true, std::nullopt, 1, 0, 1, true},
    {"PromptLeftCountsAsQuit", makeError(rt::gencode::DriverError, true, true), "", "", false, "{ESC}", true,
     std::nullopt, 1, 0, 1, true},
    // Unattended: no prompt even when Retry is possible, and no row (the
    // "_01" file holds the report).
    {"UnattendedNeverPrompts", makeError(rt::gencode::DriverError, true, true), "", "", true, "R", true, std::nullopt,
     1, 0, 0, true},
    // A direct call that asks to stay returns after the alert.
    {"DirectCallStays", makeError(rt::gencode::NoVar), "S", "", false, "{ENTER}", false, std::nullopt, 1, 0, 1, true},
    // Raised inside a database routine: only the two log files.
    {"InsideDatabaseRoutineOnlyLogs", makeError(rt::gencode::DriverError, true), "", "S", false, "R", true,
     std::nullopt, 1, 1, 0, false},
    {"InsideDatabaseRoutineStays", makeError(rt::gencode::DriverError), "S", "S", false, "", false, std::nullopt, 1, 1,
     0, false},
    // A sharing conflict on open or append: NETERR and the default, no log.
    {"OpenSharingConflictTakesDefault", makeError(rt::gencode::Open, false, true, 32), "", "", false, "", false, false,
     0, 0, 0, false},
    {"OpenAccessDeniedTakesDefault", makeError(rt::gencode::Open, false, true, 5), "", "", false, "", false, false, 0,
     0, 0, false},
    {"AppendLockTakesDefault", makeError(rt::gencode::AppendLock, false, true), "", "", false, "", false, false, 0, 0,
     0, false},
    // Another open failure is an ordinary error.
    {"OtherOpenFailureIsOrdinary", makeError(rt::gencode::Open, false, true, 2), "", "", false, "D", false, false, 1, 0,
     0, true},
    // A lock failure that may be retried ends silently as well; one that may
    // not is an ordinary error.
    {"RetryableLockFailureEndsSilently", makeError(rt::gencode::Lock, true), "", "", false, "", true, std::nullopt, 0,
     0, 0, false},
    {"RetryableLockFailureInADirectCallReturns", makeError(rt::gencode::Lock, true), "S", "", false, "", false,
     std::nullopt, 0, 0, 0, false},
    {"LockFailureWithoutRetryIsOrdinary", makeError(rt::gencode::Lock), "", "", false, "{ENTER}", true, std::nullopt, 1,
     0, 1, true},
};

class HandlerCases : public ErrorsTest, public ::testing::WithParamInterface<Case> {};

TEST_P(HandlerCases, Behaves) {
    const Case& c = GetParam();
    // Unattended runs are marked by W_EXP_DBF and need VRELAT for their file.
    if (c.unattended) {
        rt::declareGlobal("W_EXP_DBF", "S");
        rt::declareGlobal("VRELAT", "relat/");
    }
    keys(c.keys);
    // A screen image is captured each time the handler waits for a key, so an empty list means no
    // prompt was shown.
    testing::ScreenAtKeyWait seen;
    Outcome o = handle(c.error, c.naoSair, c.dentroDoBd);

    EXPECT_EQ(o.ended, c.ended);
    if (o.ended) {
        EXPECT_NE(o.status, 0) << "every error exit is non-zero";
    }
    EXPECT_EQ(o.result, c.result);
    EXPECT_EQ(rt::nameNumber("V_ERROR_LOG__QTDE_VEZES_RECURSIVO"), 0) << "every way out resets the depth";
    EXPECT_EQ(static_cast<int>(logFiles("_01.log").size()), c.files01);
    EXPECT_EQ(static_cast<int>(logFiles("_02.log").size()), c.files02);
    ASSERT_EQ(static_cast<int>(rows_.size()), c.rows);

    if (c.files01 > 0) {
        const std::string first = logText(logFiles("_01.log")[0]);
        // The name starts with the executable's stem, "_erro_" and the virtual clock's date, hour
        // and minute; the seconds are not checked.
        EXPECT_EQ(logFiles("_01.log")[0].rfind("roviveza_erro_20260105_1432", 0), 0u);
        EXPECT_NE(first.find("oError:ProcName -> G_EM_USO \r\n"), std::string::npos) << first;
        EXPECT_NE(first.find("oError:ProcLine() ->         88 \r\n"), std::string::npos);
        EXPECT_EQ(first.find("Internal Error Handling Information") != std::string::npos, c.reportInFile);
        // The screen image is left out when nobody watches the console.
        EXPECT_EQ(first.find("Video Screen Dump") != std::string::npos, c.reportInFile && !c.unattended);
    }
    if (c.rows > 0) {
        EXPECT_EQ(rows_[0].tipo, "1");
        EXPECT_EQ(rows_[0].hora, "14:32");
        EXPECT_EQ(rows_[0].data, rt::dateFromYMD(2026, 1, 5));
        EXPECT_NE(rows_[0].texto.find("Description .......: " + c.error.description), std::string::npos);
    }
    const bool prompted = !seen.dumps().empty();
    // A prompt is possible only when the report is written and someone watches the console.
    const bool mayPrompt = c.reportInFile && !c.unattended;
    if (!mayPrompt) {
        EXPECT_FALSE(prompted) << "no dialogue for this case";
    }
    if (prompted) {
        // The operator reads the message and the place, and the options allowed.
        const std::string& screen = seen.dumps().front();
        EXPECT_NE(screen.find(ERROR_LOG__ERRORMESSAGE(c.error)), std::string::npos) << screen;
        // The module path is shortened to its file name.
        EXPECT_NE(screen.find("G_EM_USO(88) in module: locks.cpp"), std::string::npos) << screen;
        EXPECT_EQ(screen.find("Retry") != std::string::npos, c.error.canRetry);
        EXPECT_EQ(screen.find("Default") != std::string::npos, c.error.canDefault);
    }
    // A direct call that stays prints the one-line message first, then the place line.
    if (std::string(c.naoSair) == "S" && c.reportInFile) {
        ASSERT_FALSE(printed_.empty());
        EXPECT_EQ(printed_[0], ERROR_LOG__ERRORMESSAGE(c.error));
        EXPECT_NE(std::find(printed_.begin(), printed_.end(), "Error at ...:G_EM_USO(88) in Module:locks.cpp"),
                  printed_.end());
    }
    // NETERR is expected for the open failures that neither end nor write a report, which are the
    // sharing conflicts with osCode 32 and 5; an append lock always sets it.
    const bool neterr = c.error.genCode == rt::gencode::Open && !c.ended && !c.reportInFile;
    EXPECT_EQ(rt::workAreas().netErr(), neterr || c.error.genCode == rt::gencode::AppendLock);
}

INSTANTIATE_TEST_SUITE_P(Codes, HandlerCases, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Paths that need more than one table row --------------------------------

TEST_F(ErrorsTest, FailingRowWriteIsANestedErrorThatEndsInBothFiles) {
    // The row writer fails, so writing the row becomes a nested error while the first error is
    // still being handled.
    failRowWith_ = "relation \"m610_dbf\" violates something";
    keys("{ENTER}");
    Outcome o = raise(makeError(rt::gencode::NoVar));
    ASSERT_TRUE(o.ended);
    EXPECT_NE(o.status, 0);
    EXPECT_EQ(rt::nameNumber("V_ERROR_LOG__QTDE_VEZES_RECURSIVO"), 0);
    // The first error's file with its report, then the nested pair: the
    // errors came within one second and none overwrote another.
    auto firsts = logFiles("_01.log");
    auto seconds = logFiles("_02.log");
    // The two "_01" files are the first error's file with its report and the first file of the
    // nested pair; the "_02" file belongs to the nested error.
    ASSERT_EQ(firsts.size(), 2u);
    ASSERT_EQ(seconds.size(), 1u);
    const std::string second = logText(seconds[0]);
    EXPECT_NE(second.find("oError:description -> relation \"m610_dbf\" violates something"), std::string::npos)
        << second;
    EXPECT_NE(second.find("Called from :ERROR_LOG__GRAVAR_ERROR_LOG_NO_SISTEMA("), std::string::npos);
    // Dropping the 7 characters of "_02.log" and appending "_01.log" gives the name of the nested
    // pair's first file.
    const std::string nestedFirst = logText(seconds[0].substr(0, seconds[0].size() - 7) + "_01.log");
    EXPECT_NE(nestedFirst.find("oError:description -> Variable does not exist"), std::string::npos);
    // No row is recorded because the writer failed.
    EXPECT_TRUE(rows_.empty());
}

TEST_F(ErrorsTest, DivisionByZeroInTheRunTimeEndsTheProgramWithoutATrace) {
    rt::screen().say(3, 0, "Tela do operador");
    const std::string before = rt::screen().dumpUtf8();
    testing::ScreenAtKeyWait seen;
    Outcome o;
    try {
        // MOD by zero in the run-time raises a ZeroDiv error through the installed handler.
        rt::MOD(rt::Value(5), rt::Value(0));
    } catch (const ProgramEnded& end) {
        o.ended = true;
        o.status = end.status;
    }
    EXPECT_TRUE(o.ended);
    EXPECT_NE(o.status, 0);
    EXPECT_FALSE(fs::exists("relat")) << "no log file";
    EXPECT_TRUE(rows_.empty());
    EXPECT_TRUE(seen.dumps().empty()) << "nothing waits for the operator";
    // The screen is compared with the image taken before, proving no message was drawn.
    EXPECT_EQ(rt::screen().dumpUtf8(), before) << "no message";
    EXPECT_EQ(rt::nameNumber("V_ERROR_LOG__QTDE_VEZES_RECURSIVO"), 0);
}

TEST_F(ErrorsTest, SuppressedDuringShutdownOnlyWritesTheFiles) {
    // With "N" the handler is suppressed: it writes both files, leaves the second one empty and
    // ends the program.
    rt::setName("V_ERROR_LOG__PODE_EXECUTAR_ERROR_SYS", "N");
    Outcome o = raise(makeError(rt::gencode::NoVar));
    EXPECT_TRUE(o.ended);
    EXPECT_EQ(logFiles("_01.log").size(), 1u);
    EXPECT_EQ(logFiles("_02.log").size(), 1u);
    EXPECT_EQ(logText(logFiles("_02.log")[0]), "") << "no second level";
    EXPECT_TRUE(rows_.empty());
}

TEST_F(ErrorsTest, MissingReportFolderIsCreatedAndLevelMessagesKept) {
    ASSERT_FALSE(fs::exists("relat"));
    // Each FrameGuard pushes a call level; the inner one is the most recent, so it is listed first
    // among the "Called from" lines.
    rt::FrameGuard outer("EXPORTAR", "/src/dbadmin/export.cpp", 120);
    rt::FrameGuard inner("EXPORTAR__COPIAR", "/src/dbadmin/export_copy.cpp", 42);
    // dentroDoBd "S" writes only the log files, and the program then ends.
    Outcome o = handle(makeError(rt::gencode::DriverError), "", "S");
    EXPECT_TRUE(o.ended);
    ASSERT_EQ(logFiles("_01.log").size(), 1u);
    // ProcLine is right-aligned in 10 characters: 8 blanks and "88".
    const std::string expected =
        "oError:ProcName -> G_EM_USO \r\n"
        "oError:ModuleName -> locks.cpp \r\n"
        "oError:description -> Falha de teste \r\n"
        "oError:ProcLine() ->         88 \r\n"
        "Called from :EXPORTAR__COPIAR(42) in Module:export_copy.cpp \r\n"
        "Called from :EXPORTAR(120) in Module:export.cpp \r\n";
    EXPECT_EQ(logText(logFiles("_01.log")[0]), expected);
    // The same text is kept in the level-1 message global.
    EXPECT_EQ(rt::nameText("V__MENSAGEM__001__LOG__ERRO"), expected);
}

TEST_F(ErrorsTest, PasswordsNeverReachFilesOrRows) {
    // The secret mixes a blank, a quote, a backslash and "=" so that masking must not depend on
    // how it is quoted.
    const std::string secret = "s3 cr'et\\=x";
    rt::declareGlobal("V_SENHA", secret + "   ");
    // Putting the secret on screen makes the screen image in the report contain it.
    rt::screen().say(10, 5, "Senha.: " + secret);
    rt::Error e = makeError(rt::gencode::DriverError);
    e.description = "could not connect: HST=db;DTB=korvo;UID=adm;PWD=" + secret;
    // One secret is caught by its PWD key in a connection string, the other only as a known value.
    e.args = {rt::Value("HST=db;UID=adm;PWD=outra-senha"), rt::Value(secret)};
    keys("{ENTER}");
    Outcome o = handle(e);
    ASSERT_TRUE(o.ended);
    ASSERT_EQ(rows_.size(), 1u);
    const std::string file = logText(logFiles("_01.log")[0]);
    for (const std::string& text : {file, rows_[0].texto}) {
        EXPECT_EQ(text.find("s3 cr"), std::string::npos) << text;
        EXPECT_EQ(text.find("outra-senha"), std::string::npos);
        EXPECT_NE(text.find("PWD=******"), std::string::npos);
        // Screen-image lines are framed by "|", so the masked line appears as a screen row.
        EXPECT_NE(text.find("|     Senha.: ******"), std::string::npos);
    }
}

TEST(SecretMask, MasksConnectionStringsAndKnownValues) {
    struct Row {
        const char* in;
        std::vector<std::string> secrets;
        const char* out;
    };
    // "XPWD" is not a key of its own. "12" is too short to mask everywhere. "abcdef" is masked
    // whole, not split by the shorter secret "abc".
    const Row rows[] = {
        {"HST=a;PWD=x y;UID=b", {}, "HST=a;PWD=******;UID=b"},
        {"pwd=abc", {}, "pwd=******"},
        {"XPWD=abc", {}, "XPWD=abc"},  // not a key of its own
        {"senha abcd e abcd", {"abcd"}, "senha ****** e ******"},
        {"um 12 dois", {"12"}, "um 12 dois"},  // too short to mask everywhere
        {"abcdef abc", {"abc", "abcdef"}, "****** ******"},
    };
    for (const Row& r : rows) EXPECT_EQ(mascararSenhas(r.in, r.secrets), r.out) << r.in;
}

// Settings are blank-padded: only what they hold is a secret, so a report
// keeps its runs of blanks (columns, the screen image).
TEST(SecretMask, PaddedSettingsMaskOnlyTheirValue) {
    // A setting that is only blanks must not cause runs of blanks in the text to be masked.
    const std::string blanks(40, ' ');
    for (const char* name : {"V_SENHA", "WSENHA", "V_SENHA_B_D"})
        if (!rt::globalExists(name)) rt::declareGlobal(name, "");
    rt::setName("V_SENHA", blanks);
    rt::setName("WSENHA", "segredo" + std::string(33, ' '));
    // A value of two blanks is likewise treated as holding nothing.
    rt::setName("V_SENHA_B_D", "  ");
    const std::string text = "|" + blanks + "| senha segredo |" + std::string(20, ' ') + "|";
    EXPECT_EQ(mascararSenhas(text), "|" + blanks + "| senha ****** |" + std::string(20, ' ') + "|");
    // The settings are emptied again so later tests mask nothing extra.
    for (const char* name : {"V_SENHA", "WSENHA", "V_SENHA_B_D"}) rt::setName(name, "");
}

// --- Texts ------------------------------------------------------------------

TEST(ErrorTexts, OneLineMessageAndArguments) {
    struct Row {
        int severity;
        const char* subSystem;
        const char* file;
        const char* operation;
        const char* expected;
    };
    const Row rows[] = {
        {2, "BASE", "", "CG->C001", "Error BASE/14  boom: CG->C001"},
        {1, "BASE", "", "", "Warning BASE/14  boom"},
        {2, "", "m610.dbf", "USE", "Error \?\?\?/14  boom: m610.dbf"},
        {3, "SQLDRV", "", "", "Error SQLDRV/14  boom"},
    };
    for (const Row& r : rows) {
        rt::Error e;
        e.severity = r.severity;
        e.subSystem = r.subSystem;
        e.subCode = 14;
        e.description = "boom";
        e.fileName = r.file;
        e.operation = r.operation;
        EXPECT_EQ(ERROR_LOG__ERRORMESSAGE(e), r.expected);
    }
    rt::Error e;
    EXPECT_EQ(ERROR_LOG__ARGUMENTS(e), "");
    e.args = {rt::Value("abc"), rt::Value(), rt::Value(12)};
    // Each argument gets its position, right-aligned in 2 characters, and a type letter; nil has
    // type U and no value.
    EXPECT_EQ(ERROR_LOG__ARGUMENTS(e), " [ 1] = Type: C Val: abc [ 2] = Type: U [ 3] = Type: N Val: 12");
    EXPECT_EQ(ARGUMENTS(e), ERROR_LOG__ARGUMENTS(e));
    // An operand of megabytes (a memo) is given by its head and its size,
    // a password across the cut masked before it.
    registrarSegredo("Segredo-Longo-9");
    // The excerpt cut falls 4 characters into the 15-character secret. The secret is masked to
    // "******" first, so the size shown is memo.size() - 15 + 6.
    const std::string memo = std::string(rt::kExcerptBytes - 4, 'x') + "Segredo-Longo-9" + std::string(2'000'000, 'm');
    e.args = {rt::Value::memo(memo), rt::Value(1)};
    const std::string args = ERROR_LOG__ARGUMENTS(e);
    // The whole argument text stays under 600 bytes even though the memo is about 2 MB.
    EXPECT_LT(args.size(), 600u);
    EXPECT_EQ(args.find("Segr"), std::string::npos) << args;
    EXPECT_NE(args.find(" ... (" + std::to_string(memo.size() + 6 - 15) + " bytes) [ 2] = Type: N Val: 1"),
              std::string::npos)
        << args;
    // The level number is zero-padded to 3 digits.
    EXPECT_EQ(nomeDaMensagemDoNivel(2), "V__MENSAGEM__002__LOG__ERRO");
}

// --- The older handlers, the dialogue's buttons and the older writers --------

TEST_F(ErrorsTest, OlderHandlersAlertFirstAndAskWithTheAlertTime) {
    // The alert time is 7 seconds.
    rt::declareGlobal("V_TEMPO_PADRAO_ALERTA", 7);
    testing::ScreenAtKeyWait seen;
    // The test alert, then Retry at the prompt.
    keys("{ENTER}R");
    Outcome o;
    o.result = TESTE_SYS(makeError(rt::gencode::DriverError, true));
    EXPECT_EQ(o.result, std::optional<bool>(true));
    ASSERT_EQ(seen.dumps().size(), 2u);
    EXPECT_NE(seen.dumps()[0].find("TESTE_SYS"), std::string::npos) << seen.dumps()[0];
    EXPECT_NE(seen.dumps()[1].find("Retry"), std::string::npos);

    // Nobody answers: each box closes after the alert time; an unanswered
    // prompt counts as Quit, which writes the row and ends the program.
    keys("");
    const std::int64_t before = rt::clock().monotonicMs();
    try {
        ERRORDIALOG(makeError(rt::gencode::DriverError, true));
        ADD_FAILURE() << "the program should have ended";
    } catch (const ProgramEnded& end) {
        EXPECT_EQ(end.status, 1);
    }
    EXPECT_EQ(rt::clock().monotonicMs() - before, 14000);
    EXPECT_EQ(rows_.size(), 1u);
    EXPECT_EQ(rt::nameNumber("V_ERROR_LOG__QTDE_VEZES_RECURSIVO"), 0);
}

TEST_F(ErrorsTest, ErrorDialogInsideItselfStopsTheProgram) {
    testing::ScreenAtKeyWait seen;
    keys("{ENTER}{ENTER}");
    // A frame named ERRORDIALOG already on the stack makes this call count as raised inside the
    // handler itself. The second screen shows the inside-handler message, a "_02" file is left and
    // no row is written.
    rt::FrameGuard outer("ERRORDIALOG", "/src/errors/errorsys.cpp", 10);
    try {
        ERRORDIALOG(makeError(rt::gencode::NoVar));
        ADD_FAILURE() << "the program should have ended";
    } catch (const ProgramEnded& end) {
        EXPECT_EQ(end.status, 1);
    }
    ASSERT_EQ(seen.dumps().size(), 2u);
    EXPECT_NE(seen.dumps()[1].find("Erro Dentro da Rotina ErrorSys() que trata os Erros em outras funcoes :"),
              std::string::npos)
        << seen.dumps()[1];
    EXPECT_EQ(logFiles("_02.log").size(), 1u) << "it leaves a trace";
    EXPECT_TRUE(rows_.empty());
}

TEST_F(ErrorsTest, DialogueButtonsActOnTheLastErrorShown) {
    // VTMP is the folder where the view-error button writes its files.
    rt::declareGlobal("VTMP", "tmp/");
    keys("{ENTER}");
    const rt::Error e = makeError(rt::gencode::NoVar);
    // naoSair "S" makes the handler return with the dialogue state kept, so the buttons below act
    // on this error.
    handle(e, "S");
    EXPECT_EQ(dialogoDeErro().titulo, ERROR_LOG__ERRORMESSAGE(e));
    rt::declareGlobal("V__MENSAGEM__002__LOG__ERRO", "nivel dois");

    // The handler's caller asked to stay (the start-up's global says so).
    rt::declareGlobal("W__NAO_SAIR_DO_SISTEMA_ESQUEMA__BD", "S");
    // The depth is set to 3 to show that the button resets it to 0.
    rt::setName("V_ERROR_LOG__QTDE_VEZES_RECURSIVO", 3);
    // The name starts with VUSU "001"; the second call finds the first file present and takes the
    // next free number.
    EXPECT_EQ(ERROR_LOG__BOTAO_VER_ERRO(), "tmp/00100001.kor");
    EXPECT_EQ(rt::callRoutine("ERROR_LOG__BOTAO_VER_ERRO").str(), "tmp/00100002.kor") << "the next free name";
    EXPECT_EQ(rt::nameNumber("V_ERROR_LOG__QTDE_VEZES_RECURSIVO"), 0);
    // The file holds the title, the level-2 message and then the level-1 log text.
    const std::string text = rvz::testing::readFile("tmp/00100001.kor");
    EXPECT_EQ(text.rfind(ERROR_LOG__ERRORMESSAGE(e) + "\r\nnivel dois\r\noError:ProcName -> G_EM_USO \r\n", 0), 0u)
        << text;

    EXPECT_TRUE(rt::callRoutine("ERROR_LOG__BOTAO_RETRY").logical());
    EXPECT_EQ(dialogoDeErro().resultado, std::optional<bool>(true));
    EXPECT_FALSE(ERROR_LOG__BOTAO_DEFAULT().logical());
    EXPECT_EQ(dialogoDeErro().resultado, std::optional<bool>(false));
    // Retry set the result to true and Default set it to false, and choosing either closes the
    // dialogue.
    EXPECT_FALSE(dialogoDeErro().aberto);
    ERROR_LOG__BOTAO_QUIT();  // stays: the caller asked to

    // With "N" Quit ends the program and leaves no result.
    rt::setName("W__NAO_SAIR_DO_SISTEMA_ESQUEMA__BD", "N");
    EXPECT_THROW(ERROR_LOG__BOTAO_QUIT(), ProgramEnded);
    EXPECT_FALSE(dialogoDeErro().resultado.has_value());
}

TEST_F(ErrorsTest, OlderRowWriterBuildsTheOlderReport) {
    rt::ScreenScope privadas;
    // The private W__ERRORSYS__GRAVAR_ARQUIVO_C_LOG "S" is the unattended flag that removes the
    // screen image from the newer report.
    privadas.declare("W__ERRORSYS__GRAVAR_ARQUIVO_C_LOG", "S");
    rt::FrameGuard outer("EXPORTAR", "/src/dbadmin/export.cpp", 120);
    GRAVAR_LOG_ERRO_NO_SISTEMA("D", makeError(rt::gencode::NoVar));
    // "D" writes the full report as the row text, while "W" writes a row with empty text.
    GRAVAR_LOG_ERRO_NO_SISTEMA("W", makeError(rt::gencode::NoVar));
    ASSERT_EQ(rows_.size(), 2u);
    const std::string& report = rows_[0].texto;
    EXPECT_NE(report.find("Description .......: Variable does not exist"), std::string::npos) << report;
    EXPECT_EQ(report.find("Trace Through"), std::string::npos) << "the older copy has no call levels";
    EXPECT_NE(report.find("Video Screen Dump"), std::string::npos) << "and takes the screen whoever watches";
    EXPECT_EQ(rows_[1].texto, "");
}

TEST(ErrorTexts, LineWriterEndsEachLineAsTheSystemDoes) {
    char name[] = "/tmp/rvz-fwriteline-XXXXXX";
    const int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    // The count includes the "\n": "primeira" is 8 bytes plus 1, and "segunda" later is 7 plus 1.
    EXPECT_EQ(FWRITELINE(fd, "primeira"), 9u);
    // Registering the older routines lets callRoutine find FWRITELINE by name.
    registerOlderErrorRoutines();
    std::vector<rt::Value> args{rt::Value(fd), rt::Value("segunda")};
    EXPECT_EQ(rt::callRoutine("FWRITELINE", args).toInt(), 8);
    ::close(fd);
    // On a closed descriptor nothing is written and 0 is returned.
    EXPECT_EQ(FWRITELINE(fd, "closed"), 0u);
    EXPECT_EQ(rvz::testing::readFile(name), "primeira\nsegunda\n");
    fs::remove(name);
}

// --- The environment report against its golden file -------------------------

TEST_F(ErrorsTest, EnvironmentReportMatchesGolden) {
    // The screen text and the open table both appear in the report.
    rt::screen().say(2, 30, "KORVO - Exportar");
    rt::screen().say(24, 0, "Aguarde, Processando ...");
    rt::OpenInfo info;
    info.name = (dir_ / "clientes.dbf").string();
    info.alias = "CL";
    ASSERT_TRUE(rt::workAreas().create(info, {rt::FieldInfo{"C036", 'C', 8, 0}}, true));
    rt::FrameGuard outer("EXPORTAR", "/src/dbadmin/export.cpp", 1234);
    rt::FrameGuard inner("EXPORTAR__COPIAR", "/src/dbadmin/export_copy.cpp", 42);
    rt::Error e = makeError(rt::gencode::DriverError);
    e.description = "duplicate key value - RollBack executed.";
    e.args = {rt::Value("INSERT INTO m610_dbf"), rt::Value(7)};
    e.fileName = "m610_dbf";

    const std::string report = ERROR_LOG__LOG_DO_DOS(e);
    const fs::path golden = fs::path(RVZ_TESTS_SOURCE_DIR) / "errors" / "golden" / "environment_report.txt";
    // With RVZ_UPDATE_GOLDEN set, the golden file is rewritten from the current output before the
    // comparison.
    if (std::getenv("RVZ_UPDATE_GOLDEN")) {
        std::ofstream(golden, std::ios::binary) << report;
    }
    EXPECT_EQ(report, rvz::testing::readFile(golden))
        << "regenerate with RVZ_UPDATE_GOLDEN=1 after a deliberate change";

    // Unattended: the same report without the screen image.
    rt::ScreenScope privadas;
    privadas.declare("W__ERRORSYS__GRAVAR_ARQUIVO_C_LOG", "S");
    const std::string unattended = ERROR_LOG__LOG_DO_DOS(e);
    // The unattended report equals the attended one cut 30 characters before " Video Screen Dump
    // ", which drops the separator in front of that heading as well.
    EXPECT_EQ(unattended, report.substr(0, report.find(" Video Screen Dump ") - 30));
}

TEST_F(ErrorsTest, ReportWithoutTablesHasAnEmptyAreaSection) {
    const std::string report = ERROR_LOG__LOG_DO_DOS(makeError(rt::gencode::NoVar));
    // The "Items" heading, its 28 dashes and blank lines run straight into the next dash line, so
    // no area entries lie between them.
    const std::string section = "Items" + std::string(28, '-') + "\r\n\r\n\r\n-";
    EXPECT_NE(report.find(section), std::string::npos) << report;
    EXPECT_EQ(report.find("Current Area ......:"), std::string::npos);
    // makeError(5) with mode "W" yields empty text.
    EXPECT_EQ(ERROR_LOG__OBTER_ERROR_LOG_NO_SISTEMA("W", makeError(5), {}), "");
}

// --- The real way out --------------------------------------------------------

TEST(ErrorsysDeathTest, RealHandlerEndsTheProgramNonZero) {
    // The threadsafe style re-runs the test binary to execute the death-test body in a child
    // process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child re-runs this body, so the folder is named, not made up.
    const fs::path dir = fs::temp_directory_path() / "rvz-errors-death-test";
    fs::remove_all(dir);
    fs::create_directories(dir);
    // The child clears the globals, marks the run as external, installs the real handler and
    // raises NoVar with nobody to answer. It must exit with code 1 and "Erro sem operador" on
    // stderr; "returned" is printed only if raise came back.
    EXPECT_EXIT(
        {
            fs::current_path(dir);
            rt::clearGlobals();
            rt::declareGlobal("V_EXECUTANDO_ROTINAS_EXTERNAS_PELO_KORVO001", "S");
            ERRORSYS();
            rt::Error e;
            e.genCode = rt::gencode::NoVar;
            e.description = "Variable does not exist";
            rt::raise(e);
            std::fputs("returned\n", stderr);
        },
        ::testing::ExitedWithCode(1), "Erro sem operador");
    // The parent checks that the child left an "_erro_" log file in relat/.
    bool found = false;
    for (const auto& f : fs::directory_iterator(dir / "relat"))
        found = found || f.path().filename().string().find("_erro_") != std::string::npos;
    EXPECT_TRUE(found);
    fs::remove_all(dir);
}

}  // namespace
}  // namespace rvz
