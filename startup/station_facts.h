#pragma once
// Facts about this computer that the station settings record carries:
// asked of the operating system each time the file is written.
#include <string>

namespace rvz::station_facts {

std::string computerName();    // up to 50 characters; "" when unknown
std::string platformLetter();  // "L" on Linux, "W" on Windows
std::string localAddress();    // first non-loopback IPv4 address, "" when none
std::string gateway();         // default IPv4 gateway, "" when none

}  // namespace rvz::station_facts
