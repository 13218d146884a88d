#pragma once
// Stand-in servers of the tests: a listening socket on 127.0.0.1, and the
// MySQL protocol's packet framing.
#include <string>
#include <string_view>

namespace rvz::testing {

// A TCP socket listening on 127.0.0.1 on a free port (its number in
// `port`); -1 when it cannot be made.  The caller closes it.
int listenOnLoopback(int backlog, int& port);

// A TCP connection to `host` (an IPv4 address) and `port` (a relay's way
// to the test server); -1 when it cannot be made.  The caller closes it.
int connectTcp(const std::string& host, int port);

// One MySQL protocol packet: the payload's length in three bytes (least
// significant first), the sequence number, then the payload.
std::string mysqlPacket(unsigned char seq, std::string_view payload);

}  // namespace rvz::testing
