// The lock database on both servers: a process connects to "<database>lock",
// writes itself into the first station row nobody holds and keeps that
// row's lock, which another session then cannot take.
#include <gtest/gtest.h>

#include <memory>

#include "common/server_fixture.h"
#include "dbaccess/connections.h"
#include "dbaccess/lock_database.h"
#include "runtime/names.h"
#include "runtime/workarea.h"
#include "sqldriver/sqlworkarea.h"
#include "sqldriver/switches.h"

namespace rvz {
namespace {

class LockDatabase : public testing::ServerTest {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        if (!ready()) return;
        enterScratchFolder("rvz-lockdb");
        SR_SETFASTOPEN(true);
        ASSERT_TRUE(SQLDRV_REGISTER());
        // The lock database is made and dropped from the shared database:
        // the scratch one is gone by the time it is dropped.
        home_ = server_;
        useScratchDatabase();
        ASSERT_GT(openMain(), 0);
        rt::declareGlobal("V_KORVO_INI_TIPO_BD", isPg() ? "P" : "M");
        rt::declareGlobal("V_KORVO_INI_USER_ROOT_BD", server_.user);
        rt::declareGlobal("V_KORVO_INI_SENHA_ROOT_BD", server_.password);
        rt::declareGlobal("V_KORVO_INI_DATABASE_BD", server_.database + "   ");
        rt::declareGlobal("V_KORVO_INI_IP_BANCO_DADOS", server_.host + ":" + std::to_string(server_.port));
        rt::declareGlobal("VUSU", "@SQ");
        rt::declareGlobal("N_CNN_LOCKS", 0);
        rt::declareGlobal("V_DATABASE_LOCK", "N");
    }
    void TearDown() override {
        rt::workAreas().closeAll();
        ServerTest::TearDown();
        lockDb_.reset();
    }

    // The lock database with its two tables, and a session of its own on it
    // that stands for another process.
    int makeLockDatabase(int stationRows) {
        lockDb_ =
            std::make_unique<testing::ScratchDatabase>(home_, backend().type, nomeDaDatabaseDeLocks(server_.database));
        EXPECT_TRUE(lockDb_->ok());
        const int other = SR_ADDCONNECTION(backend().type, lockDb_->server().connectionString());
        EXPECT_GT(other, 0);
        const rt::Value station =
            rt::arr({rt::arr({"ESTACAO", "C", 4, 0}), rt::arr({"USUARIO", "C", 3, 0}), rt::arr({"NOMEPC", "C", 50, 0}),
                     rt::arr({"DATA", "D", 8, 0}), rt::arr({"HORA", "C", 8, 0})});
        EXPECT_TRUE(rt::dbCreate(lockdb::StationTable, station, "SQLDRV", false, "", other));
        EXPECT_TRUE(
            rt::dbCreate(lockdb::LockTable, rt::arr({rt::arr({"CHAVE", "C", 20, 0})}), "SQLDRV", false, "", other));
        rt::WorkArea* w = openOnConnection(other, lockdb::StationTable, "OTHER");
        EXPECT_NE(w, nullptr);
        rt::AreaSelect sel("OTHER");
        for (int i = 0; i < stationRows; ++i) {
            rt::dbAppend();
            rt::fieldPutByName("ESTACAO", rt::Value("old"));
        }
        rt::dbUnlock();
        SR_SETACTIVECONNECTION(main_);
        return other;
    }

    testing::ServerInfo home_;
    std::unique_ptr<testing::ScratchDatabase> lockDb_;
};

TEST_P(LockDatabase, TakesTheFirstFreeRowAndKeepsItLocked) {
    makeLockDatabase(2);
    // Another process holds the first row.
    {
        rt::AreaSelect other("OTHER");
        rt::dbGoTop();
        ASSERT_TRUE(rt::dbRLock(0));
    }

    ASSERT_TRUE(DATABASE_LOCKS__ABRIR_ARQUIVOS()) << errorsText();
    const int locks = static_cast<int>(rt::nameNumber("N_CNN_LOCKS"));
    EXPECT_GT(locks, 0);
    EXPECT_NE(locks, main_);
    EXPECT_EQ(SR_GETACTIVECONNECTION(), main_) << "the main connection is active again";
    EXPECT_EQ(rt::nameText("V_DATABASE_LOCK"), "S");
    EXPECT_GT(rt::workAreas().areaOfAlias(lockdb::LockAlias), 0);
    {
        rt::AreaSelect estac(lockdb::StationAlias);
        ASSERT_TRUE(estac.ok());
        EXPECT_EQ(rt::recNo(), 2);
        EXPECT_EQ(rt::fieldGetByName("USUARIO").str(), "@SQ");
    }

    // The other process sees who holds the second row and cannot take it.
    {
        rt::AreaSelect other("OTHER");
        rt::dbUnlock();
        rt::dbGoTo(2);
        EXPECT_EQ(rt::fieldGetByName("ESTACAO").str(), "0001");
        EXPECT_EQ(rt::fieldGetByName("USUARIO").str(), "@SQ");
        EXPECT_FALSE(rt::fieldGetByName("NOMEPC").str().empty());
        EXPECT_FALSE(rt::fieldGetByName("DATA").date().empty());
        EXPECT_FALSE(rt::dbRLock(0)) << "the row stays locked";
    }

    // This process ends; the next start finds every row held by others.
    rt::workAreas().closeAlias(lockdb::StationAlias);
    rt::workAreas().closeAlias(lockdb::LockAlias);
    SR_ENDCONNECTION(locks);
    rt::setName("N_CNN_LOCKS", 0);
    {
        rt::AreaSelect other("OTHER");
        ASSERT_TRUE(rt::dbRLock(1));
        ASSERT_TRUE(rt::dbRLock(2));
    }
    ASSERT_TRUE(DATABASE_LOCKS__ABRIR_ARQUIVOS());
    {
        rt::AreaSelect estac(lockdb::StationAlias);
        EXPECT_EQ(rt::recNo(), 3) << "every row held: a new one";
    }
}

TEST_P(LockDatabase, WithoutALockDatabaseNothingIsConnectedOrCreated) {
    const int before = SR_CONNECTIONCOUNT();
    EXPECT_FALSE(DATABASE_LOCKS__CRIAR());
    EXPECT_FALSE(DATABASE_LOCKS__ABRIR_ARQUIVOS());
    EXPECT_EQ(SR_CONNECTIONCOUNT(), before);
    EXPECT_EQ(rt::nameNumber("N_CNN_LOCKS"), 0);
    EXPECT_NE(rt::nameText("V_DATABASE_LOCK"), "S");
    EXPECT_EQ(SR_GETACTIVECONNECTION(), main_);
    EXPECT_TRUE(errors_.empty()) << errorsText();
}

RVZ_INSTANTIATE_SERVERS(LockDatabase);

}  // namespace
}  // namespace rvz
