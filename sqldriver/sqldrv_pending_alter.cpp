// Not yet written: column alteration, constraints and not-null rules.
// Whoever writes them deletes this file and defines these methods in a file
// of their own.
#include "sqldriver/sqlworkarea.h"

namespace rvz {

bool SR_WORKAREA::AlterColumns(const rt::Value&, bool, bool) {
    SR_NOTYET("AlterColumns");
    return false;
}
bool SR_WORKAREA::AlterColumnsDirect(const rt::Value&, bool, bool, rt::Value&) {
    SR_NOTYET("AlterColumnsDirect");
    return false;
}
bool SR_WORKAREA::DropColumn(std::string_view, bool, bool) {
    SR_NOTYET("DropColumn");
    return false;
}
bool SR_WORKAREA::DropColRules(std::string_view, bool, rt::Value&) {
    SR_NOTYET("DropColRules");
    return false;
}
bool SR_WORKAREA::AddRuleNotNull(std::string_view) {
    SR_NOTYET("AddRuleNotNull");
    return false;
}
bool SR_WORKAREA::DropRuleNotNull(std::string_view) {
    SR_NOTYET("DropRuleNotNull");
    return false;
}
bool SR_WORKAREA::DropConstraint(std::string_view, std::string_view, bool, std::string_view) {
    SR_NOTYET("DropConstraint");
    return false;
}
void SR_WORKAREA::CreateConstraint(std::string_view, const rt::Value&, std::string_view, const rt::Value&,
                                   std::string_view) {
    SR_NOTYET("CreateConstraint");
}
void SR_WORKAREA::CreateOrclFunctions(std::string_view, std::string_view) {}

}  // namespace rvz
