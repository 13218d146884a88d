// Not yet written: seek, scopes, SQL filters, key counts and history
// expressions.  Whoever writes them deletes this file and defines these
// methods in a file of their own.
#include "sqldriver/sqlworkarea.h"

namespace rvz {

void SR_WORKAREA::sqlSeek(const rt::Value&, bool, bool) { SR_NOTYET("sqlSeek"); }
int SR_WORKAREA::sqlSetScope(int, const rt::Value&) { return -1; }
void SR_WORKAREA::sqlClearScope() {}
// -1: the filter cannot run as SQL, so the run-time filters the rows itself.
int SR_WORKAREA::sqlSetFilter(std::string_view) { return -1; }
void SR_WORKAREA::sqlClearFilter() { cFilter.clear(); }
std::string SR_WORKAREA::sqlFilterText() const { return cFilter; }
std::int64_t SR_WORKAREA::sqlKeyCount(bool) {
    SR_NOTYET("sqlKeyCount");
    return 0;
}
std::string SR_WORKAREA::HistExpression(int, std::string_view) { return {}; }
void SR_WORKAREA::DisableHistoric() { lHistEnable = false; }
void SR_WORKAREA::EnableHistoric() { lHistEnable = true; }
void SR_WORKAREA::SetNextDt(rt::Date d) { dNextDt = d; }
std::string SR_WORKAREA::GetSyntheticVirtualExpr(const std::vector<std::string>&, std::string_view) {
    SR_NOTYET("GetSyntheticVirtualExpr");
    return {};
}

}  // namespace rvz

namespace rvz {

rt::Value SR_WORKAREA::ConvType(std::string_view, char, bool*, int, bool) {
    SR_NOTYET("ConvType");
    return {};
}

}  // namespace rvz
