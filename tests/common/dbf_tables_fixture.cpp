/*
 * Gives each test an in-memory console inside its own scratch folder, sets two colour globals, and
 * builds small DBFNTX tables there. The tables stay open under their aliases until TearDown closes
 * every work area. table() creates, opens, fills and optionally indexes one table; fieldText and
 * column read values back as trimmed text, selecting the alias through rt::AreaSelect.
 */
#include "common/dbf_tables_fixture.h"

#include "runtime/names.h"
#include "runtime/rdd.h"
#include "runtime/strfuncs.h"
#include "runtime/workarea.h"

namespace rvz::testing {

void DbfTablesTest::SetUp() {
    ConsoleTest::SetUp();
    dir_.enter();
    rt::declareGlobal("VCOR_STATUS", "W+/R");
    rt::declareGlobal("VCOR_PADRAO", "W+/B");
}

void DbfTablesTest::TearDown() {
    // Work areas are closed before the base TearDown and before the scratch folder member goes
    // away with the fixture.
    rt::workAreas().closeAll();
    ConsoleTest::TearDown();
}

void DbfTablesTest::table(const char* alias, const std::vector<Field>& fields,
                          const std::vector<std::vector<rt::Value>>& rows, const char* indexKey) {
    rt::Array structure;
    // Every field gets zero decimals; a Field's type and width default to C and 10.
    for (const Field& f : fields) structure.push_back(rt::arr({f.name, f.type, f.width, 0}));
    const std::string file = std::string(alias) + ".dbf";
    // ASSERT_TRUE returns from table() on failure, so later steps never run on a table that was
    // not made.
    ASSERT_TRUE(rt::dbCreate(file, rt::Value::array(structure), "DBFNTX"));
    ASSERT_TRUE(rt::dbUseArea(true, "DBFNTX", file, alias, false));
    for (const auto& r : rows) {
        ASSERT_TRUE(rt::dbAppend());
        for (std::size_t i = 0; i < r.size(); ++i) rt::fieldPut(static_cast<int>(i + 1), r[i]);
    }
    rt::dbCommit();
    if (indexKey) {
        rt::OrderCreateInfo order;
        order.bag = std::string(alias) + ".ntx";
        order.tag = alias;
        order.keyText = indexKey;
        // The index is built after the commit, over every appended row; the final GoTop then lands
        // on the first row in key order.
        ASSERT_TRUE(rt::currentArea()->orderCreate(order));
    }
    rt::dbGoTop();
}

std::string DbfTablesTest::fieldText(std::string_view alias, std::string_view name) {
    rt::AreaSelect here(alias);
    return rt::trimBlanks(rt::padConv(rt::fieldGetByName(name)));
}

std::vector<std::string> DbfTablesTest::column(std::string_view alias, std::string_view name) {
    rt::AreaSelect here(alias);
    std::vector<std::string> out;
    // Walks from top to EOF under the area's current order and filter, so rows come in the order
    // the area shows them.
    for (rt::dbGoTop(); !rt::isEof(); rt::dbSkip(1))
        out.push_back(rt::trimBlanks(rt::padConv(rt::fieldGetByName(name))));
    return out;
}

}  // namespace rvz::testing
