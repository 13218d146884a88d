// Date-and-time (T) values through the real export on both servers: what a
// column holds is stored exactly, what it cannot hold (a year outside 1000
// to 9999, a time without a day in a date-and-time column, a date in a
// time column) is refused with the value and the reason, the same way on
// both servers, in bulk and row by row, and the run goes on.  A field of
// times of day alone (what the import writes for a time column) becomes a
// time column, and such a table goes round through a DBF file unchanged.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/dbf_fixture.h"
#include "common/test_files.h"
#include "dbadmin/export.h"
#include "dbadmin/import_copy.h"
#include "dbadmin/import_names.h"
#include "export_files_of_others_cases.h"
#include "export_fixture.h"
#include "runtime/datefuncs.h"
#include "runtime/error.h"
#include "runtime/workarea.h"

namespace rvz {
namespace {

using testing::dbf::DbfWriter;
using testing::dbf::timestampField;

class ExportTimestampsDb : public testing::ExportServerTest {
protected:
    void SetUp() override {
        ExportServerTest::SetUp();
        if (!ready()) return;
        prepare("rvz-export-stamps", {"m941_dbf", "m942_dbf"});
        if (HasFatalFailure()) return;
        rt::declareGlobal("V_ENTER", "\r\n");
        dir_ = scratchFolder().string();
    }

    std::string columnType(const std::string& table, const std::string& column) {
        const std::string schema = isPg() ? "" : " AND table_schema = DATABASE()";
        const std::vector<std::string> t = joinedRows("SELECT data_type FROM information_schema.columns WHERE "
                                                      "table_name = '" +
                                                      table + "' AND column_name = '" + column + "'" + schema);
        return t.empty() ? std::string() : t[0];
    }

    std::string dir_;
};

// The refused rows are listed in the report, their reasons in sqlerror.log;
// the others keep their milliseconds, down to 9999-12-31 23:59:59.999.
TEST_P(ExportTimestampsDb, ValuesAColumnCannotHoldAreRefusedWithTheValueAndTheReason) {
    testing::writeStampCases(dir_ + "/m941.dbf");
    for (const int batchRows : {500, 1}) {
        SCOPED_TRACE(batchRows == 1 ? "one row at a time" : "bulk load");
        std::filesystem::remove(dir_ + "/sqlerror.log");
        ExportCopyOptions o;
        o.batchRows = batchRows;
        const ExportResult r = exportarArquivos("S", o);
        EXPECT_EQ(r.rowsCopied, 4) << errorsText();
        EXPECT_EQ(r.rowsRefused, 4);
        EXPECT_EQ(r.exitStatus(), export_status::Refused);
        const std::string text = isPg() ? "stamp::text" : "CAST(stamp AS CHAR)";
        EXPECT_EQ(joinedRows("SELECT c001, " + text + " FROM m941_dbf ORDER BY sr_recno"),
                  testing::storedStampCases(isPg()));
        EXPECT_EQ(columnType("m941_dbf", "stamp"), isPg() ? "timestamp without time zone" : "datetime");
        const std::string log = sqlErrorLog();
        for (const testing::StampCase& c : testing::kStampCases) {
            if (c.refusal) {
                EXPECT_NE(log.find(c.refusal), std::string::npos) << c.key << "\n" << log;
            }
        }
        const std::string report = rvz::testing::readFile(dir_ + "/" + r.reportFile);
        for (const std::string& refused : testing::kRefusedStampLines)
            EXPECT_NE(report.find(refused), std::string::npos) << report;
    }
}

// A field of times of day alone becomes a time column; the import writes
// them back as T values of day 0, and the export makes the same table of
// them again: export, import, export, equal.  A date and time is refused
// by the time column.
TEST_P(ExportTimestampsDb, TimesOfDayGoRoundThroughATimeColumn) {
    DbfWriter()
        .field("C001", 'C', 2)
        .field("HORA", 'T', 8)
        .record({"A", timestampField({0, 3723004})})
        .record({"B", timestampField({0, 86399999})})
        .record({"C", timestampField({})})
        .record({"D", timestampField({0, 1})})
        .write(dir_ + "/m942.dbf");
    const std::string original = rvz::testing::readFile(dir_ + "/m942.dbf");
    const std::vector<std::string> times = {"01:02:03.004", "23:59:59.999", "", "00:00:00.001"};

    ASSERT_EQ(exportarArquivos("S").exitStatus(), export_status::Complete) << errorsText();
    EXPECT_EQ(columnType("m942_dbf", "hora"), isPg() ? "time without time zone" : "time");
    EXPECT_EQ(columnText("m942_dbf", "hora"), times);

    std::filesystem::remove(dir_ + "/m942.dbf");
    const std::optional<ImportNames> names = importNames("m942_dbf");
    ASSERT_TRUE(names);
    const ImportOutcome back = importTableToDbf(*names, main_, {});
    ASSERT_TRUE(back.ok) << back.problem;
    // The records, flag and fields, byte for byte after the same header length.
    const std::size_t headerLen = 32 + 2 * 32 + 1;
    const std::string imported = rvz::testing::readFile(dir_ + "/m942.dbf");
    ASSERT_GT(imported.size(), headerLen);
    EXPECT_EQ(imported.substr(headerLen), original.substr(headerLen));

    ASSERT_EQ(exportarArquivos("S").exitStatus(), export_status::Complete) << errorsText();
    EXPECT_EQ(columnType("m942_dbf", "hora"), isPg() ? "time without time zone" : "time");
    EXPECT_EQ(columnText("m942_dbf", "hora"), times);

    // A date and time in the time column is refused, naming it, and the
    // field keeps what it held.
    rt::WorkArea* table = openOnConnection(main_, "m942_dbf", "HR");
    ASSERT_NE(table, nullptr);
    ASSERT_TRUE(table->append(true));
    std::optional<rt::Error> e =
        rt::protect([&] { table->putValue(table->fieldPos("HORA"), rt::Value(rt::Timestamp{2459947, 1000})); });
    ASSERT_TRUE(e);
    EXPECT_EQ(e->genCode, rt::gencode::DataWidth);
    EXPECT_NE(e->description.find("column HORA: 2023-01-02 00:00:01.000 (day 2459947): a date and time, where the "
                                  "column holds a time of day alone"),
              std::string::npos)
        << e->description;
    EXPECT_TRUE(table->getValue(table->fieldPos("HORA")).timestamp().empty());
    rt::workAreas().closeAll();
    EXPECT_EQ(count("SELECT COUNT(*) FROM m942_dbf WHERE hora IS NOT NULL"), 3);
}

RVZ_INSTANTIATE_SERVERS(ExportTimestampsDb);

}  // namespace
}  // namespace rvz
