/*
 * Gathers the site globals into a fresh SiteSettings on each call. Hosts, accounts and folders are
 * trimmed, while the database password, cipher key, separators and station key are kept exactly as
 * stored. A blank FTP host or account falls back to the database one.
 */
#include "update/site_settings.h"

#include "runtime/names.h"
#include "runtime/strfuncs.h"

namespace rvz {

namespace {

std::string texto(std::string_view nome) { return rt::nameText(nome); }

std::string aparado(std::string_view nome) { return std::string(rt::ALLTRIM(rt::nameText(nome))); }

}  // namespace

SiteSettings siteSettings() {
    SiteSettings s;
    s.tipoBd = rt::UPPER(aparado("V__SITE_KORVO__TIPO_DO__BD"));
    s.hostBd = aparado("V__SITE_KORVO__IP_BANCO__DADOS");
    s.usuarioBd = aparado("V__SITE_KORVO__USER_ROOT__BD");
    // Not trimmed, so blanks inside or around the password are kept.
    s.senhaBd = texto("V__SITE_KORVO__SENHA_ROOT__BD");
    s.databaseBd = aparado("V__SITE_KORVO__DATABASE__BD");
    s.hostFtp = aparado("V__SITE_KORVO__HOST_FTP");
    if (s.hostFtp.empty()) s.hostFtp = s.hostBd;
    s.usuarioFtp = aparado("V__SITE_KORVO__USUARIO_FTP");
    if (s.usuarioFtp.empty()) s.usuarioFtp = s.usuarioBd;
    s.senhaFtp = std::string(rt::ALLTRIM(texto("V_SENHA_SITE_KORVO")));
    s.senhaReserva = s.senhaBd;
    s.chaveSenha = texto("V_CRIPTOGRAFIA_SENHA_SITE_KORVO");
    s.diretorio = aparado("V_DIRETORIO_NO_SITE");
    s.diretorioNovo = aparado("V_DIRETORIO_NOVO_NO_SITE");
    s.diretorio02 = aparado("V_DIRETORIO_02_NO_SITE");
    s.diretorioVersoes = aparado("V_DIRETORIO_VERSOES_SITE");
    // Separators are left untrimmed, so a blank or line-end separator survives.
    s.separadorCampo = texto("V_SEPARADOR_CAMPO_NOVO_SITE");
    s.finalLinha = texto("V_FINAL_LINHA_NOVO_SITE");
    s.chaveEstacao = texto("V_SENHA_B_D");
    // A blank station key is replaced by a built-in default.
    if (s.chaveEstacao.empty()) s.chaveEstacao = "plum_vexa_trowd";
    return s;
}

std::string hostDoSite() { return siteSettings().hostFtp; }

bool estacaoLinux() {
    const auto v = rt::lookupName("VLINUX");
    // Only a logical false in VLINUX gives false; an absent or non-logical value counts as Linux.
    return !v || !v->isLogical() || v->logical();
}

}  // namespace rvz
