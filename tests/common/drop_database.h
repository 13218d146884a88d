#pragma once
// Dropping a PostgreSQL database a test made, whoever is still in it.
#include <functional>
#include <string>

namespace rvz::testing {

// Drops `name` (as it goes into the statement, quoted where needed) through
// `run`, which runs one statement outside a transaction and says whether it
// worked.  DROP ... WITH (FORCE) ends the test's own leftover sessions, but
// refuses outright while an autovacuum worker is in the database (it is no
// role's process); a plain DROP ends such a worker, and the forced one is
// tried again after it.
bool dropPgDatabase(const std::function<bool(const std::string&)>& run, const std::string& name);

}  // namespace rvz::testing
