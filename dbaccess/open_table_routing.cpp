// Which master tables live in the other database.
//
// An installation may keep customers, suppliers, items and persons in a
// second database shared by several shops.  The master switch turns the
// routing on; each group has its own switch.  A table can belong to several
// groups ("ET", "R8"): the first group in the order below whose switch is
// on sends it there.
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "dbaccess/open_table.h"
#include "runtime/names.h"
#include "runtime/strfuncs.h"

namespace rvz {

namespace {

constexpr std::string_view kMasterSwitch = "V_USAR_ARQ_IMP_EXP_DE_OUTRA_DATABASE";

struct RoutingGroup {
    std::string_view switchName;
    std::vector<std::string_view> aliases;
};

const std::array<RoutingGroup, 4>& groups() {
    static const std::array<RoutingGroup, 4> g = {{
        {"V_CLIENTE_IMP_EXP_DE_OUTRA_DATABASE", {"CL", "CS", "RL", "RN", "ET", "RV", "CC", "CE", "RC", "R8"}},
        {"V_FORNECEDOR_IMP_EXP_DE_OUTRA_DATABASE", {"FO", "FC", "R8", "ET"}},
        {"V_ITEM_IMP_EXP_DE_OUTRA_DATABASE", {"IT", "GU", "GI", "UD", "FB", "ST", "DV", "SG", "A2"}},
        {"V_PESSOA_IMP_EXP_DE_OUTRA_DATABASE", {"VE", "ET", "PS", "DO", "VS", "R8"}},
    }};
    return g;
}

}  // namespace

bool rotaParaOutraDatabase(std::string_view alias) {
    if (!rt::nameIsYes(kMasterSwitch)) return false;
    const std::string a = rt::UPPER(rt::ALLTRIM(alias));
    for (const RoutingGroup& g : groups()) {
        if (!rt::nameIsYes(g.switchName)) continue;
        for (std::string_view member : g.aliases)
            if (member == a) return true;
    }
    return false;
}

bool TABELA_ESTA_EM_OUTRA_DATABASE(std::string_view WALIAS) {
    return rt::nameNumber("N_CNN_OUTRA_DATABASE") > 0 && rotaParaOutraDatabase(WALIAS);
}

}  // namespace rvz
