// The network tools' output as the readers see it (captured text of
// "arp -an", "netstat -n", "route -n", "ifconfig", "tty" and "ps ax"), the
// keyed station file, and the older gatherer and the default-route search
// over a CG2 table of their own, with the route changers and the site test
// standing in by name.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/scratch_folder.h"
#include "common/test_files.h"
#include "runtime/error.h"
#include "runtime/names.h"
#include "runtime/registry.h"
#include "runtime/strfuncs.h"
#include "runtime/workarea.h"
#include "services/network.h"
#include "services/network_tools.h"

namespace fs = std::filesystem;

namespace rvz {
namespace {

TEST(NetworkToolOutput, ArpRowsAreAddressAndInterface) {
    const AddressRows rows = neighboursFromArpOutput(
        "? (192.168.0.1) at 00:11:22:33:44:55 [ether] on eth0\n"
        "gw.lan (10.0.0.254) at <incomplete> on wlan0\n"
        "no address on this line\n");
    EXPECT_EQ(rows, (AddressRows{{"192.168.0.1", "ETH0"}, {"10.0.0.254", "WLAN0"}}));
}

TEST(NetworkToolOutput, NetstatReadsTheInternetSectionOnly) {
    const std::string text =
        "Active Internet connections (w/o servers)\n"
        "Proto Recv-Q Send-Q Local Address           Foreign Address         State\n"
        "tcp        0      0 10.0.0.15:50000         10.0.0.9:22             ESTABLISHED\n"
        "tcp6       0      0 ::1:5432                ::1:40000               TIME_WAIT\n"
        "Active UNIX domain sockets (w/o servers)\n"
        "Proto RefCnt Flags       Type       State         I-Node   Path\n"
        "unix  3      [ ]         STREAM     CONNECTED     12345    /run/x\n";
    EXPECT_EQ(connectionsFromNetstatOutput(text),
              (AddressRows{{"10.0.0.15:50000", "10.0.0.9:22"}, {"::1:5432", "::1:40000"}}));
    EXPECT_TRUE(connectionsFromNetstatOutput("").empty());
}

TEST(NetworkToolOutput, RouteGatewayColumn) {
    const std::string header =
        "Kernel IP routing table\n"
        "Destination     Gateway         Genmask         Flags Metric Ref    Use Iface\n";
    const struct {
        std::string body;
        const char* gateway;
    } cases[] = {
        {"192.168.0.0     0.0.0.0         255.255.255.0   U     0      0        0 eth0\n"
         "0.0.0.0         192.168.0.1     0.0.0.0         UG    100    0        0 eth0\n",
         "192.168.0.1"},
        // Only "0.0.0.0": no gateway here, the caller falls back to the neighbours.
        {"192.168.0.0     0.0.0.0         255.255.255.0   U     0      0        0 eth0\n", ""},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(gatewayFromRouteOutput(header + c.body), c.gateway) << c.body;
    EXPECT_EQ(gatewayFromRouteOutput("0.0.0.0 10.0.0.1\n"), "");  // no header, no column
}

TEST(NetworkToolOutput, IfconfigAddressesOfBothLayoutsWithoutLoopback) {
    const std::string older =
        "eth0      Link encap:Ethernet  HWaddr 00:11:22:33:44:55\n"
        "          inet addr:192.168.0.10  Bcast:192.168.0.255  Mask:255.255.255.0\n"
        "lo        Link encap:Local Loopback\n"
        "          inet addr:127.0.0.1  Mask:255.0.0.0\n";
    const std::string newer =
        "eth0: flags=4163<UP,BROADCAST,RUNNING,MULTICAST>  mtu 1500\n"
        "        inet 10.1.1.5  netmask 255.255.255.0  broadcast 10.1.1.255\n"
        "        inet6 fe80::1  prefixlen 64  scopeid 0x20<link>\n"
        "lo: flags=73<UP,LOOPBACK,RUNNING>  mtu 65536\n"
        "        inet 127.0.0.1  netmask 255.0.0.0\n"
        "docker0: flags=4099<UP,BROADCAST,MULTICAST>  mtu 1500\n"
        "        inet 127.5.0.1  netmask 255.255.0.0\n";
    EXPECT_EQ(addressesFromIfconfigOutput(older), (std::vector<std::string>{"192.168.0.10"}));
    EXPECT_EQ(addressesFromIfconfigOutput(newer), (std::vector<std::string>{"10.1.1.5"}));
}

TEST(NetworkToolOutput, TerminalClientOfThisSession) {
    const std::string ps =
        "  PID TTY      STAT   TIME COMMAND\n"
        "  812 ?        Ss     0:00 in.telnetd: 192.168.0.50 pts/2\n"
        "  901 ?        Ss     0:00 in.telnetd: 192.168.0.77 pts/3\n"
        "  902 pts/3    Ss     0:00 -bash\n";
    EXPECT_EQ(terminalClientFromPs("/dev/pts/3\n", ps), "192.168.0.77");
    EXPECT_EQ(terminalClientFromPs("/dev/pts/9\n", ps), "");  // two clients, neither names this terminal
    EXPECT_EQ(terminalClientFromPs("not a tty\n", "  5 ? S 0:00 telnetd: 10.0.0.3\n"), "10.0.0.3");
    EXPECT_EQ(terminalClientFromPs("/dev/pts/0\n", "  7 pts/0 S 0:00 bash\n"), "");
}

TEST(NetworkToolOutput, DottedAddresses) {
    for (const char* good : {"10.0.0.1", "255.255.255.255", "0.0.0.0"}) EXPECT_TRUE(isIpv4Address(good)) << good;
    for (const char* bad :
         {"", "10.0.0", "10.0.0.256", "10.0.0.1.2", "10.0.0.1;reboot", "a.b.c.d", "1..2.3", "10.0.0.1 "})
        EXPECT_FALSE(isIpv4Address(bad)) << bad;
}

TEST(NetworkToolOutput, RouteChangersRunNothingForWhatIsNoAddress) {
    // Refused before any command text is built: nothing reaches the shell.
    EXPECT_FALSE(ROTA__ROUTE__ADICIONAR("10.0.0.1; touch /tmp/rvz_route_injected"));
    EXPECT_FALSE(ROTA__ROUTE__DELETAR("$(touch /tmp/rvz_route_injected)"));
    EXPECT_FALSE(fs::exists("/tmp/rvz_route_injected"));
}

TEST(NetworkToolOutput, TheToolsOfThisMachineGiveFacts) {
    // The readers run the tools when present and read /proc otherwise; the
    // connection table of a machine that runs these tests is never empty
    // for long, but either way nothing fails and rows are well formed.
    for (const auto& [local, foreign] : REDES__PCS__NETSTAT_QUAL_PLACA_NO_LINUX()) {
        EXPECT_NE(local.find(':'), std::string::npos);
        EXPECT_NE(foreign.find(':'), std::string::npos);
    }
    for (const auto& [ip, dev] : REDES__PCS__ARP_QUAL_PLACA_E_GATEWAY_NO_LINUX()) EXPECT_FALSE(ip.empty());
    for (const std::string& ip : REDES__PCS__OBTEM_IPS_DO_PC()) EXPECT_TRUE(isIpv4Address(ip)) << ip;
}

// A folder of its own with a CG2 table (DBF) open under its alias.
class Cg2Table : public ::testing::Test {
protected:
    void SetUp() override {
        dir_.enter();
        rt::clearGlobals();
        errors_.clear();
        previous_ = rt::setErrorHandler([this](rt::Error& e) {
            errors_.push_back(e.description);
            return rt::ErrorAction::Default;
        });
        auto f = [](const char* n) { return rt::arr({n, "C", 70, 0}); };
        ASSERT_TRUE(
            rt::dbCreate("m3261.dbf", rt::arr({f("GATEWAY"), f("IPLINUX"), f("ROTALINUX"), f("NOMELINUX")}), "DBFNTX"));
        ASSERT_TRUE(rt::dbUseArea(true, "DBFNTX", "m3261.dbf", "CG2", true));
        ASSERT_TRUE(rt::dbAppend());
        rt::fieldPutByName("ROTALINUX", rt::Value("10.0.0.9"));
        rt::fieldPutByName("GATEWAY", rt::Value("10.0.0.1"));
        rt::fieldPutByName("IPLINUX", rt::Value("10.0.0.15"));
        rt::dbCommit();
        rt::dbUnlock();
    }
    void TearDown() override {
        rt::workAreas().closeAll();
        rt::setErrorHandler(previous_);
        registerNetworkToolRoutines();  // the real route changers back
    }
    std::string stored(const char* field) {
        rt::AreaSelect cg2(std::string_view("CG2"));
        rt::dbGoTop();
        return rt::trimBlanks(rt::fieldGetByName(field).str());
    }
    testing::ScratchFolder dir_{"rvz_nettools"};
    rt::ErrorHandler previous_;
    std::vector<std::string> errors_;
};

TEST_F(Cg2Table, RouteSearchStopsAtTheFirstRouteTheSiteAnswersThrough) {
    std::vector<std::string> calls;
    std::string added;
    rt::registerRoutine("ROTA__ROUTE__ADICIONAR", [&](std::span<rt::Value> a) {
        added = a[0].str();
        calls.push_back("add " + added);
        return rt::Value(true);
    });
    rt::registerRoutine("ROTA__ROUTE__DELETAR", [&](std::span<rt::Value> a) {
        calls.push_back("delete " + a[0].str());
        return rt::Value(true);
    });
    rt::registerRoutine("SITE__TESTAR_ACESSO_AO_SITE",
                        [&](std::span<rt::Value>) { return rt::Value(added == "10.0.0.1"); });
    // The stored route first, then the stored gateway; no search of the neighbours.
    EXPECT_EQ(ROTA__ROUTE__CALCULAR_PARA_SERVIDOR_LINUX("N"), "10.0.0.1");
    EXPECT_EQ(calls, (std::vector<std::string>{"add 10.0.0.9", "delete 10.0.0.9", "add 10.0.0.1"}));
    EXPECT_EQ(stored("ROTALINUX"), "10.0.0.1");

    // No route helps: every one tried is taken away again, nothing stored.
    rt::registerRoutine("SITE__TESTAR_ACESSO_AO_SITE", [](std::span<rt::Value>) { return rt::Value(false); });
    calls.clear();
    EXPECT_EQ(ROTA__ROUTE__CALCULAR_PARA_SERVIDOR_LINUX("N"), "");
    EXPECT_EQ(calls, (std::vector<std::string>{"add 10.0.0.1", "delete 10.0.0.1"}));
    EXPECT_EQ(stored("ROTALINUX"), "10.0.0.1");
    EXPECT_TRUE(errors_.empty());
}

TEST_F(Cg2Table, OlderGathererKeepsTheLastFactsInCg2) {
    const OlderFacts f = REDES__PCS__OBTEM_IP_GATEWAY_ROTA_NOMEPC();
    EXPECT_EQ(f.route, "10.0.0.9");
    EXPECT_FALSE(f.pcName.empty());
    EXPECT_EQ(stored("NOMELINUX"), f.pcName);
    EXPECT_EQ(stored("IPLINUX"), f.localIp);
    // A gateway this machine cannot tell is the stored one.
    EXPECT_EQ(stored("GATEWAY"), f.gateway.empty() ? "10.0.0.1" : f.gateway);
    EXPECT_TRUE(errors_.empty());
}

TEST_F(Cg2Table, StationFileKeepsNameCodeAndAddress) {
    rt::declareGlobal("VDBF", (dir_ / "dados").string());
    fs::create_directories(dir_ / "dados");
    std::string pc = "x", station = "y", ip = "z";
    EXPECT_FALSE(REDES__PCS__OBTER_DO_ARQ_KORVO_NOMEPC_ESTACAO_IPLOCAL(pc, station, ip));
    EXPECT_EQ(pc + station + ip, "xyz");
    ASSERT_TRUE(REDES__PCS__GERAR_ARQ_KORVO_NOMEPC_ESTACAO_IPLOCAL(" CAIXA01 ", "000007", "10.0.0.15"));
    EXPECT_EQ(testing::readFile(dir_ / "dados" / "vonoeslo.sys"),
              "NOMEPCKORVO=CAIXA01\nESTACAOCKORVO=000007\nIPPCKORVO=10.0.0.15\n");
    EXPECT_TRUE(REDES__PCS__OBTER_DO_ARQ_KORVO_NOMEPC_ESTACAO_IPLOCAL(pc, station, ip));
    EXPECT_EQ(pc + "|" + station + "|" + ip, "CAIXA01|000007|10.0.0.15");
}

}  // namespace
}  // namespace rvz
