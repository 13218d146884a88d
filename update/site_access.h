#pragma once
// Whether the maker's host can be reached at all: its name must resolve.
#include <string>
#include <string_view>

namespace rvz {

// True when the host name resolves to at least one address (a "host:port"
// is looked up without its port).
bool nomeResolve(std::string_view host);

// True when the maker host's name resolves.
bool SITE__TESTAR_ACESSO_AO_SITE();
// "S" when the test above succeeds, else "N".
std::string SITE__TESTAR_E_TENTAR_CONECTAR_SITE_KORVO();

}  // namespace rvz
