// Not yet written: zap and pack.  Whoever writes them deletes this file
// and defines these methods in a file of their own.
#include "sqldriver/sqlworkarea.h"

namespace rvz {

rt::Value SR_WORKAREA::sqlZap() {
    SR_NOTYET("sqlZap");
    return rt::Value(false);
}
rt::Value SR_WORKAREA::sqlPack() {
    SR_NOTYET("sqlPack");
    return rt::Value(false);
}

}  // namespace rvz
