#pragma once
// The network facts as the operating system's own tools print them
// ("route -n", "arp -an", "netstat -nt", "ifconfig", "tty", "ps ax"), the
// older gatherers and files of the family that read them, and the default
// route changers.
//
// The readers take the tools' output as text so they can be fed captured
// output; the live routines run the tool with its output captured into a
// temporary file and read it as lines.  Name lookups are switched off
// ("-n") because a neighbour without a name would stall the tool and a
// connection's peer printed as a name could not be compared with the
// neighbour table's addresses.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "runtime/value.h"

namespace rvz {

using AddressRows = std::vector<std::pair<std::string, std::string>>;

// --- Readers of tool output ----------------------------------------------------
// "arp -a": rows {address between "(" and ")", the interface after " ON "},
// upper-cased.
AddressRows neighboursFromArpOutput(std::string_view text);
// "netstat": rows {local, foreign} from the 4th and 5th columns; header
// lines ("ACTIVE ...", "PROTO ...") are skipped before the rows, and the
// next header after them ends the reading (the UNIX sockets that follow).
AddressRows connectionsFromNetstatOutput(std::string_view text);
// "route -n": under the header line holding "GATEWAY", the run of digits and
// "." starting at that word's column; the first that is neither empty nor
// "0.0.0.0".  "" when there is none.
std::string gatewayFromRouteOutput(std::string_view text);
// "ifconfig": the addresses after "INET ADDR:" (or "INET " in the newer
// layout), skipping the loopback interface and addresses beginning "127".
std::vector<std::string> addressesFromIfconfigOutput(std::string_view text);
// The address of the terminal client of this session: "tty" names the
// terminal ("/dev/pts/3"); among the "ps ax" lines holding "telnetd: " the
// one naming that terminal, else the only one, gives the address after it.
std::string terminalClientFromPs(std::string_view ttyText, std::string_view psText);

// True for a dotted IPv4 address (four numbers 0-255).
bool isIpv4Address(std::string_view text);

// --- Live readers --------------------------------------------------------------
// The tool's output lines ("" joined by newlines); empty when it cannot run.
std::string toolOutput(const std::string& command);

// --- Older routines of the family -------------------------------------------------
struct OlderFacts {
    std::string localIp, gateway, pcName, route;
};
// Gathers this PC's address, gateway and name and the stored route; keeps
// the last values in CG2 (IPLINUX, GATEWAY, NOMELINUX, ROTALINUX) and takes
// the stored one for a fact that cannot be read now.
OlderFacts REDES__PCS__OBTEM_IP_GATEWAY_ROTA_NOMEPC();
// The gateway from "route -n", else the lowest neighbour that is no peer of
// an open connection; the two tables it looked at come back too.
std::string REDES__PCS__OBTEM_GATEWAY(AddressRows* netstat = nullptr, AddressRows* arp = nullptr);
// This PC's addresses from "ifconfig".
std::vector<std::string> REDES__PCS__OBTEM_IPS_DO_PC();

// "vonoeslo.sys" beside the table CG0 (in VDBF, else the program folder):
// keyed lines NOMEPCKORVO, ESTACAOCKORVO and IPPCKORVO.
std::string arquivoVonoeslo();
bool REDES__PCS__GERAR_ARQ_KORVO_NOMEPC_ESTACAO_IPLOCAL(std::string_view pcName, std::string_view station,
                                                        std::string_view localIp);
// False (outputs untouched) when the file is missing.
bool REDES__PCS__OBTER_DO_ARQ_KORVO_NOMEPC_ESTACAO_IPLOCAL(std::string& pcName, std::string& station,
                                                           std::string& localIp);

// The address of this session's terminal client into V_IP_ESTAC (see
// terminalClientFromPs); answers it.
std::string REDES__PCS__ANTIGO_OBTEM_IPS_PARA_ESTACAO();

// "route add default gw " / "route delete default gw " + ip; an ip that is
// not a dotted address is refused without running anything.  True when the
// command ended well.
bool ROTA__ROUTE__ADICIONAR(std::string_view ip);
bool ROTA__ROUTE__DELETAR(std::string_view ip);
// Tries default routes through the stored route, the stored gateway and
// (search "S") the gateway candidates until the maker's site answers
// (SITE__TESTAR_ACESSO_AO_SITE); a route that does not help is deleted
// again.  The working one is stored in CG2's ROTALINUX and answered; ""
// when none helped.  Routes are added and deleted through the routines of
// those names, so the suite's administrator tools can stand in.
std::string ROTA__ROUTE__CALCULAR_PARA_SERVIDOR_LINUX(std::string_view search = "S");

void registerNetworkToolRoutines();

}  // namespace rvz
