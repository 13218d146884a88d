// DBF files as GIS programs write them, through the real export on both
// servers: F(19,11) fields in exponent notation holding more integer
// digits than numeric(19,11) holds, a field name filling all 11 bytes of
// its descriptor, and a field name no xBase expression can name.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/dbf_fixture.h"
#include "common/test_files.h"
#include "dbadmin/export.h"
#include "export_files_of_others_cases.h"
#include "export_fixture.h"
#include "runtime/workarea.h"
#include "sqldriver/catalog_functions.h"

namespace rvz {
namespace {

using testing::dbf::DbfWriter;

class ExportGisFilesDb : public testing::ExportServerTest {
protected:
    void SetUp() override {
        ExportServerTest::SetUp();
        if (!ready()) return;
        prepare("rvz-export-gis", {"m931_dbf", "m932_dbf", "m933_dbf"});
        if (HasFatalFailure()) return;
        rt::declareGlobal("V_ENTER", "\r\n");
        dir_ = scratchFolder().string();
    }

    std::string dir_;
};

// Every row of a file with F(19,11) fields in exponent notation is stored,
// each value equal to the file's number digit for digit, in bulk and row
// by row: the column of a file outside the catalogue holds every value the
// field holds.  The 11-character field name is read and becomes its column.
TEST_P(ExportGisFilesDb, ExponentNumbersAndElevenCharacterNamesAreStoredWhole) {
    testing::writeGisFile(dir_ + "/m931.dbf");
    for (const int batchRows : {500, 1}) {
        SCOPED_TRACE(batchRows == 1 ? "one row at a time" : "bulk load");
        ExportCopyOptions o;
        o.batchRows = batchRows;
        const ExportResult r = exportarArquivos("S", o);
        EXPECT_EQ(r.rowsCopied, 4) << errorsText() << sqlErrorLog();
        EXPECT_EQ(r.rowsRefused, 0) << sqlErrorLog();
        EXPECT_EQ(r.exitStatus(), export_status::Complete) << errorsText() << sqlErrorLog();
        EXPECT_EQ(columnText("m931_dbf", "area__"), testing::kGisAreas);
        EXPECT_EQ(columnText("m931_dbf", "perimeter"), testing::kGisPerimeters);
        EXPECT_EQ(columnText("m931_dbf", "drainage910"), testing::kGisDrainage);
    }
    // The widened column keeps the field's decimals.
    const std::string shape =
        isPg() ? "SELECT numeric_precision || ',' || numeric_scale FROM information_schema.columns WHERE "
                 "table_name = 'm931_dbf' AND column_name = 'area__'"
               : "SELECT CONCAT(numeric_precision, ',', numeric_scale) FROM information_schema.columns WHERE "
                 "table_schema = DATABASE() AND table_name = 'm931_dbf' AND column_name = 'area__'";
    EXPECT_EQ(joinedRows(shape), (std::vector<std::string>{"22,11"}));
}

// A number larger than any column holds is refused with its row, the value
// and the field named, not as damage; the file's other rows go in.  A file
// with a field name no expression can name is refused as not supported,
// naming it.
TEST_P(ExportGisFilesDb, WhatCannotBeStoredIsRefusedForItsReasonNotAsDamage) {
    DbfWriter()
        .field("NAME", 'C', 8)
        .field("AREA__", 'F', 19, 11)
        .record({"BASIN 1", "1.23132635370e+010"})
        .record({"HUGE", "1.00000000000e+040"})
        .record({"BASIN 3", "2.0e+000"})
        .write(dir_ + "/m932.dbf");
    DbfWriter().field("NAME", 'C', 8).field("TEST.\"-:!", 'N', 5).record({"X", "1"}).write(dir_ + "/m933.dbf");

    const ExportResult r = exportarArquivos("S");
    EXPECT_EQ(r.rowsCopied, 2) << errorsText();
    EXPECT_EQ(r.rowsRefused, 1);
    EXPECT_EQ(r.filesFailed, 1);
    EXPECT_EQ(columnText("m932_dbf", "area__"),
              (std::vector<std::string>{"12313263537.00000000000", "2.00000000000"}));
    EXPECT_FALSE(SR_EXISTTABLE("m933_dbf"));
    const std::string log = sqlErrorLog();
    EXPECT_NE(log.find("table m932.dbf: record 2: field AREA__ holds \"1.00000000000e+040\", more than 38 integer "
                       "digits"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("table m933.dbf is not supported: field 2 is named \"TEST.\"-:!\", which no xBase "
                       "expression can name"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("corrupt"), std::string::npos) << log;
}

RVZ_INSTANTIATE_SERVERS(ExportGisFilesDb);

}  // namespace
}  // namespace rvz
