// Opening tables by alias and waiting for record locks against the real
// servers: the open/close pair, the missing-table stop (and a table that
// cannot be read, which is no missing one), the tags of a fresh
// table, and a record held by a second session (its own connection).
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/console_fixture.h"
#include "common/server_fixture.h"
#include "dbaccess/catalogue_lookup.h"
#include "dbaccess/open_table.h"
#include "runtime/error.h"
#include "runtime/keyboard.h"
#include "runtime/names.h"
#include "runtime/strfuncs.h"
#include "runtime/workarea.h"
#include "services/record_lock.h"
#include "sqldriver/catalog_functions.h"
#include "sqldriver/sqlconnection.h"
#include "sqldriver/sqlworkarea.h"
#include "sqldriver/switches.h"
#include "sqldriver/transactions.h"

namespace rvz {
namespace {

using rvz::testing::ScreenAtKeyWait;

// Key waits that run out at once and report their number first.
class WaitHook final : public rt::KeySource {
public:
    explicit WaitHook(std::function<void(int)> onWait) : onWait_(std::move(onWait)) {}
    std::optional<int> next(std::int64_t timeoutMs) override {
        onWait_(++waits_);
        if (timeoutMs > 0) rt::clock().sleepMs(timeoutMs);
        return std::nullopt;
    }

private:
    std::function<void(int)> onWait_;
    int waits_ = 0;
};

class OpenTableDb : public testing::ConsoleServerTest {
protected:
    void SetUp() override {
        ConsoleServerTest::SetUp();
        if (!ready()) return;
        openTablesByAlias();
        ASSERT_GT(openMain(), 0);
        dropBeforeAndAfter({"m229_dbf", "m001_dbf", "m841_dbf", "m223_dbf", "m206_dbf"});
    }

    // A table as table creation makes it (hidden record-number and deleted
    // columns), with `rows` rows whose character columns read "r<n><col>".
    void seed(const std::string& t, const std::vector<std::string>& columns, int rows) {
        std::string cols;
        for (const std::string& c : columns) cols += c + " char(10), ";
        if (isPg()) {
            exec("CREATE SEQUENCE " + t + "_sq START 1");
            exec("CREATE TABLE " + t + " (" + cols + "sr_recno numeric(15,0) NOT NULL DEFAULT nextval('" + t +
                 "_sq') UNIQUE, sr_deleted char(1) NOT NULL DEFAULT ' ')");
        } else {
            exec("CREATE TABLE " + t + " (" + cols +
                 "sr_recno bigint(15) NOT NULL AUTO_INCREMENT UNIQUE, sr_deleted char(1) NOT NULL DEFAULT ' ')");
        }
        for (int r = 1; r <= rows; ++r) {
            std::string names, values;
            for (const std::string& c : columns) {
                names += (names.empty() ? "" : ", ") + c;
                values += std::string(values.empty() ? "" : ", ") + "'r" + std::to_string(r) + c + "'";
            }
            exec("INSERT INTO " + t + " (" + names + ") VALUES (" + values + ")");
        }
    }

    // Opens the table under another alias on a connection of its own: the
    // second session.
    void openSecondSession(const std::string& table, const std::string& alias) {
        second_ = connect();
        ASSERT_GT(second_, 0);
        ASSERT_NE(openOnConnection(second_, table, alias), nullptr);
    }

    std::vector<std::string> operations() const {
        std::vector<std::string> out;
        for (const rt::Error& e : errors_) out.push_back(e.operation);
        return out;
    }

    int second_ = 0;
};

TEST_P(OpenTableDb, OpeningTwiceAnswersFalseAndTheMatchingCloseLeavesItOpen) {
    seed("m229_dbf", {"c001", "c002"}, 2);
    ASSERT_TRUE(G_BD_ABRE("OS"));
    rt::WorkArea* os = rt::workAreas().byAlias("OS");
    ASSERT_NE(os, nullptr);
    EXPECT_EQ(os->driverName(), "SQLDRV");
    EXPECT_TRUE(os->isShared());

    const bool again = G_BD_ABRE("OS");
    EXPECT_FALSE(again);
    A1_BD_CLOS_("OS", again);
    EXPECT_NE(rt::workAreas().byAlias("OS"), nullptr);
    A1_BD_CLOS_("OS", true);
    EXPECT_EQ(rt::workAreas().byAlias("OS"), nullptr);
    EXPECT_TRUE(errors_.empty()) << (errors_.empty() ? "" : errors_[0].description);
}

TEST_P(OpenTableDb, MissingTableStopsWithTheMessageAndIsNotReportedAsOpened) {
    ScreenAtKeyWait waits;
    EXPECT_FALSE(G_BD_ABRE("OS"));
    EXPECT_EQ(rt::workAreas().byAlias("OS"), nullptr);
    ASSERT_FALSE(waits.dumps().empty());
    EXPECT_NE(waits.dumps().back().find("Nao encontrou o arquivo m229_dbf"), std::string::npos);
    // No end-of-program routine is registered here: the stop is the error.
    EXPECT_EQ(operations(), std::vector<std::string>{"G_FIM"});
}

// A table the account may not read is there: its open fails with the
// server's words, not with the missing-table stop.
TEST_P(OpenTableDb, UnreadableTableIsToldByTheServersWordsNotAsMissing) {
    if (!isPg()) GTEST_SKIP() << "MariaDB: the owner's rights come from the database's grant";
    seed("m229_dbf", {"c001", "c002"}, 1);
    exec("REVOKE SELECT ON m229_dbf FROM CURRENT_USER");
    ScreenAtKeyWait waits;
    EXPECT_FALSE(G_BD_ABRE("OS"));
    EXPECT_EQ(rt::workAreas().byAlias("OS"), nullptr);
    for (const std::string& d : waits.dumps()) EXPECT_EQ(d.find("Nao encontrou"), std::string::npos) << d;
    ASSERT_FALSE(errors_.empty());
    const std::vector<std::string> ops = operations();
    EXPECT_EQ(std::count(ops.begin(), ops.end(), "G_FIM"), 0);
    EXPECT_NE(errorsText().find("permission denied"), std::string::npos) << errorsText();
}

TEST_P(OpenTableDb, FreshTableGetsEveryTagOfItsEntry) {
    seed("m001_dbf", {"c001", "c002", "c004"}, 3);
    const bool opened = G_BD_ABRE("US");
    ASSERT_TRUE(opened);
    const rt::Value tags = SR_LISTINDEX("m001_dbf");
    ASSERT_TRUE(tags.isArray());
    ASSERT_EQ(tags.size(), 3u);
    // The driver's list gives TAG_ as the control table stores it (padded).
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(rt::ALLTRIM(tags.at(i).at(5).str()), "0" + std::to_string(i + 1));
    EXPECT_EQ(rt::workAreas().byAlias("US")->orderInfo(rt::dboi::OrderCount).toInt(), 3);

    // Opened again, the bag is attached and nothing is created.
    A1_BD_CLOS_("US", opened);
    ASSERT_TRUE(G_BD_ABRE("US"));
    EXPECT_EQ(SR_LISTINDEX("m001_dbf").size(), 3u);
    EXPECT_EQ(rt::workAreas().byAlias("US")->orderInfo(rt::dboi::OrderCount).toInt(), 3);
    EXPECT_TRUE(errors_.empty());
}

TEST_P(OpenTableDb, ItemTableGetsNineTagsTheNinthOnItsOwnKey) {
    seed("m206_dbf", {"c012", "c847"}, 2);
    exec("UPDATE m206_dbf SET c847 = 'z' WHERE c012 = 'r1c012'");
    ASSERT_TRUE(G_BD_ABRE("IT"));
    EXPECT_EQ(SR_LISTINDEX("m206_dbf").size(), 9u);
    rt::AreaSelect it("IT");
    rt::ordSetFocus(rt::Value("09"));
    rt::dbGoTop();
    EXPECT_EQ(rt::recNo(), 2) << "ordered by C847";
    rt::ordSetFocus(rt::Value("08"));
    rt::dbGoTop();
    EXPECT_EQ(rt::recNo(), 1) << "ordered by the item code";
    EXPECT_TRUE(errors_.empty()) << errorsText();
}

TEST_P(OpenTableDb, CreateOnlyEntryIsClosedRightAfterAndOpenForUseStays) {
    seed("m841_dbf", {"c001"}, 1);
    EXPECT_TRUE(ABRIR_ARQ(rt::Value("AV1"), "N", "N").logical());
    EXPECT_EQ(rt::workAreas().byAlias("AV1"), nullptr);
    EXPECT_TRUE(G_BD_ABRE("AV1"));
    EXPECT_NE(rt::workAreas().byAlias("AV1"), nullptr);
    EXPECT_TRUE(errors_.empty());
}

TEST_P(OpenTableDb, MasterTableOpensOnTheOtherDatabaseConnection) {
    seed("m223_dbf", {"c001"}, 1);
    second_ = SR_ADDCONNECTION(GetParam().type, server_.connectionString());
    ASSERT_GT(second_, 0);
    SR_SETACTIVECONNECTION(main_);
    rt::declareGlobal("N_CNN_OUTRA_DATABASE", second_);
    rt::declareGlobal("V_USAR_ARQ_IMP_EXP_DE_OUTRA_DATABASE", "S");
    rt::declareGlobal("V_FORNECEDOR_IMP_EXP_DE_OUTRA_DATABASE", "S");
    ASSERT_TRUE(G_BD_ABRE("ET"));
    SR_WORKAREA* et = SR_GETWORKAREA(rt::workAreas().areaOfAlias("ET"));
    ASSERT_NE(et, nullptr);
    EXPECT_EQ(et->oSql, SR_GETCNN(second_));
    A1_BD_CLOS_("ET", true);

    rt::declareGlobal("V_FORNECEDOR_IMP_EXP_DE_OUTRA_DATABASE", "N");
    ASSERT_TRUE(G_BD_ABRE("ET"));
    et = SR_GETWORKAREA(rt::workAreas().areaOfAlias("ET"));
    ASSERT_NE(et, nullptr);
    EXPECT_EQ(et->oSql, SR_GETCNN(main_));
    EXPECT_TRUE(errors_.empty());
}

TEST_P(OpenTableDb, TableOutsideTheCatalogueOpensByItsFileName) {
    seed("m229_dbf", {"c001"}, 2);
    for (const char* name : {"m229.dbf", "M229"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(ABRE_ARQUIVO(name, "FORA"));
        rt::WorkArea* w = rt::workAreas().byAlias("FORA");
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->recCount(), 2);
        rt::workAreas().close(rt::workAreas().areaOfAlias("FORA"));
    }
    EXPECT_TRUE(errors_.empty());
    ScreenAtKeyWait waits;
    EXPECT_FALSE(ABRE_ARQUIVO("m999.dbf", "FORA"));
    EXPECT_EQ(operations(), std::vector<std::string>{"G_FIM"});
}

// A record another session holds: the waiting box from the sixth try, the
// named error after try 32 and each later one, "not locked" at the end; the
// caller's open transaction stays usable and a row this process locked in
// another area stays locked through the waiting's commits.
TEST_P(OpenTableDb, RecordHeldBySecondSessionIsWaitedForAndReported) {
    seed("m229_dbf", {"c001", "c002"}, 3);
    ASSERT_TRUE(G_BD_ABRE("OS"));
    openSecondSession("m229_dbf", "OTHER");
    ASSERT_TRUE(rt::dbGoTo(1));
    ASSERT_TRUE(rt::dbRLock());

    // Another area of this process holds record 3 on the main connection.
    rt::OpenInfo info;
    info.name = "m229_dbf";
    info.alias = "OS_B";
    info.shared = true;
    info.driver = "SQLDRV";
    info.area = rt::workAreas().freeArea();
    ASSERT_TRUE(rt::workAreas().use(info));
    rt::dbGoTo(3);
    ASSERT_TRUE(rt::dbRLock());

    rt::workAreas().select("OS");
    rt::dbGoTo(1);
    const std::string before = screen().dumpUtf8();
    {
        ScreenAtKeyWait waits;
        EXPECT_TRUE(G_EM_USO());
        EXPECT_TRUE(rt::workAreas().byAlias("OS")->lockList().empty());
        const auto& d = waits.dumps();
        ASSERT_EQ(d.size(), 35u);
        EXPECT_EQ(d[4].find("Registro Travado"), std::string::npos);
        EXPECT_NE(d[5].find("Arquivo.: OS <<"), std::string::npos);
        EXPECT_NE(d[5].find("r1c001"), std::string::npos);
        EXPECT_NE(d[5].find("r1c002"), std::string::npos);
        EXPECT_NE(d[34].find("Acima do Arquivo.: 35"), std::string::npos);
        EXPECT_EQ(operations(), std::vector<std::string>(4, "w_erro_nao_conseguiu_travar_registro_no_arquivo_OS"));
        EXPECT_EQ(screen().dumpUtf8(), before);
    }

    // Record 3 is still ours after the waiting's commits: the second
    // session cannot take it.
    // (A lock added to the ones held, so the second session keeps record 1.)
    EXPECT_FALSE(rt::workAreas().byAlias("OTHER")->lock(rt::LockMethod::Multiple, 3));

    // Inside a driver transaction the refused tries leave it usable.
    errors_.clear();
    SR_BEGINTRANSACTION(main_);
    rt::workAreas().select("OS");
    rt::dbGoTo(1);
    EXPECT_TRUE(G_EM_USO());
    EXPECT_FALSE(transactionAborted(*SR_GETCNN(main_))) << "a refused lock try spoiled the open transaction";
    EXPECT_TRUE(SR_COMMITTRANSACTION(main_));

    // Freed while waiting: taken, no box.
    errors_.clear();
    rt::workAreas().select("OS");
    rt::dbGoTo(1);
    auto hook = std::make_shared<WaitHook>([](int wait) {
        if (wait == 2) rt::workAreas().byAlias("OTHER")->unlock();
    });
    rt::setKeySource(hook);
    ScreenAtKeyWait waits2;
    EXPECT_FALSE(G_EM_USO());
    EXPECT_EQ(rt::workAreas().byAlias("OS")->lockList(), std::vector<std::int64_t>{1});
    EXPECT_FALSE(waits2.showed("Registro Travado"));
    EXPECT_TRUE(errors_.empty());
}

RVZ_INSTANTIATE_SERVERS(OpenTableDb);

}  // namespace
}  // namespace rvz
