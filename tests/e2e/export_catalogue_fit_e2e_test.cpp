// The real program in EXP mode on a file that bears a catalogued name but
// holds other fields (a copy of another table): the catalogue's keys and
// indexes are checked against the file's fields before anything of the
// table is dropped, so the table exported before stays with its rows, the
// file is refused with the expression and the field it lacks (on standard
// error, in sqlerror.log and in the report), the files after it are
// exported, and the run ends with the refusals' status.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "common/dbf_fixture.h"
#include "common/test_files.h"
#include "e2e/export_e2e_fixture.h"

namespace rvz {
namespace {

namespace fs = std::filesystem;
using testing::dbf::DbfWriter;

class ExportCatalogueFitE2e : public testing::ExportE2eFixture {
protected:
    void SetUp() override { start("rvz_export_fit", {"m001_dbf", "m002_dbf", "m003_dbf"}); }

    std::int64_t rowCount(const std::string& table) {
        SR_CONNECTION* c = SR_GETCNN(conn_);
        rt::Value r;
        const bool ok = sqlrc::succeeded(c->Exec("SELECT COUNT(*) FROM " + table, false, true, &r));
        c->Commit();
        return ok ? r.at(0).at(0).toInt() : -1;
    }
    std::string fileStartingWith(const std::string& prefix) {
        for (const auto& e : fs::directory_iterator(dir_))
            if (e.path().filename().string().rfind(prefix, 0) == 0) return testing::readFile(e.path().string());
        return {};
    }
    void removeReports() {
        for (const auto& e : fs::directory_iterator(dir_))
            if (e.path().filename().string().rfind("korvo", 0) == 0) fs::remove(e.path());
    }
};

TEST_P(ExportCatalogueFitE2e, AFileWhoseFieldsDoNotFitTheCatalogueKeepsTheTableAndTheRunGoesOn) {
    // US (m001): key C001, tags C001 | C002 | C004+C002.
    DbfWriter users;
    users.field("C001", 'C', 3).field("C002", 'C', 20).field("C004", 'C', 3);
    for (int i = 1; i <= 48; ++i) users.record({"U" + std::to_string(i), "usuario " + std::to_string(i), "G01"});
    users.write((dir_ / "m001.dbf").string());
    ASSERT_EQ(runExport(), 0) << testing::readFile((dir_ / "out.txt").string());
    ASSERT_EQ(rowCount("m001_dbf"), 48);

    // The same name over a copy of GR (m002): C005, C006.  GR itself
    // without the field of its second tag (c006).  Then UG (m003, key
    // C001+C005), as it should be.
    DbfWriter().field("C005", 'C', 3).field("C006", 'C', 30).record({"G01", "grupo"}).write(
        (dir_ / "m001.dbf").string());
    DbfWriter().field("C005", 'C', 3).record({"G02"}).write((dir_ / "m002.dbf").string());
    DbfWriter()
        .field("C001", 'C', 3)
        .field("C005", 'C', 3)
        .record({"AAA", "G01"})
        .record({"BBB", "G01"})
        .write((dir_ / "m003.dbf").string());
    removeReports();
    EXPECT_EQ(runExport(), 2) << testing::readFile((dir_ / "out.txt").string());

    EXPECT_EQ(rowCount("m001_dbf"), 48);
    EXPECT_EQ(rowCount("m002_dbf"), -1) << "no table is made for a file that does not fit";
    EXPECT_EQ(rowCount("m003_dbf"), 2);
    const std::string reasons[] = {
        "Arquivo m001.dbf nao exportado: o campo C001 da chave primaria \"C001\" nao existe no arquivo",
        "Arquivo m002.dbf nao exportado: o campo C006 do indice m002b \"c006\" nao existe no arquivo",
    };
    const std::string out = testing::readFile((dir_ / "out.txt").string());
    const std::string log = testing::readFile((dir_ / "sqlerror.log").string());
    for (const std::string& reason : reasons) {
        EXPECT_NE(out.find("roviveza: " + reason + "\n"), std::string::npos) << out;
        EXPECT_NE(log.find(reason), std::string::npos) << log;
    }
    EXPECT_EQ(out.find("Variable does not exist"), std::string::npos) << out;
    EXPECT_EQ(fileStartingWith("korvo"), " \r\nArquivos Nao Exportados, campos nao conferem com o korvo\r\n" +
                                             std::string(42, '-') + "\r\n" + reasons[0] + "\r\n" + reasons[1] +
                                             "\r\n\r\n");
}

INSTANTIATE_TEST_SUITE_P(Servers, ExportCatalogueFitE2e, ::testing::ValuesIn(testing::kExportBackends),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace rvz
