#pragma once
// The maker's site as the deployment configures it: the global settings
// the start-up declares, read in one place.
//
//   V__SITE_KORVO__TIPO_DO__BD      site database kind "P" / "M"
//   V__SITE_KORVO__IP_BANCO__DADOS  site host (database; "host:port" allowed)
//   V__SITE_KORVO__USER_ROOT__BD    site database account
//   V__SITE_KORVO__SENHA_ROOT__BD   its password; also the FTP fall-back password
//   V__SITE_KORVO__DATABASE__BD     site database name
//   V__SITE_KORVO__HOST_FTP         FTP host ("host:port" allowed); blank or
//                                   absent: the site host above
//   V__SITE_KORVO__USUARIO_FTP      FTP account; blank or absent: the site
//                                   database account
//   V_SENHA_SITE_KORVO              FTP password (plain, in memory only)
//   V_CRIPTOGRAFIA_SENHA_SITE_KORVO key of the stored FTP password
//   V_DIRETORIO_NO_SITE, V_DIRETORIO_NOVO_NO_SITE, V_DIRETORIO_02_NO_SITE,
//   V_DIRETORIO_VERSOES_SITE        folders on the FTP host
//   V_SEPARADOR_CAMPO_NOVO_SITE, V_FINAL_LINHA_NOVO_SITE  separators of the
//                                   control file
//   V_SENHA_B_D                     the station settings key (control file)
#include <string>

namespace rvz {

struct SiteSettings {
    std::string tipoBd, hostBd, usuarioBd, senhaBd, databaseBd;
    std::string hostFtp, usuarioFtp, senhaFtp, senhaReserva;
    std::string chaveSenha;
    std::string diretorio, diretorioNovo, diretorio02, diretorioVersoes;
    std::string separadorCampo, finalLinha;
    std::string chaveEstacao;
};

SiteSettings siteSettings();

// The maker host as messages name it (the FTP host).
std::string hostDoSite();

// This program runs on Linux unless VLINUX says otherwise.
bool estacaoLinux();

}  // namespace rvz
