// Whole-table questions asked without an open area: does a table exist,
// and dropping a table or an index by name.  Both run on the active
// connection through the driver's catalogue functions.
#include "sqldriver/catalog_functions.h"
#include "sqldriver/sqlworkarea.h"

namespace rvz {

bool SR_WORKAREA::sqlExists(std::string_view name) { return SR_FILE(name); }

bool SR_WORKAREA::sqlDrop(std::string_view name) {
    if (SR_EXISTTABLE(name)) {
        SR_DROPTABLE(name);
        return true;
    }
    if (SR_EXISTINDEX(name)) {
        SR_DROPINDEX(name);
        return true;
    }
    return false;
}

}  // namespace rvz
