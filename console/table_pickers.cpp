/*
 * Builds list pickers over table rows on top of G_DARRAY. Each picker first gathers what it shows
 * into vectors (record numbers, codes, ready-made lines). It then declares a screen-scoped WARRAY
 * with that many empty elements, so G_DARRAY knows the length, and hands G_DARRAY a code block
 * that maps a 1-based element index to its line. G_DISPLA_2 moves the table to each element's
 * record before evaluating the caller's WROLA, while pickLine serves fixed strings.
 * F1_HELP_K_FILES4 and G_F2TABE save the whole screen and the colour before picking and restore
 * both afterwards. G_F2TABE loops on the picker so that "P" and "I" come back to the list.
 */
#include "console/table_pickers.h"

#include <algorithm>
#include <vector>

#include "console/alias_scope.h"
#include "console/colors.h"
#include "console/frames.h"
#include "console/messages.h"
#include "console/picker.h"
#include "runtime/error.h"
#include "runtime/expr.h"
#include "runtime/getread.h"
#include "runtime/names.h"
#include "runtime/registry.h"
#include "runtime/screen.h"
#include "runtime/strfuncs.h"
#include "runtime/workarea.h"

namespace rvz {
namespace {

constexpr std::string_view kTituloHelp = "Topicos do Help";
constexpr std::string_view kCabecalhoHelp = "Codigo      Grupo       Descricao";
constexpr std::string_view kBarraHelp = "ESC-Volta      ENTER-Escolhe";
constexpr std::string_view kBarraF2 = "ESC-Volta      Alt_P-Posicionar";
constexpr std::string_view kBarraF2Incluir = "ESC-Volta      Alt_P-Posicionar      Alt_I-Incluir";
constexpr std::string_view kRotuloCodigo = "Codigo...:";
constexpr std::string_view kRotuloDescricao = "Descricao:";
constexpr std::string_view kTituloInclusao = "Incluir na Tabela ";
// The tables whose lookup may also add a row (code and description); every
// other table's lookup only positions.  The user groups are the one table of
// that shape this program carries.
constexpr std::string_view kTabelasComInclusao[] = {"GR"};
constexpr std::string_view kCabecalhoF2 = "Codigo      Descricao";
constexpr std::string_view kPosicionar = "Codigo..: ";
constexpr std::string_view kEnter = "\r";

// Non-strings go through padConv and are trimmed, so numbers and other types display and compare
// as unpadded text.
std::string textOf(const rt::Value& v) { return v.isString() ? v.str() : rt::trimBlanks(rt::padConv(v)); }

// A list of ready-made lines in the framed picker; answers the key and
// leaves `current` on the chosen line.
std::string pickLine(int top, std::string_view heading, std::string_view title, std::string_view keys,
                     std::string_view bar, const std::vector<std::string>& lines, int& first, int& current) {
    G_MOLDUR(top, 0, 23, 79, heading, title);
    rt::ScreenScope scope;
    // WARRAY's elements stay empty: only its length matters, because the block below supplies each
    // line.
    scope.declare("WARRAY", rt::Value::array(rt::Array(lines.size())));
    // The block captures lines by reference; it is only evaluated inside the G_DARRAY call below,
    // while lines is alive.
    const rt::Value line(rt::makeBlock([&lines](std::span<const rt::Value> a) -> rt::Value {
        const std::int64_t i = a.empty() ? 0 : a[0].toInt();
        // A missing or out-of-range index gives an empty line instead of reading past the vector;
        // with 3 lines, index 4 yields "".
        if (i < 1 || i > static_cast<std::int64_t>(lines.size())) return rt::Value(std::string());
        return rt::Value(lines[static_cast<std::size_t>(i - 1)]);
    }));
    return G_DARRAY(top, 0, 23, 79, keys, bar, line, first, current);
}

// Reads the beginning of a code on the status row; "" on Esc.
std::string askCode() {
    std::vector<rt::GetField> f(1);
    f[0].row = 24;
    // The field starts right after the prompt on row 24: the prompt "Codigo..: " is 10 characters,
    // so column 10.
    f[0].col = static_cast<int>(kPosicionar.size());
    // A value of 20 blanks makes the entry 20 characters wide.
    f[0].value = rt::Value(std::string(20, ' '));
    G_MENS(kPosicionar);
    rt::screen().say(24, 0, kPosicionar);
    const rt::ReadResult r = rt::readModal(f);
    // The answer is trimmed and upper-cased so that G_F2TABE's prefix match, which upper-cases the
    // codes too, ignores case.
    return r.escaped ? std::string() : rt::UPPER(rt::trimBlanks(f[0].value.str()));
}

bool incluiNaConsulta(std::string_view alias) {
    // Exact comparison with the alias; G_F2TABE passes its upper-cased name, so a lower-case "gr"
    // given by a caller still qualifies.
    return std::find(std::begin(kTabelasComInclusao), std::end(kTabelasComInclusao), alias) !=
           std::end(kTabelasComInclusao);
}

// The blank value a field of the current table starts with in a form.
rt::Value valorEmBranco(const rt::Value& estrutura) {
    const std::string tipo = estrutura.at(1).str();
    const int largura = static_cast<int>(estrutura.at(2).toInt());
    // A numeric field starts as integer 0 of the field's width. Any other type starts as blanks of
    // its width, with at least one blank: width 0 gives " ".
    if (tipo == "N") return rt::Value::integer(0, largura);
    return rt::Value(std::string(static_cast<std::size_t>(std::max(largura, 1)), ' '));
}

// One row of the data-entry form's field array over a table field.
rt::Value campoDoFormulario(std::string_view rotulo, const rt::Value& estrutura, int linha, bool chave) {
    // Only the slots assigned below are filled; the other slots of the 30 keep their default
    // value.
    rt::Array a(30);
    a[0] = rt::Value(std::string(rotulo));
    a[1] = valorEmBranco(estrutura);
    a[2] = rt::Value(std::string());
    a[5] = rt::Value("S");
    a[6] = rt::Value(std::string());
    a[7] = estrutura.at(0);
    // The key goes in as the form's code; the others from their entry.
    a[8] = rt::Value(chave ? std::string() : "WSAYINC[2,2]");
    a[17] = rt::Value::integer(linha);
    a[18] = rt::Value::integer(2);
    a[19] = rt::Value::integer(linha);
    // The entry column is 3 past the label's length; "Codigo...:" (10 characters) gives column 13.
    a[20] = rt::Value::integer(3 + static_cast<int>(rotulo.size()));
    a[23] = rt::Value("S");
    return rt::Value::array(std::move(a));
}

// Adds a row to the current table through the data-entry form (its first
// field as the code, its second as the description); the code written, ""
// when the operator gave up or the form is not part of the program.
std::string incluirPelaConsulta(const std::string& alias) {
    // Without a registered LER_CAMPOS there is no form, so nothing is added and the caller goes
    // back to the list.
    if (!rt::routineExists("LER_CAMPOS")) return {};
    const rt::Value estrutura = rt::dbStruct();
    if (estrutura.size() == 0) return {};
    rt::Array campos{campoDoFormulario(kRotuloCodigo, estrutura.at(0), 6, true)};
    // A table with a single field gets a one-row form: code only.
    if (estrutura.size() > 1) campos.push_back(campoDoFormulario(kRotuloDescricao, estrutura.at(1), 7, false));
    const rt::Value wsayinc = rt::Value::array(std::move(campos));
    std::vector<rt::Value> args{rt::Value("I"), rt::Value(std::string(kTituloInclusao) + alias), wsayinc,
                                rt::Value(alias)};
    // LER_CAMPOS receives mode "I", a title naming the table, the field array and the alias. Its
    // outcome is read afterwards from WOK_TELA_LE_CAMPOS, not from a return value.
    rt::callRoutine("LER_CAMPOS", args);
    const std::optional<rt::Value> ok = rt::lookupName("WOK_TELA_LE_CAMPOS");
    // A missing or non-logical WOK_TELA_LE_CAMPOS counts as a form given up.
    if (!ok || !ok->isLogical() || !ok->logical()) return {};
    // The answer is the trimmed text of the value slot (index 1) of the form's first row after the
    // form has run.
    return rt::trimBlanks(textOf(wsayinc.at(0).at(1)));
}

}  // namespace

std::string G_DISPLA_2(int WY1, int WX1, int WY2, int WX2, std::string_view WTECLASSSS, std::string_view WBARRA,
                       const rt::Value& WROLA, int& WPRIREG, int& WPOSREG, std::optional<std::string_view> WOPAB) {
    RT_ROUTINE("G_DISPLA_2");
    std::vector<std::int64_t> records;
    // The record that was current is kept, because walking the table below moves the record
    // pointer, and the starting element is chosen from it afterwards.
    const std::int64_t start = rt::currentArea() ? rt::recNo() : 0;
    if (rt::currentArea())
        for (rt::dbGoTop(); !rt::isEof(); rt::dbSkip(1)) records.push_back(rt::recNo());
    // A WPOSREG of 0 or below starts on the record that was current. If that record is not among
    // those collected, the list starts on element 1.
    if (WPOSREG <= 0) {
        const auto at = std::find(records.begin(), records.end(), start);
        WPOSREG = at == records.end() ? 1 : static_cast<int>(at - records.begin()) + 1;
    }
    rt::ScreenScope scope;
    scope.declare("WARRAY", rt::Value::array(rt::Array(records.size())));
    // records and WROLA are captured by reference; the block is only evaluated during the G_DARRAY
    // call below.
    const rt::Value line(rt::makeBlock([&records, &WROLA](std::span<const rt::Value> a) -> rt::Value {
        const std::int64_t i = a.empty() ? 0 : a[0].toInt();
        if (i < 1 || i > static_cast<std::int64_t>(records.size())) return rt::Value(std::string());
        // The table is moved onto the element's record first, so WROLA reads that row's fields. A
        // block also gets the index arguments.
        rt::dbGoTo(records[static_cast<std::size_t>(i - 1)]);
        if (WROLA.isBlock()) return WROLA.eval(a);
        return WROLA.isString() ? rt::evalExpression(WROLA.str()) : rt::Value(std::string());
    }));
    const std::string key = G_DARRAY(WY1, WX1, WY2, WX2, WTECLASSSS, WBARRA, line, WPRIREG, WPOSREG, WOPAB);
    // When the final WPOSREG falls outside 1..records.size(), as with an empty list, the table is
    // sent past its last record. Otherwise it would stay on whichever record the last WROLA
    // evaluation left current.
    if (WPOSREG >= 1 && WPOSREG <= static_cast<int>(records.size()))
        rt::dbGoTo(records[static_cast<std::size_t>(WPOSREG - 1)]);
    else if (rt::currentArea()) {
        rt::dbGoBottom();
        rt::dbSkip(1);  // an empty list leaves the table at its end
    }
    return key;
}

std::string F1_HELP_K_FILES4() {
    RT_ROUTINE("F1_HELP_K_FILES4");
    // If AO8 cannot be opened or selected, no list is shown and "" is answered.
    AliasScope ao8("AO8");
    if (!ao8.ok()) return {};
    struct Topic {
        std::string code, group, description;
    };
    std::vector<Topic> topics;
    {
        // The braces confine this AreaSelect to the read loop.
        rt::AreaSelect here(std::string_view("AO8"));
        for (rt::dbGoTop(); !rt::isEof(); rt::dbSkip(1))
            topics.push_back({rt::trimBlanks(textOf(rt::fieldGetByName("C953"))),
                              rt::trimBlanks(textOf(rt::fieldGetByName("C954"))),
                              rt::trimBlanks(textOf(rt::fieldGetByName("C955")))});
    }
    // Ordering is by upper-cased description; stable_sort keeps topics whose descriptions are
    // equal in their table order.
    std::stable_sort(topics.begin(), topics.end(), [](const Topic& a, const Topic& b) {
        return rt::UPPER(a.description) < rt::UPPER(b.description);
    });
    std::vector<std::string> lines;
    for (const Topic& t : topics)
        lines.push_back(rt::PADR(rt::PADR(t.code, 10) + "  " + rt::PADR(t.group, 10) + "  " + t.description, 76));
    rt::Screen& s = rt::screen();
    const rt::ScreenRegion saved = s.saveAll();
    const std::string colour = s.colorText();
    int first = 1, current = 1;
    // Enter is the only key offered besides Esc.
    const std::string key = pickLine(4, kCabecalhoHelp, kTituloHelp, kEnter, kBarraHelp, lines, first, current);
    s.restore(saved);
    s.setColor(colour);
    // Esc answers "27", which fails the first test. current is still range-checked before it is
    // used to index topics.
    if (key != kEnter || current < 1 || current > static_cast<int>(topics.size())) return {};
    return topics[static_cast<std::size_t>(current - 1)].code;
}

std::string G_F2TABE(std::string_view alias) {
    RT_ROUTINE("G_F2TABE");
    const std::optional<rt::Value> allowed = rt::lookupName("AUTPLI");
    // AUTPLI must exist and be logical true; if it is absent or of another type, nothing is shown.
    if (!allowed || !allowed->isLogical() || !allowed->logical()) return {};
    // A blank alias means the current area's alias; otherwise the name is trimmed and upper-cased.
    const std::string name = rt::trimBlanks(alias).empty() ? rt::aliasName() : rt::UPPER(rt::trimBlanks(alias));
    if (name.empty()) return {};
    AliasScope table(name);
    if (!table.ok()) return {};
    rt::AreaSelect here(name);
    std::vector<std::int64_t> records;
    std::vector<std::string> codes, lines;
    // A table with one field lists codes only, with empty descriptions.
    const bool described = rt::fCount() > 1;
    // listar rebuilds the three vectors in step, so records[i], codes[i] and lines[i] describe the
    // same row. It runs again after an addition so that the new row is included.
    auto listar = [&] {
        records.clear();
        codes.clear();
        lines.clear();
        for (rt::dbGoTop(); !rt::isEof(); rt::dbSkip(1)) {
            records.push_back(rt::recNo());
            codes.push_back(rt::trimBlanks(textOf(rt::fieldGet(1))));
            const std::string d = described ? rt::trimBlanks(textOf(rt::fieldGet(2))) : std::string();
            lines.push_back(rt::PADR(rt::PADR(codes.back(), 10) + "  " + d, 76));
        }
    };
    listar();
    const bool inclui = incluiNaConsulta(name);
    rt::Screen& s = rt::screen();
    const rt::ScreenRegion saved = s.saveAll();
    const std::string colour = s.colorText();
    int first = 1, current = 1;
    std::string answer;
    for (;;) {
        const std::string key = pickLine(4, kCabecalhoF2, std::string("Tabela ") + name, inclui ? "\rPI" : "\rP",
                                         inclui ? kBarraF2Incluir : kBarraF2, lines, first, current);
        if (key == "I") {
            // A row added here is the one chosen; a form given up goes back
            // to the list.
            const std::string novo = incluirPelaConsulta(name);
            // An abandoned or unavailable form goes back to the list, keeping first and current.
            if (novo.empty()) continue;
            listar();
            const auto at = std::find(codes.begin(), codes.end(), novo);
            // If the new code is not among the relisted codes, the list is shown again and nothing
            // is answered yet.
            if (at == codes.end()) continue;
            rt::dbGoTo(records[static_cast<std::size_t>(at - codes.begin())]);
            answer = novo;
            break;
        }
        if (key == "P") {
            const std::string wanted = askCode();
            // Prefix match ignoring case: wanted is already upper-cased, each code is upper-cased,
            // and rfind(wanted, 0) == 0 tests whether the code starts with wanted. For example,
            // "AB" finds "abc". The first match in list order wins.
            const auto at = std::find_if(codes.begin(), codes.end(),
                                         [&](const std::string& c) { return rt::UPPER(c).rfind(wanted, 0) == 0; });
            // Both first and current move to the match, so it shows at the top of the list. An
            // empty answer (Esc) or no match leaves the positions as they were.
            if (!wanted.empty() && at != codes.end()) first = current = static_cast<int>(at - codes.begin()) + 1;
            continue;
        }
        // Any other key, Esc included, or an out-of-range current ends the loop with an empty
        // answer and the table not repositioned.
        if (key == kEnter && current >= 1 && current <= static_cast<int>(records.size())) {
            rt::dbGoTo(records[static_cast<std::size_t>(current - 1)]);
            answer = codes[static_cast<std::size_t>(current - 1)];
        }
        break;
    }
    s.restore(saved);
    s.setColor(colour);
    return answer;
}

}  // namespace rvz
