/*
 * Gathers network facts of this machine and registers them as runtime routines. The gateway,
 * neighbour and connection lists come from external tool output, parsed by the network_tools
 * readers; when a tool prints nothing, they come from the /proc/net tables read here. The gateway
 * guess takes the neighbours that are not peers of an open connection, and the lowest of those is
 * used when no default route is found. IP_LOCAL resolves the host name first and then scans the
 * interfaces. registerNetworkRoutines wraps each function, writing results into the caller's
 * argument slots where one routine yields several values.
 */
#include "services/network.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <fstream>
#include <set>
#include <sstream>

#include "runtime/error.h"
#include "runtime/names.h"
#include "runtime/registry.h"
#include "runtime/strfuncs.h"
#include "services/network_tools.h"

namespace rvz {
namespace {

std::string trim(std::string_view s) {
    const auto b = s.find_first_not_of(" \t\r\n");
    if (b == std::string_view::npos) return {};
    return std::string(s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1));
}
// A missing or unreadable file gives "", which the table readers turn into empty lists.
std::string readFile(const char* path) {
    std::ifstream in(path);
    std::ostringstream ss;
    if (in) ss << in.rdbuf();
    return ss.str();
}
std::vector<std::string> lines(std::string_view text) {
    std::vector<std::string> out;
    std::istringstream in{std::string(text)};
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}
std::vector<std::string> words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> out;
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}
// The kernel prints IPv4 addresses as the 32-bit word in host order (hex).
std::string hexAddress(const std::string& hex) {
    if (hex.size() != 8 || !std::all_of(hex.begin(), hex.end(), ::isxdigit)) return {};
    const auto v = static_cast<std::uint32_t>(std::stoul(hex, nullptr, 16));
    in_addr a{};
    a.s_addr = v;  // already in network byte order as stored in memory
    char buf[INET_ADDRSTRLEN] = {};
    return inet_ntop(AF_INET, &a, buf, sizeof buf) ? buf : std::string();
}
std::string hexEndpoint(const std::string& text) {
    const auto colon = text.find(':');
    if (colon == std::string::npos) return {};
    const std::string addr = hexAddress(text.substr(0, colon));
    const std::string port = text.substr(colon + 1);
    if (addr.empty() || port.empty() || !std::all_of(port.begin(), port.end(), ::isxdigit)) return {};
    return addr + ":" + std::to_string(std::stoul(port, nullptr, 16));
}
std::string digitsAndDots(std::string_view s) {
    std::string out;
    for (char c : s)
        if (std::isdigit(static_cast<unsigned char>(c)) || c == '.') out += c;
    return out;
}
// Takes the trimmed text after the last mark, so dot leaders such as ". . . :" before it are
// skipped; "" when the mark is absent.
std::string afterLast(const std::string& s, std::string_view mark) {
    const auto p = s.rfind(mark);
    return p == std::string::npos ? std::string() : trim(s.substr(p + mark.size()));
}

}  // namespace

std::string REDES__PCS__NOME_DO_PC(std::string_view upperFlag, int size) {
    char buf[256] = {};
    // The buffer is zeroed and gethostname gets one byte less, so the name stays terminated even
    // when cut; a failure gives "".
    if (::gethostname(buf, sizeof buf - 1) != 0) return {};
    std::string name = trim(buf);
    // Any flag other than "N" or "n" upper-cases the name. Padding only lengthens it; a longer
    // name is kept whole.
    if (rt::UPPER(trim(upperFlag)) != "N") name = rt::UPPER(name);
    if (size > 0 && static_cast<int>(name.size()) < size)
        name.append(static_cast<std::size_t>(size) - name.size(), ' ');
    return name;
}

std::string REDES__PCS__PC_ESTACAO_LINUX_OU_WINDOWS() {
    const std::string v = rt::UPPER(trim(rt::nameText("V_LINUX_OU_DOS_OU_WINDOWS")));
    if (v == "D" || v == "W") return "W";
    if (v == "L") return "L";
    const std::string exe = rt::UPPER(trim(rt::nameText("V_ARQUIVO_EXECUTAVEL")));
    const std::string sup = rt::UPPER(trim(rt::nameText("V__KORVO004__SUPERVISOR__WINDOWS")));
    const bool dotExe = exe.size() >= 4 && exe.compare(exe.size() - 4, 4, ".EXE") == 0;
    // The supervisor name counts only when it is set, so an empty executable name does not match
    // an empty supervisor name.
    return dotExe || (!sup.empty() && exe == sup) ? "W" : "L";
}

std::string gatewayFromRouteTable(std::string_view text) {
    const auto ls = lines(text);
    // Row 0 is the column header.
    for (std::size_t i = 1; i < ls.size(); ++i) {
        const auto w = words(ls[i]);
        // Iface Destination Gateway Flags ...: a default route has destination 0.
        if (w.size() < 4 || w[1] != "00000000") continue;
        const std::string gw = hexAddress(w[2]);
        if (!gw.empty() && gw != "0.0.0.0") return gw;
    }
    return {};
}

std::vector<std::pair<std::string, std::string>> neighboursFromArpTable(std::string_view text) {
    std::vector<std::pair<std::string, std::string>> out;
    const auto ls = lines(text);
    for (std::size_t i = 1; i < ls.size(); ++i) {
        const auto w = words(ls[i]);
        // IP address, HW type, Flags, HW address, Mask, Device; flag 0x2 = complete.
        if (w.size() < 6) continue;
        // Base 16 accepts the "0x" prefix of the flags column. Rows without the complete bit, such
        // as 0x0, are dropped.
        const unsigned long flags = std::strtoul(w[2].c_str(), nullptr, 16);
        if (!(flags & 0x2)) continue;
        // The device is upper-cased to match the rows from arp -an, whose whole line is
        // upper-cased.
        out.emplace_back(w[0], rt::UPPER(w[5]));
    }
    return out;
}

std::vector<std::pair<std::string, std::string>> connectionsFromTcpTable(std::string_view text) {
    std::vector<std::pair<std::string, std::string>> out;
    const auto ls = lines(text);
    for (std::size_t i = 1; i < ls.size(); ++i) {
        const auto w = words(ls[i]);
        if (w.size() < 3) continue;
        // Columns are slot, local endpoint and remote endpoint; a row whose endpoint does not
        // decode is left out.
        const std::string local = hexEndpoint(w[1]);
        const std::string remote = hexEndpoint(w[2]);
        if (!local.empty() && !remote.empty()) out.emplace_back(local, remote);
    }
    return out;
}

std::string lowestCandidate(const std::vector<std::string>& candidates) {
    std::string best;
    long bestLast = -1;
    for (const auto& c : candidates) {
        const auto dot = c.rfind('.');
        const std::string tail = dot == std::string::npos ? c : c.substr(dot + 1);
        const long last =
            tail.empty() || !std::all_of(tail.begin(), tail.end(), ::isdigit) ? 1L << 30 : std::stol(tail);
        if (best.empty() || last < bestLast) {
            best = c;
            bestLast = last;
        }
    }
    return best;
}

// The tools print what the kernel's tables hold; a system without them
// (they are no longer installed everywhere) is read from those tables.
std::vector<std::pair<std::string, std::string>> REDES__PCS__ARP_QUAL_PLACA_E_GATEWAY_NO_LINUX() {
    // The table is read only when the tool printed no lines.
    const std::string out = toolOutput("arp -an");
    if (!out.empty()) return neighboursFromArpOutput(out);
    return neighboursFromArpTable(readFile("/proc/net/arp"));
}

std::vector<std::pair<std::string, std::string>> REDES__PCS__NETSTAT_QUAL_PLACA_NO_LINUX() {
    const std::string out = toolOutput("netstat -nt");
    if (!out.empty()) return connectionsFromNetstatOutput(out);
    return connectionsFromTcpTable(readFile("/proc/net/tcp"));
}

// Runs both tool listings. A neighbour seen as the foreign address of an open connection is
// dropped; the rest keep arp order, repeats included.
std::vector<std::string> REDES__PCS__IPS_POSSIVEIS_P_GATEWAY_NO_LINUX() {
    std::set<std::string> peers;
    for (const auto& [local, foreign] : REDES__PCS__NETSTAT_QUAL_PLACA_NO_LINUX())
        peers.insert(foreign.substr(0, foreign.find(':')));
    std::vector<std::string> out;
    for (const auto& [ip, dev] : REDES__PCS__ARP_QUAL_PLACA_E_GATEWAY_NO_LINUX())
        if (!peers.count(ip)) out.push_back(ip);
    return out;
}

NetworkFacts REDES__PCS__GATEWAY_IPLOCAL_FIXODINAMICO_ROTA() {
    NetworkFacts f;
    const std::string routes = toolOutput("route -n");
    // route -n output is used when present, else /proc/net/route. Only the gateway is set, so
    // localIp, fixed and route stay "".
    f.gateway = routes.empty() ? gatewayFromRouteTable(readFile("/proc/net/route")) : gatewayFromRouteOutput(routes);
    // With no default route the lowest guessed neighbour is taken, or "" when there is none.
    if (f.gateway.empty()) f.gateway = lowestCandidate(REDES__PCS__IPS_POSSIVEIS_P_GATEWAY_NO_LINUX());
    return f;
}

std::string IP_LOCAL() {
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) == 0 && host[0]) {
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* res = nullptr;
        // SOCK_STREAM limits each address to one entry. The first IPv4 and the first IPv6 address
        // are kept, and IPv4 is preferred.
        if (::getaddrinfo(host, nullptr, &hints, &res) == 0 && res) {
            std::string v4, v6;
            for (const addrinfo* p = res; p; p = p->ai_next) {
                char buf[INET6_ADDRSTRLEN] = {};
                if (p->ai_family == AF_INET && v4.empty())
                    v4 =
                        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(p->ai_addr)->sin_addr, buf, sizeof buf)
                            ? buf
                            : "";
                else if (p->ai_family == AF_INET6 && v6.empty())
                    v6 = inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(p->ai_addr)->sin6_addr, buf,
                                   sizeof buf)
                             ? buf
                             : "";
            }
            ::freeaddrinfo(res);
            if (!v4.empty()) return v4;
            if (!v6.empty()) return v6;
        }
    }
    // The name is not resolvable: the first configured interface address.
    std::string found, loopback;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return {};
    for (const ifaddrs* i = list; i; i = i->ifa_next) {
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET || !(i->ifa_flags & IFF_UP)) continue;
        char buf[INET_ADDRSTRLEN] = {};
        if (!inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr, buf, sizeof buf))
            continue;
        // Loopback addresses are kept apart and returned only when no other up interface has an
        // IPv4 address.
        if (i->ifa_flags & IFF_LOOPBACK) {
            if (loopback.empty()) loopback = buf;
        } else if (found.empty()) {
            found = buf;
        }
    }
    ::freeifaddrs(list);
    return found.empty() ? loopback : found;
}

// Each line containing ADAPTADOR opens a new adapter, and lines before the first one are ignored.
// Lines are upper-cased and labels are matched by stems such as "ENDERE" and "GATEWAY PADR", so
// accented letters after them do not matter.
NetworkFacts factsFromIpconfig(std::string_view text) {
    struct Adapter {
        std::string dhcp, server, address, gateway;
    };
    std::vector<Adapter> adapters;
    bool gatewayNext = false;
    for (const auto& raw : lines(text)) {
        const std::string l = rt::UPPER(trim(raw));
        if (l.find("ADAPTADOR") != std::string::npos) {
            adapters.emplace_back();
            gatewayNext = false;
            continue;
        }
        if (adapters.empty()) continue;
        Adapter& a = adapters.back();
        // A gateway label with no address after it makes the next line the gateway; that line is
        // read here before it is checked for labels.
        if (gatewayNext) {
            gatewayNext = false;
            if (a.gateway.empty()) a.gateway = digitsAndDots(l);
        }
        if (l.find("DHCP HABILITADO") != std::string::npos) a.dhcp = afterLast(l, ":");
        else if (l.find("SERVIDOR DHCP") != std::string::npos) a.server = digitsAndDots(afterLast(l, ":"));
        else if (l.find("ENDERE") != std::string::npos && l.find("IPV4") != std::string::npos)
            a.address = digitsAndDots(afterLast(l, ":"));
        else if (l.find("GATEWAY PADR") != std::string::npos) {
            // ". :" ends the dot leader; without it afterLast gives "" and gatewayNext is set.
            a.gateway = digitsAndDots(afterLast(l, ". :"));
            gatewayNext = a.gateway.empty();
        }
    }
    NetworkFacts f;
    const Adapter* one = nullptr;
    int complete = 0;
    for (const auto& a : adapters)
        if (!a.dhcp.empty() && !a.server.empty() && !a.address.empty() && !a.gateway.empty()) {
            ++complete;
            one = &a;
        }
    // No complete adapter, or more than one, leaves every fact "".
    if (complete != 1) return f;
    f.localIp = one->address;
    // A DHCP flag starting with N, as in "NAO", gives "F"; "SIM" gives "D".
    f.fixed = one->dhcp.rfind("N", 0) == 0 ? "F" : "D";
    f.gateway = one->gateway;
    // route holds the DHCP server's address.
    f.route = one->server;
    return f;
}

void registerNetworkRoutines() {
    using A = std::span<rt::Value>;
    // text gives "" for a missing or non-string argument; pairs turns rows into an array of
    // two-element arrays.
    auto text = [](const A& a, std::size_t i) { return i < a.size() && a[i].isString() ? a[i].str() : std::string(); };
    auto pairs = [](const std::vector<std::pair<std::string, std::string>>& rows) {
        rt::Value out = rt::Value::array();
        for (const auto& [x, y] : rows) out.arr()->push_back(rt::arr({x, y}));
        return out;
    };
    rt::registerRoutine(
        "REDES__PCS__NOME_DO_PC",
        [=](A a) {
            // The width comes from the second argument only when it is a number, else 0, which
            // means no padding.
            const int size = a.size() > 1 && a[1].isNumber() ? static_cast<int>(a[1].toInt()) : 0;
            return rt::Value(REDES__PCS__NOME_DO_PC(text(a, 0), size));
        },
        true);
    rt::registerRoutine(
        "REDES__PCS__PC_ESTACAO_LINUX_OU_WINDOWS",
        [](A) { return rt::Value(REDES__PCS__PC_ESTACAO_LINUX_OU_WINDOWS()); }, true);
    rt::registerRoutine(
        "REDES__PCS__GATEWAY_IPLOCAL_FIXODINAMICO_ROTA",
        [](A a) -> rt::Value {
            const NetworkFacts f = REDES__PCS__GATEWAY_IPLOCAL_FIXODINAMICO_ROTA();
            const std::string values[] = {f.localIp, f.fixed, f.gateway, f.route};
            // Results go back through the arguments in the order localIp, fixed, gateway, route,
            // as many as were passed. The routine itself returns a default value.
            for (std::size_t i = 0; i < 4 && i < a.size(); ++i) a[i] = values[i];
            return {};
        },
        true);
    registerNetworkToolRoutines();
    // The list of the network's PCs comes from the desktop system's network
    // browser ("net view"), which this system does not have: nothing listed.
    rt::registerRoutine("REDES__PCS__DETALHES_DOS_PCS_DA_REDE", [](A) { return rt::Value(false); });
    rt::registerRoutine(
        "IP_LOCAL", [](A) { return rt::Value(IP_LOCAL()); }, true);
    rt::registerRoutine(
        "REDES__PCS__ARP_QUAL_PLACA_E_GATEWAY_NO_LINUX",
        [=](A) { return pairs(REDES__PCS__ARP_QUAL_PLACA_E_GATEWAY_NO_LINUX()); }, true);
    rt::registerRoutine(
        "REDES__PCS__NETSTAT_QUAL_PLACA_NO_LINUX", [=](A) { return pairs(REDES__PCS__NETSTAT_QUAL_PLACA_NO_LINUX()); },
        true);
    rt::registerRoutine(
        "REDES__PCS__IPS_POSSIVEIS_P_GATEWAY_NO_LINUX",
        [=](A a) -> rt::Value {
            rt::Value candidates = rt::Value::array();
            for (const auto& ip : REDES__PCS__IPS_POSSIVEIS_P_GATEWAY_NO_LINUX()) candidates.arr()->push_back(ip);
            // Each output slot runs its tool listing again after the candidates were built. The
            // candidate list is both put in the third slot and returned.
            if (a.size() > 0) a[0] = pairs(REDES__PCS__NETSTAT_QUAL_PLACA_NO_LINUX());
            if (a.size() > 1) a[1] = pairs(REDES__PCS__ARP_QUAL_PLACA_E_GATEWAY_NO_LINUX());
            if (a.size() > 2) a[2] = candidates;
            return candidates;
        },
        true);
}

}  // namespace rvz
