// The export's batch path against the real servers: for files with rows
// the database refuses at chosen places of a batch, it leaves the same
// table (columns, values, record numbers, indexes, control rows) and the
// same report as the one-row-per-transaction path (NUL bytes in texts and
// keys included, and the record numbers of rows it sends alone, with the
// driver routines the program registers); the indexes it builds after the
// rows serve the table opened by alias; rows it cannot read are refused
// with their reason in "sqlerror.log"; a connection lost in a file or
// between files stops the run without a row reported as refused, and a
// table changed under the copy so that no row can go stops its file; a
// table renamed away leaves its index names to itself.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <thread>

#include "common/dbf_fixture.h"
#include "common/server_fixture.h"
#include "common/test_files.h"
#include "dbaccess/open_table.h"
#include "dbadmin/export.h"
#include "dbadmin/export_fixture.h"
#include "runtime/names.h"
#include "runtime/numfuncs.h"
#include "runtime/strfuncs.h"
#include "runtime/workarea.h"
#include "sqldriver/catalog_functions.h"
#include "sqldriver/round_trips.h"
#include "sqldriver/sqlconnection.h"
#include "sqldriver/sqldrv_bulk_keys.h"
#include "sqldriver/sqlworkarea.h"
#include "sqldriver/switches.h"

namespace rvz {
namespace {

namespace fs = std::filesystem;
using testing::dbf::DbfWriter;

// A NUL byte inside a text: what each server stores of it is up to the
// one-row path.
const std::string kNul(1, '\0');

// UG (m003): primary key C001+C005, plain indexes c001+c005 and c005+c001.
// Rows 5 (a key of an earlier batch), 10 (the key of row 9, same batch of
// four) and 12 (a number too wide for N(5,2)) are refused; a deleted
// record sits between rows 5 and 6; twelve rows go: three batches of four.
// Rows 2 and 3 carry NUL bytes in a character and in a memo field.
DbfWriter usersOfGroups(int extraRows = 0) {
    DbfWriter w;
    w.field("C001", 'C', 3)
        .field("C005", 'C', 3)
        .field("C002", 'C', 30)
        .field("C010", 'N', 5, 2)
        .field("C200", 'M', 10);
    w.field("C020", 'N', 20, 3);  // more digits than a double holds
    w.record({"AAA", "G01", "Jo\xE3o O'Brien", "1.50", "linha 1\r\nlinha 2 \\ fim\ttab ", "99999999999999.990"});
    w.record({"AAB", "G01", "back\\slash \\N" + kNul + "nul", "2", "", "-12345678901234.560"});
    w.record({"AAC", "G01", "quote 'x' \"y\" \xE7\xE3", "-3.25", "\xE9 '\"' \\." + kNul + "\\0" + kNul,
              "4503599627370497.5"});
    w.record({"AAD", "G01", "", "", ""});
    w.record({"AAA", "G01", "repete a chave da linha 1", "5.00", ""});
    w.record({"ZZZ", "G09", "apagado", "9.99", "apagado"}, true);
    w.record({"AAE", "G02", "seis", "6", "m"});
    w.record({"AAF", "G02", "sete", "7", ""});
    w.record({"AAG", "G02", "oito", "8", ""});
    w.record({"AAH", "G02", "nove", "9", ""});
    w.record({"AAH", "G02", "dez repete nove", "10", ""});
    w.record({"AAI", "G02", "onze", "11", ""});
    w.record({"AAJ", "G02", "doze: largo demais", "12345", "x"});
    for (int i = 0; i < extraRows; ++i) w.record({"B" + rt::STRZERO(rt::Value(i), 2), "G03", "extra", "1", ""});
    return w;
}

// BK (m338): no primary key; its third tag is a computed key
// (DESCEND(...)), kept in a synthetic column the rows must fill.
DbfWriter backups() {
    DbfWriter w;
    w.field("C001", 'C', 3).field("C834", 'D', 8).field("C835", 'C', 8).field("C010", 'N', 5, 2);
    w.record({"001", "20240105", "10:00:00", "1"});
    w.record({"002", "20231231", "11:30:00", "2"});
    w.record({"003", "", "", "99999"});
    w.record({"004", "20240301", "08:00:01", "4"});
    w.record({"005", "20240302", "08:00:02", "5"});
    return w;
}

// VD (m208): primary key C037+C458+C033 and ten tags, every one of them
// kept in a computed key column (text fields joined, DTOS() of the date,
// DESCEND(DTOS(...))).  Row 4 repeats the key of row 1 (an earlier batch
// of three), row 6 the key of row 5 (the same batch); rows 3 and 7 have no
// date; row 8's texts carry accents, a quote, a backslash and a NUL byte
// (in C074, which a computed key holds); record 9 is
// deleted, so from record 10 on the record number the computed keys carry
// (the file's) is not the row's, and both paths must agree on it.
DbfWriter sales() {
    DbfWriter w;
    w.field("C037", 'C', 6).field("C458", 'C', 4).field("C033", 'C', 4).field("C801", 'C', 2).field("C014", 'C', 13);
    w.field("C112", 'D', 8).field("C113", 'C', 8).field("C036", 'C', 6).field("C317", 'C', 3).field("C074", 'C', 10);
    w.field("C800", 'C', 3).field("C012", 'C', 6).field("C768", 'C', 5).field("C020", 'N', 12, 3);
    auto row = [&](const std::string& key, const std::string& store, const std::string& date, const std::string& text) {
        w.record({key.substr(0, 6), key.substr(6, 4), key.substr(10, 4), store, "789" + key.substr(0, 4), date, "10:00",
                  "V" + key.substr(2, 4), "ABC", text, "X1", "P" + key.substr(3, 3), "Q9", "1.5"});
    };
    row("00000100010001", "01", "20240105", "um");
    row("00000100010002", "01", "20231231", "dois");
    row("00000200010001", "02", "", "tres");
    row("00000100010001", "01", "20240106", "repete 1");
    row("00000300010001", "02", "20240301", "cinco");
    row("00000300010001", "02", "20240302", "repete 5");
    row("00000400010001", "01", "", "sete");
    row("00000500010001", "03", "20241231", "Con" + kNul + "cei\xE7\xE3o d'\\x");
    w.record({"000006", "0001", "0001", "01", "7890000", "20240101", "10:00", "V00000", "ABC", "apagado", "X1", "P000",
              "Q9", "1"},
             true);
    row("00000700010001", "01", "", "depois do apagado");
    row("00000700010002", "02", "20240110", "ultimo");
    return w;
}

// Everything one export left behind, as text that compares whole.
struct Outcome {
    ExportResult result;
    std::string report;
    std::vector<std::string> rows, columns, indexes, constraints, registered;
};

class ExportBatchDb : public testing::ExportServerTest {
protected:
    void SetUp() override {
        ExportServerTest::SetUp();
        if (!ready()) return;
        prepare("rvz-export-batch", {"m001_dbf", "m003_dbf", "m208_dbf", "m338_dbf"});
        if (HasFatalFailure()) return;
        dir_ = scratchFolder();
    }

    // Column values as the server's own text (NULL shown as such), in
    // record-number order.
    std::vector<std::string> dump(const std::string& table) {
        std::string cols;
        for (const std::string& c : columnNames(table)) {
            const std::string text = isPg() ? "\"" + c + "\"::text" : "CAST(`" + c + "` AS CHAR)";
            cols += (cols.empty() ? "" : ", '|', ") + std::string("COALESCE(") + text + ", '<null>')";
        }
        return joinedRows("SELECT CONCAT(" + cols + ") FROM " + table + " ORDER BY sr_recno");
    }
    std::vector<std::string> columnNames(const std::string& table) {
        std::vector<std::string> out;
        const rt::Value r =
            rows(std::string("SELECT column_name FROM information_schema.columns WHERE table_name = '") + table + "'" +
                 (isPg() ? " AND table_schema = current_schema()" : " AND table_schema = DATABASE()") +
                 " ORDER BY ordinal_position");
        for (std::size_t i = 0; i < r.size(); ++i) out.push_back(rt::ALLTRIM(r.at(i).at(0).str()));
        return out;
    }
    std::vector<std::string> describeColumns(const std::string& table) {
        return joinedRows(std::string("SELECT column_name, data_type, is_nullable, COALESCE(column_default, '') FROM "
                                      "information_schema.columns WHERE table_name = '") +
                          table + "'" +
                          (isPg() ? " AND table_schema = current_schema()" : " AND table_schema = DATABASE()") +
                          " ORDER BY ordinal_position");
    }
    std::vector<std::string> indexes(const std::string& table) {
        if (isPg())
            return joinedRows("SELECT indexname, indexdef FROM pg_indexes WHERE tablename = '" + table +
                              "' ORDER BY indexname");
        return joinedRows(
            "SELECT INDEX_NAME, SEQ_IN_INDEX, COLUMN_NAME, NON_UNIQUE FROM information_schema.STATISTICS "
            "WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = '" +
            table + "' ORDER BY INDEX_NAME, SEQ_IN_INDEX");
    }
    std::vector<std::string> constraints(const std::string& table) {
        if (isPg())
            return joinedRows(
                "SELECT conname, contype, pg_get_constraintdef(oid) FROM pg_constraint WHERE conrelid = '" + table +
                "'::regclass ORDER BY conname");
        return joinedRows(
            "SELECT CONSTRAINT_NAME, CONSTRAINT_TYPE FROM information_schema.TABLE_CONSTRAINTS "
            "WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = '" +
            table + "' ORDER BY CONSTRAINT_NAME");
    }
    // The driver's registration rows, without their time stamps.
    std::vector<std::string> registered(const std::string& table) {
        const std::string t = rt::UPPER(table);
        std::vector<std::string> out = joinedRows(
            "SELECT TABLE_, IDXNAME_, PHIS_NAME_, IDXKEY_, IDXFOR_, IDXCOL_, TAG_, TAGNUM_ FROM SR_MGMNTINDEXES WHERE "
            "TABLE_ = '" +
            t + "' ORDER BY TAGNUM_");
        for (const std::string& r : joinedRows("SELECT TABLE_, TYPE_ FROM SR_MGMNTTABLES WHERE TABLE_ = '" + t + "'"))
            out.push_back(r);
        return out;
    }

    // One unattended export of the folder's files, and what it left.
    Outcome run(const std::string& table, const ExportCopyOptions& options) {
        Outcome o;
        o.result = exportarArquivos("S", options);
        for (const auto& e : fs::directory_iterator(dir_)) {
            const std::string name = e.path().filename().string();
            if (name.rfind("korvo", 0) == 0) o.report = rvz::testing::readFile(e.path().string());
            if (name.rfind("korvo", 0) == 0 || name.rfind("duracao_", 0) == 0) fs::remove(e.path());
        }
        o.rows = dump(table);
        o.columns = describeColumns(table);
        o.indexes = indexes(table);
        o.constraints = constraints(table);
        o.registered = registered(table);
        return o;
    }

    fs::path dir_;
};

void expectSame(const Outcome& batch, const Outcome& rowByRow) {
    EXPECT_EQ(batch.result.rowsCopied, rowByRow.result.rowsCopied);
    EXPECT_EQ(batch.result.rowsRefused, rowByRow.result.rowsRefused);
    EXPECT_EQ(batch.result.exitStatus(), rowByRow.result.exitStatus());
    EXPECT_EQ(batch.report, rowByRow.report);
    EXPECT_EQ(batch.rows, rowByRow.rows);
    EXPECT_EQ(batch.columns, rowByRow.columns);
    EXPECT_EQ(batch.indexes, rowByRow.indexes);
    EXPECT_EQ(batch.constraints, rowByRow.constraints);
    EXPECT_EQ(batch.registered, rowByRow.registered);
}

TEST_P(ExportBatchDb, BatchesLeaveTheTableAndReportOfTheRowByRowPath) {
    // Batches of four: refusals at the start (a key of an earlier batch),
    // in the middle (two equal keys in one batch) and at the end (a number
    // too wide) of a batch, twelve rows = three whole batches.  Five and
    // one hundred put the same rows in other places of other batches; one
    // more row than a multiple of four leaves a batch of one.  With copy
    // lanes (PostgreSQL) the batches go side by side: row 5 holds the key
    // of a batch still open, and a refused batch takes back those sent
    // after it.
    struct Case {
        int batch;
        int extraRows;
        int lanes;
    };
    for (const Case c : {Case{4, 0, 1}, Case{5, 0, 1}, Case{100, 0, 1}, Case{4, 1, 1}, Case{4, 0, 3}, Case{2, 1, 2}}) {
        SCOPED_TRACE("batch " + std::to_string(c.batch) + ", extra rows " + std::to_string(c.extraRows) + ", lanes " +
                     std::to_string(c.lanes));
        usersOfGroups(c.extraRows).write((dir_ / "m003.dbf").string());
        const Outcome rowByRow = run("m003_dbf", batches(1));
        drop("m003_dbf");
        const Outcome batch = run("m003_dbf", batches(c.batch, c.lanes));
        drop("m003_dbf");

        // The fixture does what it claims: three rows refused, the rest in
        // with the record numbers of their place in the file.
        EXPECT_EQ(rowByRow.result.rowsRefused, 3);
        EXPECT_NE(rowByRow.report.find("         5   AAAG01"), std::string::npos) << rowByRow.report;
        EXPECT_NE(rowByRow.report.find("        11   AAHG02"), std::string::npos) << rowByRow.report;
        EXPECT_NE(rowByRow.report.find("        13   AAJG02"), std::string::npos) << rowByRow.report;
        ASSERT_EQ(rowByRow.rows.size(), static_cast<std::size_t>(9 + c.extraRows));
        EXPECT_EQ(rowByRow.rows[4].substr(0, 8), "AAE|G02|");
        EXPECT_TRUE(rowByRow.rows[4].ends_with("|6")) << rowByRow.rows[4];  // record 6: row 5 was refused
        ASSERT_EQ(batch.rows.size(), rowByRow.rows.size());
        EXPECT_NE(batch.rows[0].find("|99999999999999.990|"), std::string::npos) << batch.rows[0];
        EXPECT_NE(batch.rows[1].find("|-12345678901234.560|"), std::string::npos) << batch.rows[1];
        EXPECT_NE(batch.rows[2].find("|4503599627370497.500|"), std::string::npos) << batch.rows[2];
        // The one-row path keeps the NUL bytes on MariaDB; PostgreSQL's
        // texts hold none, and it leaves them out.
        const std::string nulText = "back\\slash \\N" + std::string(isPg() ? "" : kNul) + "nul|";
        EXPECT_NE(rowByRow.rows[1].find(nulText), std::string::npos) << rowByRow.rows[1];
        const std::string nulMemo = "'\"' \\." + std::string(isPg() ? "\\0" : kNul + "\\0" + kNul) + "|";
        EXPECT_NE(rowByRow.rows[2].find(nulMemo), std::string::npos) << rowByRow.rows[2];
        expectSame(batch, rowByRow);
    }
}

TEST_P(ExportBatchDb, TextsOfAWideFieldKeepTheirBlanksAsRowByRow) {
    // A character field wider than 255 is a VARCHAR on MariaDB, which keeps
    // the blanks a text is padded with; the narrow fields are fixed CHAR
    // columns, whose padding the batches may leave out.  Texts short, blank,
    // with blanks inside, before and after.
    DbfWriter w;
    w.field("C001", 'C', 3).field("C005", 'C', 3).field("C002", 'C', 300);
    w.record({"AAA", "G01", "curto"});
    w.record({"AAB", "G0 ", "fim com brancos   "});
    w.record({"AAC", "G01", ""});
    w.record({" AD", "G01", "  dois  no meio  "});
    w.record({"AAE", " G", std::string(300, 'x')});
    w.write((dir_ / "m003.dbf").string());
    const Outcome rowByRow = run("m003_dbf", batches(1));
    drop("m003_dbf");
    ASSERT_EQ(rowByRow.rows.size(), 5u);
    const Outcome batch = run("m003_dbf", batches(2));
    expectSame(batch, rowByRow);
    if (!isPg()) {
        // The fixture does what it claims: the wide column kept the blanks.
        EXPECT_EQ(rows("SELECT LENGTH(c002) FROM m003_dbf WHERE sr_recno = 1").at(0).at(0).toInt(), 300);
        EXPECT_EQ(rows("SELECT LENGTH(c001) FROM m003_dbf WHERE sr_recno = 4").at(0).at(0).toInt(), 3);
    }
}

TEST_P(ExportBatchDb, KeysThatDifferByANulByteAreTheOneRowPathsKeys) {
    // US (m001), keyed by C001: "a" and "a" + NUL are two keys on MariaDB
    // and one on PostgreSQL, whose texts hold no NUL.  The batch path must
    // agree, rows it sends alone keep their record numbers, and a duplicate
    // before the NUL key changes neither.  C002 carries a NUL into the
    // computed key C004+C002.
    struct Case {
        std::vector<std::string> keys;
        std::vector<std::string> storedMy, storedPg;    // sr_recno|length of C001
        std::vector<std::string> refusedMy, refusedPg;  // report lines, up to the key
    };
    const std::string aNul = "a" + kNul;
    const Case cases[] = {
        {{"a", "b", aNul}, {"1|1", "2|1", "3|2"}, {"1|1", "2|1"}, {}, {"         3   " + aNul + " "}},
        {{"a", "b", "b", aNul},
         {"1|1", "2|1", "4|2"},
         {"1|1", "2|1"},
         {"         3   b "},
         {"         3   b ", "         4   " + aNul + " "}},
    };
    for (const Case& c : cases) {
        DbfWriter w;
        w.field("C001", 'C', 10).field("C002", 'C', 10).field("C004", 'C', 3);
        for (std::size_t i = 0; i < c.keys.size(); ++i) w.record({c.keys[i], "n" + kNul + std::to_string(i), "G01"});
        w.write((dir_ / "m001.dbf").string());
        const Outcome rowByRow = run("m001_dbf", batches(1));
        drop("m001_dbf");
        for (const int lanes : {1, 2}) {
            SCOPED_TRACE(std::to_string(c.keys.size()) + " keys, lanes " + std::to_string(lanes));
            const Outcome batch = run("m001_dbf", batches(lanes == 1 ? 100 : 2, lanes));
            EXPECT_EQ(joinedRows("SELECT sr_recno, LENGTH(c001) FROM m001_dbf ORDER BY sr_recno"),
                      isPg() ? c.storedPg : c.storedMy);
            drop("m001_dbf");
            const std::vector<std::string>& refused = isPg() ? c.refusedPg : c.refusedMy;
            EXPECT_EQ(batch.result.rowsCopied, static_cast<std::int64_t>(c.keys.size() - refused.size()));
            EXPECT_EQ(batch.result.exitStatus(), refused.empty() ? export_status::Complete : export_status::Refused);
            for (const std::string& line : refused)
                EXPECT_NE(batch.report.find(line), std::string::npos) << batch.report;
            expectSame(batch, rowByRow);
        }
    }
}

TEST_P(ExportBatchDb, ComputedKeyColumnsAreFilledAsRowByRow) {
    backups().write((dir_ / "m338.dbf").string());
    const Outcome rowByRow = run("m338_dbf", batches(1));
    drop("m338_dbf");
    const Outcome batch = run("m338_dbf", batches(2));
    EXPECT_EQ(rowByRow.result.rowsRefused, 1);  // 99999 does not fit N(5,2)
    bool synthetic = false;
    for (const std::string& c : batch.columns)
        synthetic = synthetic || c.rfind("indkey_", 0) == 0 || c.rfind("INDKEY_", 0) == 0;
    EXPECT_TRUE(synthetic) << "the fixture must give a computed key";
    expectSame(batch, rowByRow);
}

TEST_P(ExportBatchDb, RefusalsAllOverTheBatchesOfSeveralLanesLeaveTheRowByRowTable) {
    // 150 rows in batches of five over three lanes: keys repeated from the
    // row before (same batch or the batch before, still open), from ten and
    // from thirty rows before (batches settled or not), numbers too wide,
    // and two refused rows side by side.
    DbfWriter w;
    w.field("C001", 'C', 3).field("C005", 'C', 3).field("C002", 'C', 30).field("C010", 'N', 5, 2);
    for (int i = 0; i < 150; ++i) {
        int key = i;
        if (i % 17 == 5) key = i - 1;
        if (i % 23 == 11) key = i - 10;
        if (i % 29 == 3 && i > 30) key = i - 30;
        const std::string number = i % 19 == 7 || i % 19 == 8 ? "12345" : std::to_string(i % 100);
        w.record({rt::STRZERO(rt::Value(key), 3), "G01", "linha " + std::to_string(i), number});
    }
    w.write((dir_ / "m003.dbf").string());
    const Outcome rowByRow = run("m003_dbf", batches(1));
    drop("m003_dbf");
    EXPECT_GT(rowByRow.result.rowsRefused, 20);
    expectSame(run("m003_dbf", batches(5, 3)), rowByRow);
}

TEST_P(ExportBatchDb, TenComputedKeysAreFilledAsRowByRow) {
    // Batches of three over three lanes, and one batch; every key of the
    // table has the shape worked out without the expression machinery.
    sales().write((dir_ / "m208.dbf").string());
    const Outcome rowByRow = run("m208_dbf", batches(1));
    drop("m208_dbf");
    EXPECT_EQ(rowByRow.result.rowsRefused, 2);
    EXPECT_NE(rowByRow.report.find("         4   00000100010001"), std::string::npos) << rowByRow.report;
    EXPECT_NE(rowByRow.report.find("         6   00000300010001"), std::string::npos) << rowByRow.report;
    ASSERT_EQ(rowByRow.rows.size(), 8u);
    EXPECT_TRUE(rowByRow.rows[6].starts_with("000007|0001|0001|")) << rowByRow.rows[6];
    EXPECT_NE(rowByRow.rows[6].find("|1.500|9|"), std::string::npos) << rowByRow.rows[6];
    for (int lanes : {1, 3}) {
        SCOPED_TRACE("lanes " + std::to_string(lanes));
        if (lanes > 1) drop("m208_dbf");
        expectSame(run("m208_dbf", batches(lanes == 1 ? 100 : 3, lanes)), rowByRow);
    }
    ASSERT_TRUE(G_BD_ABRE("VD"));
    SR_WORKAREA* vd = SR_GETWORKAREA(rt::workAreas().areaOfAlias("VD"));
    ASSERT_NE(vd, nullptr);
    std::vector<std::string> names;
    for (const rt::FieldInfo& f : rt::workAreas().byAlias("VD")->fields()) names.push_back(rt::UPPER(f.name));
    if (isPg()) {
        EXPECT_EQ(SyntheticKeys(*vd, names).direct(), 10u);
    }
    A1_BD_CLOS_("VD");
}

TEST_P(ExportBatchDb, IndexesBuiltAfterTheRowsServeTheTableOpenedByAlias) {
    usersOfGroups().write((dir_ / "m003.dbf").string());
    const ExportResult r = exportarArquivos("S", batches(4));
    ASSERT_EQ(r.rowsCopied, 9);
    ASSERT_TRUE(G_BD_ABRE("UG"));
    ASSERT_TRUE(rt::workAreas().select("UG"));
    rt::WorkArea* ug = rt::currentArea();
    ug->orderListFocus(rt::Value(2));  // c005+c001
    ASSERT_TRUE(ug->seek(rt::Value("G02AAF"), false, false));
    EXPECT_EQ(rt::fieldGetByName("C002").str().substr(0, 4), "sete");
    std::vector<std::string> order;
    for (rt::dbGoTop(); !rt::isEof(); rt::dbSkip(1))
        order.push_back(rt::fieldGetByName("C005").str() + rt::fieldGetByName("C001").str());
    EXPECT_EQ(order, (std::vector<std::string>{"G01AAA", "G01AAB", "G01AAC", "G01AAD", "G02AAE", "G02AAF", "G02AAG",
                                               "G02AAH", "G02AAI"}));
    A1_BD_CLOS_("UG");
    // A row appended later takes a number after every exported one.
    rt::OpenInfo info;
    info.name = "m003_dbf";
    info.alias = "MORE";
    info.driver = "SQLDRV";
    info.area = rt::workAreas().freeArea();
    ASSERT_TRUE(rt::workAreas().use(info));
    rt::WorkArea* more = rt::workAreas().byAlias("MORE");
    ASSERT_TRUE(more->append(true));
    more->putValue(more->fieldPos("C001"), rt::Value("NEW"));
    more->putValue(more->fieldPos("C005"), rt::Value("G09"));
    rt::workAreas().commitAll();
    SR_GETCNN(main_)->Commit();
    rt::workAreas().close(info.area);
    EXPECT_GT(count("SELECT sr_recno FROM m003_dbf WHERE c001 = 'NEW'"), 11);
}

TEST_P(ExportBatchDb, UnreadableRowIsRefusedWithItsReasonLogged) {
    for (int batch : {1, 4}) {
        SCOPED_TRACE("batch " + std::to_string(batch));
        DbfWriter()
            .field("C001", 'C', 3)
            .field("C005", 'C', 3)
            .field("C010", 'N', 5, 2)
            .record({"AAA", "G01", "1"})
            .record({"AAB", "G01", "1x3"})
            .record({"AAC", "G01", "3"})
            .write((dir_ / "m003.dbf").string());
        fs::remove(dir_ / "sqlerror.log");
        const Outcome o = run("m003_dbf", batches(batch));
        drop("m003_dbf");
        EXPECT_EQ(o.result.rowsCopied, 2);
        EXPECT_EQ(o.result.rowsRefused, 1);
        EXPECT_NE(o.report.find("         2   AABG01"), std::string::npos) << o.report;
        const std::string log = sqlErrorLog();
        EXPECT_NE(log.find("Registro 2 do arquivo m003.dbf nao exportado: "), std::string::npos) << log;
        EXPECT_NE(log.find("1x3"), std::string::npos) << log;
    }
}

TEST_P(ExportBatchDb, LargeRecordsGoAloneAndLeaveTheRowByRowTable) {
    // Records past the size that sends a record alone (a few hundred bytes
    // here, a megabyte in the program) go in a batch of their own between
    // the batches of the others: one copied, one repeating the key of an
    // earlier row, one whose number the column cannot hold; the table and
    // the report are those of the one-row path, and the refusal the server
    // gave reasons for is logged.
    const std::string large = "grande \\ com\ttab\r\nlinhas " + std::string(300, 'g') + " \xE9\xE7";
    DbfWriter w;
    w.field("C001", 'C', 3)
        .field("C005", 'C', 3)
        .field("C002", 'C', 20)
        .field("C010", 'N', 5, 2)
        .field("C200", 'M', 10);
    w.record({"AAA", "G01", "um", "1", "curto"});
    w.record({"AAB", "G01", "dois grande", "2", large});
    w.record({"AAC", "G01", "tres", "3", ""});
    w.record({"AAA", "G01", "repete um, grande", "4", large + "4"});
    w.record({"AAD", "G01", "cinco", "5", "m"});
    w.record({"AAE", "G01", "seis largo, grande", "12345", large + "6"});
    w.record({"AAF", "G01", "sete", "7", ""});
    w.record({"AAB", "G01", "repete dois", "8", ""});
    w.write((dir_ / "m003.dbf").string());
    const Outcome rowByRow = run("m003_dbf", batches(1));
    drop("m003_dbf");
    EXPECT_EQ(rowByRow.result.rowsRefused, 3);
    ASSERT_EQ(rowByRow.rows.size(), 5u);
    EXPECT_NE(rowByRow.rows[1].find(large), std::string::npos) << rowByRow.rows[1];
    for (const int lanes : {1, 2}) {
        SCOPED_TRACE("lanes " + std::to_string(lanes));
        fs::remove(dir_ / "sqlerror.log");
        ExportCopyOptions alone = batches(3, lanes);
        alone.aloneBytes = 200;
        const Outcome batch = run("m003_dbf", alone);
        drop("m003_dbf");
        expectSame(batch, rowByRow);
        const std::string log = sqlErrorLog();
        EXPECT_NE(log.find("Registro 6 do arquivo m003.dbf nao exportado: "), std::string::npos) << log;
    }
}

TEST_P(ExportBatchDb, CountersOfAShorterFileLeaveNothingOfTheLongerOnes) {
    DbfWriter longer;
    longer.field("C001", 'C', 10).field("C002", 'C', 10).field("C004", 'C', 3);
    for (int i = 0; i < 1200; ++i) longer.record({"U" + std::to_string(i), "N", "G01"});
    longer.write((dir_ / "m001.dbf").string());
    DbfWriter()
        .field("C001", 'C', 3)
        .field("C005", 'C', 3)
        .record({"AAA", "G01"})
        .record({"AAB", "G01"})
        .write((dir_ / "m003.dbf").string());
    for (int rows : {24, 25}) {
        SCOPED_TRACE(std::to_string(rows) + " rows");
        screen().resize(rows, 80);
        const ExportResult r = exportarArquivos("S", batches(500));
        ASSERT_EQ(r.rowsCopied, 1202);
        drop("m001_dbf");
        drop("m003_dbf");
        // The unattended run leaves its last lines on the screen.
        EXPECT_EQ(row(12).substr(10, 63), rt::PADR("Registros do arquivo..: 2 de 2", 63));
        EXPECT_EQ(row(9).substr(10, 63), rt::PADR("Total de Registros..: 2", 63));
        EXPECT_EQ(row(13).substr(10, 63), rt::PADR("Total de Arquivos...: 2       Lido.: 2", 63));
    }
}

// A table renamed away keeps the names of its indexes (on PostgreSQL they
// share one name space with every table of the schema).  The next export
// of its file makes the table again with indexes of its own, under other
// names where the old ones are taken, and leaves the renamed table and its
// indexes as they were.
TEST_P(ExportBatchDb, ATableRenamedAwayKeepsItsIndexesAndTheNextExportMakesItsOwn) {
    usersOfGroups().write((dir_ / "m003.dbf").string());
    const Outcome first = run("m003_dbf", batches(4));
    ASSERT_EQ(first.result.exitStatus(), export_status::Refused);
    ASSERT_GE(first.indexes.size(), 4u) << "the fixture's table has its key and further indexes";
    dropAtEnd("m003_dbf");
    dropAtEnd("m003_old");
    exec("ALTER TABLE m003_dbf RENAME TO m003_old");
    const std::vector<std::string> oldIndexes = indexes("m003_old");

    const Outcome again = run("m003_dbf", batches(4));
    EXPECT_TRUE(errors_.empty()) << errorsText();
    EXPECT_EQ(again.result.exitStatus(), export_status::Refused);
    EXPECT_EQ(again.rows, first.rows);
    EXPECT_EQ(again.report, first.report);
    EXPECT_EQ(again.indexes.size(), first.indexes.size());
    EXPECT_EQ(again.constraints.size(), first.constraints.size());
    EXPECT_EQ(indexes("m003_old"), oldIndexes);
    if (isPg()) {
        EXPECT_NE(sqlErrorLog().find("Index m003_dbf_sr of m003_old left as it is: m003_dbf gets m003_dbf_sr_2"),
                  std::string::npos)
            << sqlErrorLog();
    }
    // The indexes registered for the table are its own, and serve it.
    for (const std::string& row : again.registered) {
        // TABLE_|IDXNAME_|PHIS_NAME_|...; the table's own row has two fields.
        const std::size_t from = row.find('|', row.find('|') + 1) + 1;
        if (from == 0 || !isPg()) continue;
        const std::string physical = rt::LOWER(row.substr(from, row.find('|', from) - from));
        EXPECT_EQ(
            count("SELECT COUNT(*) FROM pg_indexes WHERE tablename = 'm003_dbf' AND indexname = '" + physical + "'"), 1)
            << row;
    }
    ASSERT_TRUE(G_BD_ABRE("UG"));
    ASSERT_TRUE(rt::workAreas().select("UG"));
    rt::currentArea()->orderListFocus(rt::Value(2));  // c005+c001
    EXPECT_TRUE(rt::currentArea()->seek(rt::Value("G02AAF"), false, false));
    A1_BD_CLOS_("UG");
}

// A table renamed away keeps its record-number sequence as well.  The next
// exports of its file give the table made under the old name a sequence of
// its own (noted in "sqlerror.log", and the same one each time), so
// neither table's numbers are set back by the other's rows: both go on
// drawing fresh ones.
TEST_P(ExportBatchDb, ATableRenamedAwayKeepsDrawingFreshRecordNumbersAfterTheNextExports) {
    usersOfGroups(30).write((dir_ / "m003.dbf").string());
    ASSERT_EQ(run("m003_dbf", batches(500)).result.rowsCopied, 39);
    dropAtEnd("m003_dbf");
    dropAtEnd("m003_old");
    exec("ALTER TABLE m003_dbf RENAME TO m003_old");
    // Fewer records now than the renamed table has rows.
    usersOfGroups().write((dir_ / "m003.dbf").string());
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE("export " + std::to_string(run) + " after the rename");
        ASSERT_EQ(this->run("m003_dbf", batches(500)).result.rowsCopied, 9);
        EXPECT_EQ(errorsText(), "");
    }
    // Each table's next row, numbered by the server, follows its own rows.
    for (const char* table : {"m003_old", "m003_dbf"}) {
        SCOPED_TRACE(table);
        const std::int64_t last = count(std::string("SELECT MAX(sr_recno) FROM ") + table);
        exec(std::string("INSERT INTO ") + table + " (c001, c005) VALUES ('NEW', 'G99')");
        EXPECT_GT(count(std::string("SELECT sr_recno FROM ") + table + " WHERE c005 = 'G99'"), last);
    }
    if (isPg()) {
        EXPECT_NE(sqlErrorLog().find("Sequence m003_dbf_sq of m003_old left as it is: m003_dbf gets m003_dbf_sq_2"),
                  std::string::npos)
            << sqlErrorLog();
        EXPECT_EQ(count("SELECT COUNT(*) FROM pg_class WHERE relkind = 'S' AND relname LIKE 'm003_dbf_sq%'"), 2);
    }
}

// Files outside the catalogue: seven fields, `rows` records.
DbfWriter smallFile(int rows, bool extraField = false) {
    DbfWriter w;
    w.field("C001", 'C', 6).field("C002", 'C', 7).field("C010", 'N', 8, 2).field("C011", 'N', 4);
    w.field("C262", 'D', 8).field("C100", 'L', 1).field("C003", 'C', 2);
    if (extraField) w.field("C099", 'C', 5);
    for (int i = 0; i < rows; ++i) {
        std::vector<std::string> values = {
            "K" + std::to_string(i), "x", "12.50", std::to_string(i), "20240105", "T", "AB"};
        if (extraField) values.push_back("novo");
        w.record(values);
    }
    return w;
}

// The next files' tables are made ahead while a file's rows go in, from
// what their files held then.  A file written again meanwhile gets, in
// its turn, the table its fields now describe, made as ever, with every
// row it now holds.
TEST_P(ExportBatchDb, AFileChangedAfterItsTableWasMadeAheadGetsTheTableItNowDescribes) {
    for (const char* t : {"ma00_dbf", "ma01_dbf"}) {
        drop(t);
        dropAtEnd(t);
    }
    smallFile(30).write((dir_ / "ma00.dbf").string());
    smallFile(5).write((dir_ / "ma01.dbf").string());
    ExportCopyOptions o = batches(500);
    o.beforeFile = [&](const std::string& file) {
        if (file == "ma01.dbf") smallFile(7, true).write((dir_ / "ma01.dbf").string());
    };
    const ExportResult r = exportarArquivos("S", o);
    EXPECT_EQ(errorsText(), "");
    EXPECT_EQ(r.filesExported, 2);
    EXPECT_EQ(r.rowsCopied, 37);
    EXPECT_EQ(joinedRows("SELECT c099 FROM ma01_dbf ORDER BY sr_recno"), std::vector<std::string>(7, "novo"));
    EXPECT_EQ(count("SELECT COUNT(*) FROM SR_MGMNTTABLES WHERE TABLE_ = 'MA01_DBF'"), 1);
}

// The export runs on a connection of its own, which a second session ends
// (or whose table it changes) at a chosen moment; the main connection
// checks what was left.
class ExportLostConnectionDb : public ExportBatchDb {
protected:
    void SetUp() override {
        ExportBatchDb::SetUp();
        if (!ready()) return;
        openVictim();
    }
    void TearDown() override {
        backToMain();
        ConsoleServerTest::TearDown();
    }
    // Ends the export's session from the main one.
    void endVictim() {
        const std::int64_t id = SR_GETCNN(victim_)->uSid.toInt();
        if (isPg()) rows("SELECT pg_terminate_backend(" + std::to_string(id) + ")");
        else exec("KILL " + std::to_string(id));
    }
};

TEST_P(ExportLostConnectionDb, LossInAFileStopsTheRunAndRefusesNoRow) {
    for (int batch : {1, 4}) {
        SCOPED_TRACE("batch " + std::to_string(batch));
        if (batch == 4) {
            // A fresh session for the second run.
            drop("m003_dbf");
            openVictim();
            ASSERT_FALSE(HasFatalFailure());
        }
        // Only the rows up to the loss are in the file's first batch.
        DbfWriter w;
        w.field("C001", 'C', 3).field("C005", 'C', 3).field("C002", 'C', 30);
        for (int i = 0; i < 12; ++i)
            w.record({rt::STRZERO(rt::Value(i), 3), "G01", "dado secreto " + std::to_string(i)});
        w.write((dir_ / "m003.dbf").string());
        fs::remove(dir_ / "sqlerror.log");
        ExportCopyOptions o = batches(batch);
        bool ended = false;
        o.afterCommit = [&](std::int64_t copied) {
            if (!ended && copied >= 4) {
                ended = true;
                endVictim();
            }
        };
        const ExportResult r = exportarArquivos("S", o);
        EXPECT_TRUE(r.connectionLost);
        EXPECT_EQ(r.lostFile, "m003.dbf");
        EXPECT_EQ(r.rowsCopied, 4);
        EXPECT_EQ(r.rowsRefused, 0);
        EXPECT_EQ(r.exitStatus(), export_status::Failed);
        EXPECT_TRUE(r.reportFile.empty());
        EXPECT_EQ(count("SELECT COUNT(*) FROM m003_dbf"), 4);
        const std::string log = sqlErrorLog();
        EXPECT_EQ(log.find("dado secreto"), std::string::npos) << log;
        EXPECT_NE(log.find("Conexao com o banco de dados perdida no arquivo m003.dbf, registros copiados: 4 de 12"),
                  std::string::npos)
            << log;
    }
}

TEST_P(ExportLostConnectionDb, LossOfALoadSessionStopsTheRunWithTheRowsInCounted) {
    DbfWriter w;
    w.field("C001", 'C', 3).field("C005", 'C', 3).field("C002", 'C', 30);
    for (int i = 0; i < 12; ++i) w.record({rt::STRZERO(rt::Value(i), 3), "G01", "dado " + std::to_string(i)});
    w.write((dir_ / "m003.dbf").string());
    ExportCopyOptions o = batches(4, 3);
    // The sessions the export opens to copy rows: on PostgreSQL those that
    // start after now, on MariaDB the connection's load session.
    const std::string before =
        isPg() ? rows("SELECT max(backend_start)::text FROM pg_stat_activity WHERE datname = current_database()")
                     .at(0)
                     .at(0)
                     .str()
               : std::string();
    SR_CONNECTION* load = isPg() ? nullptr : SR_GETCNN(victim_)->LoadConnection();
    ASSERT_TRUE(isPg() || load);
    bool ended = false;
    o.afterCommit = [&](std::int64_t) {
        if (ended) return;
        ended = true;
        if (!isPg()) {
            exec("KILL " + std::to_string(load->uSid.toInt()));
            return;
        }
        rows(
            "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = current_database() AND "
            "backend_start > '" +
            before + "'::timestamptz");
    };
    const ExportResult r = exportarArquivos("S", o);
    EXPECT_TRUE(r.connectionLost);
    EXPECT_EQ(r.rowsRefused, 0);
    EXPECT_GE(r.rowsCopied, 4);
    EXPECT_LT(r.rowsCopied, 12);
    EXPECT_TRUE(r.reportFile.empty());
    EXPECT_EQ(count("SELECT COUNT(*) FROM m003_dbf"), r.rowsCopied);
}

// MariaDB: the load session is a session of the run like any other.
// Killed between two files, right after its answer or after it sat idle,
// it is never opened again behind the run: the run stops at the next file,
// told as a lost connection (naming that session in "sqlerror.log"),
// status 1, with no row refused and the file before it whole.  The next run
// on the same connection opens a load session of its own and goes whole.
TEST_P(ExportLostConnectionDb, ALoadSessionKilledBetweenFilesStopsTheRunAtTheNextFile) {
    if (isPg()) GTEST_SKIP() << "PostgreSQL has no load session";
    DbfWriter()
        .field("C001", 'C', 10)
        .field("C002", 'C', 10)
        .field("C004", 'C', 3)
        .record({"ANA", "Ana", "G01"})
        .write((dir_ / "m001.dbf").string());
    usersOfGroups().write((dir_ / "m003.dbf").string());
    for (const int idleMs : {0, 1200}) {
        SCOPED_TRACE("killed, then idle for " + std::to_string(idleMs) + " ms");
        drop("m001_dbf");
        drop("m003_dbf");
        fs::remove(dir_ / "sqlerror.log");
        SR_CONNECTION* load = SR_GETCNN(victim_)->LoadConnection();
        ASSERT_TRUE(load);
        const auto killedSid = load->uSid.toInt();
        ExportCopyOptions o = batches(4);
        o.beforeFile = [&](const std::string& file) {
            if (file != "m003.dbf") return;
            exec("KILL " + std::to_string(killedSid));
            std::this_thread::sleep_for(std::chrono::milliseconds(idleMs));
        };
        const ExportResult r = exportarArquivos("S", o);
        EXPECT_TRUE(r.connectionLost);
        EXPECT_EQ(r.lostFile, "m003.dbf");
        EXPECT_EQ(r.filesExported, 1);
        EXPECT_EQ(r.rowsCopied, 1);
        EXPECT_EQ(r.rowsRefused, 0);
        EXPECT_EQ(r.exitStatus(), export_status::Failed);
        EXPECT_TRUE(r.reportFile.empty());
        EXPECT_EQ(count("SELECT COUNT(*) FROM m001_dbf"), 1);
        // Seen before the file (its table, made ahead, let go) or as its
        // first load failed: none of its rows is in.
        if (SR_EXISTTABLE("m003.dbf", std::nullopt, main_)) {
            EXPECT_EQ(count("SELECT COUNT(*) FROM m003_dbf"), 0);
        }
        const std::string log = sqlErrorLog();
        EXPECT_NE(log.find("Conexao com o banco de dados perdida no arquivo m003.dbf, registros copiados: 0"),
                  std::string::npos)
            << log;
        if (idleMs > 0) {
            EXPECT_NE(log.find("the server closed the connection's load session"), std::string::npos) << log;
        }

        // The next run: a load session of its own, every row in (but the
        // file's repeated keys).
        const ExportResult again = exportarArquivos("S", batches(4));
        EXPECT_FALSE(again.connectionLost) << again.lostFile;
        EXPECT_EQ(again.filesExported, 2);
        // A session of its own: the server's id, not the object's address,
        // which a new session may well be given again.
        SR_CONNECTION* fresh = SR_GETCNN(victim_)->ExistingLoadConnection();
        ASSERT_TRUE(fresh);
        EXPECT_NE(fresh->uSid.toInt(), killedSid);
        EXPECT_EQ(count("SELECT COUNT(*) FROM m003_dbf"), again.rowsCopied - 1);
    }
}

// The next files' tables, made ahead on a session of their own, go again
// when the run stops before their files (the connection lost between
// files): nothing of them is left, control rows and sequences included.
TEST_P(ExportLostConnectionDb, TablesMadeAheadForFilesNeverReachedAreLetGo) {
    const std::vector<std::string> tables = {"ma00_dbf", "ma01_dbf", "ma02_dbf"};
    for (const std::string& t : tables) {
        drop(t);
        dropAtEnd(t);
    }
    smallFile(30).write((dir_ / "ma00.dbf").string());
    smallFile(5).write((dir_ / "ma01.dbf").string());
    smallFile(5).write((dir_ / "ma02.dbf").string());
    ExportCopyOptions o = batches(500);
    o.beforeFile = [&](const std::string& file) {
        if (file == "ma01.dbf") endVictim();
    };
    const std::int64_t ahead = roundTripsAhead();
    const ExportResult r = exportarArquivos("S", o);
    EXPECT_GT(roundTripsAhead(), ahead) << "the tables of ma01 and ma02 were made ahead";
    EXPECT_TRUE(r.connectionLost);
    EXPECT_EQ(r.lostFile, "ma01.dbf");
    EXPECT_EQ(r.filesExported, 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM ma00_dbf"), 30);
    for (const char* t : {"ma01.dbf", "ma02.dbf"}) EXPECT_FALSE(SR_EXISTTABLE(t, std::nullopt, main_)) << t;
    EXPECT_EQ(count("SELECT COUNT(*) FROM SR_MGMNTTABLES WHERE TABLE_ IN ('MA01_DBF', 'MA02_DBF')"), 0);
    if (isPg()) {
        EXPECT_EQ(count("SELECT COUNT(*) FROM pg_class WHERE relname LIKE 'ma0__dbf_sq%'"), 1);
    }
}

TEST_P(ExportLostConnectionDb, LossBetweenFilesNamesTheFileCutShort) {
    DbfWriter()
        .field("C001", 'C', 10)
        .field("C002", 'C', 10)
        .field("C004", 'C', 3)
        .record({"ANA", "Ana", "G01"})
        .write((dir_ / "m001.dbf").string());
    usersOfGroups().write((dir_ / "m003.dbf").string());
    ExportCopyOptions o = batches(4);
    o.beforeFile = [&](const std::string& file) {
        if (file == "m003.dbf") endVictim();
    };
    const ExportResult r = exportarArquivos("S", o);
    EXPECT_TRUE(r.connectionLost);
    EXPECT_EQ(r.lostFile, "m003.dbf");
    EXPECT_EQ(r.filesExported, 1);
    EXPECT_EQ(r.rowsCopied, 1);
    EXPECT_EQ(r.rowsRefused, 0);
    EXPECT_EQ(r.exitStatus(), export_status::Failed);
    EXPECT_NE(sqlErrorLog().find("perdida no arquivo m003.dbf, registros copiados: 0"), std::string::npos)
        << sqlErrorLog();
    EXPECT_EQ(count("SELECT COUNT(*) FROM m001_dbf"), 1);
}

// The table changed under its file's export by another session (a column
// dropped; on PostgreSQL also the right to insert taken, while copy lanes
// load): every row after that would be refused for the same reason, which
// is about the table and not about any row.  The file stops at once with
// the server's words (on stderr, in the run's log and in "sqlerror.log"),
// no row is reported as refused, the run ends with status 1, and the next
// file is exported as usual.  Rows the server refuses for their own values
// (a duplicate key before the change) are still reported row by row.
TEST_P(ExportLostConnectionDb, ATableChangedMidFileStopsThatFileWithTheServersReason) {
    struct Case {
        const char* what;
        int batch, lanes;
        const char* change;
        std::string said;  // the server's words
    };
    const std::string dropped =
        isPg() ? "column \"c002\" of relation \"m003_dbf\" does not exist" : "Unknown column 'c002'";
    std::vector<Case> cases = {
        {"column dropped, row by row", 1, 1, "ALTER TABLE m003_dbf DROP COLUMN c002", dropped},
        {"column dropped, in batches", 4, 1, "ALTER TABLE m003_dbf DROP COLUMN c002", dropped},
    };
    if (isPg())
        cases.push_back({"insert revoked, over copy lanes", 2, 3, "REVOKE INSERT ON m003_dbf FROM CURRENT_USER",
                         "permission denied for table m003_dbf"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        drop("m003_dbf");
        drop("m338_dbf");
        DbfWriter w;
        w.field("C001", 'C', 3).field("C005", 'C', 3).field("C002", 'C', 30);
        for (int i = 0; i < 12; ++i)
            w.record({rt::STRZERO(rt::Value(i == 1 ? 0 : i), 3), "G01", "dado " + std::to_string(i)});
        w.write((dir_ / "m003.dbf").string());
        DbfWriter()
            .field("C001", 'C', 3)
            .field("C834", 'D', 8)
            .field("C835", 'C', 8)
            .record({"001", "20240105", "10:00:00"})
            .record({"002", "20240106", "11:00:00"})
            .write((dir_ / "m338.dbf").string());
        fs::remove(dir_ / "sqlerror.log");
        ExportCopyOptions o = batches(c.batch, c.lanes);
        bool changed = false;
        o.afterCommit = [&](std::int64_t copied) {
            if (changed || copied < 4) return;
            changed = true;
            exec(isPg() ? "SET lock_timeout = '10s'" : "SET SESSION lock_wait_timeout = 10");
            exec(c.change);
        };
        ::testing::internal::CaptureStderr();
        const ExportResult r = exportarArquivos("S", o);
        const std::string err = ::testing::internal::GetCapturedStderr();
        ASSERT_TRUE(changed);
        EXPECT_FALSE(r.connectionLost);
        EXPECT_EQ(r.filesFailed, 1);
        EXPECT_EQ(r.filesExported, 1);
        EXPECT_EQ(r.exitStatus(), export_status::Failed);
        EXPECT_EQ(r.rowsRefused, 1);  // the duplicate key of row 2, before the change
        const std::int64_t inM003 = count("SELECT COUNT(*) FROM m003_dbf");
        EXPECT_EQ(r.rowsCopied, inM003 + 2);
        EXPECT_GE(inM003, 4);
        EXPECT_LT(inM003, 11);
        EXPECT_EQ(count("SELECT COUNT(*) FROM m338_dbf"), 2);
        ASSERT_FALSE(r.reportFile.empty());
        const std::string report = rvz::testing::readFile(dir_ / r.reportFile);
        EXPECT_NE(report.find("         2   000G01"), std::string::npos) << report;
        EXPECT_EQ(report.find("         9   "), std::string::npos) << report;
        // The file, how far it came and the server's own words, on one line.
        const std::string said =
            "Arquivo m003.dbf interrompido pelo banco de dados, registros copiados: " + std::to_string(inM003) +
            " de 12: " + c.said;
        EXPECT_NE(err.find(said), std::string::npos) << err;
        EXPECT_NE(sqlErrorLog().find(said), std::string::npos) << sqlErrorLog();
        fs::remove(dir_ / r.reportFile);
    }
}

RVZ_INSTANTIATE_SERVERS(ExportBatchDb);
RVZ_INSTANTIATE_SERVERS(ExportLostConnectionDb);

}  // namespace
}  // namespace rvz
