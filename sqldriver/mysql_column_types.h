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

}  // namespace rvz
