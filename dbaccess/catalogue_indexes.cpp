/*
 * Gets an alias's {tag, key} rows from ABRIR_ARQ without opening the table. It declares an empty
 * list under kIndexList for the scope, sets the switch to "S" for the one call, puts the earlier
 * switch value back, and then copies out the rows the catalogue filled.
 */
#include "dbaccess/catalogue_indexes.h"

#include <string_view>

#include "dbaccess/catalogue_lookup.h"
#include "dbaccess/open_table.h"
#include "runtime/names.h"
#include "runtime/registry.h"
#include "runtime/value.h"

namespace rvz {

namespace {

// The catalogue fills the list named here, instead of opening, while the
// switch is "S".
constexpr std::string_view kSwitch = "V_RET_DADOS_INDICES_DA_TABELA";
constexpr std::string_view kIndexList = "W_ARRAY_COM_OS_INDICES";

std::string textOf(const rt::Value& v) { return v.isString() ? v.str() : std::string(); }

}  // namespace

std::vector<std::pair<std::string, std::string>> catalogueIndexes(const std::string& alias, bool quiet) {
    rt::ScreenScope scope;
    scope.declare(kIndexList, rt::Value::array());
    const rt::Value before = rt::lookupName(kSwitch).value_or(rt::Value("N"));
    rt::setName(kSwitch, "S");
    ABRIR_ARQ(rt::Value(alias), "S", "N", quiet ? "N" : "S");
    // An earlier value that was not text, or no earlier value at all, comes back as "N".
    rt::setName(kSwitch, before.isString() ? before : rt::Value("N"));
    std::vector<std::pair<std::string, std::string>> out;
    const rt::Value list = rt::lookupName(kIndexList).value_or(rt::Value{});
    for (std::size_t i = 0; list.isArray() && i < list.size(); ++i) {
        const rt::Value& row = list.at(i);
        // Rows that are not arrays are skipped, and non-text cells become empty strings.
        if (row.isArray()) out.emplace_back(textOf(row.at(0)), textOf(row.at(1)));
    }
    return out;
}

}  // namespace rvz
