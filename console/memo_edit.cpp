/*
 * Provides a scrolling line editor for a multi-line text and the framed memo window built on it.
 * separarLinhas splits the text into a vector of lines, editarTexto loops redrawing the visible
 * part and applying one key at a time to that vector, and juntarLinhas rebuilds the text only when
 * something changed. G_MEMOEDIT saves the screen, draws the frame and titles, runs the editor,
 * asks for confirmation and then restores the screen and colour. BTN_MENU_SHOW only sets three
 * global names.
 */
#include "console/memo_edit.h"

#include <algorithm>
#include <vector>

#include "console/colors.h"
#include "console/messages.h"
#include "runtime/error.h"
#include "runtime/keyboard.h"
#include "runtime/names.h"
#include "runtime/screen.h"
#include "runtime/strfuncs.h"

namespace rvz {

namespace {
// Splits on LF, dropping a CR only when an LF follows it; a lone CR stays in the line. There is
// always at least one line, so "" gives one empty line and "a\n" gives "a" and "".
std::vector<std::string> separarLinhas(std::string_view t) {
    std::vector<std::string> linhas(1);
    for (std::size_t i = 0; i < t.size(); ++i) {
        const char c = t[i];
        if (c == '\r' && i + 1 < t.size() && t[i + 1] == '\n') continue;
        if (c == '\n') {
            linhas.emplace_back();
            continue;
        }
        linhas.back() += c;
    }
    return linhas;
}
std::string juntarLinhas(const std::vector<std::string>& linhas) {
    std::string t;
    for (std::size_t i = 0; i < linhas.size(); ++i) {
        // Joins with CR LF whatever the input used, so an edited "a\nb" comes back as "a\r\nb".
        if (i) t += "\r\n";
        t += linhas[i];
    }
    return t;
}
}  // namespace

EdicaoDeTexto editarTexto(std::string_view texto, int top, int left, int bottom, int right, bool editar) {
    rt::Screen& s = rt::screen();
    std::vector<std::string> linhas = separarLinhas(texto);
    // Height and width are kept at least 1 so the scroll arithmetic and the cursor always have a
    // cell.
    const int altura = std::max(1, bottom - top + 1);
    const int largura = std::max(1, right - left + 1);
    std::size_t lin = 0, col = 0, topo = 0, esquerda = 0;
    bool mudou = false;
    EdicaoDeTexto r;
    for (;;) {
        if (lin < topo) topo = lin;
        if (lin >= topo + static_cast<std::size_t>(altura)) topo = lin - static_cast<std::size_t>(altura) + 1;
        if (col < esquerda) esquerda = col;
        if (col >= esquerda + static_cast<std::size_t>(largura)) esquerda = col - static_cast<std::size_t>(largura) + 1;
        for (int y = 0; y < altura; ++y) {
            std::string t;
            const std::size_t l = topo + static_cast<std::size_t>(y);
            if (l < linhas.size() && esquerda < linhas[l].size())
                t = linhas[l].substr(esquerda, static_cast<std::size_t>(largura));
            // Each visible row is padded with blanks to the full width so text left by a longer
            // line or an earlier scroll is overwritten.
            t.resize(static_cast<std::size_t>(largura), ' ');
            s.say(top + y, left, t);
        }
        s.setPos(top + static_cast<int>(lin - topo), left + static_cast<int>(col - esquerda));
        const int k = rt::inkey(0);
        std::string& atual = linhas[lin];
        // Up, Down and the page keys change the line but not the column, so the column is clamped
        // to the line's length here and again after the key.
        col = std::min(col, atual.size());
        switch (k) {
            case rt::key::Esc:
                r.saiuComEsc = true;
                // Esc hands back the text exactly as given, whatever was typed.
                r.texto = std::string(texto);
                return r;
            // An unchanged text is returned as given, so its original line endings survive a
            // view-only session.
            case rt::key::CtrlEnd: r.texto = mudou ? juntarLinhas(linhas) : std::string(texto); return r;
            case rt::key::Up:
                if (lin > 0) --lin;
                break;
            case rt::key::Down:
                if (lin + 1 < linhas.size()) ++lin;
                break;
            case rt::key::Left:
                if (col > 0) --col;
                else if (lin > 0) {
                    --lin;
                    col = linhas[lin].size();
                }
                break;
            case rt::key::Right:
                if (col < atual.size()) ++col;
                else if (lin + 1 < linhas.size()) {
                    ++lin;
                    col = 0;
                }
                break;
            case rt::key::Home: col = 0; break;
            case rt::key::End: col = atual.size(); break;
            case rt::key::PgUp:
                // Moving up a page stops at the first line instead of wrapping the unsigned index.
                lin = lin > static_cast<std::size_t>(altura) ? lin - static_cast<std::size_t>(altura) : 0;
                break;
            case rt::key::PgDn: lin = std::min(linhas.size() - 1, lin + static_cast<std::size_t>(altura)); break;
            case rt::key::Enter:
                // Enter splits the line at the cursor, the tail becoming a new line below; in view
                // mode it only moves down.
                if (editar) {
                    std::string resto = atual.substr(col);
                    atual.erase(col);
                    linhas.insert(linhas.begin() + static_cast<std::ptrdiff_t>(lin) + 1, resto);
                    ++lin;
                    col = 0;
                    mudou = true;
                } else if (lin + 1 < linhas.size()) {
                    ++lin;
                    col = 0;
                }
                break;
            case rt::key::Backspace:
                if (!editar) break;
                if (col > 0) {
                    atual.erase(col - 1, 1);
                    --col;
                    mudou = true;
                } else if (lin > 0) {
                    // Backspace at column 0 joins the line onto the previous one and leaves the
                    // cursor where the two met.
                    col = linhas[lin - 1].size();
                    linhas[lin - 1] += atual;
                    linhas.erase(linhas.begin() + static_cast<std::ptrdiff_t>(lin));
                    --lin;
                    mudou = true;
                }
                break;
            case rt::key::Del:
                if (!editar) break;
                if (col < atual.size()) {
                    atual.erase(col, 1);
                    mudou = true;
                } else if (lin + 1 < linhas.size()) {
                    // Del at the end of a line pulls the next line up onto it.
                    atual += linhas[lin + 1];
                    linhas.erase(linhas.begin() + static_cast<std::ptrdiff_t>(lin) + 1);
                    mudou = true;
                }
                break;
            default:
                // Only codes 32 to 255 are typed in, one byte each; other keys do nothing.
                if (editar && k >= 32 && k <= 255) {
                    atual.insert(col, 1, static_cast<char>(k));
                    ++col;
                    mudou = true;
                }
                break;
        }
        col = std::min(col, linhas[lin].size());
    }
}

bool G_MEMOEDIT(std::string& WCAMPOMEMO, std::string_view WTITULO, int WLINHAINICIO, int WCOLUNAINICIO, int WLINHAFINAL,
                int WCOLUNAFINAL, bool WEDITAR, std::string_view WTITULORODAPE, std::string_view WTITULOABAIXO) {
    RT_ROUTINE("G_MEMOEDIT");
    rt::Screen& s = rt::screen();
    const rt::ScreenRegion tela = s.saveAll();
    const std::string cor = s.colorText();
    G_MENS(WEDITAR ? "ESC-Voltar     Ctrl_W-Confirmar" : "ESC-Voltar     (somente_leitura)");
    cores::use(cores::padrao());
    s.hline(23, 1, 78, rt::BoxStyle::Single);
    cores::use(cores::menu());
    const bool acima = rt::UPPER(WTITULOABAIXO) == "S";
    // With the title above, the frame starts three rows up to hold the title and the double rule
    // under it; otherwise it starts one row up and the title sits on its top edge.
    const int desloc = acima ? 3 : 1;
    s.clearRect(WLINHAINICIO - desloc, WCOLUNAINICIO - 1, WLINHAFINAL + 1, WCOLUNAFINAL + 1);
    s.box(WLINHAINICIO - desloc, WCOLUNAINICIO - 1, WLINHAFINAL + 1, WCOLUNAFINAL + 1, rt::BoxStyle::Double);
    // Titles are centred on screen column 40, not on the frame.
    const int colTitulo = centredColumn(40, WTITULO.size());
    if (acima) {
        s.say(WLINHAINICIO - 2, colTitulo, WTITULO);
        s.hline(WLINHAINICIO - 1, WCOLUNAINICIO, WCOLUNAFINAL, rt::BoxStyle::Double);
    } else {
        s.say(WLINHAINICIO - 1, colTitulo, WTITULO);
    }
    if (!WTITULORODAPE.empty()) s.say(WLINHAFINAL + 1, centredColumn(40, WTITULORODAPE.size()), WTITULORODAPE);
    const EdicaoDeTexto r = editarTexto(WCAMPOMEMO, WLINHAINICIO, WCOLUNAINICIO, WLINHAFINAL, WCOLUNAFINAL, WEDITAR);
    bool confirmou = false;
    // The question is asked in view mode too, and then the unchanged text is stored back.
    if (!r.saiuComEsc && G_CONF("Confirma esta Descricao")) {
        WCAMPOMEMO = r.texto;
        confirmou = true;
    }
    // The whole screen and the colour come back whether or not the text was kept.
    s.restore(tela);
    s.setColor(cor);
    return confirmou;
}

void BTN_MENU_SHOW() {
    rt::setName("V_BOTOES_TELA_INICIAL_ATIVADOS", rt::Value(true));
    rt::setName("V_MODULOS_DENTRO_DA_TELA_DE_VENDAS", rt::Value(std::string("N")));
    rt::setName("V_FUNCIONAR_NO_ENTER_DO_GRID_WINDOW", rt::Value(std::string()));
}

}  // namespace rvz
