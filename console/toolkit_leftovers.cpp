/*
 * Implements small toolkit routines and registers them, together with console versions of
 * window-only routines, in the runtime registry. The key helpers read shared names (V_ASCII,
 * V_BOTOES_TELA_INICIAL_ATIVADOS) through the runtime's name lookup, and G_USUA writes a stamp
 * line from three fields of a work area. registerToolkitLeftoverRoutines wraps each routine in a
 * lambda whose local helpers read arguments by position with defaults. Some routines are
 * registered under two names (G_F2TABE and F2_ANTIGO_NOVO, G_DISPLA_2 and G_DISPL9). The
 * window-only names are registered as routines that draw nothing and answer nil or false.
 */
#include "console/toolkit_leftovers.h"

#include <cctype>
#include <optional>
#include <span>

#include "console/frames.h"
#include "console/hotkeys.h"
#include "console/table_pickers.h"
#include "runtime/datefuncs.h"
#include "runtime/error.h"
#include "runtime/names.h"
#include "runtime/registry.h"
#include "runtime/screen.h"
#include "runtime/strfuncs.h"
#include "runtime/workarea.h"

namespace rvz {
namespace {

constexpr int kFirstFunctionKey = 113, kLastFunctionKey = 123;

std::string valueText(const rt::Value& v) {
    // Dates are formatted with DTOC; other non-strings go through padConv, and every result is
    // trimmed.
    if (v.isDate()) return rt::DTOC(v.date());
    return v.isString() ? rt::trimBlanks(v.str()) : rt::trimBlanks(rt::padConv(v));
}

}  // namespace

void BTN_MENU_HIDE() { rt::setName("V_BOTOES_TELA_INICIAL_ATIVADOS", rt::Value(false)); }

std::string TECLAS_DA_TELA_OWNDMAIN(const rt::Value& nKey) {
    if (!nKey.isNumber()) return {};
    const std::int64_t k = nKey.toInt();
    // The name is k - 113 + 2: code 113 gives "F2", 118 gives "F7" and 123 gives "F12".
    if (k >= kFirstFunctionKey && k <= kLastFunctionKey) return "F" + std::to_string(k - kFirstFunctionKey + 2);
    // isalpha is only consulted for codes 1 to 255; code 97 gives "A", and digits or punctuation
    // give "".
    if (k > 0 && k < 256 && std::isalpha(static_cast<unsigned char>(k)))
        return std::string(1, static_cast<char>(std::toupper(static_cast<int>(k))));
    return {};
}

int CODIGO_ASCII_DO_CARACTER(std::string_view WTECLA) {
    const std::string wanted = rt::UPPER(WTECLA);
    const std::optional<rt::Value> table = rt::lookupName("V_ASCII");
    // An empty character or a missing or non-array V_ASCII answers 0, as does finding no matching
    // row.
    if (wanted.empty() || !table || !table->isArray()) return 0;
    // Rows that are not arrays of at least two elements with a string in the second are skipped.
    // The first matching row wins, so a later duplicate text is never reached.
    for (const rt::Value& row : *table->arr())
        if (row.isArray() && row.size() >= 2 && row.at(1).isString() && row.at(1).str() == wanted)
            return static_cast<int>(row.at(0).toInt());
    return 0;
}

void G_USUA(int WAA1, int WAA2, std::string_view WALIAS) {
    RT_ROUTINE("G_USUA");
    const std::string alias = rt::trimBlanks(WALIAS);
    // A named alias that is not open returns without writing anything to the screen.
    if (!alias.empty() && !rt::workAreas().byAlias(alias)) return;
    rt::AreaSelect here(alias.empty() ? rt::workAreas().current() : rt::workAreas().areaOfAlias(alias));
    if (!rt::currentArea()) return;
    // A field is read by name only when fieldPos finds it; otherwise an empty Value goes to
    // valueText.
    auto field = [](std::string_view name) { return rt::fieldPos(name) > 0 ? rt::fieldGetByName(name) : rt::Value(); };
    rt::screen().say(WAA1, WAA2,
                     "Registrado por " + valueText(field("C001")) + " no dia " + valueText(field("C262")) + " as " +
                         valueText(field("C263")));
}

rt::Value EXCEDEU_O_TEMPO_DO_TIME_DO_INKEY(std::string_view routine) {
    const std::string text = rt::trimBlanks(routine);
    // Blank text answers nil without calling anything.
    return text.empty() ? rt::Value() : rt::callText(text);
}

void registerToolkitLeftoverRoutines() {
    using A = std::span<rt::Value>;
    // These helpers differ from routines.cpp: num gives 0 for a non-number instead of converting
    // it.
    auto at = [](const A& a, std::size_t i) { return i < a.size() ? a[i] : rt::Value(); };
    auto text = [](const A& a, std::size_t i) { return i < a.size() && a[i].isString() ? a[i].str() : std::string(); };
    auto num = [](const A& a, std::size_t i) {
        return i < a.size() && a[i].isNumber() ? static_cast<int>(a[i].toInt()) : 0;
    };
    // index gives 0 for a missing, non-number or non-positive argument; otherwise the value
    // itself, so 3 gives 3.
    auto index = [](const A& a, std::size_t i) {
        return i < a.size() && a[i].isNumber() && a[i].toInt() > 0 ? static_cast<std::size_t>(a[i].toInt()) : 0;
    };

    rt::registerRoutine(
        "BTN_MENU_HIDE",
        [](A) {
            BTN_MENU_HIDE();
            return rt::Value();
        },
        true);
    rt::registerRoutine(
        "TECLAS_DA_TELA_OWNDMAIN", [=](A a) { return rt::Value(TECLAS_DA_TELA_OWNDMAIN(at(a, 0))); }, true);
    rt::registerRoutine(
        "CODIGO_ASCII_DO_CARACTER", [=](A a) { return rt::Value(CODIGO_ASCII_DO_CARACTER(text(a, 0))); }, true);
    rt::registerRoutine(
        "G_USUA",
        [=](A a) {
            G_USUA(num(a, 0), num(a, 1), text(a, 2));
            return rt::Value();
        },
        true);
    rt::registerRoutine("EXCEDEU_O_TEMPO_DO_TIME_DO_INKEY",
                        [=](A a) { return EXCEDEU_O_TEMPO_DO_TIME_DO_INKEY(text(a, 0)); });
    // S_CO does nothing and answers nil.
    rt::registerRoutine(
        "S_CO", [](A) { return rt::Value(); }, true);

    // Frames.
    for (const char* name : {"G_MOLDURA", "G_MOLDU2"}) {
        // One registration loop covers both frames; the captured dbl flag selects G_MOLDU2 for
        // that name and G_MOLDURA for the other.
        const bool dbl = std::string_view(name) == "G_MOLDU2";
        rt::registerRoutine(
            name,
            [=](A a) {
                (dbl ? G_MOLDU2 : G_MOLDURA)(num(a, 0), num(a, 1), num(a, 2), num(a, 3), text(a, 4), text(a, 5));
                return rt::Value();
            },
            true);
    }

    // Hot keys of button lists.
    rt::registerRoutine(
        "PODE_ESTE_CARACTER_K_FILES4", [=](A a) { return rt::Value(PODE_ESTE_CARACTER_K_FILES4(text(a, 0))); }, true);
    rt::registerRoutine(
        "TEM_ESTA_TECLA_EM_OUTRO_BOTAO",
        [=](A a) { return rt::Value(TEM_ESTA_TECLA_EM_OUTRO_BOTAO(at(a, 0), text(a, 1), index(a, 2))); }, true);
    rt::registerRoutine(
        "AJUSTA_NOME_DO_BOTAOBAR_K_FILES4",
        [=](A a) { return rt::Value(AJUSTA_NOME_DO_BOTAOBAR_K_FILES4(text(a, 0), text(a, 1))); }, true);
    rt::registerRoutine(
        "MUDAR_A_TECLA_DO_BOTAO", [=](A a) { return rt::Value(MUDAR_A_TECLA_DO_BOTAO(at(a, 0), index(a, 1))); }, true);
    rt::registerRoutine(
        "MUDA_A_TECLA_VAZIA_DO_BOTAO",
        [=](A a) { return rt::Value(MUDA_A_TECLA_VAZIA_DO_BOTAO(at(a, 0), index(a, 1))); }, true);
    rt::registerRoutine(
        "CALCULA_TECLA_DE_ATALHO_E_DESCRICAO_DOS_BOTOES",
        [=](A a) { return CALCULA_TECLA_DE_ATALHO_E_DESCRICAO_DOS_BOTOES(at(a, 0)); }, true);
    rt::registerRoutine(
        "ADD_WARRAY_VAZIOS",
        [=](A a) {
            ADD_WARRAY_VAZIOS(at(a, 0), num(a, 1));
            // The caller gets its first argument back after ADD_WARRAY_VAZIOS has run on it.
            return at(a, 0);
        },
        true);
    rt::registerRoutine(
        "ADD_ARRAY_AJUSTADOS",
        [=](A a) {
            ADD_ARRAY_AJUSTADOS(at(a, 0), at(a, 1));
            return at(a, 0);
        },
        true);

    // Lists over tables.
    rt::registerRoutine("F1_HELP_K_FILES4", [](A) { return rt::Value(F1_HELP_K_FILES4()); });
    // Both names run G_F2TABE with the first argument as alias.
    for (const char* name : {"G_F2TABE", "F2_ANTIGO_NOVO"})
        rt::registerRoutine(name, [=](A a) { return rt::Value(G_F2TABE(text(a, 0))); });
    for (const char* name : {"G_DISPLA_2", "G_DISPL9"})
        rt::registerRoutine(name, [=](A a) {
            // As in G_DARRAY's registration, indices 7 and 8 carry the first visible and current
            // element and are written back after the call; opabText keeps the view in opab valid.
            int first = num(a, 7), pos = num(a, 8);
            std::optional<std::string_view> opab;
            const std::string opabText = text(a, 9);
            if (a.size() > 9 && a[9].isString()) opab = opabText;
            const std::string r = G_DISPLA_2(num(a, 0), num(a, 1), num(a, 2), num(a, 3), text(a, 4), text(a, 5),
                                             at(a, 6), first, pos, opab);
            if (a.size() > 7) a[7] = first;
            if (a.size() > 8) a[8] = pos;
            return rt::Value(r);
        });

    // The windowed programs' button bars and entry fields: no window here.
    for (const char* name : {"BTN_BAR_GERAL_K_FILES4", "ADICIONAR_FUNCOES_F2_F3_E_OPERA_RELA_CON_TAB_OUT",
                             "GRAVA_ESC_0011", "ENABLE_CAMPO", "DISABLE_CAMPO", "AUMENTAR_PELO_BOTTON_BAR"})
        rt::registerRoutine(
            name, [](A) { return rt::Value(); }, true);
    // These answer false, which is what a logical routine answers here when there is no window.
    for (const char* name : {"LE_T_CAMPO", "T_LE_CAMPO"})
        rt::registerRoutine(
            name, [](A) { return rt::Value(false); }, true);
}

}  // namespace rvz
