// The request channel's rows on PostgreSQL and MariaDB: the listener's AV5 row is
// written and committed with the process's facts, a restart takes over only
// its own row (never another process's), and a one-off send records its
// AV4 row and gives the cross-process lock "000001" back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "background/socket_channel.h"
#include "background/supervisor.h"
#include "background/task_tables.h"
#include "common/server_fixture.h"
#include "dbaccess/catalogue_lookup.h"
#include "dbaccess/lock_rows.h"
#include "dbaccess/open_table.h"
#include "runtime/background.h"
#include "runtime/error.h"
#include "runtime/names.h"
#include "runtime/registry.h"
#include "runtime/socket.h"
#include "runtime/strfuncs.h"
#include "runtime/workarea.h"
#include "services/record_lock.h"
#include "socket_test_support.h"
#include "sqldriver/sqlconnection.h"
#include "sqldriver/sqlworkarea.h"
#include "sqldriver/switches.h"
#include "sqldriver/transactions.h"

namespace rvz {
namespace {

using rt::Value;

using testing::fieldRows;

// Column layouts for the listener table (AV5), the one-off communication table (AV4), the process
// lock table (AV7) and the single-column CG0 table, all created under those aliases in SetUp.
const Value kAv5 = fieldRows({{"SITUACAO", "C", 1},
                              {"ACESSASITE", "C", 1},
                              {"TIPOSOCKE", "C", 1},
                              {"IPSOCKET", "C", 30},
                              {"PORTASOCKE", "C", 6},
                              {"TASKSOCKE", "N", 12},
                              {"IDLESOCKE", "N", 12},
                              {"PIDSOCKE", "N", 12},
                              {"NOMEPC", "C", 80},
                              {"CODIGESTAC", "C", 6},
                              {"WINDOLINUX", "C", 1},
                              {"EXECUTAVEL", "C", 30},
                              {"DATAINICI", "D", 8},
                              {"HORAINICI", "C", 8}});
const Value kAv4 =
    fieldRows({{"SITUACAO", "C", 1},   {"CODICOMSKT", "C", 10}, {"ORIGEM", "C", 3},      {"CODIGROTIN", "C", 6},
               {"SEQUENCIA", "C", 8},  {"IPSOCKET", "C", 30},   {"PORTASOCKE", "C", 6},  {"NOMEPC", "C", 80},
               {"CODIGESTAC", "C", 6}, {"WINDOLINUX", "C", 1},  {"EXECUTAVEL", "C", 30}, {"PARAMETRO", "C", 190},
               {"DATASOCKE", "D", 8},  {"HORASOCKE", "C", 8},   {"ESTACPEDIU", "C", 6},  {"PEDNOMEPC", "C", 80},
               {"PEDWINLIN", "C", 1},  {"PEDEXECUT", "C", 30},  {"PEDUSUARI", "C", 3},   {"DATAFINAL", "D", 8},
               {"HORAFINAL", "C", 8}});
const Value kAv7 = fieldRows({{"PROCESSO", "C", 6},
                              {"DESCRICAO", "C", 40},
                              {"NRODOPID", "N", 12},
                              {"NOMEDOPC", "C", 50},
                              {"LOGIN", "C", 20},
                              {"RECNO", "N", 14},
                              {"C001", "C", 3},
                              {"C262", "D", 8},
                              {"C263", "C", 8}});
const Value kCg0 = fieldRows({{"ULTNROSOCK", "C", 10}});

// Fixture run once per database server; when no server is ready, SetUp stops early and ready() is
// false.
class SocketChannelDb : public rvz::testing::ConsoleServerTest {
protected:
    void SetUp() override {
        ConsoleServerTest::SetUp();
        if (!ready()) return;
        openTablesByAlias();
        registerRecordLockRoutines();
        registerLockRowsRoutines();
        // A do-nothing KORVO__DELAY lets the code under test continue without waiting.
        rt::registerRoutine("KORVO__DELAY", [](std::span<Value>) { return Value(); });
        ASSERT_GT(openMain(), 0);
        // The tables are dropped before and after each test, so each run starts with empty tables
        // and communication codes start at 0000000001.
        dropBeforeAndAfter({"m845_dbf", "m844_dbf", "m847_dbf", "m3260_dbf"});
        createByAlias("m845_dbf", kAv5, "AV5");
        createByAlias("m844_dbf", kAv4, "AV4");
        createByAlias("m847_dbf", kAv7, "AV7");
        createByAlias("m3260_dbf", kCg0, "CG0");

        // The start file points at a path that does not exist, and the declared globals are the
        // process facts the AV5 row must show (PC ESTACAO7, station 000007, korvo002, pid 4242).
        testing::startFreshChannel();
        rt::setName("VBKGR_SKTESP_ARQINICIO", "/nonexistent/SocketPorta");
        rt::declareGlobal("V_KORVO_INI_NOME_DO_PC", "ESTACAO7");
        rt::declareGlobal("V_KORVO_INI_CODIGO_ESTACAO", "000007");
        rt::declareGlobal("V_ARQUIVO_EXECUTAVEL", "korvo002");
        rt::declareGlobal("V_PID_ATUAL", 4242);
        rt::declareGlobal("VUSU", "007");
    }

    void TearDown() override {
        // The listener stops before its tables go.
        if (main_ > 0) {
            if (tableItem("V_BKGR", bkgr::SocketWait, bkgr::State).isString() &&
                tableItem("V_BKGR", bkgr::SocketWait, bkgr::State).str() == "A")
                SOCKET_ESPERAR_DESLIGAR();
            rt::clearBackground();
        }
        ConsoleServerTest::TearDown();
    }

    // A column of every row as another session sees it (committed rows).
    std::vector<std::string> committed(const std::string& table, const std::string& col) {
        // A second session sees only committed rows, so an uncommitted write by the code under
        // test shows up as a missing value. The commit ends this session's read, and the main
        // connection is made active again for the code under test.
        if (!second_) second_ = connect();
        SR_CONNECTION* c = SR_GETCNN(second_);
        Value rows;
        EXPECT_EQ(c->Exec("SELECT " + col + " FROM " + table + " ORDER BY sr_recno", true, true, &rows),
                  sqlrc::Success);
        c->Commit();
        SR_SETACTIVECONNECTION(main_);
        std::vector<std::string> out;
        // Fixed-width columns come back padded, so each value is trimmed before it is compared.
        for (std::size_t i = 0; i < rows.size(); ++i) out.push_back(rt::RTRIM(rt::padConv(rows.at(i).at(0))));
        return out;
    }
    // Whether another session can lock every row of the table right now.
    bool freeForOthers(const std::string& table) {
        if (!second_) second_ = connect();
        SR_CONNECTION* c = SR_GETCNN(second_);
        // NOWAIT makes the SELECT fail at once if any row is still locked by the main session,
        // instead of blocking the test; the rollback gives back the locks this check took.
        const bool ok = c->Exec("SELECT sr_recno FROM " + table + " FOR UPDATE NOWAIT", false) == sqlrc::Success;
        c->RollBack();
        SR_SETACTIVECONNECTION(main_);
        return ok;
    }

    // Handle of the second session; 0 until the first check opens it.
    int second_ = 0;
};

TEST_P(SocketChannelDb, ListenerWritesItsActiveRowAndTakesOverOnlyItsOwn) {
    // Another PC's listener, registered first, on the port this one will use.
    appendByAlias("AV5", {{"SITUACAO", "A"}, {"NOMEPC", "OUTROPC"}, {"WINDOLINUX", "L"}, {"PORTASOCKE", "001880"}});
    ASSERT_TRUE(SOCKET_ESPERAR_INICIO("5"));
    // Item 14 of the listener's V_BKGR row holds the port it took.
    const int port = static_cast<int>(tableItem("V_BKGR", bkgr::SocketWait, 14).num());
    EXPECT_GE(port, 1880);
    // Six-digit zero-padded port text, for example 1881 gives "001881".
    const std::string porta = std::string(6 - std::to_string(port).size(), '0') + std::to_string(port);
    // The other PC's row is left as it was, and this listener's row is added after it.
    EXPECT_EQ(committed("m845_dbf", "nomepc"), (std::vector<std::string>{"OUTROPC", "ESTACAO7"}));
    EXPECT_EQ(committed("m845_dbf", "portasocke"), (std::vector<std::string>{"001880", porta}));
    EXPECT_EQ(committed("m845_dbf", "situacao"), (std::vector<std::string>{"A", "A"}));
    EXPECT_EQ(committed("m845_dbf", "tiposocke").at(1), "5");
    EXPECT_EQ(committed("m845_dbf", "acessasite").at(1), "N");
    EXPECT_EQ(committed("m845_dbf", "ipsocket").at(1), "460.1.3.7");
    EXPECT_EQ(committed("m845_dbf", "pidsocke").at(1), "4242");
    EXPECT_EQ(committed("m845_dbf", "windolinux").at(1), "L");
    EXPECT_EQ(committed("m845_dbf", "codigestac").at(1), "000007");
    EXPECT_EQ(committed("m845_dbf", "executavel").at(1), "korvo002");
    EXPECT_EQ(committed("m845_dbf", "horainici").at(1), rt::timeText());
    EXPECT_EQ(committed("m845_dbf", "tasksocke").at(1),
              std::to_string(static_cast<int>(tableItem("V_BKGR", bkgr::SocketWait, bkgr::Task).num())));
    // The row must be both committed and unlocked once the start is over.
    EXPECT_TRUE(freeForOthers("m845_dbf")) << "the row lock was not given back";
    EXPECT_FALSE(rt::workAreas().byAlias("AV5")) << "AV5 left open by the listener";

    // A restart on the same port takes over its own row.
    SOCKET_ESPERAR_DESLIGAR();
    // After a restart with pid 4343 there are still two rows, and the second one carries the new
    // pid. This shows the listener rewrote its own row instead of adding one or taking OUTROPC's.
    rt::declareGlobal("V_PID_ATUAL", 4343);
    ASSERT_TRUE(SOCKET_ESPERAR_INICIO("5"));
    // The takeover can only be checked when the restart got the same port again.
    if (static_cast<int>(tableItem("V_BKGR", bkgr::SocketWait, 14).num()) != port)
        GTEST_SKIP() << "the port was taken between the two starts";
    EXPECT_EQ(committed("m845_dbf", "nomepc"), (std::vector<std::string>{"OUTROPC", "ESTACAO7"}));
    EXPECT_EQ(committed("m845_dbf", "pidsocke").at(1), "4343");
    EXPECT_TRUE(errors_.empty()) << errorsText();
}

TEST_P(SocketChannelDb, SendRecordsItsCommunicationAndGivesTheProcessLockBack) {
    // Listening on port 0 gets a free port, and closing it at once leaves a port where nothing
    // listens.
    const int gone = rt::socketListen(0, "127.0.0.1");
    const int port = rt::socketLocalPort(gone);
    rt::socketClose(gone);
    // AV7 already open here: the send does not close it, so only an
    // explicit release frees the row.
    ASSERT_TRUE(G_BD_ABRE("AV7"));
    std::string error;
    // The start reports success with no error even though nobody listens; the connection failure
    // is recorded in the slot instead.
    ASSERT_TRUE(SOCKET_ENVIAR_INICIAR("000001", "000001hello", "", port, 2000, "", 0, error)) << error;
    EXPECT_EQ(error, "");
    // Nobody listens there: the slot holds the error, the send is over.
    const Value slot = rt::getName("VBKGRAVULSAS").at(0);
    EXPECT_FALSE(slot.at(16).str().empty());
    EXPECT_EQ(slot.at(9).str(), "460.1.3.7");

    // The AV4 row gets the first code padded to ten digits, origin SKT and the whole message. The
    // AV7 row 000001 exists but must be unlocked.
    EXPECT_EQ(committed("m844_dbf", "codicomskt"), std::vector<std::string>{"0000000001"});
    EXPECT_EQ(committed("m844_dbf", "origem"), std::vector<std::string>{"SKT"});
    EXPECT_EQ(committed("m844_dbf", "parametro"), std::vector<std::string>{"000001hello"});
    EXPECT_EQ(committed("m847_dbf", "processo"), std::vector<std::string>{"000001"});
    EXPECT_TRUE(freeForOthers("m847_dbf")) << "the lock row 000001 stayed held after the send started";

    // The next send gets the next communication code.
    ASSERT_TRUE(SOCKET_ENVIAR_INICIAR("000001", "000001again", "", port, 2000, "", 0, error)) << error;
    // Codes are given in order across sends, so the second row is 0000000002.
    EXPECT_EQ(committed("m844_dbf", "codicomskt"), (std::vector<std::string>{"0000000001", "0000000002"}));
    EXPECT_TRUE(errors_.empty()) << errorsText();
}

RVZ_INSTANTIATE_SERVERS(SocketChannelDb);

}  // namespace
}  // namespace rvz
