/*
 * Answers which executable of the suite is running by comparing names read from the run-time name
 * table. It also provides console helpers for writing, pausing and reading keys, checks numeric
 * entries of data-entry fields, and builds document totals from per-alias expression templates.
 * The predicates read V_ARQUIVO_EXECUTAVEL and the related names on every call, so they follow
 * whatever those names hold at that moment. registerPredicateRoutines wraps each routine in a
 * lambda that takes its arguments by position, so a script may leave out trailing arguments.
 * registerPlatformServiceRoutines registers this file's routines together with those of the other
 * service groups.
 */
#include "services/predicates.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <utility>
#include <vector>

#include "console/messages.h"
#include "runtime/clock.h"
#include "runtime/error.h"
#include "runtime/expr.h"
#include "runtime/keyboard.h"
#include "runtime/names.h"
#include "runtime/numfuncs.h"
#include "runtime/registry.h"
#include "runtime/screen.h"
#include "runtime/strfuncs.h"
#include "services/file_leftovers.h"
#include "services/library_leftovers.h"
#include "services/network.h"
#include "services/processes.h"
#include "services/windows.h"

namespace rvz {
namespace {

// Texts of the system, kept together.
constexpr std::string_view kValorZero = "Este Valor Nao pode ser Zero...";
constexpr std::string_view kValorNegativo = "Este Valor tem que ser Maior que Zero...";
constexpr std::string_view kValorMenorQueZero = "Este Valor nao pode ser menor que zero...";
constexpr std::string_view kSair = "Sair";
constexpr std::string_view kAliasDesconhecido = "vdcm_total_documento, nao achou o alias ";
constexpr std::string_view kCorSay = "W+/B";

// Each occurrence of from is replaced, and the search resumes after the inserted text, so a
// replacement that contains from is not replaced again; "vd->c183-vd->c038" with "vd" to "ou"
// gives "ou->c183-ou->c038".
std::string replaceAll(std::string s, std::string_view from, std::string_view to) {
    for (std::size_t p = 0; (p = s.find(from, p)) != std::string::npos; p += to.size()) s.replace(p, from.size(), to);
    return s;
}

// The executable name is trimmed, cut to its first 8 characters and upper-cased, so "korvo005.exe"
// gives "KORVO005"; the KORVO001 to KORVO005 predicates compare this key.
std::string exeKey() { return rt::UPPER(rt::trimBlanks(rt::nameText("V_ARQUIVO_EXECUTAVEL")).substr(0, 8)); }

// Whole-name compare of the executable with a supervisor name.
std::string supervisorName() { return rt::nameText("V__KORVO004__SUPERVISOR__LINUX"); }

// Totals are expressions even without "(" ("s9->c935", "v_zero").
rt::Value evaluate(const std::string& expression) { return rt::evalExpression(expression); }

// VD template. OU, NS, OE and K5 reuse it with every "vd" replaced by their own lower-cased alias.
constexpr std::string_view kVd = "vd->c183-vd->c038+vd->c459+vd->c325+vd->c180";
// I7 template, reused by T2; it adds two fields to the VD sum.
constexpr std::string_view kI7 = "i7->c183-i7->c038+i7->c459+i7->c325+i7->c180+i7->C512+i7->C513";
// DD template, reused by E9 and PM.
constexpr std::string_view kDd = "dd->c472-dd->c474+dd->c326+dd->c473";

// The total expression of a document alias; "" when the alias is unknown.
std::string totalExpression(const std::string& alias) {
    // The alias is upper-cased for the comparisons and lower-cased for the substituted templates,
    // so " ou " gives "ou->c183-ou->c038+...".
    const std::string a = rt::UPPER(rt::trimBlanks(alias));
    const std::string l = rt::LOWER(a);
    if (a == "VD") return std::string(kVd);
    if (a == "OU" || a == "NS" || a == "OE" || a == "K5") return replaceAll(std::string(kVd), "vd", l);
    if (a == "I7") return std::string(kI7);
    if (a == "T2") return replaceAll(std::string(kI7), "i7", "t2");
    if (a == "DD") return std::string(kDd);
    if (a == "E9" || a == "PM") return replaceAll(std::string(kDd), "dd", l);
    if (a == "CM") return "cm->c472-cm->c474+cm->c473+cm->c326+cm->c180";
    if (a == "S9") return "s9->c935";
    if (a == "PE") return "pe->c183-pe->c038+pe->c325+pe->c459";
    // Any alias contained in "EV-OR" takes the EV expression.
    if (!a.empty() && std::string_view("EV-OR").find(a) != std::string_view::npos)
        return "ev->c183-ev->c038+ev->c459+ev->c325+ev->c180";
    // An empty alias also ends here: it is kept out of the EV-OR test because every text contains
    // the empty text.
    return {};
}

}  // namespace

// Also true for any other executable while V_EXECUTANDO_ROTINAS_EXTERNAS_PELO_KORVO001 counts as
// yes.
bool ESTE_EXECUTAVEL_E_KORVO005() {
    return exeKey() == "KORVO005" || rt::nameIsYes("V_EXECUTANDO_ROTINAS_EXTERNAS_PELO_KORVO001");
}

bool ESTE_EXECUTAVEL_E_KORVO001_KORVO002_KORVO003() {
    const std::string k = exeKey();
    return k == "KORVO001" || k == "KORVO002" || k == "KORVO003";
}

bool ARQUIVO_EXECUTAVEL_KORVO004() {
    const std::string sup = rt::UPPER(rt::trimBlanks(supervisorName()));
    // An empty supervisor name never matches, so an unset V__KORVO004__SUPERVISOR__LINUX cannot
    // make an empty executable name count as the supervisor.
    return !sup.empty() && rt::UPPER(rt::trimBlanks(rt::nameText("V_ARQUIVO_EXECUTAVEL"))) == sup;
}

bool TEM_EXECUTAVEL_KORVO004(std::string* exe) {
    std::string folder = rt::nameText("VCONFIG");
    // A slash is added only when VCONFIG is non-empty and lacks one; an empty VCONFIG leaves the
    // bare name, which resolves against the current directory.
    if (!folder.empty() && folder.back() != '/') folder += '/';
    const std::string path = folder + rt::trimBlanks(supervisorName());
    // The path is handed back whether or not the file exists.
    if (exe) *exe = path;
    std::error_code ec;
    // The error_code overload answers false on an unreadable path instead of throwing. An empty
    // supervisor name answers false before the bare folder could be tested as a file.
    return !rt::trimBlanks(supervisorName()).empty() && std::filesystem::is_regular_file(path, ec);
}

// The argument is not read.
bool EXECUTANDO_COMO_K001_K002_K003_K_FILES4(const rt::Value&) {
    if (!ESTE_EXECUTAVEL_E_KORVO001_KORVO002_KORVO003()) return false;
    if (rt::nameIsYes("V_EXECUTANDO_PROGRAMA_DO_ZAZARAV_PRG") ||
        rt::nameIsYes("V_EXECUTANDO_ROTINAS_EXTERNAS_PELO_KORVO001"))
        return false;
    const std::string origin = rt::UPPER(rt::trimBlanks(rt::nameText("V_DE_ONDE_E_A_ORIGEM")));
    // An empty origin passes. Any origin that is a substring of "CSAL", such as "C", "SA" or "AL",
    // is refused; "X" passes.
    return origin.empty() || std::string_view("CSAL").find(origin) == std::string_view::npos;
}

void KORVO__SAY(int row, int column, std::string_view text, std::optional<std::string> colour,
                std::optional<std::string> colourAfter, std::string_view condition) {
    // Condition "N" skips all screen work, including the saving of cursor and colour.
    if (rt::UPPER(rt::trimBlanks(condition)) == "N") return;
    rt::Screen& s = rt::screen();
    const int r = s.row(), c = s.col();
    // setColor answers the colour it replaces, which is restored afterwards; an empty colour text
    // counts as not given.
    const std::string previous = s.setColor(colour && !colour->empty() ? *colour : std::string(kCorSay));
    s.say(row, column, text);
    s.setColor(colourAfter && !colourAfter->empty() ? *colourAfter : previous);
    // The cursor goes back to where it was before the say.
    s.setPos(r, c);
}

void KORVO__DELAY(double seconds, std::string_view mayLeave) {
    if (rt::UPPER(rt::trimBlanks(mayLeave)) != "S") {
        // Sleeps whole milliseconds after rounding: 1.5 s gives 1500 ms, and zero or negative
        // seconds return at once.
        if (seconds > 0) rt::clock().sleepMs(static_cast<std::int64_t>(std::llround(seconds * 1000)));
        return;
    }
    // An Esc still held as the last key skips the wait entirely.
    if (rt::lastKey() == rt::key::Esc) return;
    for (;;) {
        const int k = rt::inkey(seconds > 0 ? seconds : 0.0);
        // A wait that ends without a key ends the delay.
        if (k == 0) return;
        // On a "no" answer the loop starts a fresh full wait, so the total time can exceed the
        // seconds.
        if (G_CONF(kSair)) return;
    }
}

std::string KORVO__ESPERA_TECLAR(std::string_view keepCase) {
    const int k = rt::inkey(0.0);
    switch (k) {
        case rt::key::Esc: return "27";
        case rt::key::Up: return "05";
        case rt::key::Down: return "24";
        case rt::key::Enter: {
            // Enter answers the first digit of the menu position held in the names table. Position
            // 3 of 5 gives "3", position 12 of 20 gives "1", and a position equal to the size
            // gives "O".
            const auto pos = static_cast<long long>(rt::nameNumber("V_MONITOR_BKG_MENU_POS"));
            const auto size = static_cast<long long>(rt::nameNumber("V_MONITOR_BKG_MENU_TAM"));
            if (pos == size) return "O";
            return std::to_string(pos).substr(0, 1);
        }
        default: break;
    }
    // Keys outside 1..255, other than the four handled above, answer empty text.
    if (k <= 0 || k > 255) return {};
    std::string ch(1, static_cast<char>(k));
    return rt::UPPER(rt::trimBlanks(keepCase)) == "S" ? ch : rt::UPPER(ch);
}

int K_FUN(std::string_view name) {
    static const std::pair<std::string_view, int> table[] = {
        {"F1", 28},     {"F2", -1},      {"F3", -2},       {"F4", -3},     {"F5", -4},     {"F6", -5},
        {"F7", -6},     {"F8", -7},      {"F9", -8},       {"F10", -9},    {"F11", -40},   {"F12", -41},
        {"ALT_3", 378}, {"ALT_B", 304},  {"ALT_J", 292},   {"ALT_O", 280}, {"ALT_P", 281}, {"ALT_U", 278},
        {"ALT_V", 303}, {"ALT_F9", -38}, {"ALT_F10", -39},
    };
    // Linear search of the fixed table after trimming and upper-casing, so " f2 " finds "F2".
    const std::string n = rt::UPPER(rt::trimBlanks(name));
    for (const auto& [key, code] : table)
        if (key == n) return code;
    return 0;
}

bool G_CONVAL(const rt::Value& value, std::string_view allow, const rt::Value&, std::string_view function) {
    RT_ROUTINE("G_CONVAL");
    std::string a = rt::UPPER(rt::trimBlanks(allow));
    // Only "S" and "T" survive; anything else counts as "N". "N" refuses zero and negatives, "S"
    // refuses only negatives, and "T" accepts both. The third parameter is not read.
    if (a != "S" && a != "T") a = "N";
    // Moving up out of the field skips every check, so an invalid value does not trap the user in
    // the field.
    const bool up = rt::lastKey() == rt::key::Up;
    // A non-numeric value is checked as zero, so under "N" it is refused.
    const double v = value.isNumber() ? value.num() : 0.0;
    if (!up) {
        if (v == 0 && a == "N") {
            G_ERRO(kValorZero);
            return false;
        }
        if (v < 0 && a != "T") {
            G_ERRO(kValorNegativo);
            return false;
        }
        // Only after the sign checks pass is the named routine called by its text; its logical
        // answer decides the result.
        if (!rt::trimBlanks(function).empty()) return rt::callText(rt::trimBlanks(function)).logical();
    }
    return true;
}

bool G_CONVA0(const rt::Value& value) {
    RT_ROUTINE("G_CONVA0");
    // Up, a non-number or a value of zero or more passes; only a negative number raises the
    // message.
    if (rt::lastKey() == rt::key::Up || !value.isNumber() || value.num() >= 0) return true;
    G_ERRO(kValorMenorQueZero);
    return false;
}

rt::Value VDCM_TOTAL_DOCUMENTO(std::string_view alias, std::string_view expressionOnly) {
    RT_ROUTINE("VDCM_TOTAL_DOCUMENTO");
    std::string expr = totalExpression(std::string(alias));
    if (expr.empty()) {
        G_ERRO(std::string(kAliasDesconhecido) + std::string(alias));
        // After the error the total falls back to "v_zero", which is evaluated or answered as text
        // like any other expression.
        expr = "v_zero";
    }
    // With "S" the expression text itself is answered, for callers that evaluate it later.
    if (rt::UPPER(rt::trimBlanks(expressionOnly)) == "S") return expr;
    return evaluate(expr);
}

rt::Value VDCM_ESTABELECIMENTO(std::string_view alias, std::string_view expressionOnly) {
    const std::string a = rt::trimBlanks(alias);
    const bool cn = rt::UPPER(a) == "CN";
    // CN has no establishment field. Its expression is a quoted two-blank literal, but both
    // branches below answer the two blanks themselves.
    const std::string expr = cn ? "\"  \"" : a + "->c037";
    if (rt::UPPER(rt::trimBlanks(expressionOnly)) == "S") return cn ? std::string("  ") : expr;
    return cn ? rt::Value(std::string("  ")) : evaluate(expr);
}

std::string G_DECIMA(const rt::Value& value, int decimals, int width) {
    const double v = value.isNumber() ? value.num() : 0.0;
    // Divides by 10^decimals before rounding: value 12345 with 2 decimals gives 123.45, written in
    // the width with 2 decimals. Negative decimals multiply instead and show no decimals.
    const rt::Value scaled = rt::ROUND(rt::Value(v / std::pow(10.0, decimals)), decimals);
    return rt::STR(scaled, width, std::max(decimals, 0));
}

void registerPredicateRoutines() {
    using A = std::span<rt::Value>;
    // Missing or wrongly typed arguments become an empty Value, empty text, 0.0 or nullopt, so
    // calls with fewer arguments still run.
    auto at = [](const A& a, std::size_t i) { return i < a.size() ? a[i] : rt::Value(); };
    auto text = [](const A& a, std::size_t i) { return i < a.size() && a[i].isString() ? a[i].str() : std::string(); };
    auto num = [](const A& a, std::size_t i) { return i < a.size() && a[i].isNumber() ? a[i].num() : 0.0; };
    auto optText = [](const A& a, std::size_t i) -> std::optional<std::string> {
        if (i < a.size() && a[i].isString()) return a[i].str();
        return std::nullopt;
    };

    rt::registerRoutine(
        "ESTE_EXECUTAVEL_E_KORVO005", [](A) { return rt::Value(ESTE_EXECUTAVEL_E_KORVO005()); }, true);
    rt::registerRoutine(
        "ESTE_EXECUTAVEL_E_KORVO001_KORVO002_KORVO003",
        [](A) { return rt::Value(ESTE_EXECUTAVEL_E_KORVO001_KORVO002_KORVO003()); }, true);
    rt::registerRoutine(
        "ARQUIVO_EXECUTAVEL_KORVO004", [](A) { return rt::Value(ARQUIVO_EXECUTAVEL_KORVO004()); }, true);
    rt::registerRoutine(
        "TEM_EXECUTAVEL_KORVO004",
        [](A a) {
            std::string exe;
            const bool r = TEM_EXECUTAVEL_KORVO004(&exe);
            // The found path goes back into the caller's first argument as an output.
            if (!a.empty()) a[0] = exe;
            return rt::Value(r);
        },
        true);
    rt::registerRoutine(
        "EXECUTANDO_COMO_K001_K002_K003_K_FILES4",
        [=](A a) { return rt::Value(EXECUTANDO_COMO_K001_K002_K003_K_FILES4(at(a, 0))); }, true);
    rt::registerRoutine(
        "KORVO__SAY",
        [=](A a) -> rt::Value {
            KORVO__SAY(static_cast<int>(num(a, 0)), static_cast<int>(num(a, 1)), text(a, 2), optText(a, 3),
                       optText(a, 4), text(a, 5));
            return {};
        },
        true);
    rt::registerRoutine(
        "KORVO__DELAY",
        [=](A a) -> rt::Value {
            KORVO__DELAY(num(a, 0), text(a, 1));
            return {};
        },
        true);
    rt::registerRoutine(
        "KORVO__ESPERA_TECLAR", [=](A a) { return rt::Value(KORVO__ESPERA_TECLAR(text(a, 1))); }, true);
    rt::registerRoutine(
        "K_FUN", [=](A a) { return rt::Value(K_FUN(text(a, 0))); }, true);
    rt::registerRoutine(
        "G_CONVAL", [=](A a) { return rt::Value(G_CONVAL(at(a, 0), text(a, 1), at(a, 2), text(a, 3))); }, true);
    rt::registerRoutine(
        "G_CONVA0", [=](A a) { return rt::Value(G_CONVA0(at(a, 0))); }, true);
    rt::registerRoutine(
        "VDCM_TOTAL_DOCUMENTO", [=](A a) { return VDCM_TOTAL_DOCUMENTO(text(a, 0), text(a, 1)); }, true);
    rt::registerRoutine(
        "VDCM_ESTABELECIMENTO", [=](A a) { return VDCM_ESTABELECIMENTO(text(a, 0), text(a, 1)); }, true);
    rt::registerRoutine(
        "G_DECIMA",
        [=](A a) { return rt::Value(G_DECIMA(at(a, 0), static_cast<int>(num(a, 1)), static_cast<int>(num(a, 2)))); },
        true);
    // Placeholders of the shared library: nothing to do in this program.
    for (const char* n : {"INICIA_TAREFA_PARALELA", "SHOWTIME12", "M1261_AC_CRE"})
        rt::registerRoutine(
            n, [](A) { return rt::Value(); }, true);
    // Answers true whatever the arguments.
    rt::registerRoutine(
        "ACEITA_VALOR_K5441", [](A) { return rt::Value(true); }, true);
}

// Calls the registration of each service group in turn, processes first and network last.
void registerPlatformServiceRoutines() {
    registerProcessRoutines();
    registerWindowRoutines();
    registerPredicateRoutines();
    registerLibraryLeftoverRoutines();
    registerFileRoutines();
    registerNetworkRoutines();
}

}  // namespace rvz
