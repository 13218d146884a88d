#pragma once
// The in-memory console in a folder of its own where a test keeps small DBF
// tables open under their aliases (as the catalogue's opener would leave
// them), so routines that work on an open alias run without a server.
#include <string>
#include <string_view>
#include <vector>

#include "common/console_fixture.h"
#include "common/scratch_folder.h"
#include "runtime/value.h"

namespace rvz::testing {

class DbfTablesTest : public ConsoleTest {
protected:
    void SetUp() override;
    void TearDown() override;

    struct Field {
        const char* name;
        const char* type = "C";
        int width = 10;
    };
    // Creates `alias`.dbf with the fields, opens it under the alias, appends
    // the rows (values in field order) and, with a key, builds an index on it
    // as the controlling order.  The table is left current, on its top row.
    void table(const char* alias, const std::vector<Field>& fields, const std::vector<std::vector<rt::Value>>& rows,
               const char* indexKey = nullptr);
    // A field of the alias's current row, trimmed.
    std::string fieldText(std::string_view alias, std::string_view name);
    // The field over every visible row of the alias (its order and filter).
    std::vector<std::string> column(std::string_view alias, std::string_view name);

    ScratchFolder dir_{"rvz_dbf_tables"};
};

}  // namespace rvz::testing
