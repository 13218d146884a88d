// Lock rows between sessions and between processes on both servers: the
// process row is appended on its first claim and written with its holder,
// a row held elsewhere is tried 21 times with the counter on screen, a
// holder that ends frees it; the reserved user row picks "KOR", a code
// beginning with "KOR" or the first user; station codes count up and two
// processes allocating at once never get the same code, nor do two claiming
// a new process code at once both hold it.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "common/console_fixture.h"
#include "common/server_fixture.h"
#include "dbaccess/catalogue_lookup.h"
#include "dbaccess/lock_rows.h"
#include "dbaccess/open_table.h"
#include "runtime/error.h"
#include "runtime/names.h"
#include "runtime/numfuncs.h"
#include "runtime/registry.h"
#include "runtime/strfuncs.h"
#include "runtime/workarea.h"
#include "services/record_lock.h"
#include "sqldriver/sqlconnection.h"
#include "sqldriver/sqlworkarea.h"
#include "sqldriver/switches.h"
#include "sqldriver/transactions.h"

namespace rvz {
namespace {

const rt::Value kAv7Fields =
    rt::arr({rt::arr({"PROCESSO", "C", 6, 0}), rt::arr({"DESCRICAO", "C", 40, 0}), rt::arr({"NRODOPID", "N", 12, 0}),
             rt::arr({"NOMEDOPC", "C", 50, 0}), rt::arr({"LOGIN", "C", 20, 0}), rt::arr({"RECNO", "N", 14, 0}),
             rt::arr({"C001", "C", 3, 0}), rt::arr({"C262", "D", 8, 0}), rt::arr({"C263", "C", 8, 0})});
const rt::Value kUsFields =
    rt::arr({rt::arr({"C001", "C", 3, 0}), rt::arr({"C002", "C", 40, 0}), rt::arr({"C004", "C", 10, 0})});
const rt::Value kAv2Fields = rt::arr({rt::arr({"CODIGESTAC", "C", 20, 0}), rt::arr({"NOMEPC", "C", 30, 0})});

class LockRowsDb : public testing::ConsoleServerTest {
protected:
    void SetUp() override {
        ConsoleServerTest::SetUp();
        if (!ready()) return;
        openTablesByAlias();
        registerLockRowsRoutines();
        // The one-second pause between tries: the screen's counter row is
        // recorded and the test may act (free the row) at a given pause.
        rt::registerRoutine("KORVO__DELAY", [this](std::span<rt::Value>) {
            counters_.push_back(rt::ALLTRIM(row(kCounterRow).substr(kCounterCol, 10)));
            if (onDelay_) onDelay_(static_cast<int>(counters_.size()));
            return rt::Value();
        });
        ASSERT_GT(openMain(), 0);
        dropBeforeAndAfter({"m847_dbf", "m001_dbf", "m842_dbf"});
        createByAlias("m847_dbf", kAv7Fields, "AV7");
        createByAlias("m001_dbf", kUsFields, "US");
        createByAlias("m842_dbf", kAv2Fields, "AV2");
    }

    void TearDown() override {
        ConsoleServerTest::TearDown();
        rt::registerRoutine("KORVO__DELAY", [](std::span<rt::Value>) { return rt::Value(); });
    }

    // The table with its tags (made by the first open by alias, before a
    // second session holds the table open: MariaDB would make the index
    // creation wait for that session).
    // One row a value of the field.
    void addRows(std::string_view alias, std::string_view field, const std::vector<std::string>& values) {
        for (const std::string& v : values) appendByAlias(alias, {{std::string(field), rt::Value(v)}});
    }
    // A column of every row through SQL on a connection of its own view.
    std::vector<std::string> column(const std::string& table, const std::string& col) {
        SR_CONNECTION* c = SR_GETCNN(main_);
        rt::Value rows;
        EXPECT_EQ(c->Exec("SELECT " + col + " FROM " + table + " ORDER BY sr_recno", true, true, &rows),
                  sqlrc::Success);
        c->Commit();
        std::vector<std::string> out;
        for (std::size_t i = 0; i < rows.size(); ++i) out.push_back(rt::RTRIM(rt::padConv(rows.at(i).at(0))));
        return out;
    }
    // The table opened on a connection of its own under another alias.
    rt::WorkArea* openSecondSession(const std::string& table, const std::string& alias) {
        if (!second_) second_ = connect();
        EXPECT_GT(second_, 0);
        rt::WorkArea* area = openOnConnection(second_, table, alias);
        EXPECT_NE(area, nullptr);
        return area;
    }

    // Runs `body` in a child process with a connection of its own; the
    // child tells the parent through `ready` and ends when the parent
    // writes to `go`.  The parent's connections are never touched there.
    pid_t child(const std::function<void()>& body, std::array<int, 2>& ready, std::array<int, 2>& go) {
        EXPECT_EQ(pipe(ready.data()), 0);
        EXPECT_EQ(pipe(go.data()), 0);
        const pid_t pid = fork();
        if (pid == 0) {
            const int own = SR_ADDCONNECTION(GetParam().type, server_.connectionString());
            if (own <= 0) _exit(3);
            SR_SETACTIVECONNECTION(own);
            rt::declareGlobal("NCNN", own);
            rt::declareGlobal("V_PID_ATUAL", static_cast<long long>(getpid()));
            body();
            char c = 'r';
            (void)!write(ready[1], &c, 1);
            (void)!read(go[0], &c, 1);
            _exit(0);  // no destructors: the parent's sessions stay intact
        }
        return pid;
    }

    int second_ = 0;
    std::vector<std::string> counters_;
    std::function<void(int)> onDelay_;
};

TEST_P(LockRowsDb, ProcessRowIsAppendedHeldReleasedAndWaitedFor) {
    rt::declareGlobal("V_PID_ATUAL", 4321);
    rt::declareGlobal("V_KORVO_INI_NOME_DO_PC", "PC-CAIXA");
    rt::declareGlobal("V_LOGIN_USU", "joao");
    rt::declareGlobal("VUSU", "007");

    rt::WorkArea* other = openSecondSession("m847_dbf", "OTHER");
    ASSERT_NE(other, nullptr);
    std::int64_t recno = 0;
    bool opened = false;
    ASSERT_TRUE(ARQUIVOS__OBTER_EXCLUSIVIDADE__POR_PROCESSO("T", "000001", "GERAR ENVIO", recno, opened));
    EXPECT_EQ(recno, 1);
    EXPECT_TRUE(opened);
    EXPECT_TRUE(counters_.empty());
    EXPECT_FALSE(other->lock(rt::LockMethod::Multiple, 1)) << "the claimed row is not locked";

    bool reopened = false;
    ASSERT_TRUE(ARQUIVOS__OBTER_EXCLUSIVIDADE__POR_PROCESSO("D", "000001", "", recno, reopened));
    EXPECT_FALSE(reopened);
    EXPECT_EQ(column("m847_dbf", "processo"), std::vector<std::string>{"000001"});
    EXPECT_EQ(column("m847_dbf", "nomedopc"), std::vector<std::string>{"PC-CAIXA"});
    EXPECT_EQ(column("m847_dbf", "nrodopid"), std::vector<std::string>{"4321"});
    EXPECT_EQ(column("m847_dbf", "login"), std::vector<std::string>{"joao"});
    EXPECT_EQ(column("m847_dbf", "c001"), std::vector<std::string>{"007"});
    EXPECT_EQ(column("m847_dbf", "c263"), std::vector<std::string>{rt::timeText()});

    // Held by the other session: 21 tries with the counter, then false and
    // nothing written.
    ASSERT_TRUE(other->lock(rt::LockMethod::Multiple, 1));
    rt::declareGlobal("V_KORVO_INI_NOME_DO_PC", "PC-OUTRO");
    recno = 0;
    EXPECT_FALSE(ARQUIVOS__OBTER_EXCLUSIVIDADE__POR_PROCESSO("T", "000001", "", recno, opened));
    EXPECT_EQ(recno, 0);
    std::vector<std::string> expected;
    for (int i = 1; i <= kProcessClaimTries; ++i) expected.push_back(std::to_string(i));
    EXPECT_EQ(counters_, expected);

    // Freed during the waiting: taken at the next try.
    counters_.clear();
    onDelay_ = [&](int n) {
        if (n == 3) other->unlock();
    };
    EXPECT_TRUE(ARQUIVOS__OBTER_EXCLUSIVIDADE__POR_PROCESSO("T", "000001", "", recno, opened));
    EXPECT_EQ(recno, 1);
    EXPECT_EQ(counters_.size(), 3u);
    EXPECT_FALSE(other->lock(rt::LockMethod::Multiple, 1));

    // Released from somewhere else in the table: found by number.
    rt::workAreas().select("AV7");
    rt::dbGoTop();
    rt::dbSkip(1);
    EXPECT_TRUE(ARQUIVOS__OBTER_EXCLUSIVIDADE__POR_PROCESSO("D", "000001", "", recno, reopened));
    EXPECT_TRUE(other->lock(rt::LockMethod::Multiple, 1));
    EXPECT_EQ(column("m847_dbf", "nomedopc"), std::vector<std::string>{"PC-OUTRO"});
    EXPECT_TRUE(errors_.empty()) << errorsText();
}

TEST_P(LockRowsDb, ProcessRowHeldByAnotherProcessIsFreedWhenItEnds) {
    // The row exists (the first claim appended and released it).
    std::int64_t recno = 0;
    bool opened = false;
    ASSERT_TRUE(ARQUIVOS__OBTER_EXCLUSIVIDADE__POR_PROCESSO("T", "000002", "X", recno, opened));
    ASSERT_TRUE(ARQUIVOS__OBTER_EXCLUSIVIDADE__POR_PROCESSO("D", "000002", "X", recno, opened));
    rt::workAreas().closeAll();

    std::array<int, 2> ready{}, go{};
    const pid_t pid = child(
        [] {
            std::int64_t r = 0;
            bool o = false;
            if (!ARQUIVOS__OBTER_EXCLUSIVIDADE__POR_PROCESSO("T", "000002", "X", r, o)) _exit(4);
        },
        ready, go);
    ASSERT_GT(pid, 0);
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1) << "the child could not claim the row";

    EXPECT_FALSE(ARQUIVOS__OBTER_EXCLUSIVIDADE__POR_PROCESSO("T", "000002", "X", recno, opened));
    EXPECT_EQ(counters_.size(), static_cast<std::size_t>(kProcessClaimTries));

    (void)!write(go[1], &c, 1);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    for (int fd : {ready[0], ready[1], go[0], go[1]}) close(fd);

    // The server ends the dead process's session (and its row lock) a
    // moment after the process is gone: the tries pause for real here.
    counters_.clear();
    onDelay_ = [](int) { std::this_thread::sleep_for(std::chrono::milliseconds(100)); };
    EXPECT_TRUE(ARQUIVOS__OBTER_EXCLUSIVIDADE__POR_PROCESSO("T", "000002", "X", recno, opened));
    EXPECT_LT(counters_.size(), static_cast<std::size_t>(kProcessClaimTries));
    EXPECT_TRUE(errors_.empty()) << errorsText();
}

TEST_P(LockRowsDb, TwoProcessesClaimingANewCodeTogetherShareOneRowAndOneHolds) {
    // Each round a code nobody has claimed yet, two processes released at
    // once: one row for the code, and while both live only one holds it.
    rt::workAreas().closeAll();
    for (int round = 1; round <= 4; ++round) {
        const std::string code = "00010" + std::to_string(round);
        SCOPED_TRACE(code);
        int start[2], results[2];
        ASSERT_EQ(pipe(start), 0);
        ASSERT_EQ(pipe(results), 0);
        std::array<int, 2> ready1{}, go1{}, ready2{}, go2{};
        auto claim = [&] {
            char c = 0;
            if (read(start[0], &c, 1) != 1) _exit(6);
            std::int64_t r = 0;
            bool o = false;
            c = ARQUIVOS__OBTER_EXCLUSIVIDADE__POR_PROCESSO("T", code, "CORRIDA", r, o) ? 'Y' : 'N';
            if (write(results[1], &c, 1) != 1) _exit(7);
        };
        const pid_t a = child(claim, ready1, go1);
        const pid_t b = child(claim, ready2, go2);
        ASSERT_GT(a, 0);
        ASSERT_GT(b, 0);
        ASSERT_EQ(write(start[1], "gg", 2), 2);
        char r1 = 0, r2 = 0, c = 0;
        ASSERT_EQ(read(results[0], &r1, 1), 1);
        ASSERT_EQ(read(results[0], &r2, 1), 1);
        ASSERT_EQ(read(ready1[0], &c, 1), 1);
        ASSERT_EQ(read(ready2[0], &c, 1), 1);
        EXPECT_EQ((r1 == 'Y') + (r2 == 'Y'), 1) << r1 << r2;
        (void)!write(go1[1], &c, 1);
        (void)!write(go2[1], &c, 1);
        int status = 0;
        ASSERT_EQ(waitpid(a, &status, 0), a);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        ASSERT_EQ(waitpid(b, &status, 0), b);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        for (int fd : {start[0], start[1], results[0], results[1], ready1[0], ready1[1], go1[0], go1[1], ready2[0],
                       ready2[1], go2[0], go2[1]})
            close(fd);
        const std::vector<std::string> codes = column("m847_dbf", "processo");
        EXPECT_EQ(std::count(codes.begin(), codes.end(), code), 1);
    }
    EXPECT_TRUE(errors_.empty()) << errorsText();
}

TEST_P(LockRowsDb, ReservedUserRowIsKorElseAKorCodeElseTheFirstUser) {
    struct Case {
        std::vector<std::string> users;
        std::int64_t recno;
    };
    const std::vector<Case> cases = {
        {{"001", "KOR", "KOX"}, 2},
        {{"001", "002", "KOX"}, 0},  // "KOX" does not begin with "KOR"
        {{"001", "KOR1"}, 0},        // C001 is 3 wide: "KOR" itself
        {{"002", "001"}, 2},         // the first of order 1
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.users.front() + "..");
        drop("m001_dbf");
        createByAlias("m001_dbf", kUsFields, "US");
        addRows("US", "C001", c.users);
        std::int64_t recno = 0;
        std::string user;
        bool opened = false;
        ASSERT_TRUE(ARQUIVOS__OBTER_EXCLUSIVIDADE__US_KOR("T", recno, user, opened));
        const std::int64_t expected = c.recno ? c.recno : (c.users[1] == "KOR1" ? 2 : 1);
        EXPECT_EQ(recno, expected);
        EXPECT_EQ(user, "KOR");
        EXPECT_TRUE(ARQUIVOS__OBTER_EXCLUSIVIDADE__US_KOR("D", recno, user, opened));
        A1_BD_CLOS_("US", rt::Value(opened));
    }

    // Held by another session: waited for until it is freed.
    rt::WorkArea* other = openSecondSession("m001_dbf", "OTHER");
    ASSERT_TRUE(other->lock(rt::LockMethod::Multiple, 2));
    counters_.clear();
    onDelay_ = [&](int n) {
        if (n == 5) other->unlock();
    };
    std::int64_t recno = 0;
    std::string user;
    bool opened = false;
    ASSERT_TRUE(ARQUIVOS__OBTER_EXCLUSIVIDADE__US_KOR("T", recno, user, opened));
    EXPECT_EQ(recno, 2);
    EXPECT_EQ(counters_, (std::vector<std::string>{"1", "2", "3", "4", "5"}));
    EXPECT_EQ(row(kCounterRow).substr(kCounterCol, 10), "         6");
    EXPECT_TRUE(errors_.empty()) << errorsText();
}

TEST_P(LockRowsDb, StationCodesCountUpAndAnEmptyUserTableFails) {
    // No user row to lock: no code, the error reported, nothing appended.
    EXPECT_EQ(ESTACAO__CALCULAR_NOVO_CODIGO(), "");
    EXPECT_TRUE(column("m842_dbf", "codigestac").empty());
    EXPECT_EQ(SR_TRANSACTIONCOUNT(main_), 0);
    EXPECT_EQ(rt::workAreas().byAlias("US"), nullptr);

    addRows("US", "C001", {"001", "KOR"});
    EXPECT_EQ(ESTACAO__CALCULAR_NOVO_CODIGO(), "000001" + std::string(14, ' '));
    EXPECT_EQ(ESTACAO__CALCULAR_NOVO_CODIGO(), "000002" + std::string(14, ' '));
    addRows("AV2", "CODIGESTAC", {"000041"});
    EXPECT_EQ(ESTACAO__CALCULAR_NOVO_CODIGO(), "000042" + std::string(14, ' '));
    EXPECT_EQ(column("m842_dbf", "codigestac"), (std::vector<std::string>{"000001", "000002", "000041", "000042"}));
    EXPECT_EQ(rt::workAreas().byAlias("US"), nullptr);
    EXPECT_EQ(rt::workAreas().byAlias("AV2"), nullptr);
    EXPECT_EQ(SR_TRANSACTIONCOUNT(main_), 0);
}

TEST_P(LockRowsDb, TwoProcessesAllocatingAtOnceNeverShareACode) {
    addRows("US", "C001", {"001", "KOR"});
    rt::workAreas().closeAll();
    constexpr int kEach = 6;
    std::array<int, 2> ready{}, go{};
    const pid_t pid = child(
        [] {
            for (int i = 0; i < kEach; ++i)
                if (ESTACAO__CALCULAR_NOVO_CODIGO().empty()) _exit(5);
        },
        ready, go);
    ASSERT_GT(pid, 0);
    std::vector<std::string> mine;
    for (int i = 0; i < kEach; ++i) mine.push_back(ESTACAO__CALCULAR_NOVO_CODIGO());
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    (void)!write(go[1], &c, 1);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
    for (int fd : {ready[0], ready[1], go[0], go[1]}) close(fd);

    std::vector<std::string> all = column("m842_dbf", "codigestac");
    ASSERT_EQ(all.size(), 2u * kEach);
    std::sort(all.begin(), all.end());
    for (int i = 0; i < 2 * kEach; ++i) EXPECT_EQ(all[static_cast<std::size_t>(i)], rt::STRZERO(rt::Value(i + 1), 6));
    for (const std::string& m : mine) EXPECT_EQ(m.size(), 20u);
    EXPECT_TRUE(errors_.empty()) << errorsText();
}

TEST_P(LockRowsDb, TableAsLockIsCreatedOnceAndOpenedExclusively) {
    drop("rvz_trava_dbf");
    const rt::Value fields = rt::arr({rt::arr({"PROCESSO", "C", 6, 0}), rt::arr({"NOME", "C", 10, 0})});
    ASSERT_TRUE(ARQUIVOS__OBTER_EXCLUSIVIDADE__NO_BD("T", "rvz_trava_dbf", "TRAVA", fields, rt::arr({"PROCESSO"})));
    rt::WorkArea* w = rt::workAreas().byAlias("TRAVA");
    ASSERT_NE(w, nullptr);
    EXPECT_FALSE(w->isShared());
    EXPECT_EQ(SR_TRANSACTIONCOUNT(main_), 0);
    EXPECT_FALSE(SR_SETEXCLUSIVEMANAGEMENT()) << "exclusive management left on";
    EXPECT_TRUE(ARQUIVOS__OBTER_EXCLUSIVIDADE__NO_BD("D", "rvz_trava_dbf", "TRAVA", fields, {}));
    EXPECT_EQ(rt::workAreas().byAlias("TRAVA"), nullptr);
    // The table exists now: opened again without creating it.
    EXPECT_TRUE(ARQUIVOS__OBTER_EXCLUSIVIDADE__NO_BD("T", "rvz_trava_dbf", "TRAVA", fields, rt::arr({"PROCESSO"})));
    rt::workAreas().closeAll();
    drop("rvz_trava_dbf");
    EXPECT_TRUE(errors_.empty()) << errorsText();
}

RVZ_INSTANTIATE_SERVERS(LockRowsDb);

}  // namespace
}  // namespace rvz
