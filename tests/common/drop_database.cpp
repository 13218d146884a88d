/*
 * Drops a test's PostgreSQL database, stopping at the first of three statements that works:
 * forced, plain, forced again.
 */
#include "drop_database.h"

namespace rvz::testing {

bool dropPgDatabase(const std::function<bool(const std::string&)>& run, const std::string& name) {
    const std::string forced = "DROP DATABASE IF EXISTS " + name + " WITH (FORCE)";
    return run(forced) || run("DROP DATABASE IF EXISTS " + name) || run(forced);
}

}  // namespace rvz::testing
