// The history settings of the current SQL work area against both servers:
// a historic table read as of the area's own date, history filtering off
// and on, the date a new version is written with, an order read in reverse,
// and the same calls on a DBF area, where they change nothing.  Then the
// sequence switch of a connection, what an append does without sequences,
// and the PostgreSQL session set-up that reads the switch.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "common/server_fixture.h"
#include "common/test_files.h"
#include "runtime/clock.h"
#include "runtime/datefuncs.h"
#include "runtime/registry.h"
#include "runtime/workarea.h"
#include "sqldriver/driver_routines.h"
#include "sqldriver/sqlconnection.h"
#include "sqldriver/sqltext.h"
#include "sqldriver/sqlworkarea.h"
#include "sqldriver/switches.h"
#include "sqldriver/transactions.h"
#include "sqldriver/utils.h"
#include "sqldriver/workarea_functions.h"
#include "sqldriver/workarea_history.h"

namespace rvz {
namespace {

class WorkAreaHistoryTest : public testing::ServerTest {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        if (!ready()) return;
        enterScratchFolder("rvz-wahist");
        SR_SETFASTOPEN(true);
        SR_FETCHSIZE(3);  // small pages: the restrictions must hold across page reads
        ASSERT_TRUE(SQLDRV_REGISTER());
        registerDriverRoutines();
        ASSERT_EQ(openMain(), 1);
    }

    void TearDown() override {
        rt::workAreas().closeAll();
        if (SR_CONNECTION* c = SR_GETCNN(1)) SR_ROLLBACKTRANSACTION(*c);
        SR_SETCREATEASHISTORIC(false);
        SR_SETACTIVEDT(rt::today());
        ::unsetenv("QUERYDEBUG");
        ServerTest::TearDown();
    }

    std::string tableName(const char* stem) {
        static std::atomic<int> counter{0};
        return dropAtEnd(std::string(stem) + "_" + std::to_string(getpid()) + "_" + std::to_string(++counter) + "_dbf");
    }

    // Appends one row through the current area and writes it.
    void append(const std::vector<std::pair<const char*, std::string>>& values) {
        ASSERT_TRUE(rt::dbAppend());
        for (const auto& [field, value] : values) rt::fieldPutByName(field, rt::Value(value));
        ASSERT_TRUE(rt::dbCommit());
        rt::dbUnlock();
    }

    // The rows the area shows from the top, each as its trimmed fields
    // joined by "|".
    std::vector<std::string> shown(std::initializer_list<const char*> fields) {
        std::vector<std::string> out;
        for (rt::dbGoTop(); !rt::isEof() && out.size() < 20; rt::dbSkip(1)) {
            std::string line;
            for (const char* f : fields) {
                if (!line.empty()) line += "|";
                line += sqltext::rtrim(rt::fieldGetByName(f).str());
            }
            out.push_back(line);
        }
        return out;
    }

    static rt::Date date(int y, int m, int d) { return rt::dateFromYMD(y, m, d); }
};

TEST_P(WorkAreaHistoryTest, HistoricTableReadAsOfTheAreasDate) {
    const std::string t = tableName("hist");
    SR_SETCREATEASHISTORIC(true);
    ASSERT_TRUE(rt::dbCreate(t, testing::fieldRows({{"CODIGO", "C", 4}, {"NOME", "C", 10}}), "SQLDRV", true, "HIS", 1));
    EXPECT_TRUE(SR_ISWAHIST());
    SR_SETCOLPK("CODIGO");

    // Two versions of A, the older and the newer dated on purpose, and B
    // written with the active date.
    SR_SETNEXTDT(date(2020, 1, 1));
    append({{"CODIGO", "A"}, {"NOME", "velho"}});
    SR_SETNEXTDT(date(2022, 1, 1));
    append({{"CODIGO", "A"}, {"NOME", "novo"}});
    append({{"CODIGO", "B"}, {"NOME", "so"}});
    const std::string today = rt::DTOS(rt::today());
    EXPECT_EQ(joinedRows("SELECT codigo, nome, dt__hist FROM " + t + " ORDER BY sr_recno"),
              (std::vector<std::string>{"A|velho|20200101", "A|novo|20220101", "B|so|" + today}));

    // The area's own date decides which version it shows (while the active
    // date does not take over).
    SR_SETUSEDTHISTAUTO(true);
    EXPECT_EQ(SR_SETCURRDATE(date(2021, 6, 1)), rt::today()) << "the active date until the area has its own";
    SR_DBREFRESH();
    EXPECT_EQ(shown({"CODIGO", "NOME"}), (std::vector<std::string>{"A|velho"}));
    EXPECT_EQ(SR_SETCURRDATE(rt::today()), date(2021, 6, 1));
    SR_DBREFRESH();
    EXPECT_EQ(shown({"CODIGO", "NOME"}), (std::vector<std::string>{"A|novo", "B|so"}));

    SR_DISABLEHISTORIC();
    EXPECT_EQ(shown({"CODIGO", "NOME"}), (std::vector<std::string>{"A|velho", "A|novo", "B|so"}));
    SR_ENABLEHISTORIC();
    EXPECT_EQ(shown({"CODIGO", "NOME"}), (std::vector<std::string>{"A|novo", "B|so"}));

    // The same through the names other code calls them by.
    std::vector<rt::Value> old{rt::Value(date(2021, 6, 1))};
    EXPECT_EQ(rt::callRoutine("SR_SETCURRDATE", old).date(), rt::today());
    rt::callRoutine("SR_DISABLEHISTORIC");
    EXPECT_EQ(shown({"NOME"}).size(), 3u);
    rt::callRoutine("SR_ENABLEHISTORIC");
    EXPECT_EQ(shown({"NOME"}), (std::vector<std::string>{"velho"}));
    EXPECT_TRUE(rt::callRoutine("SR_ISWAHIST").logical());
    EXPECT_TRUE(errors_.empty()) << errorsText();
}

TEST_P(WorkAreaHistoryTest, OrderReadInReverse) {
    const std::string t = tableName("rev");
    ASSERT_TRUE(rt::dbCreate(t, testing::fieldRows({{"NOME", "C", 10}}), "SQLDRV", true, "REV", 1));
    for (const char* n : {"dora", "ana", "eva", "bia", "cris", "gil", "fabi"}) append({{"NOME", n}});
    rt::OrderCreateInfo info;
    info.bag = t + "_x";
    info.tag = "01";
    info.keyText = "NOME";
    ASSERT_TRUE(rt::currentArea()->orderCreate(info));
    rt::ordSetFocus(rt::Value(1));
    EXPECT_FALSE(SR_ISWAHIST());
    const std::vector<std::string> ascending{"ana", "bia", "cris", "dora", "eva", "fabi", "gil"};
    EXPECT_EQ(shown({"NOME"}), ascending);

    ASSERT_TRUE(rt::dbGoTop());
    rt::dbSkip(2);  // on "cris": a change of direction keeps the current record
    EXPECT_FALSE(SR_SETREVERSEINDEX(1, true));
    EXPECT_EQ(sqltext::rtrim(rt::fieldGetByName("NOME").str()), "cris");
    EXPECT_TRUE(SR_SETREVERSEINDEX(1));
    EXPECT_EQ(shown({"NOME"}), std::vector<std::string>(ascending.rbegin(), ascending.rend()));
    std::vector<rt::Value> back{rt::Value(1), rt::Value(false)};
    EXPECT_TRUE(rt::callRoutine("SR_SETREVERSEINDEX", back).logical());
    EXPECT_EQ(shown({"NOME"}), ascending);
    EXPECT_FALSE(SR_SETREVERSEINDEX(2, true)) << "no second order";
    EXPECT_FALSE(SR_SETREVERSEINDEX(0, true));
    EXPECT_TRUE(errors_.empty()) << errorsText();
}

// On a DBF area the same calls answer the neutral values and change nothing
// there or in the SQL area beside it.
TEST_P(WorkAreaHistoryTest, NoEffectOnAnotherDriversArea) {
    const std::string t = tableName("nfx");
    SR_SETCREATEASHISTORIC(true);
    ASSERT_TRUE(rt::dbCreate(t, testing::fieldRows({{"NOME", "C", 10}}), "SQLDRV", true, "SQL", 1));
    const int sqlArea = rt::workAreas().current();
    SR_WORKAREA* sql = SR_GETWORKAREA();
    ASSERT_NE(sql, nullptr);
    rt::workAreas().select(rt::workAreas().freeArea());
    ASSERT_TRUE(rt::dbCreate("local.dbf", testing::fieldRows({{"NOME", "C", 10}}), "DBFNTX", true, "LOC"));
    ASSERT_EQ(SR_GETWORKAREA(), nullptr);

    SR_SETACTIVEDT(date(2023, 3, 4));
    EXPECT_EQ(SR_SETCURRDATE(date(2001, 1, 1)), date(2023, 3, 4));
    EXPECT_EQ(SR_SETCURRDATE(), date(2023, 3, 4)) << "nothing was kept";
    EXPECT_FALSE(SR_ISWAHIST());
    EXPECT_FALSE(SR_SETNEXTSVVERS(true));
    EXPECT_FALSE(SR_SETNEXTSVVERS());
    EXPECT_FALSE(SR_SETREVERSEINDEX(1, true));
    SR_SETNEXTDT(date(2001, 1, 1));
    SR_DISABLEHISTORIC();
    SR_ENABLEHISTORIC();
    SR_DISABLEHISTORIC();

    rt::workAreas().select(sqlArea);
    EXPECT_TRUE(SR_ISWAHIST());
    EXPECT_TRUE(sql->lHistEnable);
    EXPECT_TRUE(sql->dNextDt.empty());
    EXPECT_NE(sql->CurrDate, date(2001, 1, 1));
    EXPECT_TRUE(SR_SETNEXTSVVERS(false));
    EXPECT_FALSE(SR_SETNEXTSVVERS());
    EXPECT_TRUE(errors_.empty()) << errorsText();
}

TEST_P(WorkAreaHistoryTest, SequenceSwitchOfAConnection) {
    EXPECT_TRUE(SR_USESEQUENCES());
    EXPECT_TRUE(SR_SETUSESEQUENCES(false));
    EXPECT_FALSE(SR_USESEQUENCES());
    EXPECT_FALSE(SR_USESEQUENCES(1));
    EXPECT_TRUE(SR_USESEQUENCES(99)) << "no such connection";
    EXPECT_TRUE(SR_SETUSESEQUENCES(false, 99));
    std::vector<rt::Value> on{rt::Value(true), rt::Value(1)};
    EXPECT_FALSE(rt::callRoutine("SR_SETUSESEQUENCES", on).logical());
    EXPECT_TRUE(rt::callRoutine("SR_USESEQUENCES").logical());

    // Without sequences the driver numbers a new row itself (the highest
    // number + 1), whatever the database's own counter stands at: the
    // counter is moved on to 10 first, so the two cannot be mistaken.
    const std::string t = tableName("seq");
    ASSERT_TRUE(rt::dbCreate(t, testing::fieldRows({{"NOME", "C", 10}}), "SQLDRV", true, "SEQ", 1));
    append({{"NOME", "um"}});
    append({{"NOME", "dois"}});
    if (isPg()) exec("SELECT setval('" + t + "_sq', 10)");
    else exec("ALTER TABLE " + t + " AUTO_INCREMENT = 11");
    SR_SETUSESEQUENCES(false);
    append({{"NOME", "tres"}});
    EXPECT_EQ(rt::recNo(), 3);
    // Back on, the database numbers the next row from its counter.
    SR_SETUSESEQUENCES(true);
    append({{"NOME", "quatro"}});
    EXPECT_EQ(rt::recNo(), 11);
    // A row the driver numbers past the counter moves the counter on: the
    // database's next number is never one the driver gave (on PostgreSQL
    // the sequence stood still, and the next append was refused as a
    // duplicate record number).
    SR_SETUSESEQUENCES(false);
    append({{"NOME", "cinco"}});
    EXPECT_EQ(rt::recNo(), 12);
    SR_SETUSESEQUENCES(true);
    append({{"NOME", "seis"}});
    EXPECT_EQ(rt::recNo(), 13);
    EXPECT_EQ(joinedRows("SELECT nome, sr_recno FROM " + t + " ORDER BY sr_recno"),
              (std::vector<std::string>{"um|1", "dois|2", "tres|3", "quatro|11", "cinco|12", "seis|13"}));
    EXPECT_TRUE(errors_.empty()) << errorsText();
}

// A PostgreSQL session reads the record-number sequence at its set-up while
// the active connection uses sequences, and not once it no longer does.
TEST_P(WorkAreaHistoryTest, SessionSetUpReadsTheSequenceSwitch) {
    if (!isPg()) GTEST_SKIP() << "only the PostgreSQL set-up reads the sequence";
    ::setenv("QUERYDEBUG", "S", 1);  // every statement of a new session to sqltrace.log
    auto setUpRead = [this] {
        std::filesystem::remove("sqltrace.log");
        const int n = connect();
        EXPECT_GT(n, 1);
        if (n > 1) SR_ENDCONNECTION(n);
        SR_SETACTIVECONNECTION(1);
        return testing::readFile("sqltrace.log").find("SELECT * FROM SQ_NRECNO") != std::string::npos;
    };
    EXPECT_TRUE(setUpRead());
    SR_SETUSESEQUENCES(false);
    EXPECT_FALSE(setUpRead());
    SR_SETUSESEQUENCES(true);
    EXPECT_TRUE(setUpRead());
}

RVZ_INSTANTIATE_SERVERS(WorkAreaHistoryTest);

}  // namespace
}  // namespace rvz
