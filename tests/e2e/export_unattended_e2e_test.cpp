// The real program in EXP mode against both servers: DBF files written by
// the test become tables, an existing table is replaced, rows the database
// refuses in two files give the report byte for byte, accented text
// arrives as the same characters, and the exit status tells the operator's
// scripts what happened.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "common/dbf_fixture.h"
#include "common/server_env.h"
#include "common/test_files.h"
#include "e2e/export_e2e_fixture.h"
#include "runtime/strfuncs.h"
#include "runtime/workarea.h"
#include "sqldriver/catalog_functions.h"
#include "sqldriver/sqlconnection.h"
#include "sqldriver/sqlworkarea.h"
#include "sqldriver/switches.h"

namespace rvz {
namespace {

namespace fs = std::filesystem;
using testing::dbf::DbfWriter;

class ExportE2e : public testing::ExportE2eFixture {
protected:
    void SetUp() override { start("rvz_export_e2e", {"m001_dbf", "m002_dbf", "m003_dbf", "m990_dbf"}); }

    std::vector<std::string> column(const std::string& table, const std::string& field) {
        std::vector<std::string> out;
        rt::OpenInfo info;
        info.name = table;
        info.alias = "CHECK_E2E";
        info.driver = "SQLDRV";
        info.shared = true;
        info.area = rt::workAreas().freeArea();
        if (!rt::workAreas().use(info)) return out;
        for (rt::dbGoTop(); !rt::isEof(); rt::dbSkip(1)) out.push_back(rt::fieldGetByName(field).str());
        rt::workAreas().close(info.area);
        return out;
    }

    fs::path only(const std::string& prefix) {
        fs::path found;
        int n = 0;
        for (const auto& e : fs::directory_iterator(dir_))
            if (e.path().filename().string().rfind(prefix, 0) == 0) {
                found = e.path();
                ++n;
            }
        EXPECT_EQ(n, 1) << prefix;
        return found;
    }
};

TEST_P(ExportE2e, RefusedRowsOfTwoFilesGiveTheReportAndStatusTwo) {
    // GR (m002) keyed by C005, UG (m003) by C001+C005; each repeats a key.
    DbfWriter()
        .field("C005", 'C', 3)
        .field("C006", 'C', 30)
        .record({"G01", "Ger\xEAncia"})
        .record({"G01", "outra"})
        .write((dir_ / "m002.dbf").string());
    DbfWriter()
        .field("C001", 'C', 3)
        .field("C005", 'C', 3)
        .record({"AAA", "G01"})
        .record({"BBB", "G01"})
        .record({"AAA", "G01"})
        .write((dir_ / "M003.DBF").string());
    SR_CONNECTION* c = SR_GETCNN(conn_);
    ASSERT_EQ(c->Exec("CREATE TABLE m002_dbf (c005 char(3))"), sqlrc::Success);  // replaced by the export
    ASSERT_EQ(c->Exec("INSERT INTO m002_dbf VALUES ('OLD')"), sqlrc::Success);
    c->Commit();

    EXPECT_EQ(runExport(), 2) << rvz::testing::readFile(dir_ / "out.txt");

    EXPECT_EQ(column("m002_dbf", "C005"), std::vector<std::string>{"G01"});
    EXPECT_EQ(column("m002_dbf", "C006"), std::vector<std::string>{"Ger\xEAncia" + std::string(22, ' ')});
    EXPECT_EQ(column("m003_dbf", "C001"), (std::vector<std::string>{"AAA", "BBB"}));
    EXPECT_EQ(rt::ALLTRIM(SR_LISTINDEX("m003_dbf").at(1).at(5).str()), "02");  // the catalogue's tags

    const std::string dash(76, '-');
    const std::string heading =
        "     Linha   Conteudo Duplicado                      Campo da Chave               \r\n";
    const std::string expected =
        " \r\n" + dash + "\r\n-> Arquivo.: m002.dbf-Arquivo de Grupo de Usuarios  -  Alias.: GR\r\n" + dash + "\r\n" +
        heading + "         2   G01" + std::string(37, ' ') + "C005   Motivo.: chave duplicada\r\n" + dash +
        "\r\n \r\n" + " \r\n" + dash +
        "\r\n-> Arquivo.: m003.dbf-Arquivo de Usuarios de um Grupo de Usuarios  -  Alias.: UG\r\n" + dash + "\r\n" +
        heading + "         3   AAAG01" + std::string(34, ' ') + "C001+C005   Motivo.: chave duplicada\r\n" + dash +
        "\r\n \r\n\r\n";
    EXPECT_EQ(rvz::testing::readFile(only("korvo")), expected);
    // Status 2 says why, on stderr and in the run's log.
    const std::string told =
        "roviveza: Registros recusados: 2, listados em " + only("korvo").filename().string() + "\n";
    EXPECT_NE(rvz::testing::readFile(dir_ / "out.txt").find(told), std::string::npos)
        << rvz::testing::readFile(dir_ / "out.txt");
    std::string logs;
    for (const auto& f : fs::directory_iterator(dir_ / "relat")) logs += rvz::testing::readFile(f.path());
    EXPECT_NE(logs.find(told.substr(10)), std::string::npos) << logs;
    EXPECT_EQ(rvz::testing::readFile(only("duracao_")).rfind("Hora Inicial.: ", 0), 0u);
}

// Two files of one run that lead to one table, as a folder that tells
// letter case apart can hold them: the first in the run's order makes the
// table, the other is left out, told and listed with why, and never
// replaces the first's rows; the other files go in as ever.
TEST_P(ExportE2e, TwoFilesOfOneTableExportTheFirstAndTellTheOther) {
    DbfWriter()
        .field("C001", 'C', 3)
        .field("C005", 'C', 3)
        .record({"AAA", "G01"})
        .record({"BBB", "G02"})
        .write((dir_ / "M003.DBF").string());
    DbfWriter().field("C001", 'C', 3).field("C005", 'C', 3).record({"ZZZ", "G09"}).write((dir_ / "m003.dbf").string());
    DbfWriter().field("C001", 'C', 3).record({"ONE"}).write((dir_ / "m990.dbf").string());

    const std::string told =
        "Arquivo m003.dbf nao exportado: a tabela m003_dbf e tambem a do arquivo M003.DBF, que vem antes nesta "
        "exportacao";
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        EXPECT_EQ(runExport(), 2) << rvz::testing::readFile(dir_ / "out.txt");
        EXPECT_EQ(column("m003_dbf", "C001"), (std::vector<std::string>{"AAA", "BBB"}));
        EXPECT_EQ(column("m990_dbf", "C001"), std::vector<std::string>{"ONE"});
        EXPECT_NE(rvz::testing::readFile(dir_ / "out.txt").find(told), std::string::npos)
            << rvz::testing::readFile(dir_ / "out.txt");
        const fs::path report = only("korvo");
        EXPECT_EQ(rvz::testing::readFile(report),
                  " \r\nArquivos Nao Exportados, o nome nao leva a uma tabela so sua\r\n" + std::string(42, '-') +
                      "\r\n" + told + "\r\n\r\n");
        fs::remove(report);
    }
}

TEST_P(ExportE2e, EverythingExportedExitsZeroAndDuplicateFieldsExitOne) {
    DbfWriter().field("C001", 'C', 3).field("C050", 'N', 5).record({"ONE", "1"}).write((dir_ / "m990.dbf").string());
    EXPECT_EQ(runExport(), 0) << rvz::testing::readFile(dir_ / "out.txt");
    EXPECT_EQ(column("m990_dbf", "C001"), std::vector<std::string>{"ONE"});
    EXPECT_FALSE(fs::exists(dir_ / "korvo.log"));

    DbfWriter().field("C001", 'C', 3).field("C001", 'C', 3).record({"A", "B"}).write((dir_ / "m002.dbf").string());
    EXPECT_EQ(runExport(), 1) << rvz::testing::readFile(dir_ / "out.txt");
    EXPECT_FALSE(SR_EXISTTABLE("m002_dbf"));
}

// A scheduled export started in a folder without any m___.dbf (its "cd"
// failed): nothing failed, so the status stays 0, but the run says on
// stderr and in its log that no file matched, naming the folder.
TEST_P(ExportE2e, AFolderWithoutFilesEndsWithStatusZeroAndSaysSo) {
    DbfWriter().field("C001", 'C', 3).record({"ONE"}).write((dir_ / "outro.dbf").string());
    EXPECT_EQ(runExport(), 0) << rvz::testing::readFile(dir_ / "out.txt");
    const std::string said = "Nenhum Arquivo m___.dbf na pasta \"" + fs::canonical(dir_).string() + "\"";
    EXPECT_NE(rvz::testing::readFile(dir_ / "out.txt").find("roviveza: " + said + "\n"), std::string::npos)
        << rvz::testing::readFile(dir_ / "out.txt");
    std::string logs;
    for (const auto& f : fs::directory_iterator(dir_ / "relat")) logs += rvz::testing::readFile(f.path());
    EXPECT_NE(logs.find(said), std::string::npos) << logs;
}

TEST_P(ExportE2e, KeysThatDifferByANulByteKeepTheirRecordNumbers) {
    // US (m001), keyed by C001.  MariaDB stores "a" + NUL as a key of its
    // own, which the batch's load must not lose, and the row that goes
    // alone after the refused "b" keeps its place in the file; PostgreSQL's
    // texts hold no NUL, so there it is a second "a".
    const bool pg = GetParam().type == conntype::PostgreSQL;
    const std::string aNul("a\0", 2);
    struct Case {
        std::vector<std::string> keys;
        int statusMy, statusPg;
        std::vector<std::string> storedMy, storedPg;  // sr_recno|length of C001
        std::vector<std::string> refusedMy, refusedPg;
    };
    const Case cases[] = {
        {{"a", "b", aNul}, 0, 2, {"1|1", "2|1", "3|2"}, {"1|1", "2|1"}, {}, {"         3   " + aNul}},
        {{"a", "b", "b", aNul},
         2,
         2,
         {"1|1", "2|1", "4|2"},
         {"1|1", "2|1"},
         {"         3   b "},
         {"         3   b ", "         4   " + aNul}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.keys.size()) + " keys");
        for (const auto& e : fs::directory_iterator(dir_))
            if (e.path().filename().string().rfind("korvo", 0) == 0) fs::remove(e.path());
        DbfWriter w;
        w.field("C001", 'C', 10).field("C002", 'C', 10).field("C004", 'C', 3);
        for (const std::string& k : c.keys) w.record({k, "nome", "G01"});
        w.write((dir_ / "m001.dbf").string());
        EXPECT_EQ(runExport(), pg ? c.statusPg : c.statusMy) << rvz::testing::readFile(dir_ / "out.txt");
        rt::Value rows;
        SR_CONNECTION* conn = SR_GETCNN(conn_);
        ASSERT_TRUE(sqlrc::succeeded(
            conn->Exec("SELECT sr_recno, LENGTH(c001) FROM m001_dbf ORDER BY sr_recno", false, true, &rows)));
        conn->Commit();
        std::vector<std::string> stored;
        for (std::size_t i = 0; i < rows.size(); ++i)
            stored.push_back(std::to_string(rows.at(i).at(0).toInt()) + "|" + std::to_string(rows.at(i).at(1).toInt()));
        EXPECT_EQ(stored, pg ? c.storedPg : c.storedMy);
        const std::vector<std::string>& refused = pg ? c.refusedPg : c.refusedMy;
        std::string report;
        for (const auto& e : fs::directory_iterator(dir_))
            if (e.path().filename().string().rfind("korvo", 0) == 0) report = rvz::testing::readFile(e.path());
        EXPECT_EQ(report.empty(), refused.empty()) << report;
        for (const std::string& line : refused) EXPECT_NE(report.find(line), std::string::npos) << report;
    }
}

INSTANTIATE_TEST_SUITE_P(Servers, ExportE2e, ::testing::ValuesIn(testing::kExportBackends),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace rvz
