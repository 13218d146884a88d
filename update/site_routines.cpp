/*
 * Exposes the site routines to the run-time's name registry. Each lambda receives the caller's
 * arguments as a span of rt::Value and reads them through small helpers that turn missing or
 * wrongly typed arguments into nil, blank or zero. It then calls the C++ routine and writes any
 * outputs back into the caller's argument slots. abrirErrosDoSite wraps SITE__ABRIR_ARQ_DO_SITE
 * for the error-report sender.
 */
#include "update/site_routines.h"

#include <span>

#include "runtime/registry.h"
#include "runtime/strfuncs.h"
#include "update/ftp_site.h"
#include "update/site_access.h"
#include "update/site_database.h"
#include "update/site_files.h"
#include "update/site_password.h"

namespace rvz {

namespace {

using A = std::span<rt::Value>;

// An index past the supplied arguments yields a default rt::Value instead of reading out of range.
rt::Value arg(A a, std::size_t i) { return i < a.size() ? a[i] : rt::Value(); }
std::string texto(A a, std::size_t i) {
    const rt::Value v = arg(a, i);
    return v.isString() ? v.str() : std::string();
}
std::int64_t numero(A a, std::size_t i) {
    const rt::Value v = arg(a, i);
    return v.isNumber() ? v.toInt() : 0;
}
// Outputs reach the caller only through slots it actually passed; with a shorter argument list
// they are dropped silently.
void devolver(A a, std::size_t i, rt::Value v) {
    if (i < a.size()) a[i] = std::move(v);
}

}  // namespace

AcessoAoSite abrirErrosDoSite() {
    const int conexao = SITE__ABRIR_ARQ_DO_SITE(false, "E");
    // A connection number of zero or below means the table could not be opened, which gives the
    // empty access.
    if (conexao <= 0) return {};
    return AcessoAoSite{conexao, std::string(kAliasErrosDoSite)};
}

void registerSiteRoutines() {
    rt::registerRoutine("SITE__TESTAR_ACESSO_AO_SITE", [](A) { return rt::Value(SITE__TESTAR_ACESSO_AO_SITE()); });
    rt::registerRoutine("SITE__TESTAR_E_TENTAR_CONECTAR_SITE_KORVO",
                        [](A) { return rt::Value(SITE__TESTAR_E_TENTAR_CONECTAR_SITE_KORVO()); });
    rt::registerRoutine("SITE__ABRIR_ARQ_DO_SITE", [](A a) {
        // The create flag defaults to true, and only a logical false turns it off. The table kind
        // becomes "A" when it is blank or not text.
        const rt::Value criar = arg(a, 0);
        const std::string qual = texto(a, 1);
        return rt::Value(static_cast<long long>(
            SITE__ABRIR_ARQ_DO_SITE(!criar.isLogical() || criar.logical(), qual.empty() ? "A" : qual)));
    });
    rt::registerRoutine("SITE__ARQUIVOS_NOMES_E_DIRETORIOS", [](A) {
        rt::Array linhas;
        for (const auto& s : SITE__ARQUIVOS_NOMES_E_DIRETORIOS())
            linhas.push_back(rt::arr({s.executavel, s.nomeDbf, s.nomeBd, s.nomeLocal, s.pastaDeVersoes}));
        return rt::Value::array(std::move(linhas));
    });
    rt::registerRoutine("ATUAL_EXE__NO_SITE__ARRAY_COM_DADOS_DOS_ARQUIVOS", [](A a) {
        // Outputs start empty and zero, so for an executable not in the site list the caller gets
        // a blank version and time, the default date and size 0.
        std::string versao, hora;
        rt::Date data;
        std::int64_t tamanho = 0;
        rt::Value linhas =
            ATUAL_EXE__NO_SITE__ARRAY_COM_DADOS_DOS_ARQUIVOS(texto(a, 0), &versao, &data, &hora, &tamanho);
        devolver(a, 1, rt::Value(versao));
        devolver(a, 2, rt::Value(data));
        devolver(a, 3, rt::Value(hora));
        devolver(a, 4, rt::Value(static_cast<long long>(tamanho)));
        return linhas;
    });
    rt::registerRoutine("ATUAL_EXE__NO_SITE__BAIXAR_ARQUIVO_NOVO", [](A a) {
        std::string baixado;
        // Argument 2 is the size as an integer, or 0 when it is not numeric; argument 3 receives
        // the local name.
        const bool ok = ATUAL_EXE__NO_SITE__BAIXAR_ARQUIVO_NOVO(texto(a, 0), texto(a, 1), numero(a, 2), baixado);
        devolver(a, 3, rt::Value(baixado));
        return rt::Value(ok);
    });
    rt::registerRoutine("SENHA_DO_SITE", [](A) {
        SENHA_DO_SITE();
        return rt::Value();
    });
    rt::registerRoutine("FTP_NO_SITE__DOWNLOAD_DE_ARQUIVOS", [](A a) {
        const std::string silencio = texto(a, 1);
        // A blank second argument becomes "N".
        return rt::Value(
            FTP_NO_SITE__DOWNLOAD_DE_ARQUIVOS(texto(a, 0), silencio.empty() ? "N" : silencio, texto(a, 2)));
    });
    rt::registerRoutine(
        "FTPPROGRESS", [](A a) { return rt::Value(FTPPROGRESS(numero(a, 0), numero(a, 1), texto(a, 2))); }, true);
    rt::registerRoutine(
        "FTPPROGRESS_VE", [](A) { return rt::Value(FTPPROGRESS_VE()); }, true);
    rt::registerRoutine(
        "FTP_NAO_PROGRESS", [](A) { return rt::Value(FTP_NAO_PROGRESS()); }, true);
}

}  // namespace rvz
