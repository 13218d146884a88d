/*
 * Parses the text printed by route, arp, netstat, ifconfig, tty and ps, and builds routines on it
 * and on network.cpp's facts. Those routines keep CG2's first row, write and read the vonoeslo.sys
 * key file, and set the default route. Tool text comes from toolOutput, which joins the lines
 * COMANDO_EXTERNO__ENVIAR_P_ARQUIVO__LINHAS_NUM_ARRAY returns. Routines that use CG2 open it
 * through an AliasScope, construct an AreaSelect on the current work area, and make the first row
 * current with firstRowOfCg2 before reading with cg2Text or writing with storeInCg2.
 * registerNetworkToolRoutines exposes each routine by name, passing several results back through
 * argument slots.
 */
#include "services/network_tools.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <fstream>
#include <set>
#include <sstream>

#include "console/alias_scope.h"
#include "runtime/error.h"
#include "runtime/file_write.h"
#include "runtime/names.h"
#include "runtime/registry.h"
#include "runtime/strfuncs.h"
#include "runtime/workarea.h"
#include "services/commands.h"
#include "services/network.h"
#include "services/record_lock.h"

namespace rvz {
namespace {

// Name of the key file in the VDBF folder and the three keys written to it; the reader compares
// upper-cased keys against these.
constexpr std::string_view kVonoeslo = "vonoeslo.sys";
constexpr std::string_view kChaveNome = "NOMEPCKORVO";
constexpr std::string_view kChaveEstacao = "ESTACAOCKORVO";
constexpr std::string_view kChaveIp = "IPPCKORVO";

std::vector<std::string> lines(std::string_view text) {
    std::vector<std::string> out;
    std::istringstream in{std::string(text)};
    for (std::string l; std::getline(in, l);) {
        // A trailing '\r' is dropped so text with CRLF line ends parses the same.
        if (!l.empty() && l.back() == '\r') l.pop_back();
        out.push_back(l);
    }
    return out;
}

std::vector<std::string> words(std::string_view line) {
    std::istringstream in{std::string(line)};
    std::vector<std::string> out;
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

std::string digitsAndDotsFrom(const std::string& line, std::size_t column) {
    std::string out;
    for (std::size_t i = column; i < line.size(); ++i) {
        const char c = line[i];
        if (!std::isdigit(static_cast<unsigned char>(c)) && c != '.') break;
        out += c;
    }
    return out;
}

// Matches netstat's "Active ..." section titles and its "Proto ..." column header.
bool isHeader(const std::string& upperTrimmed) {
    return upperTrimmed.rfind("ACTIVE", 0) == 0 || upperTrimmed.rfind("PROTO", 0) == 0;
}

// The first row of CG2 made current; false when CG2 cannot be opened.
bool firstRowOfCg2() {
    // Leaves CG2 as the selected work area, which cg2Text and storeInCg2 rely on.
    if (!rt::workAreas().select(std::string_view("CG2"))) return false;
    rt::dbGoTop();
    return true;
}

std::string cg2Text(std::string_view field) {
    // An empty table, a missing field or a non-string value gives "".
    if (rt::isEof() || rt::fieldPos(field) == 0) return {};
    const rt::Value v = rt::fieldGetByName(field);
    return v.isString() ? rt::trimBlanks(v.str()) : std::string();
}

// Writes the fields that exist in CG2's first row (appended when the table
// is empty), under the record lock.
void storeInCg2(const std::vector<std::pair<std::string_view, std::string>>& values) {
    // An empty table gets a row appended first; if the append fails, nothing is written.
    if (rt::isEof() && !rt::dbAppend()) return;
    // Loops until G_EM_USO returns false, then writes, calls G_DESTRAVA and commits.
    while (G_EM_USO()) {}
    for (const auto& [field, value] : values)
        if (rt::fieldPos(field) > 0 && !value.empty()) rt::fieldPutByName(field, rt::Value(value));
    G_DESTRAVA();
    commitAllKeepingLocks();
}

// False when the site-test routine is not registered.
bool siteAnswers() {
    return rt::routineExists("SITE__TESTAR_ACESSO_AO_SITE") && rt::callRoutine("SITE__TESTAR_ACESSO_AO_SITE").logical();
}

bool callRouteRoutine(std::string_view name, const std::string& ip) {
    std::array<rt::Value, 1> args{ip};
    return rt::callRoutine(name, args).logical();
}

bool runRoute(std::string_view verb, std::string_view ip) {
    // The address goes into command text: only a plain dotted address may.
    if (!isIpv4Address(ip)) return false;
    return COMANDO_EXTERNO__EXECUTAR("route " + std::string(verb) + " default gw " + std::string(ip)) == 0;
}

}  // namespace

bool isIpv4Address(std::string_view text) {
    int parts = 0;
    std::size_t i = 0;
    // i == size is let in so that a trailing dot or empty text reaches j == i and fails.
    while (i <= text.size()) {
        std::size_t j = i;
        int value = 0;
        while (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j])) && j - i < 3)
            value = value * 10 + (text[j++] - '0');
        if (j == i || value > 255) return false;
        ++parts;
        if (j == text.size()) break;
        if (text[j] != '.') return false;
        i = j + 1;
    }
    return parts == 4;
}

AddressRows neighboursFromArpOutput(std::string_view text) {
    AddressRows out;
    for (const std::string& raw : lines(text)) {
        const std::string l = rt::UPPER(raw);
        const auto open = l.find('(');
        const auto close = l.find(')', open == std::string::npos ? 0 : open);
        if (open == std::string::npos || close == std::string::npos) continue;
        const std::string ip = rt::trimBlanks(l.substr(open + 1, close - open - 1));
        const auto on = l.find(" ON ", close);
        const std::string dev = on == std::string::npos ? std::string() : rt::trimBlanks(l.substr(on + 4));
        out.emplace_back(ip, words(dev).empty() ? std::string() : words(dev).front());
    }
    return out;
}

AddressRows connectionsFromNetstatOutput(std::string_view text) {
    AddressRows out;
    bool inRows = false;
    for (const std::string& raw : lines(text)) {
        const std::string l = rt::UPPER(rt::trimBlanks(raw));
        if (l.empty()) continue;
        if (isHeader(l)) {
            if (inRows) break;
            continue;
        }
        inRows = true;
        const auto w = words(l);
        if (w.size() >= 5) out.emplace_back(w[3], w[4]);
    }
    return out;
}

std::string gatewayFromRouteOutput(std::string_view text) {
    std::size_t column = std::string::npos;
    for (const std::string& raw : lines(text)) {
        const std::string l = rt::UPPER(raw);
        if (column == std::string::npos) {
            column = l.find("GATEWAY");
            continue;
        }
        const std::string gw = digitsAndDotsFrom(l, column);
        if (!gw.empty() && gw != "0.0.0.0") return gw;
    }
    return {};
}

// Handles both the "inet addr:" and the "inet " layouts. An interface block is skipped when its
// name is lo or its header says LOOPBACK, and 127 addresses and anything not a dotted IPv4 address
// are dropped.
std::vector<std::string> addressesFromIfconfigOutput(std::string_view text) {
    std::vector<std::string> out;
    bool loopback = false;
    for (const std::string& raw : lines(text)) {
        const std::string l = rt::UPPER(raw);
        // A line that starts at the margin opens an interface.
        if (!l.empty() && !std::isspace(static_cast<unsigned char>(l[0])))
            loopback = l.rfind("LO:", 0) == 0 || l.rfind("LO ", 0) == 0 || l.find("LOOPBACK") != std::string::npos;
        if (loopback) continue;
        std::string address;
        if (const auto p = l.find("INET ADDR:"); p != std::string::npos) {
            address = digitsAndDotsFrom(l, p + 10);
        } else if (const auto q = l.find("INET "); q != std::string::npos) {
            const auto w = words(l.substr(q + 5));
            if (!w.empty()) address = w.front();
        }
        if (isIpv4Address(address) && address.rfind("127", 0) != 0) out.push_back(address);
    }
    return out;
}

// From tty's "/dev/pts/3" the terminal is "pts/3". Each ps line with "telnetd: " names a client in
// its next word. The last line that also lists the terminal as a word wins; otherwise the client
// is returned only when exactly one telnetd line exists, else "".
std::string terminalClientFromPs(std::string_view ttyText, std::string_view psText) {
    const auto ttyWords = words(ttyText);
    const std::string tty = ttyWords.empty() ? std::string() : ttyWords.front();
    const auto pts = tty.find("pts/");
    const std::string terminal = pts == std::string::npos ? std::string() : tty.substr(pts);
    std::string only, named;
    int count = 0;
    for (const std::string& l : lines(psText)) {
        const auto p = l.find("telnetd: ");
        if (p == std::string::npos) continue;
        const auto w = words(l.substr(p + 9));
        if (w.empty()) continue;
        ++count;
        only = w.front();
        const auto all = words(l);
        if (!terminal.empty() && std::find(all.begin(), all.end(), terminal) != all.end()) named = w.front();
    }
    if (!named.empty()) return named;
    return count == 1 ? only : std::string();
}

// Each line gets a "\n". A command that yields no lines gives "", which makes the callers in
// network.cpp read the /proc tables instead.
std::string toolOutput(const std::string& command) {
    std::string text;
    for (const std::string& l : COMANDO_EXTERNO__ENVIAR_P_ARQUIVO__LINHAS_NUM_ARRAY(command)) text += l + "\n";
    return text;
}

// System facts come first. Any empty one is filled from CG2, the route always comes from CG2, and
// the three system-side values are written back. When CG2 cannot be opened, the facts are returned
// with route empty.
OlderFacts REDES__PCS__OBTEM_IP_GATEWAY_ROTA_NOMEPC() {
    RT_ROUTINE("REDES__PCS__OBTEM_IP_GATEWAY_ROTA_NOMEPC");
    OlderFacts f;
    f.localIp = IP_LOCAL();
    f.gateway = REDES__PCS__GATEWAY_IPLOCAL_FIXODINAMICO_ROTA().gateway;
    f.pcName = REDES__PCS__NOME_DO_PC("S");
    AliasScope cg2("CG2");
    rt::AreaSelect keep(rt::workAreas().current());
    if (!cg2.ok() || !firstRowOfCg2()) return f;
    if (f.localIp.empty()) f.localIp = cg2Text("IPLINUX");
    if (f.gateway.empty()) f.gateway = cg2Text("GATEWAY");
    if (f.pcName.empty()) f.pcName = cg2Text("NOMELINUX");
    f.route = cg2Text("ROTALINUX");
    storeInCg2({{"IPLINUX", f.localIp}, {"GATEWAY", f.gateway}, {"NOMELINUX", f.pcName}});
    return f;
}

// A null pointer skips that listing; the gateway is always gathered afresh.
std::string REDES__PCS__OBTEM_GATEWAY(AddressRows* netstat, AddressRows* arp) {
    if (netstat) *netstat = REDES__PCS__NETSTAT_QUAL_PLACA_NO_LINUX();
    if (arp) *arp = REDES__PCS__ARP_QUAL_PLACA_E_GATEWAY_NO_LINUX();
    return REDES__PCS__GATEWAY_IPLOCAL_FIXODINAMICO_ROTA().gateway;
}

std::vector<std::string> REDES__PCS__OBTEM_IPS_DO_PC() { return addressesFromIfconfigOutput(toolOutput("ifconfig")); }

// The file sits in the VDBF folder, with a '/' added when missing; an empty VDBF leaves the bare
// file name.
std::string arquivoVonoeslo() {
    std::string folder = rt::nameText("VDBF");
    if (!folder.empty() && folder.back() != '/') folder += '/';
    return folder + std::string(kVonoeslo);
}

bool REDES__PCS__GERAR_ARQ_KORVO_NOMEPC_ESTACAO_IPLOCAL(std::string_view pcName, std::string_view station,
                                                        std::string_view localIp) {
    // Writes three KEY=value lines with trimmed values, such as "NOMEPCKORVO=PC01"; the file is
    // replaced whole with mode 0644.
    const std::string text = std::string(kChaveNome) + "=" + rt::trimBlanks(pcName) + "\n" +
                             std::string(kChaveEstacao) + "=" + rt::trimBlanks(station) + "\n" + std::string(kChaveIp) +
                             "=" + rt::trimBlanks(localIp) + "\n";
    return rt::replaceFile(arquivoVonoeslo(), text, 0644).ok();
}

// Keys are matched case-insensitively, and a value keeps any '=' after the first. Absent keys
// leave the caller's strings as they were; the result is false only when the file cannot be
// opened.
bool REDES__PCS__OBTER_DO_ARQ_KORVO_NOMEPC_ESTACAO_IPLOCAL(std::string& pcName, std::string& station,
                                                           std::string& localIp) {
    std::ifstream in(arquivoVonoeslo(), std::ios::binary);
    if (!in) return false;
    for (std::string l; std::getline(in, l);) {
        const auto eq = l.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = rt::UPPER(rt::trimBlanks(l.substr(0, eq)));
        const std::string value = rt::trimBlanks(l.substr(eq + 1));
        if (key == kChaveNome) pcName = value;
        else if (key == kChaveEstacao) station = value;
        else if (key == kChaveIp) localIp = value;
    }
    return true;
}

std::string REDES__PCS__ANTIGO_OBTEM_IPS_PARA_ESTACAO() {
    const std::string ip = terminalClientFromPs(toolOutput("tty"), toolOutput("ps ax"));
    // The client is also stored in V_IP_ESTAC, even when it is "".
    rt::setName("V_IP_ESTAC", rt::Value(ip));
    return ip;
}

bool ROTA__ROUTE__ADICIONAR(std::string_view ip) { return runRoute("add", ip); }
bool ROTA__ROUTE__DELETAR(std::string_view ip) { return runRoute("delete", ip); }

// Tries, in order, the stored ROTALINUX, the stored GATEWAY and, unless search is "N", the guessed
// neighbours; invalid and repeated addresses are dropped. Each one is added as default route
// through the registered routine. The first for which the site answers is saved as ROTALINUX and
// returned, and the others are deleted again; "" when none works.
std::string ROTA__ROUTE__CALCULAR_PARA_SERVIDOR_LINUX(std::string_view search) {
    RT_ROUTINE("ROTA__ROUTE__CALCULAR_PARA_SERVIDOR_LINUX");
    AliasScope cg2("CG2");
    rt::AreaSelect keep(rt::workAreas().current());
    const bool haveCg2 = cg2.ok() && firstRowOfCg2();
    std::vector<std::string> candidates;
    auto add = [&candidates](const std::string& ip) {
        if (isIpv4Address(ip) && std::find(candidates.begin(), candidates.end(), ip) == candidates.end())
            candidates.push_back(ip);
    };
    if (haveCg2) {
        add(cg2Text("ROTALINUX"));
        add(cg2Text("GATEWAY"));
    }
    if (rt::UPPER(rt::trimBlanks(search)) != "N")
        for (const std::string& ip : REDES__PCS__IPS_POSSIVEIS_P_GATEWAY_NO_LINUX()) add(ip);
    for (const std::string& ip : candidates) {
        if (!callRouteRoutine("ROTA__ROUTE__ADICIONAR", ip)) continue;
        if (siteAnswers()) {
            if (haveCg2 && firstRowOfCg2()) storeInCg2({{"ROTALINUX", ip}});
            return ip;
        }
        callRouteRoutine("ROTA__ROUTE__DELETAR", ip);
    }
    return {};
}

void registerNetworkToolRoutines() {
    using A = std::span<rt::Value>;
    auto text = [](const A& a, std::size_t i) { return i < a.size() && a[i].isString() ? a[i].str() : std::string(); };
    auto pairs = [](const AddressRows& rows) {
        rt::Value out = rt::Value::array();
        for (const auto& [x, y] : rows) out.arr()->push_back(rt::arr({x, y}));
        return out;
    };
    auto list = [](const std::vector<std::string>& items) {
        rt::Array out(items.begin(), items.end());
        return rt::Value::array(std::move(out));
    };
    rt::registerRoutine("REDES__PCS__OBTEM_IP_GATEWAY_ROTA_NOMEPC", [](A a) -> rt::Value {
        const OlderFacts f = REDES__PCS__OBTEM_IP_GATEWAY_ROTA_NOMEPC();
        const std::string values[] = {f.localIp, f.gateway, f.pcName, f.route};
        for (std::size_t i = 0; i < 4 && i < a.size(); ++i) a[i] = values[i];
        // Always returns true; results go into up to four argument slots as localIp, gateway,
        // pcName, route.
        return true;
    });
    rt::registerRoutine("REDES__PCS__OBTEM_GATEWAY", [=](A a) -> rt::Value {
        AddressRows netstat, arp;
        const std::string gw = REDES__PCS__OBTEM_GATEWAY(&netstat, &arp);
        if (a.size() > 0) a[0] = pairs(netstat);
        if (a.size() > 1) a[1] = pairs(arp);
        if (a.size() > 2) a[2] = gw;
        return gw;
    });
    rt::registerRoutine("REDES__PCS__OBTEM_IPS_DO_PC", [=](A) { return list(REDES__PCS__OBTEM_IPS_DO_PC()); });
    rt::registerRoutine("REDES__PCS__GERAR_ARQ_KORVO_NOMEPC_ESTACAO_IPLOCAL", [=](A a) {
        return rt::Value(REDES__PCS__GERAR_ARQ_KORVO_NOMEPC_ESTACAO_IPLOCAL(text(a, 0), text(a, 1), text(a, 2)));
    });
    rt::registerRoutine("REDES__PCS__OBTER_DO_ARQ_KORVO_NOMEPC_ESTACAO_IPLOCAL", [=](A a) {
        // The arguments' own values go in first, so keys missing from the file give them back
        // unchanged.
        std::string pc = text(a, 0), station = text(a, 1), ip = text(a, 2);
        const bool r = REDES__PCS__OBTER_DO_ARQ_KORVO_NOMEPC_ESTACAO_IPLOCAL(pc, station, ip);
        if (a.size() > 0) a[0] = pc;
        if (a.size() > 1) a[1] = station;
        if (a.size() > 2) a[2] = ip;
        return rt::Value(r);
    });
    rt::registerRoutine("REDES__PCS__ANTIGO_OBTEM_IPS_PARA_ESTACAO",
                        [](A) { return rt::Value(REDES__PCS__ANTIGO_OBTEM_IPS_PARA_ESTACAO()); });
    rt::registerRoutine("ROTA__ROUTE__ADICIONAR", [=](A a) { return rt::Value(ROTA__ROUTE__ADICIONAR(text(a, 0))); });
    rt::registerRoutine("ROTA__ROUTE__DELETAR", [=](A a) { return rt::Value(ROTA__ROUTE__DELETAR(text(a, 0))); });
    rt::registerRoutine("ROTA__ROUTE__CALCULAR_PARA_SERVIDOR_LINUX", [=](A a) {
        // Without a string argument the search defaults to "S", which includes the guessed
        // candidates.
        return rt::Value(ROTA__ROUTE__CALCULAR_PARA_SERVIDOR_LINUX(a.empty() || !a[0].isString() ? "S" : a[0].str()));
    });
}

}  // namespace rvz
