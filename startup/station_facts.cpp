// Computer facts for the station settings record.
#include "startup/station_facts.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace rvz::station_facts {

// Gives the name gethostname reports, with one byte of the zeroed buffer kept back so the text
// always ends in a zero even when the name is cut; a failed call gives "", and a longer name is
// cut to its first 50 characters.
std::string computerName() {
    char buf[256] = {};
    if (::gethostname(buf, sizeof buf - 1) != 0) return {};
    std::string name(buf);
    if (name.size() > 50) name.resize(50);
    return name;
}

std::string platformLetter() {
#ifdef _WIN32
    return "W";
#else
    return "L";
#endif
}

std::string localAddress() {
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return {};
    std::string found;
    for (ifaddrs* a = list; a && found.empty(); a = a->ifa_next) {
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET) continue;
        const auto* in = reinterpret_cast<const sockaddr_in*>(a->ifa_addr);
        if ((ntohl(in->sin_addr.s_addr) >> 24) == 127) continue;
        char text[INET_ADDRSTRLEN] = {};
        if (::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text)) found = text;
    }
    ::freeifaddrs(list);
    return found;
}

// The default route is the line whose destination is "00000000"; a missing file or no such line
// gives "".
std::string gateway() {
    // /proc/net/route: Iface Destination Gateway ... in little-endian hex.
    std::ifstream in("/proc/net/route");
    std::string line;
    std::getline(in, line);  // header
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string iface, dest, gw;
        if (!(fields >> iface >> dest >> gw)) continue;
        if (dest != "00000000") continue;
        in_addr addr{};
        // The hex text is stored as is, so on a little-endian host "0101A8C0" becomes bytes C0 A8
        // 01 01, printed as 192.168.1.1.
        addr.s_addr = static_cast<in_addr_t>(std::strtoul(gw.c_str(), nullptr, 16));
        char text[INET_ADDRSTRLEN] = {};
        if (::inet_ntop(AF_INET, &addr, text, sizeof text)) return text;
    }
    return {};
}

}  // namespace rvz::station_facts
