/*
 * Opens an alias through G_BD_ABRE, but only when it is not open already and the routine is
 * registered, and records whether this scope opened it. The destructor closes only what the scope
 * opened, and both ends restore the work area that was current at construction.
 */
#include "console/alias_scope.h"

#include <array>

#include "runtime/registry.h"
#include "runtime/value.h"
#include "runtime/workarea.h"

namespace rvz {

AliasScope::AliasScope(std::string_view alias) : alias_(alias), area_(rt::workAreas().current()) {
    if (ok() || !rt::routineExists("G_BD_ABRE")) return;
    std::array<rt::Value, 1> args{alias_};
    opened_ = rt::callRoutine("G_BD_ABRE", args).logical();
    rt::workAreas().select(area_);
}

AliasScope::~AliasScope() {
    if (!opened_) return;
    std::array<rt::Value, 2> args{alias_, true};
    if (rt::routineExists("A1_BD_CLOS_")) rt::callRoutine("A1_BD_CLOS_", args);
    else rt::workAreas().closeAlias(alias_);
    rt::workAreas().select(area_);
}

bool AliasScope::ok() const { return rt::workAreas().byAlias(alias_) != nullptr; }

}  // namespace rvz
