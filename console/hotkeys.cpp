/*
 * Assigns hot-key letters to button rows held in an rt::Value list of rows, writing the letter
 * into item 1 and an "&" mark into the caption in item 2. The helpers read and write 1-based cells
 * through each row's array, so the changes land in the caller's list. Candidate letters are
 * filtered by PODE_ESTE_CARACTER_K_FILES4 (in the alphabet and not reserved) and
 * TEM_ESTA_TECLA_EM_OUTRO_BOTAO (not on another button), and assign stores the winner.
 * CALCULA_TECLA_DE_ATALHO_E_DESCRICAO_DOS_BOTOES clears every letter first, then hands letters out
 * row by row, falling back to MUDA_A_TECLA_VAZIA_DO_BOTAO or MUDAR_A_TECLA_DO_BOTAO.
 */
#include "console/hotkeys.h"

#include <cctype>
#include <vector>

#include "runtime/names.h"
#include "runtime/strfuncs.h"

namespace rvz {
namespace {

constexpr std::size_t kLetterCol = 1, kCaptionCol = 2, kDefaultWidth = 10;
constexpr std::string_view kDefaultAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";

// An empty V_ALFABETO falls back to A-Z, so the letter checks always have an alphabet to search.
std::string alphabet() {
    const std::string a = rt::UPPER(rt::nameText("V_ALFABETO"));
    return a.empty() ? std::string(kDefaultAlphabet) : a;
}

// Item `col` (1-based) of the row as text; a non-array row, an out-of-range column or a non-text
// item all read as an empty string.
std::string cellText(const rt::Value& row, std::size_t col) {
    if (!row.isArray() || col < 1 || col > row.size()) return {};
    const rt::Value& v = row.at(col - 1);
    return v.isString() ? v.str() : std::string();
}

// Writes through the row's array, first padding it with empty texts up to `col`, so a row of 0
// items given col 2 grows to 2 items; non-array rows are left alone.
void setCell(const rt::Value& row, std::size_t col, std::string text) {
    if (!row.isArray()) return;
    rt::Array& a = *row.arr();
    if (a.size() < col) a.resize(col, rt::Value(std::string()));
    a[col - 1] = rt::Value(std::move(text));
}

// The row's letter: item 1 trimmed and upper-cased, cut to its first character; empty when item 1
// is blank.
std::string letterOf(const rt::Value& row) { return rt::UPPER(rt::trimBlanks(cellText(row, kLetterCol))).substr(0, 1); }

std::string withoutMark(std::string_view caption) {
    std::string out;
    for (char c : caption)
        if (c != '&') out += c;
    return out;
}

// Width of the first non-empty array row, so appended rows match the list; 10 when there is no
// such row.
std::size_t width(const rt::Value& list) {
    if (list.isArray())
        for (const rt::Value& r : *list.arr())
            if (r.isArray() && r.size() > 0) return r.size();
    return kDefaultWidth;
}

// The first letter of `candidates` (upper-cased) from position `from` on
// that may be used and no other button has.
std::string firstUsable(const rt::Value& buttons, std::size_t index, const std::string& candidates,
                        std::size_t from = 0) {
    // Example: caption "Gravar" with G reserved and R on another button tries G, then R, then A,
    // and returns "A".
    for (std::size_t i = from; i < candidates.size(); ++i) {
        const std::string l(1, static_cast<char>(std::toupper(static_cast<unsigned char>(candidates[i]))));
        if (PODE_ESTE_CARACTER_K_FILES4(l) && !TEM_ESTA_TECLA_EM_OUTRO_BOTAO(buttons, l, index)) return l;
    }
    return {};
}

// Stores the letter in item 1 and re-marks the caption; an empty letter leaves item 1 empty and
// the caption unmarked.
std::string assign(const rt::Value& buttons, std::size_t index, const std::string& letter) {
    const rt::Value& row = buttons.at(index - 1);
    setCell(row, kLetterCol, letter);
    setCell(row, kCaptionCol, AJUSTA_NOME_DO_BOTAOBAR_K_FILES4(cellText(row, kCaptionCol), letter));
    return letter;
}

bool validIndex(const rt::Value& buttons, std::size_t index) {
    return buttons.isArray() && index >= 1 && index <= buttons.size() && buttons.at(index - 1).isArray();
}

}  // namespace

bool PODE_ESTE_CARACTER_K_FILES4(std::string_view letter) {
    const std::string l = rt::UPPER(rt::trimBlanks(letter));
    if (l.size() != 1) return false;
    return alphabet().find(l) != std::string::npos &&
           rt::UPPER(rt::nameText("V_TECLAS_RESERVADAS")).find(l) == std::string::npos;
}

bool TEM_ESTA_TECLA_EM_OUTRO_BOTAO(const rt::Value& buttons, std::string_view letter, std::size_t except) {
    const std::string l = rt::UPPER(rt::trimBlanks(letter));
    if (!buttons.isArray() || l.empty()) return false;
    for (std::size_t i = 1; i <= buttons.size(); ++i)
        if (i != except && letterOf(buttons.at(i - 1)) == l) return true;
    return false;
}

std::string AJUSTA_NOME_DO_BOTAOBAR_K_FILES4(std::string_view caption, std::string_view letter) {
    std::string plain = withoutMark(caption);
    const std::string l = rt::UPPER(rt::trimBlanks(letter));
    // A blank or multi-character letter only strips the mark. Example: "&Gravar" with "r" becomes
    // "Gravar", then "&" goes before index 1, giving "G&ravar".
    if (l.size() != 1) return plain;
    for (std::size_t i = 0; i < plain.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(plain[i])) == l[0]) return plain.insert(i, "&");
    return plain;
}

std::string MUDAR_A_TECLA_DO_BOTAO(const rt::Value& buttons, std::size_t index) {
    if (!validIndex(buttons, index)) return {};
    const rt::Value& row = buttons.at(index - 1);
    const std::string caption = withoutMark(cellText(row, kCaptionCol));
    const std::string current = letterOf(row);
    // The search starts just past where the current letter first appears in the caption, so
    // repeated calls walk through the caption's letters: "Gravar" with G starts at the r. A letter
    // absent from the caption restarts at 0.
    std::size_t from = 0;
    if (!current.empty()) {
        const std::string upper = rt::UPPER(caption);
        const auto at = upper.find(current);
        from = at == std::string::npos ? 0 : at + 1;
    }
    std::string l = firstUsable(buttons, index, caption, from);
    // Only when the caption offers nothing is the alphabet searched from its start; if that also
    // fails, the empty string is assigned.
    if (l.empty()) l = firstUsable(buttons, index, alphabet());
    return assign(buttons, index, l);
}

std::string MUDA_A_TECLA_VAZIA_DO_BOTAO(const rt::Value& buttons, std::size_t index) {
    if (!validIndex(buttons, index)) return {};
    std::string l = firstUsable(buttons, index, withoutMark(cellText(buttons.at(index - 1), kCaptionCol)));
    if (l.empty()) l = firstUsable(buttons, index, alphabet());
    return assign(buttons, index, l);
}

rt::Value CALCULA_TECLA_DE_ATALHO_E_DESCRICAO_DOS_BOTOES(const rt::Value& buttons) {
    if (!buttons.isArray()) return buttons;
    std::vector<std::string> wanted;
    for (const rt::Value& row : *buttons.arr()) {
        const std::string caption = cellText(row, kCaptionCol);
        const auto mark = caption.find('&');
        std::string w;
        // A "&" as the last character marks nothing, so the search falls through to item 1 and
        // then to the caption's first non-blank character.
        if (mark != std::string::npos && mark + 1 < caption.size()) w = caption.substr(mark + 1, 1);
        if (w.empty()) w = letterOf(row);
        if (w.empty()) {
            const std::string plain = rt::trimBlanks(withoutMark(caption));
            if (!plain.empty()) w = plain.substr(0, 1);
        }
        // One entry per row, even for non-array rows, keeps wanted[i - 1] aligned with button i.
        wanted.push_back(rt::UPPER(w));
    }
    // Letters are handed out in order: a button competes only with the
    // buttons before it, so the later rows count as letterless meanwhile.
    for (const rt::Value& row : *buttons.arr()) setCell(row, kLetterCol, "");
    for (std::size_t i = 1; i <= buttons.size(); ++i) {
        if (!buttons.at(i - 1).isArray()) continue;
        const std::string& w = wanted[i - 1];
        if (w.empty()) {
            MUDA_A_TECLA_VAZIA_DO_BOTAO(buttons, i);
        } else if (PODE_ESTE_CARACTER_K_FILES4(w) && !TEM_ESTA_TECLA_EM_OUTRO_BOTAO(buttons, w, i)) {
            assign(buttons, i, w);
        } else {
            // The rejected letter is stored first so MUDAR_A_TECLA_DO_BOTAO searches the caption
            // after it. Example: "&Gravar" then "&Gerar": row 1 takes G, row 2 finds G taken and
            // gets E.
            setCell(buttons.at(i - 1), kLetterCol, w);
            MUDAR_A_TECLA_DO_BOTAO(buttons, i);
        }
    }
    return buttons;
}

void ADD_WARRAY_VAZIOS(const rt::Value& buttons, int count) {
    if (!buttons.isArray()) return;
    const std::size_t w = width(buttons);
    // A count of 0 or less appends nothing.
    for (int i = 0; i < count; ++i) buttons.arr()->push_back(rt::Value::array(rt::Array(w, rt::Value(std::string()))));
}

void ADD_ARRAY_AJUSTADOS(const rt::Value& buttons, const rt::Value& rows) {
    if (!buttons.isArray() || !rows.isArray()) return;
    const std::size_t w = width(buttons);
    for (const rt::Value& r : *rows.arr()) {
        // A non-array item becomes a one-cell row before it is cut or padded to the width.
        rt::Array cells = r.isArray() ? *r.arr() : rt::Array{r};
        cells.resize(w, rt::Value(std::string()));
        buttons.arr()->push_back(rt::Value::array(std::move(cells)));
    }
}

}  // namespace rvz
