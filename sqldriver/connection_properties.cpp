/*
 * Each property function swaps one member of the resolved connection through a pointer to member,
 * returning the old value.
 */
#include "sqldriver/connection_properties.h"

namespace rvz {

namespace {

// When the connection resolves to none, nothing is stored and the default value comes back (an
// empty string or 0), so a caller cannot tell this apart from a member that held that value.
template <typename T>
T swapMember(ConnArg connection, T SR_CONNECTION::*member, std::optional<T> value) {
    SR_CONNECTION* c = connection.get();
    if (!c) return T{};
    // The old value is copied before any assignment, so the return shows what was there before
    // this call.
    T previous = c->*member;
    if (value) c->*member = *value;
    return previous;
}

}  // namespace

std::string SR_SETAPPSITE(ConnArg connection, std::optional<std::string> site) {
    return swapMember(connection, &SR_CONNECTION::cSite, std::move(site));
}

std::string SR_SETAPPUSER(ConnArg connection, std::optional<std::string> user) {
    return swapMember(connection, &SR_CONNECTION::cAppUser, std::move(user));
}

int SR_SETCONNECTIONLOGCHANGES(ConnArg connection, std::optional<int> mode) {
    return swapMember(connection, &SR_CONNECTION::nLogMode, mode);
}

int SR_SETALOCKWAIT(ConnArg connection, int seconds) {
    return swapMember(connection, &SR_CONNECTION::nLockWaitTime, std::optional<int>(seconds));
}

}  // namespace rvz
