/*
 * Small screen and value routines the form and other screens call. They cover running callable
 * texts, and formatting a field value for display. They also draw framed dialogs, check a value
 * against a list of codes (G_CON_SN) or against emptiness (G_CONSTR), and test the last key.
 * G_USUA1 shows who registered a record, reading the user, date and time fields of an alias and
 * the user's name from table US.
 */
#include "form/form_helpers.h"

#include <algorithm>

#include "console/colors.h"
#include "console/frames.h"
#include "console/messages.h"
#include "dbaccess/open_table.h"
#include "form/form_lookup.h"
#include "runtime/datefuncs.h"
#include "runtime/error.h"
#include "runtime/keyboard.h"
#include "runtime/names.h"
#include "runtime/registry.h"
#include "runtime/screen.h"
#include "runtime/strfuncs.h"
#include "runtime/transform.h"
#include "runtime/workarea.h"

namespace rvz {

// Blank text gives nil without calling anything.
rt::Value chamarTexto(std::string_view texto) {
    if (rt::trimBlanks(texto).empty()) return {};
    return rt::callText(texto);
}

rt::Value TRANSF_CAMPO(const rt::Value& WCONTEUDO, std::string_view WMASCARA, std::string_view W_ALINHA) {
    if (WCONTEUDO.isNumber()) {
        // Numbers go through TRANSFORM with "@ " before the picture. Alignment "E" trims the
        // padding so the number sits at the left.
        std::string t = rt::TRANSFORM(WCONTEUDO, "@ " + std::string(WMASCARA));
        return rt::Value(rt::UPPER(W_ALINHA) == "E" ? rt::trimBlanks(t) : t);
    }
    if (WCONTEUDO.isDate()) return rt::Value(rt::DTOC(WCONTEUDO.date()));
    // Strings and any other type come back unchanged.
    return WCONTEUDO;
}

std::string transfCampoTexto(const rt::Value& WCONTEUDO, std::string_view WMASCARA, std::string_view W_ALINHA) {
    rt::Value v = TRANSF_CAMPO(WCONTEUDO, WMASCARA, W_ALINHA);
    if (v.isString()) return v.str();
    // Logicals read "T"/"F"; nil and other non-string results read as "".
    if (v.isLogical()) return v.logical() ? "T" : "F";
    return {};
}

bool G_DIALOG(int W_Y1, int W_X1, int W_Y2, int W_X2, std::string_view WSUBTIT, std::string_view WTIT,
              std::string_view WFUNDO, std::string_view WLINHADUPLA, std::string_view WSEMSUBTITULO) {
    RT_ROUTINE("G_DIALOG");
    rt::Screen& s = rt::screen();
    cores::use(rt::UPPER(WFUNDO) == "S" ? cores::menu() : cores::padrao());
    const rt::BoxStyle estilo = rt::UPPER(WLINHADUPLA) == "S" ? rt::BoxStyle::Double : rt::BoxStyle::Single;
    s.clearRect(W_Y1, W_X1, W_Y2, W_X2);
    s.box(W_Y1, W_X1, W_Y2, W_X2, estilo);
    // The centre may fall between columns, for example 0 and 79 give 39.5.
    const double centro = (W_X1 + W_X2) / 2.0;
    const std::string sem = rt::UPPER(WSEMSUBTITULO);
    // "P" puts the title inside the top border, between arrows, and draws nothing else.
    if (sem == "P") {
        std::string t = ">>>  " + std::string(WTIT) + "  <<<";
        s.say(W_Y1, centredColumn(centro, t.size()), t);
        return true;
    }
    s.say(W_Y1 + 1, centredColumn(centro, WTIT.size()), WTIT);
    s.hline(W_Y1 + 2, W_X1 + 1, W_X2 - 1, estilo);
    // Any value other than "S" also draws the subtitle row and a second separator.
    if (sem != "S") {
        s.say(W_Y1 + 3, W_X1 + 2, WSUBTIT);
        s.hline(W_Y1 + 4, W_X1 + 1, W_X2 - 1, estilo);
    }
    return true;
}

void G_TELA_NEW(std::string_view WAA, std::string_view WBB) {
    G_TELA(WAA, WBB);
    rt::screen().say(2, 71, "32_bits");
}

rt::Value G_CON_SN(int WL1, int WC1, const rt::Value& WAA, const rt::Value& WTECLAS, const rt::Value& WRETORNO,
                   std::string_view WPAR1, std::string_view WFUNCAO_APOS, std::string_view WRETORNACARACTER,
                   std::string_view WFUNCAO_ANTES, std::string_view W_EXEC_APOS_QDO_SETA) {
    RT_ROUTINE("G_CON_SN");
    const bool modoE = rt::UPPER(WPAR1) == "E";
    const bool retornaCaracter = rt::UPPER(WRETORNACARACTER) == "S";
    if (!modoE) chamarTexto(WFUNCAO_ANTES);
    // Outside mode "E", leaving the field with Up accepts it without checking. The after-text runs
    // too when W_EXEC_APOS_QDO_SETA is "S".
    if (!modoE && rt::lastKey() == rt::key::Up) {
        if (rt::UPPER(W_EXEC_APOS_QDO_SETA) == "S") chamarTexto(WFUNCAO_APOS);
        return rt::Value(true);
    }
    // Every shown text is padded to the widest string in WRETORNO, so a short text covers a longer
    // one drawn before. Example: {"Sim", "Talvez"} shows "Sim   ".
    std::size_t largura = 0;
    for (std::size_t i = 0; i < WRETORNO.size(); ++i)
        if (WRETORNO.at(i).isString()) largura = std::max(largura, WRETORNO.at(i).str().size());
    std::ptrdiff_t achado = -1;
    const std::string procurado = WAA.isString() ? WAA.str() : std::string();
    for (std::size_t i = 0; i < WTECLAS.size(); ++i) {
        const rt::Value& t = WTECLAS.at(i);
        // The conditional applies to the whole `&&`: two strings compare by content, any other
        // pair uses identical.
        if (t.isString() && WAA.isString() ? t.str() == procurado : t.identical(WAA)) {
            achado = static_cast<std::ptrdiff_t>(i);
            break;
        }
    }
    std::string texto;
    if (achado >= 0 && static_cast<std::size_t>(achado) < WRETORNO.size() &&
        WRETORNO.at(static_cast<std::size_t>(achado)).isString())
        texto = WRETORNO.at(static_cast<std::size_t>(achado)).str();
    std::string mostrado = texto;
    if (mostrado.size() < largura) mostrado.resize(largura, ' ');

    rt::Value resultado;
    if (achado >= 0) {
        if (modoE) {
            resultado = rt::Value(texto);
        } else {
            resultado = rt::Value(true);
            rt::screen().say(WL1, WC1, mostrado);
        }
    } else if (modoE) {
        // Mode "E" does not reject an unknown code; it yields " ".
        resultado = rt::Value(std::string(" "));
    } else {
        G_ERRO("Campo Invalido");
        return rt::Value(false);
    }
    const bool temApos = !rt::trimBlanks(WFUNCAO_APOS).empty();
    if (modoE) {
        const bool naoVazio = !rt::trimBlanks(resultado.str()).empty();
        // Unless WRETORNACARACTER is "S", mode "E" answers true even for an unknown code. The
        // after-text runs only when the text found is not blank.
        if (!retornaCaracter) resultado = rt::Value(true);
        if (temApos && naoVazio) chamarTexto(WFUNCAO_APOS);
        return resultado;
    }
    if (temApos && resultado.isLogical() && resultado.logical()) {
        rt::Value r = chamarTexto(WFUNCAO_APOS);
        // A logical false from the after-text rejects the field; otherwise the text is drawn
        // again.
        if (r.isLogical() && !r.logical()) return rt::Value(false);
        rt::screen().say(WL1, WC1, mostrado);
    }
    return resultado;
}

bool G_CONSTR(const rt::Value& WPAR1, std::string_view WPAR2, std::string_view WFUNCAO) {
    RT_ROUTINE("G_CONSTR");
    if (rt::lastKey() == rt::key::Up) return true;
    // Only nil or a blank string counts as empty; a number 0 does not.
    const bool vazio = WPAR1.isNil() || (WPAR1.isString() && rt::trimBlanks(WPAR1.str()).empty());
    if (vazio && rt::UPPER(WPAR2) != "S") {
        G_ERRO("Este Campo Nao pode ser Vazio...");
        return false;
    }
    if (rt::trimBlanks(WFUNCAO).empty()) return true;
    // The value is readable by the function as W_CAMPO_CARACTER_G_CONSTR while it runs. A
    // non-logical answer accepts the field.
    rt::ScreenScope escopo;
    escopo.declare("W_CAMPO_CARACTER_G_CONSTR", WPAR1);
    rt::Value r = chamarTexto(WFUNCAO);
    return r.isLogical() ? r.logical() : true;
}

bool G_SETA_P_CIMA() { return rt::lastKey() == rt::key::Up; }
bool G_ESC_27() { return rt::lastKey() == rt::key::Esc; }

void VOLTA_F2_K_FILES1() { rt::setName("AUTPLI", rt::Value(false)); }

void G_USUA1(std::string_view WAA1, std::string_view WAA2, int WAA3, int WAA4, std::string_view WAA5,
             std::string_view WAA6) {
    RT_ROUTINE("G_USUA1");
    rt::Value usuario, data, hora;
    {
        rt::AreaSelect sel(WAA2);
        if (!sel.ok() || !rt::currentArea()) return;
        usuario = rt::fieldGetByName(WAA1);
        data = rt::fieldGetByName(WAA5);
        hora = rt::fieldGetByName(WAA6);
    }
    // A string user code is trimmed; other types are formatted with an empty picture.
    const std::string codigo = usuario.isString() ? rt::trimBlanks(usuario.str()) : transfCampoTexto(usuario, "");
    std::string nome = codigo;
    const bool abriu = G_BD_ABRE("US");
    {
        rt::AreaSelect sel(std::string_view("US"));
        if (sel.ok() && rt::currentArea()) {
            PosicaoGuardada guarda;
            if (procurarCodigo(1, "C001", usuario)) {
                std::string n =
                    rt::trimBlanks(rt::fieldGetByName("C002").isString() ? rt::fieldGetByName("C002").str() : "");
                // The name falls back to the code when US has no such user or a blank C002.
                if (!n.empty()) nome = n;
            }
        }
    }
    // Passes on whether G_BD_ABRE answered true for US.
    A1_BD_CLOS_("US", rt::Value(abriu));
    const std::string dataTexto = data.isDate() ? rt::DTOC(data.date()) : (data.isString() ? data.str() : "");
    const std::string horaTexto = hora.isString() ? hora.str() : "";
    rt::screen().say(WAA3, WAA4, "Registrado por " + nome + " no dia " + dataTexto + " as " + horaTexto);
}

}  // namespace rvz
