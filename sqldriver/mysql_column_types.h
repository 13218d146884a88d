#pragma once
// The MySQL/MariaDB column types of memo and numeric fields, as table
// creation and column alteration both write them, so a re-defined column is
// what a new table would have.
#include <string>

namespace rvz {

// The configured memo type in its text form (a memo holds text; a BLOB type
// would compare and sort as bytes and take no character set).
std::string mySqlMemoType();
// The configured numeric type unless it is a floating type, which cannot
// hold a DBF number exactly.
std::string mySqlNumericType();

class SR_CONNECTION;
// The type of a date-and-time column (a T field; `timeOfDay`: one of width
// 4, a time of day).  The file's milliseconds are kept: DATETIME(3) and
// TIME(3) wherever the server has fractions of a second (MariaDB 5.3 and
// MySQL 5.6.4 on), plain DATETIME and TIME before.
std::string mySqlDateTimeType(const SR_CONNECTION& c, bool timeOfDay);

}  // namespace rvz
