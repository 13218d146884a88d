#pragma once
// Network facts of this PC: its name, its first address, the default
// gateway, and the neighbour and connection tables the gateway guess uses.
//
// The name and address come from the system (gethostname, getaddrinfo,
// getifaddrs); the gateway, neighbour and connection tables from the
// output of "route -n", "arp -an" and "netstat -nt" (services/network_tools.h),
// or, where those tools are not installed, from /proc/net/route, arp and
// tcp.  Missing tools and files give empty facts; nothing is shown.
#include <string>
#include <string_view>
#include <vector>

#include "runtime/value.h"

namespace rvz {

// The PC's network name, trimmed, upper-cased unless upper is "N", padded
// with blanks to size when shorter and size > 0.
std::string REDES__PCS__NOME_DO_PC(std::string_view upper = "S", int size = 0);

// "W" or "L": from V_LINUX_OU_DOS_OU_WINDOWS ("D"/"W" -> "W", "L" -> "L");
// otherwise "W" when the executable name ends in ".EXE" or is the desktop
// supervisor's (V__KORVO004__SUPERVISOR__WINDOWS), else "L".
std::string REDES__PCS__PC_ESTACAO_LINUX_OU_WINDOWS();

struct NetworkFacts {
    std::string localIp;  // stays "" here, as the suite's Linux rows have it
    std::string fixed;    // "F" fixed or "D" DHCP; "" here
    std::string gateway;
    std::string route;  // "" here
};

// Gathers the facts: the gateway of the default route, else the neighbour
// addresses that are no peer of an open connection (lowest last number).
NetworkFacts REDES__PCS__GATEWAY_IPLOCAL_FIXODINAMICO_ROTA();

// The first address of this PC's name (IPv4 preferred); else the first
// IPv4 address of an interface that is up and not loopback; "" when none.
std::string IP_LOCAL();

// Neighbour table rows {address, interface upper-cased} ("arp -an").
std::vector<std::pair<std::string, std::string>> REDES__PCS__ARP_QUAL_PLACA_E_GATEWAY_NO_LINUX();
// Open connections {local "a.b.c.d:port", foreign "a.b.c.d:port"}
// ("netstat -nt").
std::vector<std::pair<std::string, std::string>> REDES__PCS__NETSTAT_QUAL_PLACA_NO_LINUX();
// Neighbour addresses that are no foreign address of an open connection.
std::vector<std::string> REDES__PCS__IPS_POSSIVEIS_P_GATEWAY_NO_LINUX();

// --- Readers of /proc's tables (kept apart for tests) -----------------------
// The gateway of the first default route of a /proc/net/route text ("" when
// none or only 0.0.0.0).
std::string gatewayFromRouteTable(std::string_view text);
// {address, interface} rows of a /proc/net/arp text (complete entries).
std::vector<std::pair<std::string, std::string>> neighboursFromArpTable(std::string_view text);
// {local, foreign} rows of a /proc/net/tcp text.
std::vector<std::pair<std::string, std::string>> connectionsFromTcpTable(std::string_view text);
// Of several candidates the one whose last number is lowest; "" for none.
std::string lowestCandidate(const std::vector<std::string>& candidates);

// The facts of an "ipconfig /all" text of a Portuguese-language desktop
// station: filled only when exactly one adapter has DHCP flag, DHCP server,
// address and gateway.
NetworkFacts factsFromIpconfig(std::string_view text);

void registerNetworkRoutines();

}  // namespace rvz
