#pragma once
// Registration of the maker-site routines by name, and the opener the
// error-report sender can be given for the site's error table.
#include "errors/error_report.h"

namespace rvz {

// SITE__*, ATUAL_EXE__NO_SITE__*, SENHA_DO_SITE, FTP_NO_SITE__DOWNLOAD_DE_ARQUIVOS
// and the progress callbacks.  (FTP_NO_SITE__CONECTAR and
// FTP_NO_SITE__TAMANHO_DO_ARQUIVO take a client object and are C++ only.)
void registerSiteRoutines();

// Opens the site's error-report table m837_dbf (alias kau7) for the
// error-report sender: {site connection, "kau7"}, or {0, ""}.
AcessoAoSite abrirErrosDoSite();

}  // namespace rvz
