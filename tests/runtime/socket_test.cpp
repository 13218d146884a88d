// The run-time's TCP layer on real loopback sockets: lines split and joined
// across reads, every wait bounded by its time-out, errors by code, and no
// descriptor leaked or inherited by child programs.
#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>

#include "runtime/socket.h"

namespace {

using Ms = std::chrono::milliseconds;

struct Pair {
    int listener = 0, client = 0, server = 0;
    int port = 0;
    Pair() {
        listener = rt::socketListen(0, "127.0.0.1");
        port = rt::socketLocalPort(listener);
        rt::socketSetTimeout(listener, 1000);
        client = rt::socketConnect("127.0.0.1", port, 1000);
        server = rt::socketAccept(listener);
    }
    ~Pair() {
        for (int h : {listener, client, server}) rt::socketClose(h);
    }
};

long long elapsedMs(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration_cast<Ms>(std::chrono::steady_clock::now() - since).count();
}

// Socket descriptors of this process and whether each is close-on-exec.
std::vector<bool> socketFdsCloseOnExec() {
    std::vector<bool> out;
    DIR* d = opendir("/proc/self/fd");
    if (!d) return out;
    while (dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        char target[256] = {};
        const std::string link = "/proc/self/fd/" + name;
        if (readlink(link.c_str(), target, sizeof target - 1) <= 0) continue;
        if (std::string(target).rfind("socket:", 0) != 0) continue;
        std::ifstream info("/proc/self/fdinfo/" + name);
        std::string key, value;
        bool cloexec = false;
        while (info >> key >> value)
            if (key == "flags:") cloexec = (std::stoul(value, nullptr, 8) & 02000000) != 0;
        out.push_back(cloexec);
    }
    closedir(d);
    return out;
}

TEST(Socket, LinesAreSplitAndJoinedAcrossReads) {
    Pair p;
    ASSERT_GT(p.server, 0) << rt::socketLastErrorText();
    rt::socketSetTimeout(p.server, 1000);
    // Two lines and a half in one send, the rest later: each read gives one
    // line without its end, whatever the packets were.
    EXPECT_EQ(rt::socketSend(p.client, "000001abc\r\nsecond\npar"), 21);
    EXPECT_EQ(rt::socketRecvLine(p.server), "000001abc");
    EXPECT_EQ(rt::socketRecvLine(p.server), "second");
    rt::socketSend(p.client, "tial\r\n");
    EXPECT_EQ(rt::socketRecvLine(p.server), "partial");
    EXPECT_EQ(rt::socketErrorCode(p.server), 0);
    EXPECT_EQ(rt::socketPeerAddress(p.server), "127.0.0.1");

    // A line longer than the limit is cut; the rest is the next read.
    rt::socketSend(p.client, "abcdefgh\n");
    EXPECT_EQ(rt::socketRecvLine(p.server, 5), "abcde");
    EXPECT_EQ(rt::socketRecvLine(p.server), "fgh");

    // The reply the other way, read in blocks.
    rt::socketSend(p.server, "OK\r\n");
    rt::socketSetTimeout(p.client, 1000);
    std::string got;
    EXPECT_EQ(rt::socketRecv(p.client, got, 512), 4);
    EXPECT_EQ(got, "OK\r\n");
}

TEST(Socket, EveryWaitEndsWithItsTimeOut) {
    Pair p;
    ASSERT_GT(p.server, 0);
    // Accept with nobody coming.
    rt::socketSetTimeout(p.listener, 150);
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(rt::socketAccept(p.listener), 0);
    EXPECT_EQ(rt::socketErrorCode(p.listener), ETIMEDOUT);
    EXPECT_GE(elapsedMs(t0), 140);
    EXPECT_LT(elapsedMs(t0), 1000);

    // A line that never ends: what arrived, after the time-out.
    rt::socketSetTimeout(p.server, 150);
    rt::socketSend(p.client, "no end");
    t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(rt::socketRecvLine(p.server), "no end");
    EXPECT_EQ(rt::socketErrorCode(p.server), ETIMEDOUT);
    EXPECT_GE(elapsedMs(t0), 140);
    EXPECT_LT(elapsedMs(t0), 1000);

    // Nothing at all: empty, and the data-ready test says no.
    EXPECT_EQ(rt::socketRecvLine(p.server), "");
    EXPECT_EQ(rt::socketDataReady(p.server, 50), 0);
    std::string got;
    EXPECT_EQ(rt::socketRecv(p.server, got, 512), -1);
    EXPECT_EQ(rt::socketLastCount(p.server), 0);

    // The peer's close is data-ready and reads as 0 bytes.
    rt::socketClose(p.client);
    p.client = 0;
    EXPECT_EQ(rt::socketDataReady(p.server, 500), 1);
    EXPECT_EQ(rt::socketRecv(p.server, got, 512), 0);
}

TEST(Socket, ProgressCallbackSeesEveryTransferAndCanBeRemoved) {
    Pair p;
    ASSERT_GT(p.server, 0);
    rt::socketSetTimeout(p.server, 10);
    std::vector<long> calls;
    rt::socketSetProgress(p.server, [&](long n) { calls.push_back(n); });
    rt::socketSend(p.client, std::string(700, 'x'));
    // Drain loop as the listener does it: until a read moves nothing.
    std::string got;
    do {
        rt::socketDataReady(p.server, 100);
        rt::socketRecv(p.server, got, 512);
    } while (rt::socketLastCount(p.server) > 0);
    EXPECT_EQ(got.size(), 700u);
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(calls.front(), 512);
    EXPECT_EQ(calls.back(), -1);  // the read that timed out
    rt::socketSetProgress(p.server, {});
    const auto before = calls.size();
    rt::socketRecv(p.server, got, 512);
    EXPECT_EQ(calls.size(), before);
}

TEST(Socket, FailuresCarryTheSystemsCode) {
    const int l = rt::socketListen(0, "127.0.0.1");
    ASSERT_GT(l, 0);
    const int port = rt::socketLocalPort(l);
    EXPECT_EQ(rt::socketListen(port, "127.0.0.1"), 0);
    EXPECT_EQ(rt::socketLastErrorCode(), EADDRINUSE);
    rt::socketClose(l);
    // Nothing listens there any more.
    EXPECT_EQ(rt::socketConnect("127.0.0.1", port, 500), 0);
    EXPECT_EQ(rt::socketLastErrorCode(), ECONNREFUSED);
    EXPECT_FALSE(rt::socketLastErrorText().empty());
    EXPECT_EQ(rt::socketConnect("not an address at all", port, 500), 0);
    EXPECT_EQ(rt::socketConnect("127.0.0.1", 70000, 500), 0);
    EXPECT_EQ(rt::socketLastErrorCode(), EINVAL);
    // Unknown handles answer without touching anything.
    EXPECT_EQ(rt::socketSend(9999, "x"), -1);
    EXPECT_EQ(rt::socketRecvLine(9999), "");
    EXPECT_EQ(rt::socketErrorCode(9999), EBADF);
    EXPECT_FALSE(rt::socketClose(9999));
}

TEST(Socket, DescriptorsAreCloseOnExecAndGoBackWithTheirHandles) {
    const auto before = socketFdsCloseOnExec().size();
    const auto openBefore = rt::socketOpenCount();
    {
        Pair p;
        ASSERT_GT(p.server, 0);
        const auto fds = socketFdsCloseOnExec();
        EXPECT_EQ(fds.size(), before + 3);
        for (bool cloexec : fds) EXPECT_TRUE(cloexec);
        EXPECT_EQ(rt::socketOpenCount(), openBefore + 3);
        // Clean-up leaves open sockets alone.
        rt::socketInit();
        rt::socketCleanup();
        EXPECT_TRUE(rt::socketIsOpen(p.listener));
    }
    EXPECT_EQ(socketFdsCloseOnExec().size(), before);
    EXPECT_EQ(rt::socketOpenCount(), openBefore);
}

}  // namespace
