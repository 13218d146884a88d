// The database driver classes this program carries.  Units of a static
// library are linked only when something refers to them, so the registry
// refers to the drivers' registration functions here; a class registered
// before (a test's own class for the type) is left in place.
#include "sqldriver/sqlclasses.h"

#include "sqldriver/sqlmy.h"
#include "sqldriver/sqlpgs.h"

namespace rvz {

void ensureBuiltinConnectionClasses(const std::function<bool(int)>& registered) {
    if (!registered(conntype::PostgreSQL)) registerPgsConnectionClass();
    if (!registered(conntype::MySQL)) registerMySqlConnectionClass();
}

}  // namespace rvz
