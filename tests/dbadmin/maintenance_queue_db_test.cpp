// The queue of numbered maintenance routines on both servers: registration
// on a fresh database and on one already up to date, the run pass with
// routines that succeed, answer false, fail midway or are not allowed from
// stored text, and a numbered routine creating its table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "maintenance_queue_fixture.h"
#include "runtime/registry.h"
#include "runtime/strfuncs.h"
#include "sqldriver/catalog_functions.h"

namespace rvz::dbmaint {
namespace {

// The CG2 control table declares only C500; the c501 column that mark() reads is not declared
// here.
const rt::Value kCg2 = rt::arr({rt::arr({"C500", "C", 5, 0})});
// This is the structure of the queue table m777 (alias AO7). queue() reads C884 as the routine's
// text, C883 as its situation ("A", "F" or "I") and C001 as its kind.
const rt::Value kAo7 =
    rt::arr({rt::arr({"C883", "C", 1, 0}), rt::arr({"C884", "C", 100, 0}), rt::arr({"C001", "C", 3, 0}),
             rt::arr({"C262", "D", 8, 0}), rt::arr({"C263", "C", 8, 0})});

// Each test starts with both control tables created through the catalogue and with no recorded
// routine calls.
class Queue : public MaintenanceDb {
protected:
    void SetUp() override {
        MaintenanceDb::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        TABELAS__INCLUIR_TABELA("m3261", kCg2);
        TABELAS__INCLUIR_TABELA("m777", kAo7);
        ASSERT_TRUE(TABELAS__EXISTE("m3261"));
        ASSERT_TRUE(TABELAS__EXISTE("m777"));
        // calls_ is static, so it outlives each test object; clearing it here keeps calls from an
        // earlier test out of this one's expectations.
        calls_.clear();
    }

    // {text, situation, kind} of every AO7 row, in record order.
    std::vector<std::vector<std::string>> queue() {
        std::vector<std::vector<std::string>> out;
        // Ordering by sr_recno gives the rows in the order they were appended, which the
        // registration-order checks rely on.
        const rt::Value r = rows("SELECT c884, c883, c001 FROM m777_dbf ORDER BY sr_recno");
        for (std::size_t i = 0; i < r.size(); ++i)
            out.push_back(
                {rt::ALLTRIM(r.at(i).at(0).str()), rt::ALLTRIM(r.at(i).at(1).str()), rt::ALLTRIM(r.at(i).at(2).str())});
        return out;
    }
    // This answers the situation of the first row with that text. It answers "?" when no row has
    // it, so a missing row never passes for "A", "F" or "I".
    std::string situation(const std::string& text) {
        for (const auto& row : queue())
            if (row[0] == text) return row[1];
        return "?";
    }
    // This reads the first row of m3261_dbf, and at(0) needs that row to exist.
    std::string mark() { return rows("SELECT c501 FROM m3261_dbf").at(0).at(0).str(); }

    static inline std::vector<std::string> calls_;
};

// Before the queue is checked, an open row of an older format is put in, so the test can see it
// superseded.
TEST_P(Queue, FreshDatabaseGetsTheMarkEveryRoutineOnceAndRoutine001Run) {
    // A row of an older queue format, still open: routine 001 supersedes it.
    ASSERT_EQ(ROTINA_PARALELA__INCLUIR_ROTINA("G_OLD_FORMAT", "ATU"), "S");
    ASSERT_TRUE(ROTINA_PARALELA__TEM_NOVAS_P_AGENDAR());
    EXPECT_EQ(mark(), "00030");

    const auto q = queue();
    const auto& numbers = numerosDasRotinasParalelas();
    // The queue should hold the old row plus exactly one row per numbered routine, in the order
    // numerosDasRotinasParalelas gives.
    ASSERT_EQ(q.size(), numbers.size() + 1);
    EXPECT_EQ(q[0][1], "S") << "older row not superseded";
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        EXPECT_EQ(q[i + 1][0], textoDaRotinaParalela(numbers[i]));
        // Routine 001 is run while the others are registered, so only it is "F"; every other
        // routine is left open as "A".
        EXPECT_EQ(q[i + 1][1], numbers[i] == 1 ? "F" : "A") << q[i + 1][0];
        EXPECT_EQ(q[i + 1][2], "ATU");
    }

    // Up to date: nothing more is registered, the mark stays.
    ASSERT_TRUE(ROTINA_PARALELA__TEM_NOVAS_P_AGENDAR());
    EXPECT_EQ(queue().size(), numbers.size() + 1);
    EXPECT_EQ(mark(), "00030");
    // The text of an already registered routine, padded with blanks, is refused with "N" rather
    // than added a second time.
    EXPECT_EQ(ROTINA_PARALELA__INCLUIR_ROTINA("  ROTINA_PARALELA_013()  ", "ATU"), "N");
    // An area of 0 means the alias is open nowhere, so the check left no table open.
    EXPECT_EQ(rt::workAreas().areaOfAlias("AO7"), 0);
    EXPECT_EQ(rt::workAreas().areaOfAlias("CG2"), 0);
}

TEST_P(Queue, AMarkMidwayRegistersFromItsNumberOn) {
    ASSERT_TRUE(ROTINA_PARALELA__INCLUIR_CAMPO_SEQUENCIA());
    EXPECT_EQ(mark(), "00001");
    // The mark is moved straight to 20, as if routines below 20 were already registered.
    run("UPDATE m3261_dbf SET c501 = '00020'");
    ASSERT_TRUE(ROTINA_PARALELA__TEM_NOVAS_P_AGENDAR());
    std::vector<std::string> texts;
    for (const auto& row : queue()) texts.push_back(row[0]);
    std::vector<std::string> expected;
    // From mark 00020 the queue registers 20 through 29 (without 22) and leaves the mark at 00030.
    // The mark is therefore the first number still to register, not the last one done.
    for (int k : {20, 21, 23, 24, 25, 26, 27, 28, 29}) expected.push_back(textoDaRotinaParalela(k));
    EXPECT_EQ(texts, expected);
    EXPECT_EQ(mark(), "00030");
}

TEST_P(Queue, RunPassFinishesTrueRoutinesAndKeepsTheOthersForTheNextPass) {
    // dbm_probe counts the writes the routines make, including the one whose routine then fails.
    run("CREATE TABLE dbm_probe (n INTEGER)");
    // Each probe records its call, writes one row through the active connection, and then either
    // raises or answers `answer`. The third argument true is what DBM_UNSAFE lacks, and without it
    // the queue must not call a routine from stored text.
    auto probe = [this](const char* name, bool answer, bool fail) {
        rt::registerRoutine(
            name,
            [this, name, answer, fail](std::span<rt::Value>) {
                calls_.push_back(name);
                SR_CONNECTION* c = SR_GETCNN();
                c->Exec("INSERT INTO dbm_probe VALUES (1)", false);
                if (fail) {
                    rt::Error e;
                    e.description = "routine failed";
                    rt::raise(std::move(e));
                }
                return rt::Value(answer);
            },
            true);
    };
    probe("DBM_OK", true, false);
    probe("DBM_FALSE", false, false);
    probe("DBM_FAILS", true, true);
    probe("DBM_FIRST", true, false);
    bool unsafeRan = false;
    rt::registerRoutine("DBM_UNSAFE", [&](std::span<rt::Value>) {
        unsafeRan = true;
        return rt::Value(true);
    });

    ASSERT_EQ(ROTINA_PARALELA__INCLUIR_ROTINA("dbm_ok()", "ATU"), "S");
    ASSERT_EQ(ROTINA_PARALELA__INCLUIR_ROTINA("dbm_false()", "NBD"), "S");
    // The unknown kind XYZ is expected to be stored as ATU, as the later check on the third row
    // shows.
    ASSERT_EQ(ROTINA_PARALELA__INCLUIR_ROTINA("dbm_fails()", "XYZ"), "S");  // unknown kind: ATU
    ASSERT_EQ(ROTINA_PARALELA__INCLUIR_ROTINA("dbm_unsafe()", "NBD"), "S");
    ASSERT_EQ(ROTINA_PARALELA__INCLUIR_ROTINA("dbm_first()", "ATU"), "S");
    // Marking this row "I" makes it a leftover from an earlier pass. The expected call order puts
    // it first, ahead of the open rows registered before it.
    run("UPDATE m777_dbf SET c883 = 'I' WHERE c884 = 'dbm_first()'");  // failed at an earlier pass
    // This drops the errors recorded during registration, so only errors from the run pass remain.
    errors_.clear();

    EXPECT_EQ(ROTINA_PARALELA__TEM_PARA_EXECUTAR(), "");
    EXPECT_EQ(calls_, (std::vector<std::string>{"DBM_FIRST", "DBM_OK", "DBM_FALSE", "DBM_FAILS"}));
    EXPECT_FALSE(unsafeRan) << "stored text called a routine not meant for it";
    EXPECT_EQ(situation("dbm_ok()"), "F");
    EXPECT_EQ(situation("dbm_first()"), "F");
    // A routine answering false, one that raises, and one never called all stay "I", to be tried
    // again.
    EXPECT_EQ(situation("dbm_false()"), "I");
    EXPECT_EQ(situation("dbm_fails()"), "I");
    EXPECT_EQ(situation("dbm_unsafe()"), "I");
    EXPECT_EQ(queue()[2][2], "ATU");
    // The failing routine's own write was rolled back with it.
    EXPECT_EQ(count("SELECT COUNT(*) FROM dbm_probe"), 3);

    // The next pass runs the rows left "I" again.
    calls_.clear();
    // The second pass calls only the "I" rows whose routines may run. Finished rows are not called
    // again, and DBM_UNSAFE is still never called.
    ROTINA_PARALELA__TEM_PARA_EXECUTAR();
    EXPECT_EQ(calls_, (std::vector<std::string>{"DBM_FALSE", "DBM_FAILS"}));
    EXPECT_EQ(rt::workAreas().areaOfAlias("AO7"), 0);
    // The raise inside a routine must not leave a transaction open after the pass.
    EXPECT_EQ(SR_TRANSACTIONCOUNT(), 0);
}

TEST_P(Queue, NumberedRoutinesCreateTheirTablesAndStayQueuedWhileATableIsMissing) {
    // Routine 029 creates m847 (alias AV7); routine 025 needs m8390, which does not exist yet.
    ASSERT_EQ(ROTINA_PARALELA__INCLUIR_ROTINA(textoDaRotinaParalela(29), "ATU"), "S");
    ASSERT_EQ(ROTINA_PARALELA__INCLUIR_ROTINA(textoDaRotinaParalela(25), "ATU"), "S");  // m8390 missing
    // In one pass 029 finishes, while 025, lacking its table, stays "I" instead of being marked
    // done.
    ROTINA_PARALELA__TEM_PARA_EXECUTAR();
    EXPECT_EQ(situation(textoDaRotinaParalela(29)), "F");
    EXPECT_EQ(situation(textoDaRotinaParalela(25)), "I");
    ASSERT_TRUE(TABELAS__EXISTE("m847"));
    ASSERT_TRUE(G_BD_ABRE("AV7"));
    {
        rt::AreaSelect sel("AV7");
        const rt::Value st = rt::dbStruct();
        std::vector<std::string> names;
        // The field names are upper-cased because the two servers may report their case
        // differently.
        for (std::size_t i = 0; i < st.size(); ++i) names.push_back(rt::UPPER(st.at(i).at(0).str()));
        for (const char* f :
             {"PROCESSO", "DESCRICAO", "NRODOPID", "NOMEDOPC", "LOGIN", "RECNO", "C001", "C262", "C263"})
            EXPECT_NE(std::find(names.begin(), names.end(), f), names.end()) << f;
    }
    // The area is closed so that later steps start with no table open.
    A1_BD_CLOS_("AV7");

    // Once its table exists, 025 adds its fields and finishes.
    TABELAS__INCLUIR_TABELA("m8390", rt::arr({rt::arr({"NOMEPC", "C", 80, 0}), rt::arr({"WINDOLINUX", "C", 1, 0})}));
    // Because 025 was left "I", the next pass tries it again, and this time it finishes.
    ROTINA_PARALELA__TEM_PARA_EXECUTAR();
    EXPECT_EQ(situation(textoDaRotinaParalela(25)), "F");
}

// Called directly, with a handler that lets the failed creation go on, the
// routine must not answer done: the queue would never run it again.
TEST_P(Queue, NumberedRoutineWhoseTableWasNotCreatedIsNotDone) {
    // A type of the same name blocks the table without passing for one.
    if (!isPg()) GTEST_SKIP() << "needs a PostgreSQL type to block the table's name";
    // On PostgreSQL the type takes the relation name m847_dbf. CREATE TABLE then fails, yet
    // TABELAS__EXISTE still reports no table.
    run("CREATE TYPE m847_dbf AS (n INTEGER)");
    EXPECT_FALSE(ROTINA_PARALELA_029());
    EXPECT_FALSE(TABELAS__EXISTE("m847"));

    // Once the type is dropped, the same call succeeds, which shows the earlier false came only
    // from the blocked name.
    run("DROP TYPE m847_dbf");
    EXPECT_TRUE(ROTINA_PARALELA_029());
    EXPECT_TRUE(TABELAS__EXISTE("m847"));
}

TEST_P(Queue, StartOnAFreshDatabaseRunsEveryShippedRoutineButTheRunnersOwn) {
    // The configuration tables the routines add fields to.
    TABELAS__INCLUIR_TABELA("m226", rt::arr({rt::arr({"C001", "C", 3, 0})}));
    TABELAS__INCLUIR_TABELA("m779", rt::arr({rt::arr({"C451", "D", 8, 0}), rt::arr({"C452", "C", 8, 0})}));
    TABELAS__INCLUIR_TABELA("m326", rt::arr({rt::arr({"C001", "C", 3, 0})}));
    // ROTINA_PARALELA__CONFERIR registers and runs in a single call, leaving the mark at 00030.
    ROTINA_PARALELA__CONFERIR();
    EXPECT_EQ(mark(), "00030");
    for (int k : numerosDasRotinasParalelas())
        EXPECT_EQ(situation(textoDaRotinaParalela(k)), k == 13 ? "I" : "F") << k;  // 13 waits for the runner
    // Every error the fixture's handler recorded fails the test, naming its operation, description
    // and routine.
    for (const rt::Error& e : errors_) ADD_FAILURE() << e.operation << ": " << e.description << " in " << e.procName;
    // These are the row counts the shipped routines leave in the tables they create or fill.
    EXPECT_EQ(count("SELECT COUNT(*) FROM m846_dbf"), 16);
    EXPECT_EQ(count("SELECT COUNT(*) FROM m838_dbf"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM m3260_dbf"), 1);
    EXPECT_EQ(rt::ALLTRIM(rows("SELECT c999 FROM m230q6_dbf").at(0).at(0).str()), "000000001");
    for (const char* column : {"m838_dbf.rotina", "m843_dbf.codigo", "m8390_dbf.nrochecag", "m226_dbf.c87860",
                               "m226_dbf.sysl08", "m226_dbf.lsqlhopeg", "m842_dbf.hrultacess", "m3261_dbf.c005camp02",
                               "m326_dbf.c567721", "m779_dbf.nomepcloca", "m840_dbf.nomepc", "m3260_dbf.ultnrosock"}) {
        const std::string c = column;
        // Each entry is split at its dot into a table and a column.
        const auto dot = c.find('.');
        // Names are compared in lower case because either server may store them differently. On
        // MySQL, information_schema covers every database, so the query is narrowed to DATABASE().
        EXPECT_EQ(count("SELECT COUNT(*) FROM information_schema.columns WHERE LOWER(table_name) = '" +
                        c.substr(0, dot) + "' AND LOWER(column_name) = '" + c.substr(dot + 1) + "'" +
                        (isPg() ? "" : " AND table_schema = DATABASE()")),
                  1)
            << column;
    }
    EXPECT_EQ(SR_TRANSACTIONCOUNT(), 0);
    // After the whole run, no work area is left in use.
    EXPECT_EQ(rt::workAreas().usedAreas().size(), 0u);
}

TEST_P(Queue, RowLockedByAnotherProgramIsSkippedForThisPass) {
    int runs = 0;
    rt::registerRoutine(
        "DBM_LOCKED",
        [&](std::span<rt::Value>) {
            ++runs;
            return rt::Value(true);
        },
        true);
    ASSERT_EQ(ROTINA_PARALELA__INCLUIR_ROTINA("dbm_locked()", "ATU"), "S");

    // Another program's session holds the row.
    const int second = SR_ADDCONNECTION(GetParam().type, server_.connectionString());
    ASSERT_GT(second, 0);
    SR_SETACTIVECONNECTION(main_);
    rt::OpenInfo info;
    info.name = "m777_dbf";
    info.alias = "OTHER";
    info.shared = true;
    info.driver = "SQLDRV";
    info.connection = second;
    info.area = rt::workAreas().freeArea();
    ASSERT_TRUE(rt::workAreas().use(info));
    // This locks record 1, the queue's only row, from the other connection.
    ASSERT_TRUE(rt::dbRLock(1));

    ROTINA_PARALELA__TEM_PARA_EXECUTAR();
    EXPECT_EQ(runs, 0);
    // The locked row is skipped rather than failed: it stays "A", not "I", and its routine is not
    // called.
    EXPECT_EQ(situation("dbm_locked()"), "A");

    {
        rt::AreaSelect sel("OTHER");
        // The unlock runs with OTHER selected, the area that holds the lock.
        rt::dbUnlock();
    }
    rt::workAreas().close(rt::workAreas().areaOfAlias("OTHER"));
    // main_ is made active again before the next pass, which then runs the freed row once.
    SR_SETACTIVECONNECTION(main_);
    ROTINA_PARALELA__TEM_PARA_EXECUTAR();
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(situation("dbm_locked()"), "F");
}

TEST_P(Queue, QueueBrowseRunsTheChosenRoutineAndDropsItsLine) {
    int runs = 0;
    rt::registerRoutine(
        "DBM_BROWSE_OK",
        [&](std::span<rt::Value>) {
            ++runs;
            return rt::Value(true);
        },
        true);
    ASSERT_EQ(ROTINA_PARALELA__INCLUIR_ROTINA("dbm_browse_ok()", "ATU"), "S");
    // The screen is captured at every key wait, so the first and last dumps show the browse before
    // and after the run.
    testing::ScreenAtKeyWait dumps;
    keys("ES{ESC}");
    // Browse "A" lists the open rows. The keys queued above are read by the browse, which then
    // leaves with Esc.
    ROTINA_PARALELA__CONSULTAR("A");
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(situation("dbm_browse_ok()"), "F");
    ASSERT_GE(dumps.dumps().size(), 2u);
    EXPECT_NE(dumps.dumps()[0].find("Rotinas Paralelas Em Aberto"), std::string::npos) << dumps.dumps()[0];
    EXPECT_NE(dumps.dumps()[0].find("Rotina da Versao dbm_browse_ok()"), std::string::npos) << dumps.dumps()[0];
    EXPECT_NE(dumps.dumps()[0].find("Em Aberto "), std::string::npos);
    EXPECT_NE(dumps.dumps()[0].find(">>> Ordenado pela Data - Rotinas.: 1 <<<"), std::string::npos);
    // The line of the routine just run is gone from the last screen shown.
    EXPECT_EQ(dumps.dumps().back().find("dbm_browse_ok()"), std::string::npos) << "line left after its run";
    EXPECT_EQ(rt::workAreas().areaOfAlias("AO7"), 0);
}

TEST_P(Queue, PendingItemsRunTheirStatementOnlyForTypeOne) {
    // In m761 (alias AN1), C841 holds the situation, C844 the statement as a memo and C847 the
    // type.
    TABELAS__INCLUIR_TABELA(
        "m761", rt::arr({rt::arr({"C841", "C", 1, 0}), rt::arr({"C842", "D", 8, 0}), rt::arr({"C843", "C", 50, 0}),
                         rt::arr({"C844", "M", 10, 0}), rt::arr({"C847", "C", 3, 0})}));
    run("CREATE TABLE dbm_pending (n INTEGER)");
    struct Item {
        const char* sql;
        const char* type;
        bool done;
    };
    // Only type 001 runs its statement. A type 001 statement that fails, like a type 002 item,
    // stays "A".
    const Item items[] = {
        {"INSERT INTO dbm_pending VALUES (7)", "001", true},
        {"INSERT INTO dbm_pending VALUES (8)", "002", false},
        {"INSERT INTO no_such_table VALUES (9)", "001", false},
    };
    ASSERT_TRUE(G_BD_ABRE("AN1"));
    for (const Item& it : items) {
        rt::AreaSelect sel("AN1");
        // Each item is committed and unlocked, so the executor can take the record for itself.
        ASSERT_TRUE(rt::dbAppend());
        rt::fieldPutByName("C841", rt::Value("A"));
        rt::fieldPutByName("C844", rt::Value::memo(it.sql));
        rt::fieldPutByName("C847", rt::Value(it.type));
        rt::dbCommit();
        rt::dbUnlock();
    }
    for (std::size_t i = 0; i < std::size(items); ++i) {
        rt::AreaSelect sel("AN1");
        // Records are numbered from 1 in append order. The second dbGoTo rereads the record after
        // the call has updated it.
        rt::dbGoTo(static_cast<std::int64_t>(i + 1));
        EXPECT_EQ(ATUALIZACAO_DE_VERSAO__EXECUTAR_PENDENCIA("A", "N"), items[i].done) << items[i].sql;
        rt::dbGoTo(static_cast<std::int64_t>(i + 1));
        EXPECT_EQ(rt::ALLTRIM(rt::fieldGetByName("C841").str()), items[i].done ? "F" : "A") << items[i].sql;
    }
    A1_BD_CLOS_("AN1");
    // Of the three items, only the first inserted a row.
    EXPECT_EQ(count("SELECT COUNT(*) FROM dbm_pending"), 1);

    // From the browse: the open items are listed, "R" runs the line's item.
    run("UPDATE m761_dbf SET c844 = 'INSERT INTO dbm_pending VALUES (10)' WHERE c847 = '001' AND c841 = 'A'");
    testing::ScreenAtKeyWait dumps;
    keys("{DOWN}R{ENTER}{ESC}");  // the second line: the first is of type 002
    ATUALIZACAO_DE_VERSAO__PENDENCIAS_GERADAS("A");
    // Running the item from the browse adds the second row and leaves only the type 002 item open,
    // so the counter goes from 2 to 1.
    EXPECT_EQ(count("SELECT COUNT(*) FROM dbm_pending"), 2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM m761_dbf WHERE c841 = 'A'"), 1);
    ASSERT_FALSE(dumps.dumps().empty());
    EXPECT_NE(dumps.dumps()[0].find("Pendencias Geradas na Atualizacao Em Aberto"), std::string::npos)
        << dumps.dumps()[0];
    EXPECT_NE(dumps.dumps()[0].find(">>> Ordenado pela Data - Pendencias.: 2 <<<"), std::string::npos)
        << dumps.dumps()[0];
    EXPECT_NE(dumps.dumps().back().find("Pendencias.: 1 <<<"), std::string::npos) << dumps.dumps().back();
}

// Every Queue test runs once for each configured server.
RVZ_INSTANTIATE_SERVERS(Queue);

}  // namespace
}  // namespace rvz::dbmaint
