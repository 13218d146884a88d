#pragma once
// The optional connection argument of the driver's library functions: a
// connection number (0 = the active connection) or a connection object.
#include "sqldriver/sqlconnection.h"

namespace rvz {

class ConnArg {
public:
    ConnArg(int number = 0) : number_(number) {}                  // NOLINT: numbers convert on purpose
    ConnArg(SR_CONNECTION& connection) : object_(&connection) {}  // NOLINT
    // The connection, or nullptr when the number names none (no error).
    SR_CONNECTION* get() const { return object_ ? object_ : SR_GETCNN(number_); }

private:
    int number_ = 0;
    SR_CONNECTION* object_ = nullptr;
};

}  // namespace rvz
