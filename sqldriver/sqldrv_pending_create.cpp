// Not yet written: table creation.  Whoever writes it deletes this file and
// defines the method in a file of their own.
#include "sqldriver/sqlworkarea.h"

namespace rvz {

SR_WORKAREA& SR_WORKAREA::sqlCreate(const rt::Value&, std::string_view, std::string_view, int) {
    lOpened = false;
    SR_NOTYET("sqlCreate");
    return *this;
}

}  // namespace rvz
