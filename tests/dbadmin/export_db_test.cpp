// The export against the real servers: DBF files the test writes become
// SQL tables whose rows and values are checked one by one; refused rows
// land in the report and are told on the status line; existing tables are replaced or kept as answered;
// a duplicate field name exports nothing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/console_fixture.h"
#include "common/dbf_fixture.h"
#include "common/server_fixture.h"
#include "common/test_files.h"
#include "dbaccess/catalogue_lookup.h"
#include "dbaccess/open_table.h"
#include "dbadmin/export.h"
#include "dbadmin/export_copy.h"
#include "dbadmin/export_report.h"
#include "dbadmin/export_texts.h"
#include "dbadmin/structure.h"
#include "export_fixture.h"
#include "runtime/datefuncs.h"
#include "runtime/error.h"
#include "runtime/names.h"
#include "runtime/strfuncs.h"
#include "runtime/workarea.h"
#include "sqldriver/catalog_functions.h"
#include "sqldriver/round_trips.h"
#include "sqldriver/sqlconnection.h"
#include "sqldriver/sqlworkarea.h"
#include "sqldriver/switches.h"
#include "sqldriver/transactions.h"

namespace rvz {
namespace {

using testing::dbf::DbfWriter;

const char* const kTables[] = {"m001_dbf", "m002_dbf", "m003_dbf", "m990_dbf"};

// UG (m003): key C001+C005.  Record 2 is deleted, record 3 repeats the key
// of record 1, so the database refuses it.
DbfWriter usersOfGroups() {
    DbfWriter w;
    w.field("C001", 'C', 3).field("C005", 'C', 3).field("C002", 'C', 20).field("C010", 'N', 12, 2);
    w.field("C262", 'D', 8).field("C100", 'L', 1).field("C200", 'M', 10);
    w.record({"AAA", "G01", "Jo\xE3o Concei\xE7\xE3o", "1234.56", "20240309", "T", "linha 1\r\nlinha 2 \xE9 "});
    w.record({"DEL", "G01", "apagado", "1.00", "20240101", "F", ""}, true);
    w.record({"AAA", "G01", "repetido", "2.00", "20240102", "F", ""});
    w.record({"BBB", "G02", "  com brancos", "-0.01", "", "F", ""});
    return w;
}

class ExportDb : public testing::ExportServerTest {
protected:
    void SetUp() override {
        ExportServerTest::SetUp();
        if (!ready()) return;
        prepare("rvz-export-db", {"m001_dbf", "m002_dbf", "m003_dbf", "m990_dbf", "les_orders_archive_2019_q4_dbf"});
        if (HasFatalFailure()) return;
        dir_ = scratchFolder().string();
    }

    // Every row of an SQL table, in record order, as the driver reads it.
    std::vector<std::vector<rt::Value>> rows(const std::string& table, const std::vector<std::string>& fields) {
        std::vector<std::vector<rt::Value>> out;
        rt::WorkAreas& areas = rt::workAreas();
        rt::OpenInfo info;
        info.name = table;
        info.alias = "CHECK_ROWS";
        info.driver = "SQLDRV";
        info.shared = true;
        info.area = areas.freeArea();
        if (!areas.use(info)) {
            ADD_FAILURE() << "cannot open " << table;
            return out;
        }
        for (rt::dbGoTop(); !rt::isEof(); rt::dbSkip(1)) {
            std::vector<rt::Value> row;
            for (const std::string& f : fields) row.push_back(rt::fieldGetByName(f));
            out.push_back(std::move(row));
        }
        areas.close(info.area);
        return out;
    }

    std::vector<std::string> filesHere(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(dir_))
            if (e.path().filename().string().rfind(prefix, 0) == 0) out.push_back(e.path().filename().string());
        return out;
    }

    // The export's own areas, closed whichever way each file ended.
    static bool exportAreasClosed() {
        return !rt::workAreas().area(export_texts::kAreaOrigem) && !rt::workAreas().area(export_texts::kAreaDestino);
    }

    std::string dir_;
};

TEST_P(ExportDb, InteractiveWithoutIndexesCopiesEveryValueAndReportsTheRefusedRow) {
    usersOfGroups().write(dir_ + "/M003.DBF");  // opened under its real name, named in lower case
    // Mask accepted, indexes "N", confirmed, the refused rows read, and the
    // closing key.
    testing::ScreenAtKeyWait at;
    keys("{ENTER}NS{ENTER}{ENTER}");
    const ExportResult r = exportarArquivos("N");
    ASSERT_FALSE(r.cancelled);
    EXPECT_EQ(r.files, 1);
    EXPECT_EQ(r.filesExported, 1);
    EXPECT_EQ(r.rowsCopied, 2);
    EXPECT_EQ(r.rowsRefused, 1);
    EXPECT_EQ(r.exitStatus(), export_status::Refused);

    const auto got = rows("m003_dbf", {"C001", "C005", "C002", "C010", "C262", "C100", "C200"});
    ASSERT_EQ(got.size(), 2u);  // the deleted record stays behind, the repeated key is refused
    EXPECT_EQ(got[0][0].str(), "AAA");
    EXPECT_EQ(got[0][1].str(), "G01");
    EXPECT_EQ(got[0][2].str(), std::string("Jo\xE3o Concei\xE7\xE3o") + std::string(6, ' '));
    EXPECT_EQ(got[0][3].num(), 1234.56);
    EXPECT_EQ(rt::DTOS(got[0][4].date()), "20240309");
    EXPECT_TRUE(got[0][5].logical());
    EXPECT_EQ(got[0][6].str(), "linha 1\r\nlinha 2 \xE9 ");
    EXPECT_EQ(got[1][0].str(), "BBB");
    EXPECT_EQ(got[1][2].str(), "  com brancos" + std::string(7, ' '));
    EXPECT_EQ(got[1][3].num(), -0.01);
    EXPECT_TRUE(got[1][4].date().empty());
    EXPECT_FALSE(got[1][5].logical());
    EXPECT_EQ(got[1][6].str(), "");

    ASSERT_EQ(filesHere("duracao_").size(), 1u);
    const auto reports = filesHere("korvo");
    ASSERT_EQ(reports.size(), 1u);
    const std::string report = rvz::testing::readFile(dir_ + "/" + reports[0]);
    EXPECT_NE(report.find("-> Arquivo.: m003.dbf-Arquivo de Usuarios de um Grupo de Usuarios  -  Alias.: UG\r\n"),
              std::string::npos)
        << report;
    EXPECT_NE(report.find("         3   AAAG01" + std::string(34, ' ') + "C001+C005   Motivo.: chave duplicada\r\n"),
              std::string::npos)
        << report;
    // The operator is told on the status line, and the line stays in the
    // box while the closing key is awaited.
    const std::string told = "Registros recusados: 1, listados em " + reports[0];
    ASSERT_GE(at.dumps().size(), 2u);
    const auto lastRows = [](const std::string& dump, int from) {
        std::size_t at = 0;
        for (int r = 0; r < from; ++r) at = dump.find('\n', at) + 1;
        return dump.substr(at);
    };
    EXPECT_NE(lastRows(at.dumps()[at.dumps().size() - 2], 24).find(told), std::string::npos)
        << at.dumps()[at.dumps().size() - 2];
    EXPECT_NE(at.dumps().back().find(told), std::string::npos) << at.dumps().back();
    EXPECT_NE(at.dumps().back().find("Digite qualquer tecla para continuar"), std::string::npos);
}

TEST_P(ExportDb, RefusedReplacementKeepsTheTableAndSameForAllSkipsTheNext) {
    usersOfGroups().write(dir_ + "/m003.dbf");
    DbfWriter().field("C001", 'C', 3).record({"NEW"}).write(dir_ + "/m001.dbf");
    for (const char* t : {"m001.dbf", "m003.dbf"})
        ASSERT_TRUE(criarTabelaSql(t, rt::arr({rt::arr({"C001", "C", 3, 0})})));
    SR_CONNECTION* c = SR_GETCNN(main_);
    ASSERT_EQ(c->Exec("INSERT INTO m001_dbf (c001) VALUES ('OLD')"), sqlrc::Success);
    c->Commit();

    // Mask, indexes "N", confirmed; m001: replace? N, same for all? S; m003
    // is then skipped without a question; the closing key.
    keys("{ENTER}NSNS{ENTER}");
    const ExportResult r = exportarArquivos("N");
    EXPECT_EQ(r.filesSkipped, 2);
    EXPECT_EQ(r.filesExported, 0);
    EXPECT_EQ(r.exitStatus(), export_status::Refused);
    EXPECT_EQ(keys_->remaining(), 0u);
    const auto kept = rows("m001_dbf", {"C001"});
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0][0].str(), "OLD");
    EXPECT_TRUE(SR_EXISTTABLE("m003_dbf"));
    EXPECT_TRUE(filesHere("korvo").empty());
}

// The next files' tables are made ahead while a file's rows go in, but a
// table that is there is left for its file's turn: the question comes with
// the table as it was, and refused, leaves it so; the files around it are
// exported (their tables made ahead).
TEST_P(ExportDb, ATableThereIsAskedAboutInItsTurnWhileTheOthersAreMadeAhead) {
    DbfWriter()
        .field("C001", 'C', 3)
        .field("C002", 'C', 20)
        .field("C004", 'C', 3)
        .record({"NEW", "Ana", "G01"})
        .write(dir_ + "/m001.dbf");
    DbfWriter().field("C005", 'C', 3).field("C006", 'C', 20).record({"G09", "novo"}).write(dir_ + "/m002.dbf");
    usersOfGroups().write(dir_ + "/m003.dbf");
    ASSERT_TRUE(criarTabelaSql("m002.dbf", rt::arr({rt::arr({"C005", "C", 3, 0})})));
    SR_CONNECTION* c = SR_GETCNN(main_);
    ASSERT_EQ(c->Exec("INSERT INTO m002_dbf (c005) VALUES ('OLD')"), sqlrc::Success);
    c->Commit();

    // Mask, indexes "N", confirmed; m002: replace? N, same for all? N; the
    // closing key.
    keys("{ENTER}NSNN{ENTER}");
    const std::int64_t ahead = roundTripsAhead();
    const ExportResult r = exportarArquivos("N");
    EXPECT_EQ(keys_->remaining(), 0u);
    EXPECT_EQ(r.filesExported, 2);
    EXPECT_EQ(r.filesSkipped, 1);
    EXPECT_GT(roundTripsAhead(), ahead) << "the tables after the first were made ahead";
    const auto kept = rows("m002_dbf", {"C005"});
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0][0].str(), "OLD");
    EXPECT_EQ(rows("m003_dbf", {"C001"}).size(), 2u);
    EXPECT_EQ(rows("m001_dbf", {"C001"}).size(), 1u);
}

TEST_P(ExportDb, StarMaskSkipsFilesOutsideTheCatalogueSilently) {
    DbfWriter().field("C001", 'C', 3).record({"X"}).write(dir_ + "/m990.dbf");
    keys("{CTRL-Y}*.dbf{ENTER}NS{ENTER}");
    const ExportResult r = exportarArquivos("N");
    EXPECT_EQ(r.files, 1);
    EXPECT_EQ(r.filesSkipped, 1);
    EXPECT_FALSE(SR_EXISTTABLE("m990_dbf"));
    EXPECT_TRUE(filesHere("korvo").empty());  // neither exported nor reported
    EXPECT_TRUE(exportAreasClosed());
}

// A file whose name maps to a table name longer than the driver reads
// whole (the driver keeps its last 30 characters) leads to another table,
// here one that is there: the file is left out before anything is asked
// of that table, named in the report with why, and no table is touched.
TEST_P(ExportDb, AFileWhoseTableNameIsLongerThanTheDriverReadsIsLeftOutAndTold) {
    ASSERT_TRUE(criarTabelaSql("les_orders_archive_2019_q4_dbf", rt::arr({rt::arr({"C001", "C", 20, 0})})));
    SR_CONNECTION* c = SR_GETCNN(main_);
    ASSERT_EQ(c->Exec("INSERT INTO les_orders_archive_2019_q4_dbf (c001, sr_recno) VALUES ('OTHER TABLE', 1)"),
              sqlrc::Success);
    c->Commit();
    DbfWriter()
        .field("C001", 'C', 20)
        .record({"LONG TABLE ROW"})
        .write(dir_ + "/m500_sales_orders_archive_2019_q4.dbf");

    // Mask, indexes "N", confirmed; the file's message; the closing key.
    keys("{CTRL-Y}m500*{ENTER}NS{ENTER}{ENTER}");
    const ExportResult r = exportarArquivos("N");
    EXPECT_EQ(keys_->remaining(), 0u) << "a question was asked";
    EXPECT_EQ(r.files, 1);
    EXPECT_EQ(r.filesSkipped, 1);
    EXPECT_EQ(r.exitStatus(), export_status::Refused);
    const auto kept = rows("les_orders_archive_2019_q4_dbf", {"C001"});
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(rt::ALLTRIM(kept[0][0].str()), "OTHER TABLE");
    const auto tables = listTablesAsNamed(*c);
    ASSERT_TRUE(tables.has_value());
    for (const std::string& t : *tables) EXPECT_NE(t.rfind("m500", 0), 0u) << t;
    const auto reports = filesHere("korvo");
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(rvz::testing::readFile(dir_ + "/" + reports[0]),
              " \r\nArquivos Nao Exportados, o nome nao leva a uma tabela so sua\r\n" + std::string(42, '-') +
                  "\r\nArquivo m500_sales_orders_archive_2019_q4.dbf nao exportado: a tabela "
                  "m500_sales_orders_archive_2019_q4_dbf tem nome com mais de 30 letras, que o sistema nao le "
                  "inteiro\r\n\r\n");
    EXPECT_TRUE(exportAreasClosed());
}

TEST_P(ExportDb, UnattendedReplacesTablesExportsOtherFilesAndBuildsTheCatalogueTags) {
    DbfWriter()
        .field("C001", 'C', 3)
        .field("C050", 'N', 5)
        .record({"ONE", "1"})
        .record({"TWO", "2"})
        .write(dir_ + "/m990.dbf");
    ASSERT_TRUE(criarTabelaSql("m990.dbf", rt::arr({rt::arr({"OLDCOL", "C", 3, 0})})));
    usersOfGroups().write(dir_ + "/m003.dbf");

    const ExportResult r = exportarArquivos("S");
    EXPECT_EQ(r.filesExported, 2);
    EXPECT_TRUE(exportAreasClosed());
    EXPECT_EQ(r.rowsRefused, 1);
    EXPECT_EQ(r.exitStatus(), export_status::Refused);
    const auto replaced = rows("m990_dbf", {"C001", "C050"});
    ASSERT_EQ(replaced.size(), 2u);
    EXPECT_EQ(replaced[1][0].str(), "TWO");
    EXPECT_EQ(replaced[1][1].num(), 2);

    const rt::Value tags = SR_LISTINDEX("m003_dbf");
    ASSERT_TRUE(tags.isArray());
    ASSERT_EQ(tags.size(), 2u);  // c001+c005 and c005+c001
    EXPECT_EQ(rt::ALLTRIM(tags.at(0).at(5).str()), "01");
    EXPECT_EQ(rt::ALLTRIM(tags.at(1).at(5).str()), "02");
}

// A file naming a field twice stops the run before anything is exported;
// the report lists it, with the file found unreadable before it, so the
// run's files say why nothing was exported.
TEST_P(ExportDb, DuplicateFieldNameExportsNothing) {
    DbfWriter().field("C001", 'C', 3).record({"ONE"}).write(dir_ + "/m001.dbf");
    DbfWriter()
        .field("C001", 'C', 3)
        .field("C002", 'C', 3)
        .field("C001", 'C', 3)
        .record({"A", "B", "C"})
        .write(dir_ + "/m002.dbf");
    std::ofstream(dir_ + "/m000.dbf") << "not a table";
    const ExportResult r = exportarArquivos("S");
    EXPECT_TRUE(r.duplicateField);
    EXPECT_EQ(r.exitStatus(), export_status::Failed);
    EXPECT_FALSE(SR_EXISTTABLE("m001_dbf"));
    EXPECT_TRUE(filesHere("duracao_").empty());
    EXPECT_NE(rt::screen().rowText(9).find("Erro no Arquivo.: \"m002.dbf\", Tem o Campo \"C001\" Duplicado."),
              std::string::npos);
    ASSERT_FALSE(r.reportFile.empty());
    const std::string report = rvz::testing::readFile(dir_ + "/" + r.reportFile);
    EXPECT_NE(report.find("Arquivos Nao Exportados, com erro\r\n" + std::string(42, '-') +
                          "\r\nNao Conseguiu Abrir o Arquivo m000.dbf: "),
              std::string::npos)
        << report;
    EXPECT_NE(report.find("\r\nErro no Arquivo.: \"m002.dbf\", Tem o Campo \"C001\" Duplicado. Nenhum arquivo foi "
                          "exportado.\r\n"),
              std::string::npos)
        << report;
}

TEST_P(ExportDb, MaskMatchingNothingWritesOnlyTheTimingFile) {
    DbfWriter().field("C001", 'C', 3).record({"ONE"}).write(dir_ + "/m3261.dbf");  // not m + three characters
    const ExportResult r = exportarArquivos("S");
    EXPECT_EQ(r.files, 0);
    EXPECT_EQ(r.exitStatus(), export_status::Complete);
    const auto timing = filesHere("duracao_");
    ASSERT_EQ(timing.size(), 1u);
    EXPECT_TRUE(filesHere("korvo").empty());
    const std::string line = rvz::testing::readFile(dir_ + "/" + timing[0]);
    EXPECT_EQ(line.rfind("Hora Inicial.: ", 0), 0u);
    EXPECT_TRUE(line.ends_with("\r\n"));
}

TEST_P(ExportDb, ASessionTheServerEndedStopsTheCopyInsteadOfRefusingEveryRow) {
    DbfWriter().field("C001", 'C', 3).record({"ONE"}).record({"TWO"}).record({"SIX"}).write(dir_ + "/m990.dbf");
    ASSERT_TRUE(criarTabelaSql("m990.dbf", rt::arr({rt::arr({"C001", "C", 3, 0})})));
    rt::OpenInfo source;
    source.name = dir_ + "/m990.dbf";
    source.alias = "ORIG";
    source.driver = "DBFNTX";
    source.area = 1;
    ASSERT_TRUE(rt::workAreas().use(source));
    rt::OpenInfo dest;
    dest.name = "m990_dbf";
    dest.alias = "DEST";
    dest.driver = "SQLDRV";
    dest.shared = true;
    dest.area = 2;
    ASSERT_TRUE(rt::workAreas().use(dest));

    // The server ends the main session, as when it restarts under the run.
    const int other = connect();
    ASSERT_GT(other, 0);
    const std::string session = std::to_string(conn().uSid.toInt());
    SR_GETCONNECTION(other)->Exec(isPg() ? "SELECT pg_terminate_backend(" + session + ")" : "KILL " + session);
    SR_SETACTIVECONNECTION(main_);

    for (int batch : {1, 100}) {
        SCOPED_TRACE("batch " + std::to_string(batch));
        ExportReport report;
        ExportCopyJob job;
        job.sourceArea = 1;
        job.destArea = 2;
        job.keyExpression = "C001";
        job.file = "m990.dbf";
        ExportCopyOptions options;
        options.batchRows = batch;
        options.loadDataBatchRows = batch;
        const ExportCopyResult r = copiarRegistros(job, report, nullptr, options);
        EXPECT_TRUE(r.connectionLost);
        EXPECT_EQ(r.copied, 0);
        EXPECT_EQ(r.refused, 0) << "no row was refused by the database";
        EXPECT_TRUE(report.empty());
    }
    rt::workAreas().closeAll();
}

RVZ_INSTANTIATE_SERVERS(ExportDb);

}  // namespace
}  // namespace rvz
