#pragma once
// The sequence a table's record numbers come from (PostgreSQL): the one its
// record-number column's default draws from, whatever it is called (a
// table made under the name of one renamed away has one of its own under a
// name apart, and a table renamed by hand keeps its old one).
#include <string>

namespace rvz {

class SR_WORKAREA;

// As an SQL expression (a regclass, NULL for a table without one), for a
// statement that works on it in the same round trip.  `qualifiedTable` as a
// statement names the table, `recnoColumn` as the server keeps the name.
std::string recnoSequenceExpr(int nSystemID, const std::string& qualifiedTable, const std::string& recnoColumn);
std::string recnoSequenceExpr(const SR_WORKAREA& wa);
// Its name as a statement names it, asked of the server once per area (""
// for none).
std::string recnoSequenceName(SR_WORKAREA& wa);

}  // namespace rvz
