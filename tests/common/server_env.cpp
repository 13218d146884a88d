#include "server_env.h"

#include <cstdlib>

namespace rvz::testing {
namespace {

std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

std::optional<ServerInfo> fromEnv(const std::string& prefix, int standardPort) {
    ServerInfo s;
    s.host = env((prefix + "HOST").c_str());
    if (s.host.empty()) return std::nullopt;
    std::string port = env((prefix + "PORT").c_str());
    s.port = port.empty() ? standardPort : std::atoi(port.c_str());
    s.user = env((prefix + "USER").c_str());
    s.password = env((prefix + "PASSWORD").c_str());
    s.database = env((prefix + "DATABASE").c_str());
    return s;
}

}  // namespace

std::string ServerInfo::connectionString() const {
    std::string c = "HST=" + host + ";DTB=" + database + ";UID=" + user + ";PWD=" + password;
    if (port != 0) c += ";PRT=" + std::to_string(port);
    return c;
}

std::optional<ServerInfo> postgresServer() { return fromEnv("RVZ_PG_", 5432); }
std::optional<ServerInfo> mariadbServer() { return fromEnv("RVZ_MY_", 3306); }

bool inCi() { return env("CI") == "true"; }

}  // namespace rvz::testing
