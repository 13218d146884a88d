// Not yet written: registered indexes, order lists, index creation.
// Whoever writes them deletes this file and defines these methods in a file
// of their own.  Until then a table has its natural order only.
#include "sqldriver/sqlworkarea.h"

namespace rvz {

int SR_WORKAREA::sqlOpenAllIndexes() { return 0; }
int SR_WORKAREA::sqlOrderListAdd(std::string_view, std::string_view) {
    SR_NOTYET("sqlOrderListAdd");
    return 0;
}
bool SR_WORKAREA::sqlOrderListClear() {
    aInfo.found = false;
    aIndex.clear();
    cFor.clear();
    aInfo.order = 0;
    lStable = true;
    lOrderValid = false;
    return true;
}
int SR_WORKAREA::sqlOrderListFocus(const rt::Value& order) {
    if (order.isNumber() && order.toInt() == 0) return 0;
    SR_NOTYET("sqlOrderListFocus");
    return 0;
}
int SR_WORKAREA::sqlOrderListNum(const rt::Value&) { return aInfo.order; }
void SR_WORKAREA::sqlOrderCondition(const rt::OrderCondition&) {}
int SR_WORKAREA::sqlOrderCreate(std::string_view, std::string_view, std::string_view, std::string_view,
                                std::string_view, const rt::Value&, bool) {
    SR_NOTYET("sqlOrderCreate");
    return 0;
}
int SR_WORKAREA::sqlOrderDestroy(const rt::Value&) {
    SR_NOTYET("sqlOrderDestroy");
    return 0;
}
void SR_WORKAREA::LoadRegisteredTags() {}
std::string SR_WORKAREA::ParseIndexColInfo(std::string_view statement) { return std::string(statement); }
std::string SR_WORKAREA::ParseForClause(std::string_view forText) { return std::string(forText); }
void SR_WORKAREA::OrdSetForClause(std::string_view) { SR_NOTYET("OrdSetForClause"); }
void SR_WORKAREA::SetColPK(std::string_view column) { cColPK = std::string(column); }

}  // namespace rvz
