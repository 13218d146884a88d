// The form routines callable by name (validation texts, buttons
// and the other subsystems reach them through the registry).
#include <span>

#include "form/form.h"
#include "form/form_helpers.h"
#include "form/form_insert_lock.h"
#include "runtime/registry.h"

namespace rvz {

namespace {
using Args = std::span<rt::Value>;
// An index past the end yields a shared nil value instead of reading outside the span.
const rt::Value& arg(Args a, std::size_t i) {
    static const rt::Value nada;
    return i < a.size() ? a[i] : nada;
}
std::string txt(Args a, std::size_t i, std::string padrao = {}) {
    // Any value that is not text, nil included, gives the default.
    return arg(a, i).isString() ? arg(a, i).str() : padrao;
}
int num(Args a, std::size_t i, int padrao = 0) {
    // Numbers are cut to int through toInt; values that are not numbers give the default.
    return arg(a, i).isNumber() ? static_cast<int>(arg(a, i).toInt()) : padrao;
}
// Unlike num, an absent or non-numeric argument stays empty, so LER_CAMPOS can tell "not given"
// apart from 0.
std::optional<int> opt(Args a, std::size_t i) {
    return arg(a, i).isNumber() ? std::optional<int>(static_cast<int>(arg(a, i).toInt())) : std::nullopt;
}
}  // namespace

rt::Value LER_CAMPOS(std::span<rt::Value> a) {
    // Arguments are positional: slot i of the call fills the member named on each line below.
    LerCampos f;
    f.WPAR1 = txt(a, 0, "D");
    f.WPAR2 = txt(a, 1);
    f.WSAYINC1 = arg(a, 2);
    f.W1ALIAS = txt(a, 3);
    f.WMODULO = txt(a, 4);
    f.W1ORDEM = num(a, 5, 1);
    f.W1NUMERICO = txt(a, 6);
    f.W1TAMANHO = num(a, 7);
    f.WFUNCAO_P_EXECUTAR = txt(a, 8);
    f.WTITULO_BOTAO = txt(a, 9, "&Gravar");
    // WCONFIRMA is replaced only when text is passed, so otherwise LerCampos keeps its own
    // default.
    if (arg(a, 10).isString()) f.WCONFIRMA = arg(a, 10).str();
    f.WSAYSAY1 = arg(a, 11);
    f.WFUN_TELA_ = txt(a, 12);
    f.WDOS = num(a, 15);
    f.W_FUNCAO_SAIR = txt(a, 16, "m_ler_campos_sair");
    f.WC001 = txt(a, 18, "c001");
    f.WC262 = txt(a, 19, "c262");
    f.WC263 = txt(a, 20, "c263");
    f.WLIN_C262 = num(a, 21, 22);
    f.WCOL_C263 = num(a, 22, 5);
    f.WBOTOES_BTNBAR = arg(a, 23);
    f.WPULAR = txt(a, 24);
    f.WNRODECODIGOS = num(a, 26);
    f.WFUN_CONSIS_INCLUS = txt(a, 27);
    f.W_NAO_GRAVAR_LOG = txt(a, 28, "N");
    f.W_VISU_EXEC_FUNC = txt(a, 29, "N");
    f.W_DOS_LINHA1 = opt(a, 30);
    f.W_DOS_COLUNA1 = opt(a, 31);
    f.W_DOS_LINHA2 = opt(a, 32);
    f.W_DOS_COLUNA2 = opt(a, 33);
    f.WLINHADUPLA = txt(a, 34, "N");
    f.WSEMSUBTITULO = txt(a, 35);
    f.W__NAO_EXECUTAR_FUNCAO_SAIR = txt(a, 36, "N");
    f.W_DOS_COR_INVERSA = txt(a, 37, "N");
    f.W_FUNCAO_APOS_TELA = txt(a, 38);
    f.W_LOG_AUTORIZACAO_PARA_ADICIONAR = txt(a, 39);
    // The struct overload does the work; the callable form always answers nil.
    LER_CAMPOS(f);
    return {};
}

void registerFormRoutines() {
    // This mirrors LER_CAMPOS.
    rt::registerRoutine("LER_CAMPOS", [](Args a) { return LER_CAMPOS(a); });
    // The default exit question of the form: ESC leaves.
    if (!rt::routineExists("M_LER_CAMPOS_SAIR"))
        rt::registerRoutine(
            "M_LER_CAMPOS_SAIR", [](Args) { return rt::Value(true); }, true);
    // CONSIST_ takes its third value from slot 6; slots 2 to 5 are not passed on.
    rt::registerRoutine("CONSIST_", [](Args a) { return rt::Value(CONSIST_(arg(a, 0), txt(a, 1), num(a, 6))); });
    // FUNCAO_OK is the windowed form's name for the same step.
    for (const char* name : {"LE_FUNCAO_OK", "FUNCAO_OK"})
        rt::registerRoutine(name, [](Args a) {
            // The third argument is true only when slot 2 holds non-empty text.
            return rt::Value(LE_FUNCAO_OK(txt(a, 0), txt(a, 1), arg(a, 2).isString() && !arg(a, 2).str().empty()));
        });
    rt::registerRoutine(
        "TRANSF_CAMPO", [](Args a) { return TRANSF_CAMPO(arg(a, 0), txt(a, 1), txt(a, 2)); }, true);
    rt::registerRoutine("G_DIALOG", [](Args a) {
        // Slots 10, 12 and 13 carry the background, double-line and no-subtitle flags, and each
        // defaults to "N".
        return rt::Value(G_DIALOG(num(a, 0), num(a, 1), num(a, 2), num(a, 3), txt(a, 4), txt(a, 5), txt(a, 10, "N"),
                                  txt(a, 12, "N"), txt(a, 13, "N")));
    });
    rt::registerRoutine("G_TELA_NEW", [](Args a) {
        G_TELA_NEW(txt(a, 0), txt(a, 1));
        return rt::Value();
    });
    rt::registerRoutine("G_CON_SN", [](Args a) {
        // Slots 4 and 5 become WTECLAS and WRETORNO; slots 3 and 6 are skipped.
        return G_CON_SN(num(a, 0), num(a, 1), arg(a, 2), arg(a, 4), arg(a, 5), txt(a, 7), txt(a, 8), txt(a, 9, "N"),
                        txt(a, 10), txt(a, 11, "N"));
    });
    // Slot 3, not slot 2, names the validation function.
    rt::registerRoutine("G_CONSTR", [](Args a) { return rt::Value(G_CONSTR(arg(a, 0), txt(a, 1, "N"), txt(a, 3))); });
    rt::registerRoutine(
        "G_SETA_P_CIMA", [](Args) { return rt::Value(G_SETA_P_CIMA()); }, true);
    rt::registerRoutine(
        "G_ESC_27", [](Args) { return rt::Value(G_ESC_27()); }, true);
    rt::registerRoutine("VOLTA_F2_K_FILES1", [](Args) {
        VOLTA_F2_K_FILES1();
        return rt::Value();
    });
    rt::registerRoutine("G_USUA1", [](Args a) {
        G_USUA1(txt(a, 0), txt(a, 1), num(a, 2), num(a, 3), txt(a, 4), txt(a, 5));
        return rt::Value();
    });
    rt::registerRoutine(
        "ALIAS_QUE_TRAVA_ARQUIVO_P_GRAVAR_TABELA",
        [](Args a) { return rt::Value(ALIAS_QUE_TRAVA_ARQUIVO_P_GRAVAR_TABELA(txt(a, 0))); }, true);
    // The span is writable, so the free code and the locked control row's number are written back
    // into slots 1 and 2. This gives the caller by-reference results.
    rt::registerRoutine("TRAVA_ARQUIVO_P_GRAVAR_TABELA", [](Args a) {
        rt::Value codigo = arg(a, 1);
        std::int64_t registro = 0;
        const bool ok = TRAVA_ARQUIVO_P_GRAVAR_TABELA(txt(a, 0), codigo, registro);
        if (a.size() > 1) a[1] = codigo;
        if (a.size() > 2) a[2] = rt::Value::integer(registro);
        return rt::Value(ok);
    });
    // Arguments are ignored; whatever the last lock took is released.
    rt::registerRoutine("DESTRAVA_ARQUIVO_P_GRAVAR_TABELA", [](Args) {
        DESTRAVA_ARQUIVO_P_GRAVAR_TABELA();
        return rt::Value();
    });
}

}  // namespace rvz
