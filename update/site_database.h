#pragma once
// The maker's site database: its connection (N_CNN_SITE_KORVO), the table
// of published executables kor008_dbf (alias K008) and the site's
// error-report table m837_dbf (alias kau7).
#include <string>
#include <string_view>

#include "runtime/value.h"

namespace rvz {

namespace site_texts {
inline constexpr std::string_view kNaoAchouKor008 =
    "Nao Achou o Arquivo kor008.dbf no site de controle de verooese executaveis";
}  // namespace site_texts

inline constexpr std::string_view kTabelaExecutaveis = "kor008_dbf";
inline constexpr std::string_view kAliasExecutaveis = "K008";
inline constexpr std::string_view kTabelaErrosDoSite = "m837_dbf";
inline constexpr std::string_view kAliasErrosDoSite = "kau7";

// The layout of kor008_dbf: rows {name, type, width, decimals}.
rt::Value estruturaKor008();
// Its tags "01", "02", "03" in order.
const std::vector<std::string>& chavesKor008();

// Connects to the site database into N_CNN_SITE_KORVO (an open site
// connection is used again) and opens, for `qual` "A", kor008_dbf under
// K008 (created with its layout and tags when missing and `criar` is true)
// or, for "E", m837_dbf under kau7, each with its index set when there is
// one.  Answers the site connection, or 0: site not configured, a Linux
// station without internet (V_LINUX_NAO_CONECTA_INTERNET "S"), no
// connection, or the table could not be opened (the connection this call
// made is then ended again).  The connection that was active before is
// active again afterwards.
int SITE__ABRIR_ARQ_DO_SITE(bool criar = true, std::string_view qual = "A");

// Ends the site connection (when open) and sets N_CNN_SITE_KORVO to 0.
void fecharConexaoDoSite();

}  // namespace rvz
