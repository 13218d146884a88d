// Network facts: the readers of the system's tables on fixed texts, and the
// live facts of this machine (which always has at least a loopback).
#include <gtest/gtest.h>

#include <unistd.h>

#include "runtime/names.h"
#include "services/network.h"

namespace rvz {
namespace {

// The header of the route table has the column names only, and each case adds its rows after it.
constexpr const char* kRouteHeader =
    "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";

TEST(NetworkTables, DefaultRouteGateway) {
    const struct {
        std::string body;
        const char* gateway;
    } cases[] = {
        {"eth0\t0000A8C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n"
         "eth0\t00000000\t0100A8C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n",
         "192.168.0.1"},
        {"eth0\t00000000\t00000000\t0001\t0\t0\t0\t00000000\t0\t0\t0\n", ""},  // only 0.0.0.0
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(gatewayFromRouteTable(kRouteHeader + c.body), c.gateway);
}

TEST(NetworkTables, NeighboursConnectionsAndCandidates) {
    const auto arp = neighboursFromArpTable(
        "IP address       HW type     Flags       HW address            Mask     Device\n"
        "10.0.0.9         0x1         0x2         00:11:22:33:44:55     *        eth0\n"
        "10.0.0.7         0x1         0x0         00:00:00:00:00:00     *        eth0\n");
    // The entry with flags 0x0 and an all-zero hardware address is dropped, and the device name is
    // returned upper-cased.
    ASSERT_EQ(arp.size(), 1u);  // incomplete entries are no neighbours
    EXPECT_EQ(arp[0], (std::pair<std::string, std::string>{"10.0.0.9", "ETH0"}));

    const auto tcp = connectionsFromTcpTable(
        "  sl  local_address rem_address   st tx_queue rx_queue\n"
        "   0: 0100007F:1F90 00000000:0000 0A 00000000:00000000\n"
        "   1: 0F00000A:C350 0900000A:0016 01 00000000:00000000\n");
    ASSERT_EQ(tcp.size(), 2u);
    EXPECT_EQ(tcp[1], (std::pair<std::string, std::string>{"10.0.0.15:50000", "10.0.0.9:22"}));

    EXPECT_EQ(lowestCandidate({"10.0.0.254", "10.0.0.1", "10.0.0.20"}), "10.0.0.1");
    EXPECT_EQ(lowestCandidate({"192.168.1.5"}), "192.168.1.5");
    // The lowest address of the candidates wins; an empty list gives an empty text.
    EXPECT_EQ(lowestCandidate({}), "");
}

TEST(NetworkTables, IpconfigNeedsExactlyOneCompleteAdapter) {
    const std::string adapter1 =
        "Adaptador Ethernet Ethernet:\n"
        "   DHCP Habilitado. . . . . . . . . . . . : Nao\n"
        "   Endereco IPv4. . . . . . . . . . . . . : 192.168.0.10(Preferencial)\n"
        "   Gateway Padrao. . . . . . . . . . . . . : \n"
        "                                       192.168.0.1\n"
        "   Servidor DHCP . . . . . . . . . . . . . : 192.168.0.2\n";
    const std::string adapter2 =
        "Adaptador de Rede sem Fio Wi-Fi:\n"
        "   DHCP Habilitado. . . . . . . . . . . . : Sim\n"
        "   Endereco IPv4. . . . . . . . . . . . . : 10.1.1.5\n"
        "   Gateway Padrao. . . . . . . . . . . . . : 10.1.1.1\n"
        "   Servidor DHCP . . . . . . . . . . . . . : 10.1.1.1\n";
    // The "(Preferencial)" suffix is cut from the address, "Nao" for DHCP gives "F", the gateway
    // is taken from the following line when its own line is blank, and the route is the DHCP
    // server.
    NetworkFacts one = factsFromIpconfig("Configuracao de IP do Windows\n\n" + adapter1);
    EXPECT_EQ(one.localIp, "192.168.0.10");
    EXPECT_EQ(one.fixed, "F");
    EXPECT_EQ(one.gateway, "192.168.0.1");  // given on the next line
    EXPECT_EQ(one.route, "192.168.0.2");
    // DHCP "Sim" gives "D".
    EXPECT_EQ(factsFromIpconfig(adapter2).fixed, "D");
    NetworkFacts two = factsFromIpconfig(adapter1 + adapter2);
    // With two complete adapters no fact is reported: all four stay empty.
    EXPECT_EQ(two.localIp + two.fixed + two.gateway + two.route, "");
}

TEST(NetworkFacts, ThisMachine) {
    // With "S" the name is padded to the given width of 50 and does not start with a blank.
    const std::string name = REDES__PCS__NOME_DO_PC("S", 50);
    ASSERT_EQ(name.size(), 50u);
    EXPECT_NE(name.substr(0, 1), " ");
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    // With "N" the name is the host name just as the system gives it.
    EXPECT_EQ(REDES__PCS__NOME_DO_PC("N"), host);
    EXPECT_FALSE(IP_LOCAL().empty());
    // The facts never fail: the route table may simply have no gateway.
    const NetworkFacts f = REDES__PCS__GATEWAY_IPLOCAL_FIXODINAMICO_ROTA();
    EXPECT_EQ(f.localIp, "");
    // Whatever the route table holds, the gateway has only digits and dots, and may be empty.
    EXPECT_EQ(f.gateway.find_first_not_of("0123456789."), std::string::npos);
}

TEST(NetworkFacts, StationSystemLetter) {
    struct Case {
        const char* setting;
        const char* exe;
        const char* letter;
    } cases[] = {
        {"D", "korvo", "W"},       {"W", "", "W"},        {"L", "korvo.exe", "L"},
        {"", "korvo005.exe", "W"}, {"", "korvo005", "L"}, {"X", "dorvek6b.exe", "W"},
        {"", "super", "W"},
    };
    rt::declareGlobal("V__KORVO004__SUPERVISOR__WINDOWS", "super");
    // "W" and "L" are taken as set; otherwise the executable decides: a name ending in ".exe"
    // gives W, "korvo005" without it gives L. The setting "D" with "korvo" gives W, and the
    // supervisor executable named in V__KORVO004__SUPERVISOR__WINDOWS gives W with no extension.
    for (const auto& c : cases) {
        rt::declareGlobal("V_LINUX_OU_DOS_OU_WINDOWS", c.setting);
        rt::declareGlobal("V_ARQUIVO_EXECUTAVEL", c.exe);
        EXPECT_EQ(REDES__PCS__PC_ESTACAO_LINUX_OU_WINDOWS(), c.letter) << c.setting << c.exe;
    }
}

}  // namespace
}  // namespace rvz
