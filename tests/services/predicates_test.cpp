// Executable predicates, console helpers, validators, document totals and
// the terminal's answers to the window routines.
#include <gtest/gtest.h>

#include <fstream>

#include "runtime/names.h"
#include "runtime/registry.h"
#include "runtime/screen_color.h"
#include "services/predicates.h"
#include "services/windows.h"
#include "tests/common/console_fixture.h"
#include "tests/common/scratch_folder.h"

namespace rvz {
namespace {

using rvz::testing::ConsoleTest;
using rvz::testing::ScreenAtKeyWait;

// Each row sets the executable name and the external-routine flag, then checks all three
// predicates. The cases show that an ".exe" suffix and letter case do not matter, that only the
// first 8 characters are compared, and that "korvo001" with the flag "S" counts both as korvo005
// and as one of 001–003.
TEST_F(ConsoleTest, ExecutablePredicates) {
    struct Case {
        const char* exe;
        const char* external;
        bool k005, k123, k004;
    } cases[] = {
        {"korvo005.exe", "N", true, false, false},
        {"KORVO005", "", true, false, false},
        {"korvo0051", "N", true, false, false},  // only the first 8 characters count
        {"korvo002", "N", false, true, false},
        {"korvo001", "S", true, true, false},  // running a routine for a supervisor
        {"korvo04", "N", false, false, false},
        {"dorvek6b.com", "N", false, false, true},
        {"", "N", false, false, false},
    };
    // ARQUIVO_EXECUTAVEL_KORVO004 compares against this global rather than a fixed name, so it
    // must be declared before the loop.
    rt::declareGlobal("V__KORVO004__SUPERVISOR__LINUX", "dorvek6b.com");
    for (const auto& c : cases) {
        rt::declareGlobal("V_ARQUIVO_EXECUTAVEL", c.exe);
        rt::declareGlobal("V_EXECUTANDO_ROTINAS_EXTERNAS_PELO_KORVO001", c.external);
        EXPECT_EQ(ESTE_EXECUTAVEL_E_KORVO005(), c.k005) << c.exe;
        EXPECT_EQ(ESTE_EXECUTAVEL_E_KORVO001_KORVO002_KORVO003(), c.k123) << c.exe;
        EXPECT_EQ(ARQUIVO_EXECUTAVEL_KORVO004(), c.k004) << c.exe;
    }
    // A runner started by hand, not from an origin in "CSAL".
    rt::declareGlobal("V_ARQUIVO_EXECUTAVEL", "korvo003");
    // The flag is set back to "N" so that only the origin decides the next two results. "X" is not
    // one of "CSAL" and gives true; "A" is one of them and gives false.
    rt::declareGlobal("V_EXECUTANDO_ROTINAS_EXTERNAS_PELO_KORVO001", "N");
    rt::declareGlobal("V_DE_ONDE_E_A_ORIGEM", "X");
    EXPECT_TRUE(EXECUTANDO_COMO_K001_K002_K003_K_FILES4());
    rt::setName("V_DE_ONDE_E_A_ORIGEM", "A");
    EXPECT_FALSE(EXECUTANDO_COMO_K001_K002_K003_K_FILES4());

    // VCONFIG points at an empty scratch folder, so the supervisor program is missing until it is
    // written below.
    const rvz::testing::ScratchFolder config("rvz-pred-cfg");
    const std::string dir = config.path().string();
    rt::declareGlobal("VCONFIG", dir);
    std::string path;
    // The full path is handed back even when the file does not exist, built from VCONFIG plus the
    // supervisor name declared above.
    EXPECT_FALSE(TEM_EXECUTAVEL_KORVO004(&path));
    EXPECT_EQ(path, dir + "/dorvek6b.com");
    std::ofstream(dir + "/dorvek6b.com") << "x";
    EXPECT_TRUE(TEM_EXECUTAVEL_KORVO004(&path));
}

// Names are trimmed and case-insensitive (" f2 " gives -1). F2 to F10 follow the pattern −(n−1).
// Unknown names and the empty name give 0.
TEST_F(ConsoleTest, FunctionKeyNames) {
    const std::pair<const char*, int> cases[] = {{"F1", 28},       {" f2 ", -1}, {"F10", -9},
                                                 {"F11", -40},     {"F12", -41}, {"alt_3", 378},
                                                 {"ALT_F10", -39}, {"F13", 0},   {"", 0}};
    for (const auto& [name, code] : cases) EXPECT_EQ(K_FUN(name), code) << name;
}

// A routine that always answers false, used to show that a validator function can refuse a value
// without showing any message.
TEST_F(ConsoleTest, ValueValidators) {
    rt::registerRoutine("RVZ_TEST_RECUSA", [](std::span<rt::Value>) { return rt::Value(false); });
    struct Case {
        rt::Value value;
        const char* allow;
        bool upArrow;
        const char* function;
        bool valid;
        // An empty message means the screen must not stop for a key at all during the call.
        const char* message;  // "" = none shown
    } cases[] = {
        {0, "N", false, "", false, "Este Valor Nao pode ser Zero..."},
        {0, "X", false, "", false, "Este Valor Nao pode ser Zero..."},  // unknown allow counts as "N"
        {0, "S", false, "", true, ""},
        {-1, "S", false, "", false, "Este Valor tem que ser Maior que Zero..."},
        {-1, "T", false, "", true, ""},
        {5, "N", false, "", true, ""},
        {0, "N", true, "", true, ""},                   // left by the up-arrow
        {5, "N", false, "RVZ_TEST_RECUSA", false, ""},  // a routine name
        {5, "N", false, "EMPTY(\"\")", true, ""},       // an expression
        {5, "N", true, "RVZ_TEST_RECUSA", true, ""},    // up-arrow skips the function
    };
    for (const auto& c : cases) {
        // A key is queued and read first so that G_CONVAL sees the right last key. The up arrow
        // lets any value pass and skips the function.
        keys(c.upArrow ? "{UP}" : "x");
        rt::inkey();
        ScreenAtKeyWait seen;
        // Allow "N" refuses zero, "S" accepts zero but refuses negatives, and "T" accepts −1. The
        // function may be a routine name or an expression, and its false result refuses the value
        // without a message.
        EXPECT_EQ(G_CONVAL(c.value, c.allow, {}, c.function), c.valid) << c.value.num() << c.allow << c.function;
        if (*c.message) EXPECT_TRUE(seen.showed(c.message)) << c.message;
        else EXPECT_TRUE(seen.dumps().empty());
    }
    // The last key must not be the up arrow here, or G_CONVA0 would accept −0.01 without the
    // check.
    keys("x");
    rt::inkey();
    {
        ScreenAtKeyWait seen;
        EXPECT_FALSE(G_CONVA0(-0.01));
        EXPECT_TRUE(seen.showed("Este Valor nao pode ser menor que zero..."));
    }
    EXPECT_TRUE(G_CONVA0(0));
    // With the up arrow as the last key, even −3 is accepted.
    keys("{UP}");
    rt::inkey();
    EXPECT_TRUE(G_CONVA0(-3));
}

// With "S" the routine returns the expression text instead of its value. The alias is written in
// lower case in the fields, "OR" reads fields of "ev", and T2 adds two extra fields.
TEST_F(ConsoleTest, DocumentTotals) {
    const std::pair<const char*, const char*> cases[] = {
        {"VD", "vd->c183-vd->c038+vd->c459+vd->c325+vd->c180"},
        {"ou", "ou->c183-ou->c038+ou->c459+ou->c325+ou->c180"},
        {"T2", "t2->c183-t2->c038+t2->c459+t2->c325+t2->c180+t2->C512+t2->C513"},
        {"PM", "pm->c472-pm->c474+pm->c326+pm->c473"},
        {"CM", "cm->c472-cm->c474+cm->c473+cm->c326+cm->c180"},
        {"S9", "s9->c935"},
        {"PE", "pe->c183-pe->c038+pe->c325+pe->c459"},
        {"OR", "ev->c183-ev->c038+ev->c459+ev->c325+ev->c180"},
    };
    for (const auto& [alias, expr] : cases) EXPECT_EQ(VDCM_TOTAL_DOCUMENTO(alias, "S").str(), expr) << alias;

    // For an unknown alias the text falls back to "v_zero", so that global must exist for the
    // evaluated form on the next lines to give 0.
    rt::declareGlobal("V_ZERO", 0);
    ScreenAtKeyWait seen;
    EXPECT_EQ(VDCM_TOTAL_DOCUMENTO("XX", "S").str(), "v_zero");
    EXPECT_TRUE(seen.showed("vdcm_total_documento, nao achou o alias XX"));
    EXPECT_EQ(VDCM_TOTAL_DOCUMENTO("XX").num(), 0);  // evaluated: the global V_ZERO
    EXPECT_EQ(VDCM_ESTABELECIMENTO("VD", "S").str(), "VD->c037");
    // Without "S" the expression is evaluated; for "CN" that gives two blanks.
    EXPECT_EQ(VDCM_ESTABELECIMENTO("CN").str(), "  ");
    // 12345 with 2 decimals becomes 123.45, right-aligned in 8 columns.
    EXPECT_EQ(G_DECIMA(12345, 2, 8), "  123.45");
}

// The virtual clock moves by the full 2 s, and the typed key stays in the buffer because the delay
// does not read it.
TEST_F(ConsoleTest, DelayAndKeyReading) {
    keys("x");
    KORVO__DELAY(2);
    EXPECT_EQ(elapsedMs(), 2000);
    EXPECT_EQ(rt::nextKey(), 'x');  // no key was read
    rt::clearTypeAhead();

    // Esc is read as the last key, so the delay with "S" returns at once and the clock stays at
    // 2000.
    keys("{ESC}");
    rt::inkey();
    KORVO__DELAY(5, "S");  // the last key was Esc: leaves at once
    EXPECT_EQ(elapsedMs(), 2000);
    keys("x");
    rt::inkey();
    keys(
        "a"
        "N"
        "b"
        "S");  // a key asks "Sair": no waits again, yes leaves
    // Even with zero seconds every queued key is used up. A key asks "Sair", "N" keeps waiting and
    // "S" ends the wait.
    KORVO__DELAY(0, "S");
    EXPECT_EQ(keys_->remaining(), 0u);

    rt::declareGlobal("V_MONITOR_BKG_MENU_POS", 3);
    rt::declareGlobal("V_MONITOR_BKG_MENU_TAM", 7);
    // Menu position 3 of size 7. Esc, Up and Down come back as two-digit codes, a letter in upper
    // case, and Enter as the menu position.
    keys("{ESC}{UP}{DOWN}a{ENTER}");
    for (const char* want : {"27", "05", "24", "A", "3"}) EXPECT_EQ(KORVO__ESPERA_TECLAR(), want);
    keys("a{ENTER}");
    // With position 7, Enter gives "O" instead of the number. The "S" argument keeps the letter's
    // case.
    rt::setName("V_MONITOR_BKG_MENU_POS", 7);
    EXPECT_EQ(KORVO__ESPERA_TECLAR("S"), "a");
    EXPECT_EQ(KORVO__ESPERA_TECLAR(), "O");
}

// Without colour arguments the text is drawn in W+/B, and the cursor and current colour are
// restored afterwards.
TEST_F(ConsoleTest, SayKeepsCursorAndColour) {
    screen().setColor("G/N");
    screen().setPos(3, 4);
    KORVO__SAY(10, 5, "texto");
    EXPECT_EQ(row(10).substr(5, 5), "texto");
    rt::Attr wb{};
    ASSERT_TRUE(rt::parseColorPair("W+/B", wb));
    EXPECT_EQ(screen().attrAt(10, 5), wb);
    EXPECT_EQ(screen().row(), 3);
    EXPECT_EQ(screen().col(), 4);
    EXPECT_EQ(screen().colorText().substr(0, 3), "G/N");
    // When colours are given, the second one remains the current colour after the call.
    KORVO__SAY(11, 0, "cor", std::string("R/W"), std::string("B/W"));
    EXPECT_EQ(screen().colorText().substr(0, 3), "B/W");
    // With the last argument "N" nothing is drawn, so the row stays blank.
    KORVO__SAY(12, 0, "nada", std::nullopt, std::nullopt, "N");
    EXPECT_EQ(row(12).substr(0, 4), "    ");
}

// On a terminal every window routine, called by name with one argument, answers with a neutral 0
// or false.
TEST_F(ConsoleTest, WindowRoutinesOnATerminal) {
    registerWindowRoutines();
    struct Case {
        const char* name;
        rt::Value answer;
    } cases[] = {{"SY_FINDWINDOW", 0}, {"C_WINDOW_CONSOLE_FIND", 0}, {"SY_SETFOREGROUNDWINDOW", false},
                 {"ISICONIC", false},  {"C_WINDOW_FLASH", false},    {"ATIVAR_O_EXECUTAVE_CHAMADO_PELO_MYRUN2", false}};
    for (const auto& c : cases) {
        std::vector<rt::Value> args{rt::Value(1)};
        EXPECT_TRUE(rt::callRoutine(c.name, args).identical(c.answer)) << c.name;
    }
    EXPECT_TRUE(MY_CREATE_PROCESS_AND_WAIT("true"));
    ::testing::internal::CaptureStdout();
    // A program that cannot be started gives false and prints a failure notice with a number in
    // parentheses to stdout, which is captured here.
    EXPECT_FALSE(MY_CREATE_PROCESS_AND_WAIT("/no/such/program \"a b\""));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Cria\347ao de Processo falhou (2).\n");
}

}  // namespace
}  // namespace rvz
