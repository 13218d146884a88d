/*
 * Implements the suite's text and array helpers over rt::Value and registers each one under its
 * routine name. The small anonymous helpers turn missing or wrong-typed arguments into empty text,
 * zero or "N" instead of failing. The replace and remove routines both unpack their flat argument
 * lists into three SearchGroup records and share one left-to-right pass in substituirNoTexto. The
 * column-list stripping feeds SUBSTITUIR_NA_STRING_K_VERSAO, which in turn gives the names that
 * ORDENAR_ARRAY_POR_ARRAY matches rows against.
 */
#include "services/text_ops.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "runtime/keyboard.h"
#include "runtime/registry.h"
#include "runtime/screen.h"
#include "runtime/strfuncs.h"
#include "services/alerta.h"

namespace rvz {
namespace {

// Non-string values read as empty text, so a nil marker or search argument counts as not given.
std::string textOf(const rt::Value& v) { return v.isString() ? v.str() : std::string(); }
// Non-numbers give the default, which the registry wrappers use to supply their own defaults for
// omitted counts and rows.
std::int64_t intOf(const rt::Value& v, std::int64_t deflt = 0) { return v.isNumber() ? v.toInt() : deflt; }
bool isYes(std::string_view flag) { return flag == "S"; }
bool flagOf(const rt::Value& v) { return v.isString() && isYes(v.str()); }
// An index past the end of the argument list yields a shared nil rather than reading out of range,
// so callers may omit trailing arguments.
const rt::Value& argAt(std::span<const rt::Value> a, std::size_t i) {
    static const rt::Value nil;
    return i < a.size() ? a[i] : nil;
}

// Case-insensitive comparison of `search` with the text at `pos` (0-based);
// a search text reaching past the end does not match there.
bool matchesAt(std::string_view text, std::size_t pos, std::string_view search) {
    // An empty search never matches, so the substitution loop always advances by at least one
    // character.
    if (search.empty() || pos + search.size() > text.size()) return false;
    for (std::size_t i = 0; i < search.size(); ++i) {
        // Each char goes through unsigned char because std::toupper on a negative char value is
        // undefined.
        if (std::toupper(static_cast<unsigned char>(text[pos + i])) !=
            std::toupper(static_cast<unsigned char>(search[i])))
            return false;
    }
    return true;
}

// An empty allowed set means no filter. Otherwise the kept characters stay in order: "A1-B2" with
// allowed "0123456789" gives "12".
std::string keepAllowed(std::string result, std::string_view allowed) {
    if (allowed.empty()) return result;
    std::string out;
    for (char c : result)
        if (allowed.find(c) != std::string_view::npos) out += c;
    return out;
}

// Wrapper openings, longest first so "ALLTRIM(STR(" wins over "ALLTRIM(".
struct Wrapper {
    std::string_view opening;
    // The number of ')' consumed after the first argument: "ALLTRIM(STR(" wraps two calls, so it
    // needs two.
    int closings;
};
constexpr std::array<Wrapper, 8> kWrappers{{{"ALLTRIM(STR(", 2},
                                            {"STRZERO(", 1},
                                            {"ALLTRIM(", 1},
                                            {"G_DDATA(", 1},
                                            {"STRTR(", 1},
                                            {"LEFT(", 1},
                                            {"DTOC(", 1},
                                            {"STR(", 1}}};

}  // namespace

// On "12UU56" with start marker "UU": N/N gives "12", S/N gives "12UU", N/S gives "56" and S/S
// gives "UU56" (include/takeAfter).
std::string TEXTO__PEGA_INICIO_OU_FINAL_ATE_UM_CODIGO(std::string_view text, const rt::Value& fromStart,
                                                      const rt::Value& fromEnd, std::string_view include,
                                                      std::string_view takeAfter, std::string_view allowed) {
    const bool inc = isYes(include);
    const bool after = isYes(takeAfter);
    const std::string start = textOf(fromStart);
    const std::string end = textOf(fromEnd);
    std::string result;
    // The start marker takes precedence; the end marker is looked at only when the start marker is
    // empty.
    if (!start.empty()) {
        const std::size_t p = text.find(start);  // 0-based
        if (after) {
            // A missing start marker leaves nothing after it, while the part before it is the
            // whole text.
            if (p == std::string_view::npos) result = "";
            else result = std::string(text.substr(inc ? p : p + start.size()));
        } else {
            if (p == std::string_view::npos) result = std::string(text);
            else result = std::string(text.substr(0, inc ? p + start.size() : p));
        }
    } else if (!end.empty()) {
        const std::size_t p = text.rfind(end);  // first character of the last occurrence
        if (after) {
            // The end marker mirrors this: when it is missing, the part after it is the whole text
            // and the part before it is empty.
            if (p == std::string_view::npos) result = std::string(text);
            else result = std::string(text.substr(inc ? p : p + end.size()));
        } else {
            if (p == std::string_view::npos) result = "";
            else result = std::string(text.substr(0, inc ? p + end.size() : p));
        }
    } else {
        // With neither marker, the whole text goes to the allowed-character filter.
        result = std::string(text);
    }
    return keepAllowed(std::move(result), allowed);
}

// The from/to range limits only where a match starts, so a match may run past `to`. For example,
// "abcabc" with search "ab", replace "X" and from 3 gives "abcXc".
std::string substituirNoTexto(std::string_view text, const std::vector<SearchGroup>& groups, bool withRange) {
    std::string out;
    out.reserve(text.size());
    const auto length = static_cast<std::int64_t>(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        bool matched = false;
        // The position is 1-based, to compare with the 1-based from/to bounds.
        const auto position = static_cast<std::int64_t>(pos) + 1;
        for (const SearchGroup& g : groups) {
            if (!g.use || g.search.empty()) continue;
            if (withRange) {
                // A zero or negative bound leaves that end open.
                const std::int64_t from = g.from > 0 ? g.from : 1;
                const std::int64_t to = g.to > 0 ? g.to : length;
                if (position < from || position > to) continue;
            }
            // The first group that matches wins, and later groups are not tried at this position.
            if (!matchesAt(text, pos, g.search)) continue;
            out += g.replace;
            // The scan resumes after the matched source text, so a replacement is never searched
            // again. Replacing "a" with "aa" therefore still ends.
            pos += g.search.size();
            matched = true;
            break;
        }
        if (!matched) out += text[pos++];
    }
    return out;
}

std::string TEXTO__SUBSTITUIR_NO_TEXTO(std::span<const rt::Value> a) {
    std::vector<SearchGroup> groups;
    for (std::size_t g = 0; g < 3; ++g) {
        // Argument 0 is the text. Group g reads use, search, replace, from and to starting at
        // 1+5g, so the groups sit at 1..5, 6..10 and 11..15.
        const std::size_t b = 1 + g * 5;
        groups.push_back({flagOf(argAt(a, b)), textOf(argAt(a, b + 1)), textOf(argAt(a, b + 2)), intOf(argAt(a, b + 3)),
                          intOf(argAt(a, b + 4))});
    }
    return substituirNoTexto(textOf(argAt(a, 0)), groups, true);
}

std::string TEXTO__RETIRAR_DO_TEXTO(std::span<const rt::Value> a) {
    std::vector<SearchGroup> groups;
    for (std::size_t g = 0; g < 3; ++g) {
        // Groups are three slots apart, and the third slot is never read. The replacement is
        // empty, so each match is deleted, and the range check is switched off.
        const std::size_t b = 1 + g * 3;
        groups.push_back({flagOf(argAt(a, b)), textOf(argAt(a, b + 1)), {}, 0, 0});
    }
    return substituirNoTexto(textOf(argAt(a, 0)), groups, false);
}

std::string TEXTO__AJUSTAR_TAMANHO(const rt::Value& value, std::int64_t size) {
    // Nil becomes "NIL" and other non-strings go through rt::padConv. PADR then cuts or pads the
    // result to `size`.
    const std::string text = value.isNil() ? std::string("NIL") : value.isString() ? value.str() : rt::padConv(value);
    return rt::PADR(text, size);
}

// For example, " 42 " with width 5 gives "   42", and "123456" with width 4 gives "1234". A blank
// value returns `deflt` as it is, whatever its type.
rt::Value RETORNA_ALINHADO_A_DIREITA(const rt::Value& value, const rt::Value& deflt, std::int64_t width) {
    const std::string text = rt::ALLTRIM(value.isString() ? value.str() : rt::padConv(value));
    if (text.empty()) return deflt;
    if (width <= 0) return std::string();
    if (static_cast<std::int64_t>(text.size()) >= width) return text.substr(0, static_cast<std::size_t>(width));
    return rt::SPACE(width - static_cast<std::int64_t>(text.size())) + text;
}

std::string TIRAR_A_SENHA_DO_PARAMETRO(std::string_view text) {
    // AT is 1-based and gives 0 when not found, so p-1 characters drop "PWD" and everything after
    // it: "UID=a;pwd=x" gives "UID=a;".
    const std::int64_t p = rt::AT("PWD", rt::UPPER(text));
    if (p == 0) return std::string(text);
    return std::string(text.substr(0, static_cast<std::size_t>(p - 1)));
}

rt::Value TEXTO__ARRAY_DE_CAMPOS_POR_SEPARADOR(std::string_view text, std::string_view fieldSep,
                                               std::int64_t /*fieldsPerRow*/, std::string_view lineSep) {
    rt::Value list = rt::Value::array();
    if (text.empty()) return list;
    if (fieldSep.empty() && lineSep.empty()) {
        list.arr()->push_back(std::string(text));
        return list;
    }
    std::string field;
    std::size_t pos = 0;
    bool open = false;  // a field has started and is not closed yet
    while (pos < text.size()) {
        std::size_t sep = 0;
        // The field separator is tested first, so when both separators match at one position, the
        // field separator's length is skipped.
        if (!fieldSep.empty() && text.compare(pos, fieldSep.size(), fieldSep) == 0) sep = fieldSep.size();
        else if (!lineSep.empty() && text.compare(pos, lineSep.size(), lineSep) == 0) sep = lineSep.size();
        // Every separator closes the current field even when it is empty: "a;;b" gives "a", "",
        // "b", and a leading ";" gives a leading "".
        if (sep) {
            list.arr()->push_back(field);
            field.clear();
            open = false;
            pos += sep;
        } else {
            field += text[pos++];
            open = true;
        }
    }
    // After a trailing separator `open` is false, so "a;b;" gives just "a" and "b".
    if (open) list.arr()->push_back(field);
    return list;
}

void TEXTO__ARRAY_DE_CAMPOS_ADICIONA_ARRAY(rt::Value& list, const rt::Value& gathered, std::int64_t count) {
    if (!list.isArray()) list = rt::Value::array();
    if (!gathered.isArray()) return;
    // A count of zero or less appends nothing; a count above the gathered size stops at that size.
    const auto n = std::min<std::int64_t>(count, static_cast<std::int64_t>(gathered.size()));
    for (std::int64_t i = 0; i < n; ++i) list.arr()->push_back(gathered.at(static_cast<std::size_t>(i)));
}

void ARRAY__COPIAR_LINHAS_ENTRE_ARRAYS(const rt::Value& origin, rt::Value& destination, std::int64_t firstRow,
                                       std::int64_t rows) {
    if (!destination.isArray()) destination = rt::Value::array();
    // `firstRow` is 1-based; a value below 1 or past the end copies nothing.
    if (!origin.isArray() || firstRow < 1) return;
    if (rows <= 0) rows = 1;
    const auto total = static_cast<std::int64_t>(origin.size());
    if (firstRow > total) return;
    const rt::Value& first = origin.at(static_cast<std::size_t>(firstRow - 1));
    // Every copy takes its cell count from the first copied row: shorter rows are padded with nil
    // and longer ones are cut. With a 3-cell first row, a 5-cell row keeps only its first 3 cells.
    const std::size_t cells = first.isArray() ? first.size() : 0;
    // Copy first: the destination may be the origin itself.
    rt::Array copies;
    for (std::int64_t r = firstRow; r < firstRow + rows && r <= total; ++r) {
        const rt::Value& row = origin.at(static_cast<std::size_t>(r - 1));
        // When the first row is not an array, rows are copied as whole values with no cell
        // fitting.
        if (!first.isArray()) {
            copies.push_back(row);
            continue;
        }
        rt::Array cellsCopy(cells);
        for (std::size_t c = 0; c < cells; ++c) cellsCopy[c] = row.isArray() ? row.at(c) : rt::Value();
        copies.push_back(rt::Value::array(std::move(cellsCopy)));
    }
    for (rt::Value& v : copies) destination.arr()->push_back(std::move(v));
}

void ARRAY__EXCLUIR_LINHAS_ARRAY_01_COM_POSICOES_DO_ARRAY_02(rt::Value& main, const rt::Value& positions) {
    if (!main.isArray() || !positions.isArray()) return;
    rt::Array& rows = *main.arr();
    // Positions are read from the last row to the first, and each deletion shifts the later rows.
    // With ascending positions such as 2 then 4, row 4 goes first, so position 2 still names its
    // original row.
    for (std::size_t i = positions.size(); i-- > 0;) {
        // A non-numeric item reads as 0 and is skipped by the range check below.
        const std::int64_t pos = intOf(positions.at(i).at(1));
        if (pos >= 1 && pos <= static_cast<std::int64_t>(rows.size()))
            rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(pos - 1));
    }
}

void CONTEUDO_ARRAY(const rt::Value& array, std::int64_t column, std::int64_t firstRow, std::int64_t lastRow,
                    const rt::Value& value) {
    if (!array.isArray()) return;
    rt::Array& rows = *array.arr();
    const auto total = static_cast<std::int64_t>(rows.size());
    // A first row below 1 is raised to 1, and the loop stops at the array's end whatever `lastRow`
    // is.
    for (std::int64_t r = std::max<std::int64_t>(firstRow, 1); r <= lastRow && r <= total; ++r) {
        rt::Value& row = rows[static_cast<std::size_t>(r - 1)];
        if (column == 0) {
            row = value;
        } else if (row.isArray() && column >= 1 && column <= static_cast<std::int64_t>(row.size())) {
            (*row.arr())[static_cast<std::size_t>(column - 1)] = value;
        }
    }
}

// The output is upper-cased throughout, text outside any wrapper included. For example,
// "alltrim(str(valor,10,2))+nome" gives "VALOR+NOME".
std::string GRIDS_TELAS_STR_E_OUTROS_DESCONSIDERAR(std::string_view text) {
    const std::string up = rt::UPPER(text);
    std::string out;
    std::size_t pos = 0;
    while (pos < up.size()) {
        const Wrapper* w = nullptr;
        for (const Wrapper& cand : kWrappers)
            if (up.compare(pos, cand.opening.size(), cand.opening) == 0) {
                w = &cand;
                break;
            }
        if (!w) {
            out += up[pos++];
            continue;
        }
        // Keep the first argument; skip the further ones and the closings.
        pos += w->opening.size();
        while (pos < up.size() && up[pos] != ',' && up[pos] != ')') out += up[pos++];
        int closings = 0;
        // Everything up to the wrapper's last closing bracket is dropped, commas and further
        // arguments included.
        while (pos < up.size() && closings < w->closings)
            if (up[pos++] == ')') ++closings;
    }
    return out;
}

std::string SUBSTITUIR_NA_STRING_K_VERSAO(std::string_view text, std::string_view remove,
                                          std::string_view replacement) {
    const std::string stripped = GRIDS_TELAS_STR_E_OUTROS_DESCONSIDERAR(text);
    if (remove.empty()) return stripped;
    // `remove` is upper-cased to match the upper-cased stripped text, while the replacement is
    // inserted as given.
    return rt::STRTRAN(stripped, rt::UPPER(remove), replacement);
}

rt::Value ORDENAR_ARRAY_POR_ARRAY(const rt::Value& fields, const rt::Value& columns, std::string_view remove) {
    if (!fields.isArray() || !columns.isArray()) return fields;
    // Each matched row is taken out of `rest`, so a name listed twice in `columns` takes a second
    // row of that name, or alerts when none is left.
    rt::Array rest = *fields.arr();
    rt::Array ordered;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const std::string name = rt::ALLTRIM(SUBSTITUIR_NA_STRING_K_VERSAO(textOf(columns.at(i)), remove, {}));
        auto it = std::find_if(rest.begin(), rest.end(),
                               [&](const rt::Value& row) { return rt::ALLTRIM(rt::UPPER(textOf(row.at(0)))) == name; });
        if (it == rest.end()) {
            ALERTA("Nao Achou o Campo \"" + name + "\" no array em \"ordenar_array_por_array()\"");
            continue;
        }
        ordered.push_back(*it);
        rest.erase(it);
    }
    // Unmatched rows follow in their original order, and then the array held by `fields` is
    // overwritten with the new order.
    for (rt::Value& v : rest) ordered.push_back(std::move(v));
    *fields.arr() = std::move(ordered);
    return fields;
}

void TEXTO__PEGA_INICIO_FINAL_TESTAR() {
    // The samples put "UU" at the start, at the end, inside the text twice, and not at all.
    static constexpr std::array<std::string_view, 5> kSamples{"UU34567", "12345UU", "1UU4567", "1234UU7", "1234567"};
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 4> kFlags{
        {{"S", "S"}, {"N", "S"}, {"S", "N"}, {"N", "N"}}};
    rt::Screen& screen = rt::screen();
    screen.clear();
    // Header: the samples; then one line per direction and flags, each
    // result under its sample.
    std::string header = "          ";
    for (std::string_view sample : kSamples) header += rt::PADR(sample, 8);
    screen.say(0, 0, header);
    int row = 1;
    // The first four lines cut from the start marker and the next four from the end marker.
    for (const bool fromEnd : {false, true}) {
        for (const auto& [include, after] : kFlags) {
            std::string line =
                std::string(fromEnd ? "fim " : "ini ") + std::string(include) + "/" + std::string(after) + ": ";
            for (std::string_view sample : kSamples) {
                const std::string r = fromEnd
                                          ? TEXTO__PEGA_INICIO_OU_FINAL_ATE_UM_CODIGO(sample, {}, "UU", include, after)
                                          : TEXTO__PEGA_INICIO_OU_FINAL_ATE_UM_CODIGO(sample, "UU", {}, include, after);
                line += rt::PADR(r, 8);
            }
            screen.say(row++, 0, line);
        }
    }
    // Waits for any key before returning.
    rt::inkey(0);
}

void registerTextOpsRoutines() {
    using A = std::span<rt::Value>;
    rt::registerRoutine(
        "TEXTO__PEGA_INICIO_OU_FINAL_ATE_UM_CODIGO",
        [](A a) -> rt::Value {
            return TEXTO__PEGA_INICIO_OU_FINAL_ATE_UM_CODIGO(textOf(argAt(a, 0)), argAt(a, 1), argAt(a, 2),
                                                             textOf(argAt(a, 3)), textOf(argAt(a, 4)),
                                                             textOf(argAt(a, 5)));
        },
        true);
    rt::registerRoutine(
        "TEXTO__SUBSTITUIR_NO_TEXTO", [](A a) -> rt::Value { return TEXTO__SUBSTITUIR_NO_TEXTO(a); }, true);
    rt::registerRoutine(
        "TEXTO__RETIRAR_DO_TEXTO", [](A a) -> rt::Value { return TEXTO__RETIRAR_DO_TEXTO(a); }, true);
    rt::registerRoutine(
        "TEXTO__AJUSTAR_TAMANHO",
        [](A a) -> rt::Value { return TEXTO__AJUSTAR_TAMANHO(argAt(a, 0), intOf(argAt(a, 1))); }, true);
    rt::registerRoutine(
        "RETORNA_ALINHADO_A_DIREITA",
        [](A a) -> rt::Value { return RETORNA_ALINHADO_A_DIREITA(argAt(a, 0), argAt(a, 1), intOf(argAt(a, 2))); },
        true);
    rt::registerRoutine(
        "TIRAR_A_SENHA_DO_PARAMETRO", [](A a) -> rt::Value { return TIRAR_A_SENHA_DO_PARAMETRO(textOf(argAt(a, 0))); },
        true);
    rt::registerRoutine(
        "TEXTO__ARRAY_DE_CAMPOS_POR_SEPARADOR",
        [](A a) -> rt::Value {
            return TEXTO__ARRAY_DE_CAMPOS_POR_SEPARADOR(textOf(argAt(a, 0)), textOf(argAt(a, 1)), intOf(argAt(a, 2)),
                                                        textOf(argAt(a, 3)));
        },
        true);
    rt::registerRoutine(
        "TEXTO__ARRAY_DE_CAMPOS_ADICIONA_ARRAY",
        [](A a) -> rt::Value {
            if (a.empty()) return {};
            // The list argument is passed as the caller's own slot so it can be replaced or
            // appended in place. The count defaults to the gathered array's size.
            TEXTO__ARRAY_DE_CAMPOS_ADICIONA_ARRAY(a[0], argAt(a, 1),
                                                  intOf(argAt(a, 2), static_cast<std::int64_t>(argAt(a, 1).size())));
            return {};
        },
        true);
    rt::registerRoutine(
        "ARRAY__COPIAR_LINHAS_ENTRE_ARRAYS",
        [](A a) -> rt::Value {
            if (a.size() < 2) return {};
            // Both arrays are required. The first row defaults to 1, and the row count defaults to
            // 0, which the copier treats as 1.
            ARRAY__COPIAR_LINHAS_ENTRE_ARRAYS(a[0], a[1], intOf(argAt(a, 2), 1), intOf(argAt(a, 3)));
            return {};
        },
        true);
    rt::registerRoutine(
        "ARRAY__EXCLUIR_LINHAS_ARRAY_01_COM_POSICOES_DO_ARRAY_02",
        [](A a) -> rt::Value {
            if (a.empty()) return {};
            ARRAY__EXCLUIR_LINHAS_ARRAY_01_COM_POSICOES_DO_ARRAY_02(a[0], argAt(a, 1));
            return {};
        },
        true);
    rt::registerRoutine(
        "CONTEUDO_ARRAY",
        [](A a) -> rt::Value {
            const rt::Value& arr = argAt(a, 0);
            // The column defaults to 0 (the whole row), the first row to 1, and the last row to
            // the array's length.
            CONTEUDO_ARRAY(arr, intOf(argAt(a, 1)), intOf(argAt(a, 2), 1),
                           intOf(argAt(a, 3), static_cast<std::int64_t>(arr.size())), argAt(a, 4));
            return {};
        },
        true);
    rt::registerRoutine(
        "GRIDS_TELAS_STR_E_OUTROS_DESCONSIDERAR",
        [](A a) -> rt::Value { return GRIDS_TELAS_STR_E_OUTROS_DESCONSIDERAR(textOf(argAt(a, 0))); }, true);
    rt::registerRoutine(
        "SUBSTITUIR_NA_STRING_K_VERSAO",
        [](A a) -> rt::Value {
            return SUBSTITUIR_NA_STRING_K_VERSAO(textOf(argAt(a, 0)), textOf(argAt(a, 1)), textOf(argAt(a, 2)));
        },
        true);
    rt::registerRoutine("TEXTO__PEGA_INICIO_FINAL_TESTAR", [](A) -> rt::Value {
        TEXTO__PEGA_INICIO_FINAL_TESTAR();
        return {};
    });
    rt::registerRoutine("ORDENAR_ARRAY_POR_ARRAY", [](A a) -> rt::Value {
        // The remove text is read from the sixth argument; arguments 3 to 5 are not read.
        return ORDENAR_ARRAY_POR_ARRAY(argAt(a, 0), argAt(a, 1), textOf(argAt(a, 5)));
    });
}

}  // namespace rvz
