#pragma once
// The history settings of the current SQL work area (tables whose rows are
// versions dated in DT__HIST), and the reading direction of one of its
// orders.
//
// Each acts on the current area only while it runs on the SQL driver; on
// any other area (a DBF table, an area not in use) it changes nothing and
// answers the neutral value stated below.
#include <optional>

#include "runtime/value.h"

namespace rvz {

// The area's own history date before the call, or the active date
// (SR_GETACTIVEDT) while the area has none and on other areas.  A given
// date becomes the area's own; the area reads its rows as of that date
// while SR_SETUSEDTHISTAUTO is on (otherwise it follows the active date).
rt::Date SR_SETCURRDATE(std::optional<rt::Date> d = std::nullopt);
// Whether the area's table is a historic one.
bool SR_ISWAHIST();
// The DT__HIST date of the next row the area writes (that one write only).
void SR_SETNEXTDT(rt::Date d);
// Turn the history restriction of the area off / on; the area's cached
// rows are dropped and its current record read again.
void SR_DISABLEHISTORIC();
void SR_ENABLEHISTORIC();
// The area's version flag before the call (false on other areas); a given
// flag is stored.
bool SR_SETNEXTSVVERS(std::optional<bool> l = std::nullopt);
// Whether order nOrder (1-based) of the area reads in reverse, before the
// call; a given flag is stored with the order.  When that order is the
// current one the area reads the new way at once (its cached rows are
// dropped, the current record stays).  False for an order the area does
// not have, and on other areas.
bool SR_SETREVERSEINDEX(int nOrder, std::optional<bool> l = std::nullopt);

}  // namespace rvz
