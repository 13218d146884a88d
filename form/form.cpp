#include "form/form.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "console/colors.h"
#include "console/frames.h"
#include "console/messages.h"
#include "form/form_helpers.h"
#include "form/form_lookup.h"
#include "form/form_write.h"
#include "runtime/error.h"
#include "runtime/expr.h"
#include "runtime/getread.h"
#include "runtime/keyboard.h"
#include "runtime/names.h"
#include "runtime/registry.h"
#include "runtime/screen.h"
#include "runtime/strfuncs.h"
#include "runtime/workarea.h"
#include "services/record_lock.h"

namespace rvz {

namespace {

// Cells of a definition row, 1-based; a missing column reads as nil.
const rt::Value& cel(const rt::Value& linha, std::size_t col) {
    // Shared nil returned for a non-array row or a column past its end. For example, a row of 20
    // cells asked for column 24 gives nil, so estado reads it as "".
    static const rt::Value nada;
    return linha.isArray() && col >= 1 && col <= linha.size() ? linha.at(col - 1) : nada;
}
// Grows the row to `col` cells before writing, so a short row can still receive a state in column
// 24. A non-array row is left untouched.
void poeCel(const rt::Value& linha, std::size_t col, rt::Value v) {
    if (!linha.isArray()) return;
    rt::Array& a = *linha.arr();
    if (a.size() < col) a.resize(col);
    a[col - 1] = std::move(v);
}
// Any non-string cell reads as "", so a missing picture or text is simply blank.
std::string texto(const rt::Value& linha, std::size_t col) {
    const rt::Value& v = cel(linha, col);
    return v.isString() ? v.str() : std::string();
}
// Non-number cells read as 0, which the row/column logic treats as "not given".
int numero(const rt::Value& linha, std::size_t col) {
    const rt::Value& v = cel(linha, col);
    return v.isNumber() ? static_cast<int>(v.toInt()) : 0;
}
// An empty or missing state matches none of "S", "N", "A" or "B", so soMostra treats such a field
// like an editable one.
std::string estado(const rt::Value& linha) { return rt::UPPER(rt::trimBlanks(texto(linha, 24))); }

// Only a logical false fails. Nil, numbers and strings pass, so a blank validation text (nil from
// avaliarTextoDoCampo) accepts the field.
bool verdadeiro(const rt::Value& v) { return !v.isLogical() || v.logical(); }

// The running form: its arguments and the state the steps share.
class Formulario {
public:
    // The mode is compared trimmed and upper-cased, so "i " behaves as "I".
    explicit Formulario(const LerCampos& a) : a_(a), modo_(rt::UPPER(rt::trimBlanks(a.WPAR1))) {}
    bool executar();

private:
    std::size_t campos() const { return a_.WSAYINC1.size(); }
    const rt::Value& linha(std::size_t i) const { return a_.WSAYINC1.at(i); }  // 0-based
    // At least one key field, so with WNRODECODIGOS 0 the key phase reads the first row alone.
    std::size_t chaves() const { return a_.WNRODECODIGOS > 0 ? static_cast<std::size_t>(a_.WNRODECODIGOS) : 1; }
    bool temBotoes() const { return a_.WBOTOES_BTNBAR.isArray() && a_.WBOTOES_BTNBAR.size() > 0; }
    // Whether field i (0-based) is drawn without an entry field.
    bool soMostra(std::size_t i) const;
    void desenhar(std::vector<rt::GetField>* entradas, std::size_t ate);
    void rotulosConstantes();
    std::vector<int> linhasDosCampos(std::size_t ate) const;
    rt::GetField entrada(std::size_t i, int lin, int col);
    void devolverValores(const std::vector<rt::GetField>& entradas);
    // Key phase; false when the operator left the form.
    bool faseDasChaves();
    // Answers whether ESC may leave the form.
    bool podeSair();
    // Button phase: 1 leave, 2 read the fields, 0 closed by a button.
    int faseDosBotoes();

    const LerCampos& a_;
    std::string modo_;
    bool editando_ = false;
    bool aposTelaRodou_ = false;
};

bool Formulario::soMostra(std::size_t i) const {
    const std::string e = estado(linha(i));
    if (modo_ == "V" || e == "A" || e == "N") return true;
    if ((modo_ == "I" || modo_ == "A") && (i == 0 || i < static_cast<std::size_t>(a_.WNRODECODIGOS))) return true;
    if (modo_ == "D" && i < static_cast<std::size_t>(a_.WNRODECODIGOS)) return true;
    return false;
}

// A row value of -1 means the row comes from columns 18/20 of the definition, which happens when
// WDOS is 0 or less. Otherwise the first visible field sits on WDOS and each later one moves down
// by its column-28 step. Example: WDOS 5 with steps "", "2", "S" gives 5, 7, 7. Hidden rows keep 0
// and do not advance.
std::vector<int> Formulario::linhasDosCampos(std::size_t ate) const {
    std::vector<int> linhas(ate, 0);
    bool primeiro = true;
    int atual = a_.WDOS;
    for (std::size_t i = 0; i < ate; ++i) {
        const rt::Value& l = linha(i);
        if (estado(l) == "B") continue;
        if (a_.WDOS <= 0) {
            linhas[i] = -1;  // rows of the array
            continue;
        }
        if (!primeiro) {
            const std::string passo = rt::UPPER(rt::trimBlanks(texto(l, 28)));
            atual += passo == "S" ? 0 : passo == "2" ? 2 : passo == "3" ? 3 : passo == "4" ? 4 : 1;
        }
        primeiro = false;
        linhas[i] = atual;
    }
    return linhas;
}

rt::GetField Formulario::entrada(std::size_t i, int lin, int col) {
    rt::GetField g;
    g.row = lin;
    g.col = col;
    const rt::Value& l = linha(i);
    // The entry starts from the value in column 2 and its picture in column 3.
    g.value = cel(l, 2);
    g.picture = texto(l, 3);
    const std::string valid = texto(l, 7), when = texto(l, 10);
    const rt::Value ref = l;
    if (!rt::trimBlanks(valid).empty())
        g.valid = [ref, valid](rt::GetField& f) {
            poeCel(ref, 2, f.value);  // the text reads the value being edited
            return verdadeiro(avaliarTextoDoCampo(valid));
        };
    if (!rt::trimBlanks(when).empty())
        g.when = [ref, when](rt::GetField& f) {
            poeCel(ref, 2, f.value);
            return verdadeiro(avaliarTextoDoCampo(when));
        };
    // The 1-based row number as text; devolverValores turns it back into the row index.
    g.name = std::to_string(i + 1);
    return g;
}

void Formulario::rotulosConstantes() {
    const rt::Value& s = a_.WSAYSAY1;
    if (!s.isArray()) return;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const std::string t = texto(s.at(i), 1);
        // Entries with an empty text are skipped; row and column default to 0 when missing.
        if (!t.empty()) rt::screen().say(numero(s.at(i), 2), numero(s.at(i), 3), t);
    }
}

void Formulario::desenhar(std::vector<rt::GetField>* entradas, std::size_t ate) {
    // Inverse colours apply when W_DOS_COR_INVERSA is "S"; executar restores the default colours
    // at the end.
    cores::use(rt::UPPER(a_.W_DOS_COR_INVERSA) == "S" ? cores::menu() : cores::padrao());
    chamarTexto(a_.WFUN_TELA_);
    const std::vector<int> linhas = linhasDosCampos(ate);
    rt::Screen& s = rt::screen();
    for (std::size_t i = 0; i < ate; ++i) {
        const rt::Value& l = linha(i);
        if (estado(l) == "B") continue;
        // When WDOS is used, a positive column 18/20 overrides the computed row. When WDOS is not
        // used, the columns are taken as they stand.
        const int linRot = linhas[i] < 0 ? numero(l, 18) : (numero(l, 18) <= 0 ? linhas[i] : numero(l, 18));
        const int linEnt = linhas[i] < 0 ? numero(l, 20) : (numero(l, 20) <= 0 ? linhas[i] : numero(l, 20));
        const std::string rotulo = texto(l, 1);
        // A null `entradas` draws every field as display only; the key phase uses this path.
        if (soMostra(i) || !entradas) {
            std::string valor = transfCampoTexto(cel(l, 2), texto(l, 3), texto(l, 30));
            const std::string descExpr = texto(l, 11);
            if (!rt::trimBlanks(descExpr).empty()) {
                const rt::Value d = avaliarTextoDoCampo(descExpr);
                if (d.isString() && !rt::trimBlanks(d.str()).empty()) {
                    const std::string pic = rt::trimBlanks(texto(l, 3));
                    // For a number with an all-9 picture such as "999", the value is replaced by
                    // chaveDoFormulario(value, "N", 3) before "-description" is appended.
                    if (cel(l, 2).isNumber() && !pic.empty() && pic.find_first_not_of('9') == std::string::npos)
                        valor = std::string(chaveDoFormulario(cel(l, 2), "N", static_cast<int>(pic.size())).str());
                    valor += "-" + d.str();
                }
            }
            s.say(linRot, numero(l, 19), rotulo + " " + valor);
            continue;
        }
        s.say(linRot, numero(l, 19), rotulo);
        entradas->push_back(entrada(i, linEnt, numero(l, 21)));
        s.say(linEnt, numero(l, 21), rt::getDisplayText(cel(l, 2), texto(l, 3)));
    }
    rotulosConstantes();
    // In A and V modes with an alias, the current record's registered-by line is shown at
    // WLIN_C262/WCOL_C263.
    if ((modo_ == "A" || modo_ == "V") && !rt::trimBlanks(a_.W1ALIAS).empty())
        G_USUA1(a_.WC001, a_.W1ALIAS, a_.WLIN_C262, a_.WCOL_C263, a_.WC262, a_.WC263);
}

// Values are copied back after every read, including an escaped one. So a later redraw shows what
// the operator typed.
void Formulario::devolverValores(const std::vector<rt::GetField>& entradas) {
    for (const auto& g : entradas) {
        const std::size_t i = static_cast<std::size_t>(std::stoul(g.name)) - 1;
        poeCel(linha(i), 2, g.value);
    }
}

// The exit check is skipped when W__NAO_EXECUTAR_FUNCAO_SAIR is "S" or no function is named.
// Otherwise only a logical false keeps the form open.
bool Formulario::podeSair() {
    if (rt::UPPER(a_.W__NAO_EXECUTAR_FUNCAO_SAIR) == "S" || rt::trimBlanks(a_.W_FUNCAO_SAIR).empty()) return true;
    return verdadeiro(chamarTexto(a_.W_FUNCAO_SAIR));
}

// Repeats until the keys are accepted or the exit is allowed. The rows used are the computed ones,
// without the column 18/20 override that desenhar applies.
bool Formulario::faseDasChaves() {
    const std::size_t n = std::min(chaves(), campos());
    for (;;) {
        // The key fields are read as entry fields whatever their state.
        std::vector<rt::GetField> entradas;
        rotulosConstantes();
        const std::vector<int> linhas = linhasDosCampos(n);
        for (std::size_t i = 0; i < n; ++i) {
            const rt::Value& l = linha(i);
            if (estado(l) == "B") continue;
            const int linRot = linhas[i] < 0 ? numero(l, 18) : linhas[i];
            const int linEnt = linhas[i] < 0 ? numero(l, 20) : linhas[i];
            rt::screen().say(linRot, numero(l, 19), texto(l, 1));
            entradas.push_back(entrada(i, linEnt, numero(l, 21)));
        }
        const rt::ReadResult r = rt::readModal(entradas);
        devolverValores(entradas);
        // A refused escape reads the keys again with the values just typed.
        if (r.escaped) {
            if (podeSair()) return false;
            continue;
        }
        // An insert without counted key fields checks that the first row's key is not already in
        // the alias table. It looks under order W1ORDEM on the table field named in column 8.
        if (modo_ == "I" && a_.WNRODECODIGOS <= 0) {
            bool existe = false;
            {
                rt::AreaSelect sel(a_.W1ALIAS);
                if (sel.ok() && rt::currentArea()) {
                    PosicaoGuardada guarda;
                    existe = procurarCodigo(a_.W1ORDEM, texto(linha(0), 8),
                                            chaveDoFormulario(cel(linha(0), 2), a_.W1NUMERICO, a_.W1TAMANHO));
                }
            }
            if (existe) {
                G_ERRO("Ja Existe este Codigo Cadastrado");
                continue;
            }
            // The accepted key becomes display-only ("N") for the main phase.
            poeCel(linha(0), 24, rt::Value(std::string("N")));
        } else if (a_.WNRODECODIGOS > 0) {
            // After counted keys, non-key fields change state: "A" becomes shown ("N") and "N"
            // becomes editable ("S").
            for (std::size_t i = static_cast<std::size_t>(a_.WNRODECODIGOS); i < campos(); ++i) {
                const std::string e = estado(linha(i));
                if (e == "A") poeCel(linha(i), 24, rt::Value(std::string("N")));
                else if (e == "N") poeCel(linha(i), 24, rt::Value(std::string("S")));
            }
        }
        return true;
    }
}

int Formulario::faseDosBotoes() {
    const rt::Value& b = a_.WBOTOES_BTNBAR;
    // Example: captions "&Gravar" and "&Sair" with WPULAR " | " give "ESC-Voltar | Gravar | Sair |
    // ".
    std::string linhaTeclas = "ESC-Voltar" + a_.WPULAR;
    for (std::size_t i = 0; i < b.size(); ++i) {
        std::string cap = texto(b.at(i), 2);
        cap.erase(std::remove(cap.begin(), cap.end(), '&'), cap.end());
        linhaTeclas += cap + a_.WPULAR;
    }
    // Over 80 characters, "-Voltar" is cut (leaving "ESC"); if still too long, "ESC" is dropped
    // and the line trimmed.
    if (linhaTeclas.size() > 80) linhaTeclas.erase(3, 7);
    if (linhaTeclas.size() > 80) linhaTeclas = rt::trimBlanks(linhaTeclas.substr(3));
    // Shares the once-only flag with executar, so the after-screen text runs a single time
    // whichever phase comes first.
    if (!aposTelaRodou_) {
        aposTelaRodou_ = true;
        chamarTexto(a_.W_FUNCAO_APOS_TELA);
    }
    for (;;) {
        G_MENS(linhaTeclas);
        const int k = rt::inkey(0);
        if (k == rt::key::Esc) return 1;
        // Non-character keys are ignored; a letter is matched upper-cased against the first
        // character of each button's column 1.
        if (k <= 0 || k > 255) continue;
        const char letra = static_cast<char>(std::toupper(k));
        for (std::size_t i = 0; i < b.size(); ++i) {
            const std::string tecla = rt::UPPER(rt::trimBlanks(texto(b.at(i), 1)));
            if (tecla.empty() || tecla[0] != letra) continue;
            const rt::Value& botao = b.at(i);
            // An edit button (column 9 "S") makes hidden rows stay hidden, "A" rows shown and
            // every other row editable. It then asks executar to redraw with entry fields.
            if (rt::UPPER(texto(botao, 9)) == "S") {
                editando_ = true;
                for (std::size_t c = 0; c < campos(); ++c) {
                    const std::string e = estado(linha(c));
                    if (e == "B") continue;
                    poeCel(linha(c), 24, rt::Value(std::string(e == "A" ? "N" : "S")));
                }
                return 2;
            }
            const rt::Value r = chamarTexto(texto(botao, 3));
            // Column 10 "S" closes the form unless the action answered a logical false. Otherwise
            // the first matching button ends the search and the key loop waits again.
            if (rt::UPPER(texto(botao, 10)) == "S") {
                if (!r.isLogical() || r.logical()) return 0;
            }
            break;
        }
    }
}

bool Formulario::executar() {
    // The whole screen and colour are saved here and restored after the form, whatever path ends
    // it.
    const rt::ScreenRegion tela = rt::screen().saveAll();
    const std::string corAntes = rt::screen().colorText();
    // The scope makes these names readable by the field texts only while executar runs.
    rt::ScreenScope escopo;
    escopo.declare("WSAYINC", a_.WSAYINC1);
    escopo.declare("WSAYSAY", a_.WSAYSAY1);
    escopo.declare("WALIAS", rt::Value(a_.W1ALIAS));
    escopo.declare("WORDEM", rt::Value(static_cast<std::int64_t>(a_.W1ORDEM)));
    escopo.declare("WNUMERICO", rt::Value(a_.W1NUMERICO));
    escopo.declare("WTAMANHO", rt::Value(static_cast<std::int64_t>(a_.W1TAMANHO)));
    bool ok = false;
    // Cleared at the start so texts run during the form see false until the final result is set.
    rt::setName("WOK_TELA_LE_CAMPOS", rt::Value(false));

    // A window needs all four corners; otherwise a full-screen dialog with the title line is
    // drawn.
    const bool janela = a_.W_DOS_LINHA1 && a_.W_DOS_COLUNA1 && a_.W_DOS_LINHA2 && a_.W_DOS_COLUNA2;
    // Anything but "P" becomes "S", so G_DIALOG never draws a subtitle from here.
    const std::string sem = rt::UPPER(a_.WSEMSUBTITULO) == "P" ? "P" : "S";
    if (janela) {
        G_DIALOG(*a_.W_DOS_LINHA1, *a_.W_DOS_COLUNA1, *a_.W_DOS_LINHA2, *a_.W_DOS_COLUNA2, "", a_.WPAR2,
                 a_.W_DOS_COR_INVERSA, a_.WLINHADUPLA, sem);
    } else {
        G_DIALOG(1, 0, 23, 79, "", a_.WPAR2, a_.W_DOS_COR_INVERSA, a_.WLINHADUPLA, sem);
        G_TELA_NEW(a_.WPAR2, a_.WMODULO);
        G_LIMPA();
    }
    G_BARHLP(1);
    // In dialog mode with buttons, visible non-"A" fields start display-only until an edit button
    // is pressed.
    if (temBotoes() && modo_ == "D")
        for (std::size_t i = 0; i < campos(); ++i) {
            const std::string e = estado(linha(i));
            if (e != "B" && e != "A") poeCel(linha(i), 24, rt::Value(std::string("N")));
        }

    bool sair = false;
    // A key phase left by the operator skips the main loop, and ok stays false.
    if (modo_ == "I" || (modo_ == "D" && a_.WNRODECODIGOS > 0)) sair = !faseDasChaves();
    while (!sair) {
        std::vector<rt::GetField> entradas;
        desenhar(&entradas, campos());
        if (temBotoes() && !editando_) {
            const int r = faseDosBotoes();
            // Result 0 (closed by a button) or 1 (ESC) ends the form unconfirmed.
            if (r != 2) break;
            continue;  // editing now: draw again with entry fields
        }
        // View mode, or a dialog with nothing to edit and no buttons, only displays the form. It
        // optionally runs the function and leaves with ok false.
        if (modo_ == "V" || (modo_ == "D" && entradas.empty() && !temBotoes())) {
            if (rt::UPPER(a_.W_VISU_EXEC_FUNC) == "S" && !rt::trimBlanks(a_.WFUNCAO_P_EXECUTAR).empty())
                chamarTexto(a_.WFUNCAO_P_EXECUTAR);
            G_BARHLP(6);
            break;
        }
        if (!aposTelaRodou_) {
            aposTelaRodou_ = true;
            chamarTexto(a_.W_FUNCAO_APOS_TELA);
        }
        const rt::ReadResult r = rt::readModal(entradas);
        devolverValores(entradas);
        VOLTA_F2_K_FILES1();
        if (r.escaped) {
            if (podeSair()) break;
            continue;
        }
        // When the form's own question was asked and answered, LE_FUNCAO_OK is told not to ask
        // "Confirma" again. A refusal returns to reading.
        const bool pergunta = a_.WCONFIRMA.has_value();
        if (pergunta && !G_CONF(*a_.WCONFIRMA)) continue;
        if (!CONSIST_(a_.WSAYINC1, modo_, a_.WNRODECODIGOS)) continue;
        if (!LE_FUNCAO_OK(modo_, a_.WFUNCAO_P_EXECUTAR, pergunta, a_.WFUN_CONSIS_INCLUS)) continue;
        ok = true;
        break;
    }

    if (rt::UPPER(a_.W_DOS_COR_INVERSA) == "S") cores::use(cores::padrao());
    // An alteration that was not confirmed unlocks the alias's record.
    if (!ok && modo_ == "A" && !rt::trimBlanks(a_.W1ALIAS).empty()) {
        rt::AreaSelect sel(a_.W1ALIAS);
        if (sel.ok() && rt::currentArea()) G_DESTRAVA();
    }
    // For inserts and alterations, confirmation is not enough: the write's result becomes the
    // answer.
    if (ok && (modo_ == "I" || modo_ == "A")) ok = gravarFormulario(a_);
    rt::setName("WOK_TELA_LE_CAMPOS", rt::Value(ok));
    rt::screen().restore(tela);
    rt::screen().setColor(corAntes);
    VOLTA_F2_K_FILES1();
    return ok;
}

}  // namespace

// Blank gives nil. A text without "(" that names an existing routine calls it; anything else is
// evaluated. Example: "VALIDA" calls the routine, while "VALIDA()" is evaluated as an expression.
rt::Value avaliarTextoDoCampo(std::string_view t) {
    const std::string s = rt::trimBlanks(t);
    if (s.empty()) return {};
    if (s.find('(') == std::string::npos && rt::routineExists(s)) return rt::callRoutine(s);
    return rt::evalExpression(s);
}

bool CONSIST_(const rt::Value& WSAYINC, std::string_view WPAR1, int WNRO_DE_CODIGOS) {
    RT_ROUTINE("CONSIST_");
    const std::string modo = rt::UPPER(rt::trimBlanks(WPAR1));
    // The validation texts read the fields through WSAYINC, also when the
    // check is called on its own.
    rt::ScreenScope escopo;
    escopo.declare("WSAYINC", WSAYINC);
    rt::setName("V_CONSISTIR_NO_FINAL", rt::Value(true));
    rt::setName("V_SET_FOCO_CAMPO_COM_ERRO", rt::Value(false));
    // Validation starts after the key fields, which were checked in the key phase. With no key
    // count it skips row 1, and in mode D it starts at row 1.
    const std::size_t inicio = WNRO_DE_CODIGOS <= 0 ? 2 : static_cast<std::size_t>(WNRO_DE_CODIGOS) + 1;
    bool resultado = true;
    // An insert checks the first row's validation before the others; a failure here skips the
    // loop.
    if (modo == "I" && WSAYINC.size() > 0 && !rt::trimBlanks(texto(WSAYINC.at(0), 7)).empty())
        resultado = verdadeiro(avaliarTextoDoCampo(texto(WSAYINC.at(0), 7)));
    if (resultado) {
        int validados = 0;
        for (std::size_t i = (modo == "D" ? 1 : inicio); i <= WSAYINC.size(); ++i) {
            const rt::Value& l = WSAYINC.at(i - 1);
            const std::string e = estado(l);
            if (e == "A" || e == "N" || e == "B") continue;
            const rt::Value& flag = cel(l, 6);
            // Rows without a must-validate flag (nil or blank) are not checked.
            if (flag.isNil() || (flag.isString() && rt::trimBlanks(flag.str()).empty())) continue;
            ++validados;
            // A validation starting with G_CONTAF has its entry condition (column 10) run first.
            if (rt::UPPER(rt::trimBlanks(texto(l, 7))).rfind("G_CONTAF", 0) == 0) avaliarTextoDoCampo(texto(l, 10));
            if (!verdadeiro(avaliarTextoDoCampo(texto(l, 7)))) {
                resultado = false;
                // One Enter is queued per earlier validated field; for example, a failure in the
                // third validated field queues two.
                for (int k = 1; k < validados; ++k) rt::pushKey(rt::key::Enter);
                break;
            }
        }
    }
    rt::setName("V_CONSISTIR_NO_FINAL", rt::Value(false));
    return resultado;
}

bool LE_FUNCAO_OK(std::string_view WPAR1, std::string_view WFUNCAO, bool perguntou, std::string_view consisInclus) {
    RT_ROUTINE("LE_FUNCAO_OK");
    const std::string modo = rt::UPPER(rt::trimBlanks(WPAR1));
    if (modo == "I" || modo == "A" || modo == "V") {
        if ((modo == "I" || modo == "A") && !rt::trimBlanks(consisInclus).empty() &&
            !verdadeiro(chamarTexto(consisInclus)))
            return false;
        return perguntou ? true : G_CONF("Confirma");
    }
    // Other modes need a function, and only a logical true from it confirms; nil or a string does
    // not.
    if (rt::trimBlanks(WFUNCAO).empty()) {
        G_ERRO("funcao_p_executar vazio");
        return false;
    }
    const rt::Value r = chamarTexto(WFUNCAO);
    return r.isLogical() && r.logical();
}

bool LER_CAMPOS(const LerCampos& args) {
    RT_ROUTINE("LER_CAMPOS");
    // Without a definition array the error is raised, and the call answers false if raise returns.
    if (!args.WSAYINC1.isArray()) {
        rt::Error e;
        e.genCode = rt::gencode::Arg;
        e.description = "LER_CAMPOS: field-definition array missing";
        rt::raise(e);
        return false;
    }
    Formulario f(args);
    return f.executar();
}

}  // namespace rvz
