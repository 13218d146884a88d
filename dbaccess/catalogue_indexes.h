#pragma once
// The index list the catalogue prescribes for an alias, as the index check
// and the structure tools compare it with what the database holds.
#include <string>
#include <utility>
#include <vector>

namespace rvz {

// {tag name, key} rows of the alias's catalogue entry, asked through the
// catalogue with its index-list switch on (nothing is opened then).  The
// table opener is registered first when nobody has yet, since the catalogue
// calls it by name.  `quiet` keeps the catalogue's messages off the screen.
std::vector<std::pair<std::string, std::string>> catalogueIndexes(const std::string& alias, bool quiet);

}  // namespace rvz
