#pragma once
// Messages of the SQL table driver in its language tables.
//
// Seven tables of 32 texts: 1 English, 2 Portuguese, 3 to 7 copies of the
// English one.  SR_MSG answers from the base language.
#include <optional>
#include <string>

namespace rvz {

std::string SR_MSG(int n);
int SR_GETERRMESSAGEMAX();  // 32
int SR_SETBASELANG(std::optional<int> n = std::nullopt);
int SR_SETSECONDLANG(std::optional<int> n = std::nullopt);
int SR_SETROOTLANG(std::optional<int> n = std::nullopt);
int SR_GETBASELANG();
int SR_GETSECONDLANG();
int SR_GETROOTLANG();
// Puts the languages back to the start values: base 1, second 1, root 2.
void SR_INIT2();

}  // namespace rvz
