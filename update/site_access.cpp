/*
 * Checks whether the maker's host is reachable by resolving its name through getaddrinfo only; no
 * connection is opened. splitHostPort drops any port first, and the address list is freed whenever
 * one came back.
 */
#include "update/site_access.h"

#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>

#include "dbaccess/connections.h"
#include "runtime/error.h"
#include "update/site_settings.h"

namespace rvz {

bool nomeResolve(std::string_view host) {
    const HostPort hp = splitHostPort(host);
    if (hp.host.empty()) return false;
    addrinfo dica{};
    dica.ai_family = AF_UNSPEC;
    dica.ai_socktype = SOCK_STREAM;
    addrinfo* lista = nullptr;
    const int rc = ::getaddrinfo(hp.host.c_str(), nullptr, &dica, &lista);
    const bool resolveu = rc == 0 && lista != nullptr;
    if (lista) ::freeaddrinfo(lista);
    return resolveu;
}

bool SITE__TESTAR_ACESSO_AO_SITE() {
    RT_ROUTINE("SITE__TESTAR_ACESSO_AO_SITE");
    return nomeResolve(hostDoSite());
}

std::string SITE__TESTAR_E_TENTAR_CONECTAR_SITE_KORVO() {
    RT_ROUTINE("SITE__TESTAR_E_TENTAR_CONECTAR_SITE_KORVO");
    // Gives the yes/no as the "S"/"N" text that callers compare against.
    return SITE__TESTAR_ACESSO_AO_SITE() ? "S" : "N";
}

}  // namespace rvz
