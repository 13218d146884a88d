// Import of SQL tables into DBF files against both real servers, driven
// through the memory console with scripted keys: a DBF sent to SQL and
// imported back is the same field by field and exports again to the same
// rows; the all-tables mode leaves the driver's tables alone and reports
// names that map to no file; an import that fails midway leaves the older
// DBF and its memo byte for byte as they were.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "common/console_fixture.h"
#include "common/dbf_fixture.h"
#include "common/server_fixture.h"
#include "common/test_files.h"
#include "dbadmin/import.h"
#include "dbadmin/import_files.h"
#include "runtime/background.h"
#include "runtime/clock.h"
#include "runtime/convert.h"
#include "runtime/datefuncs.h"
#include "runtime/dbf.h"
#include "runtime/error.h"
#include "runtime/memo.h"
#include "runtime/names.h"
#include "runtime/strfuncs.h"
#include "runtime/workarea.h"
#include "sqldriver/catalog_functions.h"
#include "sqldriver/sqlconnection.h"
#include "sqldriver/sqlworkarea.h"
#include "sqldriver/switches.h"

namespace {

namespace fs = std::filesystem;

using Row = std::vector<rt::Value>;

using rvz::testing::readFile;

// A field value in words that tell every difference that matters.
std::string shown(const rt::Value& v) {
    if (v.isDate()) return "D:" + rt::DTOS(v.date());
    if (v.isLogical()) return v.logical() ? "L:T" : "L:F";
    if (v.isNumber()) {
        std::ostringstream o;
        o.precision(17);
        o << "N:" << v.num();
        return o.str();
    }
    if (v.isString()) return std::string(v.isMemo() ? "M:" : "C:") + v.str();
    if (v.isTimestamp())
        return "T:" + std::to_string(v.timestamp().julian) + "+" + std::to_string(v.timestamp().millis);
    return std::string("?") + v.typeLetter();
}

class ImportDb : public rvz::testing::ConsoleServerTest {
protected:
    void SetUp() override {
        ConsoleServerTest::SetUp();
        if (!ready()) return;
        enterScratchFolder("rvz-import-db");
        rvz::SR_USEDELETEDS(false);
        rvz::SR_SETFASTOPEN(true);
        rt::declareGlobal("NCNN", 0);
        rt::declareGlobal("VCOR_PADRAO", "w+/b,w+/3");
        rt::declareGlobal("V_ENTER", "\r\n");
        prefix_ = "m9" + std::to_string(::getpid() % 1000);
    }

    void TearDown() override {
        // The program's own connection (NCNN), not the fixture's main one.
        rt::workAreas().closeAll();
        if (rt::nameNumber("NCNN") > 0)
            for (const std::string& t : tables_) rvz::SR_DROPTABLE(t);
        ConsoleServerTest::TearDown();
    }

    bool pg() const { return isPg(); }

    // Hides the fixture's connect(): this one becomes the program's NCNN.
    int connect(const rvz::testing::ServerInfo& server) {
        const int n = rvz::SR_ADDCONNECTION(backend().type, server.connectionString());
        rt::setName("NCNN", n);
        return n;
    }

    // A database of this test alone, so the table list holds only what the
    // test puts there.
    int connectToScratch() {
        useScratchDatabase();
        if (HasFatalFailure()) return 0;
        return connect(server_);
    }

    std::string table(const std::string& stem) {
        tables_.push_back(stem + "_dbf");
        return stem + "_dbf";
    }

    static void makeDbf(const std::string& file, const std::vector<rt::FieldInfo>& fields,
                        const std::vector<Row>& rows) {
        rt::OpenInfo info;
        info.name = file;
        info.alias = "MK";
        info.area = rt::workAreas().freeArea();
        ASSERT_TRUE(rt::workAreas().create(info, fields, true));
        rt::WorkArea* w = rt::workAreas().byAlias("MK");
        for (const Row& r : rows) {
            ASSERT_TRUE(w->append(true));
            for (std::size_t i = 0; i < r.size(); ++i) {
                if (r[i].isNil()) continue;
                ASSERT_TRUE(w->putValue(static_cast<int>(i) + 1, r[i])) << file << " field " << i + 1;
            }
        }
        rt::workAreas().close(info.area);
    }

    // DBF file -> new SQL table through the SQL work area, row by row,
    // every field by name (what the export does for a file).
    void sendToSql(const std::string& file, const std::string& sqlTable) {
        rt::OpenInfo src;
        src.name = file;
        src.alias = "SRC";
        src.area = rt::workAreas().freeArea();
        ASSERT_TRUE(rt::workAreas().use(src));
        rt::WorkArea* from = rt::workAreas().byAlias("SRC");
        rt::OpenInfo dst;
        dst.name = sqlTable;
        dst.alias = "DST";
        dst.driver = "SQLDRV";
        dst.connection = static_cast<int>(rt::nameNumber("NCNN"));
        dst.area = rt::workAreas().freeArea();
        ASSERT_TRUE(rvz::SQLDRV_REGISTER());
        ASSERT_TRUE(rt::workAreas().create(dst, from->fields(), true)) << errorsText();
        rt::WorkArea* to = rt::workAreas().byAlias("DST");
        for (from->goTop(); !from->eof(); from->skip(1)) {
            ASSERT_TRUE(to->append(true));
            for (int i = 1; i <= from->fieldCount(); ++i)
                to->putValue(to->fieldPos(from->fieldName(i)), from->getValue(i));
        }
        rt::workAreas().commitAll();
        rt::workAreas().close(dst.area);
        rt::workAreas().close(src.area);
        rvz::SR_GETCNN(static_cast<int>(rt::nameNumber("NCNN")))->Commit();
    }

    static std::vector<std::string> readDbf(const std::string& file) {
        std::vector<std::string> out;
        const rvz::testing::dbf::OpenedDbf dbf(file);
        EXPECT_TRUE(dbf.area()) << file;
        rt::WorkArea* w = dbf.area();
        if (!w) return out;
        std::string header;
        for (const rt::FieldInfo& f : w->fields())
            header += f.name + " " + f.type + std::to_string(f.len) + "." + std::to_string(f.dec) + "|";
        out.push_back(header);
        for (w->goTop(); !w->eof(); w->skip(1)) {
            std::string line = std::to_string(w->recNo()) + (w->deleted() ? "*" : " ");
            for (int i = 1; i <= w->fieldCount(); ++i) line += shown(w->getValue(i)) + "|";
            out.push_back(line);
        }
        return out;
    }

    // The data columns of a table, ordered by record number, as text.
    std::vector<std::string> sqlRows(const std::string& sqlTable, const std::string& columns) {
        rvz::SR_CONNECTION* c = rvz::SR_GETCNN(static_cast<int>(rt::nameNumber("NCNN")));
        rt::Value r;
        EXPECT_EQ(c->Exec("SELECT " + columns + " FROM " + sqlTable + " ORDER BY SR_RECNO", false, true, &r),
                  rvz::sqlrc::Success)
            << c->cSQLError;
        c->Commit();
        std::vector<std::string> out;
        for (std::size_t i = 0; r.isArray() && i < r.size(); ++i) {
            std::string line;
            for (std::size_t j = 0; j < r.at(i).size(); ++j) line += shown(r.at(i).at(j)) + "|";
            out.push_back(line);
        }
        return out;
    }

    // Runs the import of one typed name, answering yes to the questions.
    rvz::ImportRun importOne(const std::string& name, const std::string& answers = "S") {
        keys("{CTRL-Y}" + name + "{ENTER}" + answers);
        return rvz::runImport();
    }

    // A statement on the program's connection, committed.
    void exec(const std::string& sql) {
        rvz::SR_CONNECTION* c = rvz::SR_GETCNN(static_cast<int>(rt::nameNumber("NCNN")));
        ASSERT_EQ(c->Exec(sql, false), rvz::sqlrc::Success) << sql << ": " << c->cSQLError;
        c->Commit();
    }

    // The import's reports in the folder.
    std::vector<std::string> reportsHere() const {
        std::vector<std::string> out;
        for (const std::string& f : filesHere())
            if (f.rfind("importacao_", 0) == 0) out.push_back(f);
        return out;
    }

    std::vector<std::string> filesHere() const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(scratchFolder())) out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }

    std::string prefix_;
    std::vector<std::string> tables_;
};

const std::vector<rt::FieldInfo> kFields = {{"C001", 'C', 10, 0}, {"C002", 'C', 30, 0}, {"C003", 'N', 12, 2},
                                            {"C004", 'N', 5, 0},  {"C005", 'D', 8, 0},  {"C006", 'L', 1, 0},
                                            {"C007", 'M', 10, 0}};

std::vector<Row> sampleRows() {
    const std::string longMemo = std::string(700, 'x') + "\r\nfim";
    return {
        {rt::Value("A01"), rt::Value("A\xC7\xC3O com acentos \xE9\xE7"), rt::Value::number(1234.5, 12, 2),
         rt::Value::integer(7), rt::Value(rt::dateFromYMD(2024, 2, 29)), rt::Value(true),
         rt::Value::memo("linha 1\r\nlinha 2 \xE1\xE9\xED")},
        {rt::Value("B02"), rt::Value("  blanks in front"), rt::Value::number(-99999999.99, 12, 2),
         rt::Value::integer(-9999), rt::Value(rt::dateFromYMD(1999, 12, 31)), rt::Value(false),
         rt::Value::memo(longMemo)},
        {},  // an all-blank row: blank text, zero, empty date, false, no memo
        {rt::Value("C03"), rt::Value(""), rt::Value::number(0.01, 12, 2), rt::Value::integer(99999),
         rt::Value(rt::dateFromYMD(2000, 1, 1)), rt::Value(true), rt::Value::memo("")},
        // What the server's text form escapes: tab, line ends, backslash.
        {rt::Value("D\\4"), rt::Value("tab\there\\N \\t back\\slash"), rt::Value::number(-0.5, 12, 2),
         rt::Value::integer(0), rt::Value(rt::dateFromYMD(1, 1, 1)), rt::Value(false),
         rt::Value::memo("a\\b\tc\nd\re \\N")},
    };
}

TEST_P(ImportDb, RoundTripIsEqualFieldByFieldAndExportsToTheSameRows) {
    ASSERT_GT(connect(server_), 0);
    makeDbf("orig.dbf", kFields, sampleRows());
    const std::string sent = table(prefix_ + "a");
    sendToSql("orig.dbf", sent);
    ASSERT_TRUE(errors_.empty()) << errorsText();

    // An older file of that name with a longer memo file is replaced.
    makeDbf(prefix_ + "a.dbf", kFields,
            {{rt::Value("OLD"), {}, {}, {}, {}, {}, rt::Value::memo(std::string(3000, 'o'))}});

    const rvz::ImportRun run = importOne(sent);
    EXPECT_TRUE(run.problems.empty()) << run.problems.front();
    EXPECT_EQ(run.imported, std::vector<std::string>{prefix_ + "a.dbf"});
    EXPECT_TRUE(errors_.empty()) << errorsText();
    EXPECT_EQ(readDbf(prefix_ + "a.dbf"), readDbf("orig.dbf"));
    // Lower-case names and no report.  The older file and memo are set
    // aside (put in place, the new ones freed nothing the operator would
    // wait for) until the program waits for a key: then no temporary file
    // is left.
    std::vector<std::string> files = filesHere();
    const std::regex aside(prefix_ + "a__imp" + std::to_string(::getpid()) + "_[a-z0-9]{10}_old\\.db[ft]");
    EXPECT_EQ(
        std::count_if(files.begin(), files.end(), [&](const std::string& f) { return std::regex_match(f, aside); }), 2)
        << ::testing::PrintToString(files);
    rt::idlePoint();
    EXPECT_EQ(filesHere(), (std::vector<std::string>{prefix_ + "a.dbf", prefix_ + "a.dbt", "orig.dbf", "orig.dbt"}));
    EXPECT_TRUE(rt::workAreas().usedAreas().empty());

    const std::string again = table(prefix_ + "b");
    sendToSql(prefix_ + "a.dbf", again);
    const std::string columns = "C001, C002, C003, C004, C005, C006, C007";
    const std::vector<std::string> first = sqlRows(sent, columns);
    EXPECT_EQ(first.size(), 5u);
    EXPECT_EQ(sqlRows(again, columns), first);
}

// A table without memos replacing an older file that had one: the older
// memo leaves the file's name at once (nothing pairs it with the new
// table) and goes with the older table at the next key wait.
TEST_P(ImportDb, AnOlderMemoTheNewTableHasNoUseForGoesWithTheOlderTable) {
    ASSERT_GT(connect(server_), 0);
    const std::vector<rt::FieldInfo> plain = {{"C001", 'C', 10, 0}, {"C003", 'N', 12, 2}};
    makeDbf("orig.dbf", plain, {{rt::Value("A01"), rt::Value::number(1.5, 12, 2)}});
    const std::string t = table(prefix_ + "p");
    sendToSql("orig.dbf", t);
    makeDbf(prefix_ + "p.dbf", kFields, {{rt::Value("OLD"), {}, {}, {}, {}, {}, rt::Value::memo("older memo")}});
    ASSERT_TRUE(fs::exists(prefix_ + "p.dbt"));

    const rvz::ImportRun run = importOne(t);
    ASSERT_TRUE(run.problems.empty()) << run.problems.front();
    EXPECT_FALSE(fs::exists(prefix_ + "p.dbt"));
    EXPECT_EQ(readDbf(prefix_ + "p.dbf"), readDbf("orig.dbf"));
    EXPECT_EQ(filesHere().size(), 4u) << ::testing::PrintToString(filesHere());  // with the older pair aside
    rt::idlePoint();
    EXPECT_EQ(filesHere(), (std::vector<std::string>{prefix_ + "p.dbf", "orig.dbf"}));
}

// The report of a one-table run: the table left out with its whole
// reason, in a new file of the owner's alone, its name told.
// A timestamp column (from a T field) comes back as a T field, exact to the
// millisecond: the new file is the one the table was made from, byte for
// byte.
TEST_P(ImportDb, TimestampColumnsComeBackAsDateTimeFieldsToTheMillisecond) {
    ASSERT_GT(connect(server_), 0);
    const auto at = [](int y, int m, int d, int ms) {
        return rt::Value(rt::Timestamp{rt::dateFromYMD(y, m, d).julian, ms});
    };
    makeDbf("orig.dbf", {{"C001", 'C', 3, 0}, {"STAMP", 'T', 8, 0}},
            {{rt::Value("A"), at(2023, 1, 2, 3600001)},
             {rt::Value("B"), at(1999, 12, 31, 86399999)},
             {rt::Value("C"), {}},
             {rt::Value("D"), at(2024, 2, 29, 43200500)}});
    const std::string t = table(prefix_ + "t");
    sendToSql("orig.dbf", t);
    ASSERT_TRUE(errors_.empty()) << errorsText();

    const rvz::ImportRun run = importOne(t);
    ASSERT_TRUE(run.problems.empty()) << run.problems.front();
    EXPECT_EQ(run.imported, std::vector<std::string>{prefix_ + "t.dbf"});
    const std::vector<std::string> back = readDbf(prefix_ + "t.dbf");
    EXPECT_EQ(back, readDbf("orig.dbf"));
    ASSERT_EQ(back.size(), 5u);
    EXPECT_EQ(back[0], "C001 C3.0|STAMP T8.0|");
    EXPECT_EQ(readFile(prefix_ + "t.dbf"), readFile("orig.dbf"));
}

// A table of the suite's older layout, as the server holds it: logicals in
// plain TINYINT columns (BOOLEAN on PostgreSQL), DECIMAL(12,2) numbers and a
// BIGINT(15) record number.  Through the SQL work area the logicals read as
// logicals (a tinyint is true wherever it is not zero: 2 and -1 are true,
// NULL false), and the import writes an L field and an N(12,2) field.
TEST_P(ImportDb, PlainTinyintColumnsReadAndImportAsLogicals) {
    ASSERT_GT(connect(server_), 0);
    const std::string t = table(prefix_ + "l");
    exec("CREATE TABLE " + t +
         (pg() ? " (c001 CHAR(3), l001 BOOLEAN, c010 NUMERIC(12,2), sr_recno NUMERIC(15,0))"
               : " (c001 CHAR(3), l001 TINYINT, c010 DECIMAL(12,2), sr_recno BIGINT(15) NOT NULL UNIQUE "
                 "AUTO_INCREMENT)"));
    const char* truth[] = {"1", "0", "NULL", "2", "-1"};
    const char* pgTruth[] = {"true", "false", "NULL", "true", "true"};
    for (int i = 0; i < 5; ++i)
        exec("INSERT INTO " + t + " (c001, l001, c010" + (pg() ? ", sr_recno" : "") + ") VALUES ('R" +
             std::to_string(i + 1) + "', " + (pg() ? pgTruth[i] : truth[i]) + ", " + std::to_string(i) + "1.25" +
             (pg() ? ", " + std::to_string(i + 1) : "") + ")");

    rt::OpenInfo info;
    info.name = t;
    info.alias = "LG";
    info.driver = "SQLDRV";
    info.shared = true;
    info.connection = static_cast<int>(rt::nameNumber("NCNN"));
    info.area = rt::workAreas().freeArea();
    ASSERT_TRUE(rvz::SQLDRV_REGISTER());
    ASSERT_TRUE(rt::workAreas().use(info)) << errorsText();
    rt::WorkArea* w = rt::workAreas().byAlias("LG");
    const int l001 = w->fieldPos("L001");
    ASSERT_GT(l001, 0);
    EXPECT_EQ(w->fields()[static_cast<std::size_t>(l001 - 1)].type, 'L');
    std::string read;
    for (w->goTop(); !w->eof(); w->skip(1)) read += shown(w->getValue(l001)) + "|";
    EXPECT_EQ(read, "L:T|L:F|L:F|L:T|L:T|");
    rt::workAreas().close(info.area);

    const rvz::ImportRun run = importOne(t);
    ASSERT_TRUE(run.problems.empty()) << run.problems.front();
    EXPECT_EQ(readDbf(prefix_ + "l.dbf"), (std::vector<std::string>{
                                              "C001 C3.0|L001 L1.0|C010 N12.2|",
                                              "1 C:R1 |L:T|N:1.25|",
                                              "2 C:R2 |L:F|N:11.25|",
                                              "3 C:R3 |L:F|N:21.25|",
                                              "4 C:R4 |L:T|N:31.25|",
                                              "5 C:R5 |L:T|N:41.25|",
                                          }));
    EXPECT_TRUE(errors_.empty()) << errorsText();
}

TEST_P(ImportDb, FailureMidwayLeavesTheOlderFileAndMemoAsTheyWere) {
    ASSERT_GT(connect(server_), 0);
    makeDbf("src.dbf", kFields, sampleRows());
    const std::string t = table(prefix_ + "c");
    sendToSql("src.dbf", t);
    fs::remove("src.dbf");
    fs::remove("src.dbt");
    // A value of 21 characters in a column of 20 digits: no DBF numeric
    // field holds it.
    exec(pg() ? "ALTER TABLE " + t + " ALTER COLUMN c003 TYPE numeric(20,2)"
              : "ALTER TABLE " + t + " MODIFY c003 DECIMAL(20,2)");
    exec("UPDATE " + t + " SET C003 = -12345678901234567.12 WHERE C001 = 'C03'");

    makeDbf(prefix_ + "c.dbf", kFields, {{rt::Value("OLD"), {}, {}, {}, {}, {}, rt::Value::memo("old memo")}});
    const std::string oldDbf = readFile(prefix_ + "c.dbf"), oldDbt = readFile(prefix_ + "c.dbt");

    rvz::testing::ScreenAtKeyWait at;
    const rvz::ImportRun run = importOne(t);
    ASSERT_EQ(run.problems.size(), 1u);
    EXPECT_EQ(run.problems[0], "Tabela " + prefix_ + "c_DBF, arquivo " + prefix_ +
                                   "c.dbf: Nenhum campo numerico DBF guarda exatamente a coluna C003: registro 4, "
                                   "-12345678901234567.12 (arquivo anterior mantido)");
    EXPECT_TRUE(run.imported.empty());
    EXPECT_EQ(readFile(prefix_ + "c.dbf"), oldDbf);
    EXPECT_EQ(readFile(prefix_ + "c.dbt"), oldDbt);
    // The reason, too long for the status row, is read whole on the screen
    // (the value at its end included) and kept whole in "sqlerror.log".
    ASSERT_GT(run.problems[0].size(), 80u);
    EXPECT_TRUE(rvz::testing::shownWholeInAlert(at.dumps(), run.problems[0])) << run.problems[0];
    EXPECT_NE(readFile("sqlerror.log").find(": " + run.problems[0]), std::string::npos) << readFile("sqlerror.log");

    ASSERT_EQ(reportsHere(), std::vector<std::string>{run.reportFile});
    EXPECT_EQ(filesHere(),
              (std::vector<std::string>{run.reportFile, prefix_ + "c.dbf", prefix_ + "c.dbt", "sqlerror.log"}));
    EXPECT_TRUE(std::regex_match(run.reportFile, std::regex("importacao_[0-9]{8}_[0-9]{4}\\.log"))) << run.reportFile;
    EXPECT_EQ(readFile(run.reportFile),
              " \r\nTabelas Nao Importadas\r\n" + std::string(42, '-') + "\r\n" + run.problems[0] + "\r\n\r\n");
    EXPECT_EQ(fs::status(run.reportFile).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_TRUE(at.showed("Relatorio da Importacao gravado em " + run.reportFile));
    EXPECT_TRUE(rt::workAreas().usedAreas().empty());

    // With the value made to fit, the same connection imports the table;
    // nothing to report.
    exec("UPDATE " + t + " SET C003 = 1.5 WHERE C001 = 'C03'");
    const rvz::ImportRun again = importOne(t);
    EXPECT_TRUE(again.problems.empty()) << again.problems.front();
    EXPECT_EQ(again.imported, std::vector<std::string>{prefix_ + "c.dbf"});
    EXPECT_TRUE(again.reportFile.empty());
    EXPECT_EQ(reportsHere(), std::vector<std::string>{run.reportFile});
}

// The server ended the program's session (pg_terminate_backend, KILL):
// the next import, of one table or of all, says the connection is lost
// instead of "not found" (and its wait), the question for a table that is
// not there, or nothing at all; the older file stays.
TEST_P(ImportDb, AnImportAfterTheServerEndedTheSessionSaysTheConnectionIsLost) {
    ASSERT_GT(connect(server_), 0);
    makeDbf("src.dbf", kFields, sampleRows());
    const std::string t = table(prefix_ + "k");
    sendToSql("src.dbf", t);
    makeDbf(prefix_ + "k.dbf", kFields, {{rt::Value("OLD")}});
    const std::string oldDbf = readFile(prefix_ + "k.dbf");
    const int killer = rvz::SR_ADDCONNECTION(backend().type + rvz::conntype::QueryOnly, server_.connectionString());
    ASSERT_GT(killer, 0);
    for (const bool all : {false, true}) {
        SCOPED_TRACE(all ? "all tables" : "one table");
        const int n = connect(server_);
        ASSERT_GT(n, 0);
        const std::string id = rt::toText(rvz::SR_GETCNN(n)->uSid);
        rvz::SR_CONNECTION& k = *rvz::SR_GETCNN(killer);
        EXPECT_TRUE(rvz::sqlrc::succeeded(
            k.Exec(pg() ? "SELECT pg_terminate_backend(" + id + ")" : "KILL " + id, false)))
            << k.cSQLError;
        k.Commit();
        rvz::testing::ScreenAtKeyWait at;
        const auto start = std::chrono::steady_clock::now();
        if (all) keys("S{WAIT}");
        const rvz::ImportRun run = all ? rvz::runImport(rt::Value("T")) : importOne(t, "S{WAIT}");
        EXPECT_TRUE(at.showed("Conexao com o Banco de Dados perdida, conecte de novo (opcao A)"));
        for (const char* wrong : {"Nao Achou", "Confirma este Arquivo", "Tabela ou View"})
            EXPECT_FALSE(at.showed(wrong)) << wrong;
        EXPECT_TRUE(run.imported.empty());
        EXPECT_FALSE(run.ended) << "the program goes on";
        EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 10.0);
        EXPECT_EQ(readFile(prefix_ + "k.dbf"), oldDbf);
    }
    rvz::SR_ENDCONNECTION(killer);
    ASSERT_GT(connect(server_), 0);  // the tables go at the end on a live connection
}

// A memo longer than a DBF read takes (16,777,215 bytes, what a MariaDB
// MEDIUMTEXT holds; the column is widened here as another program could)
// could never be read back from the file: the table is left out, naming
// the column, the record and the memo's size, and the older file stays.  A
// memo of just that size imports and reads back exactly.
TEST_P(ImportDb, MemosPastWhatAReadTakesLeaveTheTableOutAndTheOlderFile) {
    ASSERT_GT(connect(server_), 0);
    makeDbf("src.dbf", kFields, sampleRows());
    const std::string t = table(prefix_ + "m");
    sendToSql("src.dbf", t);
    fs::remove("src.dbf");
    fs::remove("src.dbt");
    rvz::SR_CONNECTION* c = rvz::SR_GETCNN(static_cast<int>(rt::nameNumber("NCNN")));
    auto exec = [&](const std::string& sql) {
        ASSERT_EQ(c->Exec(sql, false), rvz::sqlrc::Success) << c->cSQLError;
        c->Commit();
    };
    auto memoOfB02 = [&](std::uint64_t bytes) {
        exec("UPDATE " + t +
             " SET C007 = " + (bytes > 1 ? "CONCAT(REPEAT('x', " + std::to_string(bytes - 1) + "), 'y')" : "'y'") +
             " WHERE C001 = 'B02'");
    };
    if (!pg()) exec("ALTER TABLE " + t + " MODIFY C007 LONGTEXT");
    memoOfB02(rt::dbf::kMaxMemoBytes + 1);
    makeDbf(prefix_ + "m.dbf", kFields, {{rt::Value("OLD"), {}, {}, {}, {}, {}, rt::Value::memo("old memo")}});
    const std::string oldDbf = readFile(prefix_ + "m.dbf"), oldDbt = readFile(prefix_ + "m.dbt");

    const rvz::ImportRun run = importOne(t);
    ASSERT_EQ(run.problems.size(), 1u);
    EXPECT_NE(run.problems[0].find("Valor nao cabe no campo C007 (memo: ate 16777215 bytes por memo) do registro 2 "
                                   "da tabela "),
              std::string::npos)
        << run.problems[0];
    EXPECT_NE(run.problems[0].find(": 16777216 bytes"), std::string::npos) << run.problems[0];
    EXPECT_TRUE(run.imported.empty());
    EXPECT_EQ(readFile(prefix_ + "m.dbf"), oldDbf);
    EXPECT_EQ(readFile(prefix_ + "m.dbt"), oldDbt);
    // The reason, too long for the status row, is kept whole in the log.
    EXPECT_EQ(filesHere(),
              (std::vector<std::string>{run.reportFile, prefix_ + "m.dbf", prefix_ + "m.dbt", "sqlerror.log"}));
    EXPECT_NE(readFile("sqlerror.log").find(": " + run.problems[0]), std::string::npos);

    memoOfB02(rt::dbf::kMaxMemoBytes);
    const rvz::ImportRun again = importOne(t);
    ASSERT_TRUE(again.problems.empty()) << again.problems.front();
    ASSERT_TRUE(rt::dbUseArea(true, "", prefix_ + "m.dbf", "RD"));
    ASSERT_TRUE(rt::dbGoTo(2));
    EXPECT_EQ(rt::fieldGetByName("C001").str(), "B02       ");
    EXPECT_TRUE(rt::fieldGetByName("C007").str() == std::string(rt::dbf::kMaxMemoBytes - 1, 'x') + "y");
    rt::workAreas().closeAll();
}

TEST_P(ImportDb, TypedNamesThatMapToNoFileOrNoTable) {
    ASSERT_GT(connect(server_), 0);
    struct Case {
        std::string name, answers;
        std::string problem;  // "" = nothing reported
    } cases[] = {
        {"m001", "", "Nome de tabela sem arquivo DBF correspondente: m001"},
        {prefix_ + "z_dbf", "N", ""},  // missing table, not confirmed
        {prefix_ + "z_dbf", "S",
         "Tabela " + prefix_ + "z_DBF, arquivo " + prefix_ + "z.dbf: Nao conseguiu abrir a tabela " + prefix_ + "z_DBF"},
    };
    for (const Case& c : cases) {
        const rvz::ImportRun run = importOne(c.name, "S" + c.answers);
        if (c.problem.empty()) {
            EXPECT_TRUE(run.problems.empty()) << c.name << ": " << run.problems.front();
        } else {
            ASSERT_EQ(run.problems.size(), 1u) << c.name;
            EXPECT_EQ(run.problems[0].rfind(c.problem, 0), 0u) << run.problems[0];
            // The server's answer comes on several lines: the report's takes one.
            EXPECT_EQ(run.problems[0].find_first_of("\r\n"), std::string::npos) << run.problems[0];
        }
        EXPECT_TRUE(run.imported.empty());
    }
    // Reports and the driver's error log only: no table or memo file.
    for (const std::string& f : filesHere()) EXPECT_EQ(f.find(".db"), std::string::npos) << f;
    EXPECT_TRUE(rt::workAreas().usedAreas().empty());
}

TEST_P(ImportDb, AllTablesModeSkipsTheDriversTablesAndReportsNamesWithoutFile) {
    ASSERT_GT(connectToScratch(), 0);
    rvz::SR_CONNECTION* c = rvz::SR_GETCNN(static_cast<int>(rt::nameNumber("NCNN")));
    const auto tablesNow = [] {
        rt::Value l = rvz::SR_LISTTABLES();
        std::vector<std::string> out;
        for (std::size_t i = 0; i < l.size(); ++i) out.push_back(l.at(i).str());
        return out;
    };
    for (const std::string& n : tablesNow()) EXPECT_EQ(n.rfind("SR", 0), 0u) << n;

    keys("S");
    rvz::ImportRun run = rvz::runImport(rt::Value("T"));
    EXPECT_TRUE(run.imported.empty());
    EXPECT_TRUE(run.problems.empty());
    EXPECT_TRUE(filesHere().empty());

    // A suite table, a table outside the suite and one whose name maps to
    // no file, beside the control tables.
    makeDbf("src.dbf", kFields, sampleRows());
    sendToSql("src.dbf", "m1_dbf");
    for (const char* sql : {"CREATE TABLE outra (a INT)", "CREATE TABLE mnomap (a INT)"}) {
        ASSERT_EQ(c->Exec(sql, false), rvz::sqlrc::Success) << c->cSQLError;
        c->Commit();
    }
    keys("NS");  // the first question refused, the second confirms
    run = rvz::runImport(rt::Value("T"));
    EXPECT_EQ(run.imported, std::vector<std::string>{"m1.dbf"});
    ASSERT_EQ(run.problems.size(), 1u);
    EXPECT_EQ(run.problems[0], "Nome de tabela sem arquivo DBF correspondente: MNOMAP");
    EXPECT_EQ(readDbf("m1.dbf"), readDbf("src.dbf"));

    keys("NN");
    run = rvz::runImport(rt::Value("T"));
    EXPECT_TRUE(run.imported.empty());
    EXPECT_TRUE(run.problems.empty());
}

// The names an all-tables run leaves out (the driver's tables, tables
// outside the suite) only move its gauge: they cost the terminal no update
// of their own, however many there are.
TEST_P(ImportDb, NamesLeftOutCostTheTerminalNoUpdateOfTheirOwn) {
    ASSERT_GT(connectToScratch(), 0);
    rvz::SR_CONNECTION* c = rvz::SR_GETCNN(static_cast<int>(rt::nameNumber("NCNN")));
    makeDbf("src.dbf", kFields, sampleRows());
    sendToSql("src.dbf", "m1_dbf");
    const auto updates = [&] {
        rvz::testing::ScreenUpdates terminal;
        keys("S");
        const rvz::ImportRun run = rvz::runImport(rt::Value("T"));
        EXPECT_EQ(run.imported, std::vector<std::string>{"m1.dbf"});
        return terminal.frames().size();
    };
    const std::size_t few = updates();
    for (int i = 1; i <= 6; ++i) {
        ASSERT_EQ(c->Exec("CREATE TABLE zz" + std::to_string(i) + " (a INT)", false), rvz::sqlrc::Success)
            << c->cSQLError;
        c->Commit();
    }
    EXPECT_EQ(updates(), few);
}

// The report of an all-tables run lists every table left out, whole, and
// every field widened, in a new file: one a run of the same minute left
// under the name stays as it was.
TEST_P(ImportDb, AllTablesReportListsTablesLeftOutAndFieldsWidenedInANewFile) {
    ASSERT_GT(connectToScratch(), 0);
    makeDbf("src.dbf", kFields, sampleRows());
    sendToSql("src.dbf", "m1_dbf");
    sendToSql("src.dbf", "m2_dbf");
    sendToSql("src.dbf", "m3_dbf");
    exec("CREATE TABLE mnomap (a INT)");
    // m2: numeric(5,0) holding -99999, one character more than its N(5,0).
    exec("UPDATE m2_dbf SET c004 = -99999 WHERE c001 = 'B02'");
    // m3: a value no numeric field holds.
    exec(pg() ? "ALTER TABLE m3_dbf ALTER COLUMN c003 TYPE numeric(20,2)"
              : "ALTER TABLE m3_dbf MODIFY c003 DECIMAL(20,2)");
    exec("UPDATE m3_dbf SET c003 = 123456789012345678.25 WHERE c001 = 'A01'");
    // Reports of an earlier run of this minute and the next (by the
    // program's clock), under the names: the run replaces the one of its
    // minute, so the name holds the latest report.
    std::vector<std::string> planted;
    const std::time_t now = std::chrono::system_clock::to_time_t(rt::clock().now());
    for (std::time_t at : {now, now + 60}) {
        char stamp[32];
        std::strftime(stamp, sizeof stamp, "importacao_%Y%m%d_%H%M.log", std::localtime(&at));
        std::ofstream(stamp) << "outra execucao\r\n";
        planted.push_back(stamp);
    }

    rvz::testing::ScreenAtKeyWait at;
    keys("S{ENTER}");  // the second answers the long reason's alert
    const rvz::ImportRun run = rvz::runImport(rt::Value("T"));
    EXPECT_EQ(run.imported, (std::vector<std::string>{"m1.dbf", "m2.dbf"}));
    ASSERT_EQ(run.problems.size(), 2u);
    // The table left out is named with its file, and no older file of it
    // was there to be kept.
    EXPECT_EQ(run.problems[0],
              "Tabela m3_DBF, arquivo m3.dbf: Nenhum campo numerico DBF guarda exatamente a coluna C003: registro 1, "
              "123456789012345678.25");
    EXPECT_FALSE(fs::exists("m3.dbf"));
    EXPECT_NE(readFile("sqlerror.log").find(": " + run.problems[0]), std::string::npos) << readFile("sqlerror.log");
    EXPECT_EQ(run.problems[1], "Nome de tabela sem arquivo DBF correspondente: MNOMAP");
    EXPECT_EQ(run.widened,
              std::vector<std::string>{"Campo C004 (5,0) aumentado para (6,0) na tabela m2_DBF: registro 2, -99999"});

    const std::string rule = std::string(42, '-');
    EXPECT_TRUE(run.reportFile == planted[0] || run.reportFile == planted[1]) << run.reportFile;
    EXPECT_EQ(readFile(run.reportFile), " \r\nTabelas Nao Importadas\r\n" + rule + "\r\n" + run.problems[0] + "\r\n" +
                                            run.problems[1] + "\r\n \r\nCampos Numericos Aumentados\r\n" + rule +
                                            "\r\n" + run.widened[0] + "\r\n\r\n");
    for (const std::string& p : planted) {
        if (p != run.reportFile) {
            EXPECT_EQ(readFile(p), "outra execucao\r\n") << p;
        }
    }
    EXPECT_TRUE(at.showed("Relatorio da Importacao gravado em " + run.reportFile));
    // The widened field holds the value exactly; the others keep their size.
    const std::vector<std::string> m2 = readDbf("m2.dbf");
    ASSERT_EQ(m2.size(), 6u);
    EXPECT_NE(m2[0].find("C003 N12.2|C004 N6.0|"), std::string::npos) << m2[0];
    EXPECT_NE(m2[2].find("|N:-99999|"), std::string::npos) << m2[2];
}

TEST_P(ImportDb, CountersOfAShorterTableLeaveNothingOfTheLongerOnes) {
    ASSERT_GT(connectToScratch(), 0);
    rvz::SR_CONNECTION* c = rvz::SR_GETCNN(static_cast<int>(rt::nameNumber("NCNN")));
    // A long table, a short one, then a name that maps to no file: its
    // error waits for a key with the short table's lines on the screen (on
    // the last row, which 24 rows lack; the wait is there all the same).
    makeDbf("long.dbf", {{"C001", 'C', 4, 0}}, std::vector<Row>(1580, Row{rt::Value("x")}));
    makeDbf("short.dbf", {{"C001", 'C', 4, 0}}, std::vector<Row>(158, Row{rt::Value("y")}));
    sendToSql("long.dbf", table(prefix_ + "1"));
    sendToSql("short.dbf", table(prefix_ + "2"));
    ASSERT_EQ(c->Exec("CREATE TABLE mnomap (a INT)", false), rvz::sqlrc::Success) << c->cSQLError;
    c->Commit();
    for (int rows : {24, 25}) {
        SCOPED_TRACE(std::to_string(rows) + " rows");
        screen().resize(rows, 80);
        rvz::testing::ScreenAtKeyWait shots;
        keys("S  ");
        rvz::runImport(rt::Value("T"));
        // The last wait (for the error of the name without a file) shows
        // the short table's lines.
        ASSERT_FALSE(shots.dumps().empty());
        const std::string atError = shots.dumps().back();
        // A line of the box from its label to the box's right edge.
        auto line = [&](const std::string& label) {
            const std::size_t at = atError.find(label);
            return at == std::string::npos ? std::string() : atError.substr(at, 63);
        };
        EXPECT_EQ(line("Total de Registros"), rt::PADR("Total de Registros..: 158", 63));
        EXPECT_EQ(line("Importando Arquivo"), rt::PADR("Importando Arquivo..: " + rt::UPPER(prefix_ + "2_dbf"), 63));
    }
}

// A DBF driver whose new files refuse to open a given number of times
// after their creation (a file another program holds, a full disk).
struct Stubborn {
    static inline int refusals = 0;
    static inline int calls = 0;
};

class RefusingArea final : public rt::WorkArea {
public:
    bool goBottom() override { return false; }
    bool goTo(std::int64_t) override { return false; }
    bool goTop() override { return false; }
    bool skipRaw(std::int64_t) override { return false; }
    bool append(bool) override { return false; }
    bool deleteRec() override { return false; }
    bool deleted() override { return false; }
    rt::Value getValue(int) override { return {}; }
    bool putValue(int, const rt::Value&) override { return false; }
    bool recall() override { return false; }
    std::int64_t recCount() override { return 0; }
    std::int64_t recNo() override { return 0; }
    bool create(const rt::OpenInfo&) override { return false; }
    bool open(const rt::OpenInfo& info) override {
        return fail(rt::gencode::Open, 1001, "DBOPEN", "cannot open table " + info.name + ": in use");
    }
};

class StubbornRdd final : public rt::Rdd {
public:
    std::string name() const override { return "DBFSTUBBORN"; }
    std::unique_ptr<rt::WorkArea> newWorkArea() override {
        // The first area creates the file; the next ones open it.
        if (Stubborn::calls++ > 0 && Stubborn::refusals > 0) {
            --Stubborn::refusals;
            return std::make_unique<RefusingArea>();
        }
        return rt::makeDbfRdd("DBFSTUBBORN")->newWorkArea();
    }
};

TEST_P(ImportDb, NewFileThatWillNotOpenIsOfferedAgainThenEndsTheRun) {
    ASSERT_GT(connect(server_), 0);
    makeDbf("src.dbf", kFields, sampleRows());
    const std::string t = table(prefix_ + "d");
    sendToSql("src.dbf", t);
    rt::registerRdd("DBFSTUBBORN", [] { return std::make_unique<StubbornRdd>(); });
    const std::string previous = rt::setDefaultRdd("DBFSTUBBORN");

    // Refused once, tried again: the table is imported.
    Stubborn::calls = 0;
    Stubborn::refusals = 1;
    rvz::testing::ScreenAtKeyWait at;
    rvz::ImportRun run = importOne(t, "SS");
    EXPECT_FALSE(run.ended);
    EXPECT_EQ(run.imported, std::vector<std::string>{prefix_ + "d.dbf"});
    EXPECT_TRUE(std::any_of(at.dumps().begin(), at.dumps().end(), [&](const std::string& d) {
        return d.find("Nao Conseguiu abrir " + t + ", Tentar de Novo") != std::string::npos;
    }));

    // Refused for good: the message, the run ends, the file is as it was.
    makeDbf(prefix_ + "d.dbf", kFields, {{rt::Value("OLD"), {}, {}, {}, {}, {}, rt::Value::memo("old memo")}});
    const std::string oldDbf = readFile(prefix_ + "d.dbf"), oldDbt = readFile(prefix_ + "d.dbt");
    Stubborn::calls = 0;
    Stubborn::refusals = 100;
    run = importOne(t, "SN");
    rt::setDefaultRdd(previous);
    EXPECT_TRUE(run.ended);
    EXPECT_TRUE(run.imported.empty());
    EXPECT_TRUE(std::any_of(at.dumps().begin(), at.dumps().end(), [&](const std::string& d) {
        return d.find("Nao conseguiu abrir o arquivo " + t) != std::string::npos;
    }));
    EXPECT_EQ(readFile(prefix_ + "d.dbf"), oldDbf);
    EXPECT_EQ(readFile(prefix_ + "d.dbt"), oldDbt);
    // The table the run ended on is in its report.
    EXPECT_NE(readFile(run.reportFile).find("Nao conseguiu abrir o arquivo " + prefix_ + "d.dbf"), std::string::npos);
    EXPECT_EQ(filesHere(),
              (std::vector<std::string>{run.reportFile, prefix_ + "d.dbf", prefix_ + "d.dbt", "src.dbf", "src.dbt"}));
}

// A shared folder where someone left a file and a link under the name the
// new file was once written under first (<file>__imp<pid>): the import
// writes under a name of its own, made exclusively, and leaves both alone.
TEST_P(ImportDb, FilesPlantedUnderTheTemporaryNameAreNeverWrittenInto) {
    ASSERT_GT(connect(server_), 0);
    makeDbf("orig.dbf", kFields, sampleRows());
    const std::string t = table(prefix_ + "e");
    sendToSql("orig.dbf", t);
    const std::string planted = prefix_ + "e__imp" + std::to_string(::getpid());
    { std::ofstream(planted + ".dbf") << "arquivo de outro usuario"; }
    { std::ofstream("alvo") << "authorized_keys\n"; }
    fs::create_symlink(fs::absolute("alvo"), planted + ".dbt");

    const rvz::ImportRun run = importOne(t);
    EXPECT_TRUE(run.problems.empty()) << run.problems.front();
    EXPECT_EQ(run.imported, std::vector<std::string>{prefix_ + "e.dbf"});
    EXPECT_EQ(readDbf(prefix_ + "e.dbf"), readDbf("orig.dbf"));
    EXPECT_EQ(readFile(planted + ".dbf"), "arquivo de outro usuario");
    EXPECT_TRUE(fs::is_symlink(planted + ".dbt"));
    EXPECT_EQ(readFile("alvo"), "authorized_keys\n");
    EXPECT_EQ(filesHere(), (std::vector<std::string>{"alvo", prefix_ + "e.dbf", prefix_ + "e.dbt", planted + ".dbf",
                                                     planted + ".dbt", "orig.dbf", "orig.dbt"}));
}

// An import killed during its copy left its temporary files (table, memo)
// beside the older file: the next import of the table removes them, and
// leaves those of an import of the table still running (its lock held),
// whatever process the id in their name now stands for.
TEST_P(ImportDb, FilesOfImportsKilledOnTheWayGoWhenTheTableIsImportedAgain) {
    ASSERT_GT(connect(server_), 0);
    makeDbf("orig.dbf", kFields, sampleRows());
    const std::string t = table(prefix_ + "k");
    sendToSql("orig.dbf", t);
    const auto left = [](const std::string& name) {
        { std::ofstream(name) << "copia interrompida"; }
        fs::last_write_time(name, fs::file_time_type::clock::now() - std::chrono::hours(1));
    };
    const std::string killed = prefix_ + "k__imp" + std::to_string(::getpid()) + "_k1ll3dk1ll";
    const std::string running = prefix_ + "k__imp1_runn1ngrun";
    for (const std::string& base : {killed, running}) {
        left(base + ".dbf");
        left(base + ".dbt");
    }
    rvz::ImportRunningLock lock;
    ASSERT_TRUE(lock.take(running + ".dbf"));

    const rvz::ImportRun run = importOne(t);
    EXPECT_TRUE(run.problems.empty()) << run.problems.front();
    EXPECT_EQ(readDbf(prefix_ + "k.dbf"), readDbf("orig.dbf"));
    EXPECT_EQ(filesHere(), (std::vector<std::string>{prefix_ + "k.dbf", prefix_ + "k.dbt", running + ".dbf",
                                                     running + ".dbt", "orig.dbf", "orig.dbt"}));
}

// A file's table is read only by its whole own name: a name past the 30
// characters the driver reads a name by is left out, saying so, never read
// as the table of its last 30 characters; of tables that map to one file
// (case, a dot for "_") the file is written from the driver's own, and
// each other is named in the report with the reason.
TEST_P(ImportDb, AFileIsWrittenOnlyFromTheTableOfItsWholeOwnName) {
    ASSERT_GT(connectToScratch(), 0);
    const std::vector<rt::FieldInfo> fields = {{"C001", 'C', 15, 0}};
    makeDbf("other.dbf", fields, {{rt::Value("OTHER TABLE")}});
    makeDbf("own.dbf", fields, {{rt::Value("OWN")}});
    const std::string longName = "m500_sales_orders_archive_2019_q4_dbf";
    sendToSql("other.dbf", "les_orders_archive_2019_q4_dbf");  // its last 30 characters
    exec("CREATE TABLE " + longName + " (c001 CHAR(15))");
    exec("INSERT INTO " + longName + " VALUES ('LONG TABLE ROW'), ('second')");
    // The driver's own tables, and others that map to their files.
    const auto quoted = [&](const std::string& n) { return (pg() ? "\"" : "`") + n + (pg() ? "\"" : "`"); };
    std::vector<std::string> namesakes;
    for (const char* stem : {"m132", "m185"}) sendToSql("own.dbf", std::string(stem) + "_dbf");
    namesakes = pg() ? std::vector<std::string>{"M132_DBF", "m185.dbf", "M140_DBF"}
                     : std::vector<std::string>{"M132_DBF", "M140_DBF"};
    for (const std::string& n : namesakes) {
        exec("CREATE TABLE " + quoted(n) + " (c001 CHAR(15))");
        exec("INSERT INTO " + quoted(n) + " VALUES ('NAMESAKE')");
    }

    keys("S" + std::string(10, ' '));
    const rvz::ImportRun run = rvz::runImport(rt::Value("T"));
    std::vector<std::string> imported = run.imported;
    std::sort(imported.begin(), imported.end());
    EXPECT_EQ(imported, (std::vector<std::string>{"m132.dbf", "m185.dbf"}));
    for (const char* f : {"m132.dbf", "m185.dbf"}) EXPECT_EQ(readDbf(f), readDbf("own.dbf")) << f;
    EXPECT_FALSE(fs::exists("m500_sales_orders_archive_2019_q4.dbf"));
    EXPECT_FALSE(fs::exists("m140.dbf"));

    std::vector<std::string> expected = {
        "Tabela m500_sales_orders_archive_2019_q4_DBF, arquivo m500_sales_orders_archive_2019_q4.dbf: nome com mais "
        "de 30 letras, que o sistema nao le inteiro",
        "Tabela M132_DBF, arquivo m132.dbf: nao gravado, o arquivo e o da tabela m132_dbf",
        "Tabela M140_DBF, arquivo m140.dbf: nao gravado, o sistema le a tabela deste arquivo somente pelo nome "
        "m140_dbf"};
    if (pg()) expected.push_back("Tabela m185.dbf, arquivo m185.dbf: nao gravado, o arquivo e o da tabela m185_dbf");
    std::vector<std::string> problems = run.problems;
    std::sort(problems.begin(), problems.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(problems, expected);
    ASSERT_FALSE(run.reportFile.empty());
    for (const std::string& line : expected)
        EXPECT_NE(readFile(run.reportFile).find(line + "\r\n"), std::string::npos) << line;
}

// The import reads the table of the driver's schema, public, whatever
// search_path the database sets: its rows, as its structure, never those
// of a table of the same name in a schema the path names first.
TEST_P(ImportDb, TheTableIsReadFromTheDriversSchemaWhateverTheSearchPath) {
    if (!pg()) GTEST_SKIP() << "schemas are PostgreSQL's";
    ASSERT_GT(connectToScratch(), 0);
    const std::vector<rt::FieldInfo> fields = {{"C001", 'C', 15, 0}};
    makeDbf("own.dbf", fields, {{rt::Value("PUBLIC ROW")}, {rt::Value("second")}});
    sendToSql("own.dbf", "m116_dbf");
    exec("CREATE SCHEMA s_other");
    exec("CREATE TABLE s_other.m116_dbf (c001 CHAR(15), sr_recno NUMERIC(15) , sr_deleted CHAR(1))");
    exec("INSERT INTO s_other.m116_dbf VALUES ('OTHER SCHEMA', 1, ' ')");
    exec("ALTER DATABASE " + server_.database + " SET search_path = s_other, public");
    // The setting holds for sessions that sign in after it.
    rvz::SR_ENDCONNECTION(static_cast<int>(rt::nameNumber("NCNN")));
    ASSERT_GT(connect(server_), 0);

    const rvz::ImportRun one = importOne("m116_dbf");
    EXPECT_TRUE(one.problems.empty()) << one.problems.front();
    EXPECT_EQ(readDbf("m116.dbf"), readDbf("own.dbf"));
    fs::remove("m116.dbf");
    keys("S");
    const rvz::ImportRun all = rvz::runImport(rt::Value("T"));
    EXPECT_EQ(all.imported, std::vector<std::string>{"m116.dbf"});
    EXPECT_EQ(readDbf("m116.dbf"), readDbf("own.dbf"));
}

RVZ_INSTANTIATE_SERVERS(ImportDb);

}  // namespace
