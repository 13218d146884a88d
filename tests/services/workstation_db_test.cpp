// The workstation registry on both servers: a PC never registered gets the
// next code and one row; a PC with rows of older registrations keeps the
// one of its system, folder and disk, loses the stale ones, and is updated.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/console_fixture.h"
#include "common/server_env.h"
#include "dbaccess/catalogue_lookup.h"
#include "dbaccess/open_table.h"
#include "runtime/error.h"
#include "runtime/names.h"
#include "runtime/registry.h"
#include "runtime/strfuncs.h"
#include "runtime/workarea.h"
#include "services/record_lock.h"
#include "services/workstation.h"
#include "sqldriver/sqlconnection.h"
#include "sqldriver/sqlworkarea.h"
#include "sqldriver/switches.h"
#include "sqldriver/transactions.h"
#include "startup/program_routines.h"

namespace rvz {
namespace {

// One server kind: the name printed in test names, the connection type handed to SR_ADDCONNECTION,
// and a function that gives the server's details, or nothing when it is not configured.
struct Backend {
    const char* name;
    int type;
    std::optional<testing::ServerInfo> (*server)();
};
// Lets gtest print the backend by its name instead of dumping its bytes.
void PrintTo(const Backend& b, std::ostream* os) { *os << b.name; }
const Backend kBackends[] = {
    {"PostgreSQL", conntype::PostgreSQL, &testing::postgresServer},
    {"MariaDB", conntype::MySQL, &testing::mariadbServer},
};

// A field description in the layout dbCreate takes: name, type, width and a trailing 0.
rt::Value fieldRow(const char* n, const char* t, int w) { return rt::arr({n, t, w, 0}); }

class WorkstationDb : public rvz::testing::ConsoleTest, public ::testing::WithParamInterface<Backend> {
protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        auto s = GetParam().server();
        if (!s) {
            // A missing server fails the run in CI but only skips locally.
            if (testing::inCi()) FAIL() << GetParam().name << " test server missing";
            GTEST_SKIP() << GetParam().name << " test server not configured (run scripts/test.sh)";
        }
        // Every runtime error is recorded as "operation: description" and then handled as usual,
        // so tests can expect errors_ to stay empty. handlerSet_ is set afterwards so that
        // TearDown restores the previous handler only once this one was installed.
        previous_ = rt::setErrorHandler([this](rt::Error& e) {
            errors_.push_back(e.operation + ": " + e.description);
            return rt::ErrorAction::Default;
        });
        handlerSet_ = true;
        // Switches are reset so that settings left by earlier tests don't carry over; TearDown
        // resets them again.
        resetDriverSwitches();
        SR_SETFASTOPEN(true);
        ASSERT_TRUE(SQLDRV_REGISTER());
        registerCatalogueRoutines();
        registerOpenTableRoutines();
        // The station-code allocator comes with the program's routines.
        if (!rt::routineExists("ESTACAO__CALCULAR_NOVO_CODIGO")) registerProgramRoutines();
        main_ = SR_ADDCONNECTION(GetParam().type, s->connectionString());
        ASSERT_GT(main_, 0);
        // NCNN carries the connection number to the code under test. VUSU is the user code that
        // shows up in the c001 column of saved rows.
        rt::declareGlobal("NCNN", main_);
        rt::declareGlobal("VUSU", "007");
        // Dropping first clears tables left by an aborted run, which would otherwise make dbCreate
        // fail.
        for (const char* t : kTables) drop(t);
        SR_SETACTIVECONNECTION(main_);
        ASSERT_TRUE(rt::dbCreate("m001_dbf", rt::arr({fieldRow("C001", "C", 3), fieldRow("C002", "C", 40), fieldRow("C004", "C", 10)}), "SQLDRV", false, {}, main_));
        const rt::Value av2 = rt::arr({fieldRow("CODIGESTAC", "C", 20), fieldRow("NOMEPC", "C", 50),
                                       fieldRow("NROHDESTAC", "C", 60), fieldRow("IPCOMPUT", "C", 50),
                                       fieldRow("IPFIXO", "C", 1), fieldRow("IPGATEWAY", "C", 50),
                                       fieldRow("IPROTA", "C", 50), fieldRow("LINUXWINDO", "C", 1),
                                       fieldRow("ACESSOSITE", "C", 1), fieldRow("DIRETORIO", "C", 80),
                                       fieldRow("SERVIESTAC", "C", 1), fieldRow("KORVOINI", "M", 10),
                                       fieldRow("C001", "C", 3), fieldRow("C262", "D", 8), fieldRow("C263", "C", 8)});
        ASSERT_TRUE(rt::dbCreate("m842_dbf", av2, "SQLDRV", false, {}, main_));
        addRow("US", {{"C001", "KOR"}});
    }

    void TearDown() override {
        rt::workAreas().closeAll();
        // If SetUp stopped before connecting, there is no connection and nothing to drop. Ending
        // the transaction first keeps it from holding the tables against the DROP.
        if (SR_GETCNN(main_)) {
            SR_SETACTIVECONNECTION(main_);
            SR_ENDTRANSACTION(main_);
            for (const char* t : kTables) drop(t);
        }
        SR_END();
        resetDriverSwitches();
        if (handlerSet_) rt::setErrorHandler(previous_);
        ConsoleTest::TearDown();
    }

    void drop(const std::string& t) {
        SR_CONNECTION* c = SR_GETCNN(main_);
        // A failed DROP of an absent table is tolerated. The index bookkeeping rows for the
        // upper-cased name are then removed, so they don't outlive the table. A commit follows
        // each statement.
        c->Exec("DROP TABLE " + t, false);
        c->Commit();
        std::string up = t;
        for (char& ch : up) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        c->Exec("DELETE FROM SR_MGMNTINDEXES WHERE TABLE_ = '" + up + "'", false);
        c->Commit();
    }
    void addRow(std::string_view alias, const std::vector<std::pair<const char*, std::string>>& values) {
        // The alias is opened if needed, and G_BD_ABRE's result is handed back to A1_BD_CLOS_ when
        // closing.
        const bool opened = G_BD_ABRE(alias);
        rt::workAreas().select(alias);
        ASSERT_TRUE(rt::dbAppend());
        for (const auto& [f, v] : values) rt::fieldPutByName(f, rt::Value(v));
        // The new row is unlocked, then committed with commitAllKeepingLocks before the area is
        // closed.
        rt::dbUnlock();
        commitAllKeepingLocks();
        A1_BD_CLOS_(alias, rt::Value(opened));
    }
    // Live rows as "code|pc|system|folder|gateway|user", in record order.
    std::vector<std::string> rows() {
        SR_CONNECTION* c = SR_GETCNN(main_);
        rt::Value r;
        // sr_deleted = ' ' keeps only live rows, and sr_recno gives record order.
        EXPECT_EQ(c->Exec("SELECT codigestac, nomepc, linuxwindo, diretorio, ipgateway, c001 FROM m842_dbf "
                          "WHERE sr_deleted = ' ' ORDER BY sr_recno",
                          true, true, &r),
                  sqlrc::Success);
        c->Commit();
        std::vector<std::string> out;
        for (std::size_t i = 0; i < r.size(); ++i) {
            std::string line;
            // padConv plus RTRIM turn each value into trimmed text, so nil or blank columns show
            // as nothing between the bars.
            for (std::size_t j = 0; j < 6; ++j) line += (j ? "|" : "") + rt::RTRIM(rt::padConv(r.at(i).at(j)));
            out.push_back(line);
        }
        return out;
    }

    // Both tables are dropped in SetUp and TearDown alike.
    static constexpr const char* kTables[] = {"m001_dbf", "m842_dbf"};
    int main_ = 0;
    std::vector<std::string> errors_;
    rt::ErrorHandler previous_;
    bool handlerSet_ = false;
};

TEST_P(WorkstationDb, NewPcGetsNextCodeAndOneRow) {
    // The allocator may still be absent after registration, in which case there is nothing to
    // test.
    if (!rt::routineExists("ESTACAO__CALCULAR_NOVO_CODIGO")) GTEST_SKIP() << "no station-code allocator registered";
    StationData d;
    // The name is saved trimmed and upper-cased as "CAIXA01", and an empty registry gives the
    // first code "000001".
    d.pcName = " caixa01 ";
    d.diskNumber = "HD1";
    d.system = "L";
    d.folder = "/korvo";
    d.gateway = "10.0.0.1";
    EXPECT_TRUE(ESTACAO__ATUALIZAR_DADOS(d));
    EXPECT_EQ(d.code, "000001");
    EXPECT_EQ(rows(), (std::vector<std::string>{"000001|CAIXA01|L|/korvo|10.0.0.1|007"}));
    // Saved again with its code: the same row is updated.
    d.gateway = "10.0.0.254";
    EXPECT_TRUE(ESTACAO__ATUALIZAR_DADOS(d));
    EXPECT_EQ(rows(), (std::vector<std::string>{"000001|CAIXA01|L|/korvo|10.0.0.254|007"}));
    // The registry's AV2 work area is closed again once the save is done.
    EXPECT_EQ(rt::workAreas().byAlias("AV2"), nullptr);
    // The streamed message is built only when the expectation fails, so front() is never called on
    // an empty list.
    EXPECT_TRUE(errors_.empty()) << errors_.front();

    // Settings saved with no database reachable, or a database without the
    // registry table: nothing to update, and no error.
    drop("m842_dbf");
    EXPECT_FALSE(ESTACAO__ATUALIZAR_DADOS(d));
    // A connection number of 0 stands for no database being reachable.
    rt::setName("NCNN", 0);
    EXPECT_FALSE(ESTACAO__ATUALIZAR_DADOS(d));
    EXPECT_TRUE(errors_.empty()) << errors_.front();
}

TEST_P(WorkstationDb, KnownPcKeepsItsMatchAndLosesStaleRows) {
    // CAIXA02 has two rows under system L that differ only in folder, one row under W, and another
    // PC has a row too.
    addRow("AV2", {{"CODIGESTAC", "000005"}, {"NOMEPC", "CAIXA02"}, {"LINUXWINDO", "L"}, {"DIRETORIO", "/old"},
                   {"NROHDESTAC", "HD1"}});
    addRow("AV2", {{"CODIGESTAC", "000006"}, {"NOMEPC", "CAIXA02"}, {"LINUXWINDO", "L"}, {"DIRETORIO", "/korvo"},
                   {"NROHDESTAC", "HD1"}});
    addRow("AV2", {{"CODIGESTAC", "000007"}, {"NOMEPC", "CAIXA02"}, {"LINUXWINDO", "W"}, {"DIRETORIO", "C:\\K"},
                   {"NROHDESTAC", "HD1"}});
    addRow("AV2", {{"CODIGESTAC", "000008"}, {"NOMEPC", "OUTRO"}, {"LINUXWINDO", "L"}});
    StationData d;
    d.code = "000099";  // unknown code: dropped, found by name instead
    d.pcName = "caixa02";
    d.diskNumber = "hd1";
    d.system = "L";
    // The lower-case name and disk and the upper-case folder still find row 000006, whose folder
    // is then rewritten as "/KORVO".
    d.folder = "/KORVO";
    d.gateway = "10.0.0.1";
    EXPECT_TRUE(ESTACAO__ATUALIZAR_DADOS(d));
    EXPECT_EQ(d.code, "000006");
    // Row 000005 (the stale "/old") is gone, while the W row and the other PC's row are left as
    // they were.
    EXPECT_EQ(rows(), (std::vector<std::string>{"000006|CAIXA02|L|/KORVO|10.0.0.1|007",
                                                 "000007|CAIXA02|W|C:\\K||", "000008|OUTRO|L|||"}));
    EXPECT_TRUE(errors_.empty()) << errors_.front();
}

// Naming each instance after its backend makes the results read …/PostgreSQL and …/MariaDB.
INSTANTIATE_TEST_SUITE_P(Servers, WorkstationDb, ::testing::ValuesIn(kBackends),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace rvz
