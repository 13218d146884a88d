#pragma once
// Registration of the database driver classes built into the program.
#include <functional>

#include "sqldriver/sqlconnection.h"

namespace rvz {

// Registers SR_PGS (type 4) and SR_MYSQL (type 3) unless `registered`
// says the type already has a class.
void ensureBuiltinConnectionClasses(const std::function<bool(int)>& registered);

}  // namespace rvz
