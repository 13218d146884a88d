// The standard-routine runner's run on PostgreSQL and MariaDB: its row in the run log
// AO9 (m779) with start and end, its marker files while it runs and after,
// and the clean-up that only the first run of the day does.
#include <gtest/gtest.h>

#include <unistd.h>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>

#include "common/server_fixture.h"
#include "dbaccess/catalogue_lookup.h"
#include "dbaccess/open_table.h"
#include "runtime/clock.h"
#include "runtime/datefuncs.h"
#include "runtime/error.h"
#include "runtime/names.h"
#include "runtime/registry.h"
#include "runtime/strfuncs.h"
#include "runtime/workarea.h"
#include "sqldriver/sqlconnection.h"
#include "sqldriver/sqlworkarea.h"
#include "sqldriver/switches.h"
#include "sqldriver/transactions.h"
#include "startup/program_routines.h"
#include "startup/standard_routine_cleanup.h"
#include "startup/standard_routine_run.h"

namespace rvz {
namespace {

namespace fs = std::filesystem;

rt::Value f(const char* n, const char* t, int w) { return rt::arr({n, t, w, 0}); }

class StandardRunDb : public rvz::testing::ConsoleServerTest {
protected:
    void SetUp() override {
        ConsoleServerTest::SetUp();
        if (!ready()) return;
        startClockAt(2026, 3, 10, 8, 0, 0);
        enterScratchFolder("rvz_std_run");
        fs::create_directories(scratchFolder() / "tmp");

        if (!rt::routineExists("G_BD_ABRE")) registerProgramRoutines();
        openTablesByAlias();
        registerStandardRoutineRoutines();
        ASSERT_GT(openMain(), 0);
        rt::declareGlobal("VUSU", "GER");
        rt::declareGlobal("V_ARQUIVO_EXECUTAVEL", "korvo005");
        rt::declareGlobal("V_EXECUTANDO_ROTINA_PADRAO_DO_KORVO005", "S");
        rt::declareGlobal("V_PRIMEIRA_EXECUCAO_DO_DIA", "N");
        rt::declareGlobal("V_DATA_HORA_INICIO_DO_ZAZARAV", "20260310_080000");
        rt::declareGlobal("V_KORVO_INI_NOME_DO_PC", "CAIXA01");
        rt::declareGlobal("V_KORVO_INI_IP_PC_LOCAL", "10.0.0.5");
        rt::declareGlobal("V_KORVO_INI_SERVIDOR_OU_ESTACAO", "S");
        // The start actions are reached by name; this one records what the
        // run's folder holds while the run is under way.
        rt::registerRoutine("KORVO005__OUTRAS_ACOES_DO_INICIO__ACOES", [this](std::span<rt::Value>) {
            during_.clear();
            for (const auto& e : fs::directory_iterator(scratchFolder()))
                if (e.is_regular_file()) during_.push_back(e.path().filename().string());
            std::sort(during_.begin(), during_.end());
            return rt::Value(true);
        });
        // The check for new executables (before and after the run's work)
        // has tests of its own; here it only has to be asked twice.
        rt::registerRoutine("ARQ_NOVOS__LOCAL_E_SITE__TODOS_PARA_VERIFICAR", [this](std::span<rt::Value>) {
            ++newFileChecks_;
            return rt::Value(true);
        });
        dropBeforeAndAfter({"m779_dbf"});
        SR_SETACTIVECONNECTION(main_);
        ASSERT_TRUE(
            rt::dbCreate("m779_dbf",
                         rt::arr({f("C451", "D", 8), f("C452", "C", 8), f("C453", "D", 8), f("C454", "C", 8),
                                  f("C455", "C", 20), f("C456", "M", 10), f("USUARIO", "C", 3), f("ORIGEM", "C", 1),
                                  f("ESTACSERVI", "C", 1), f("IPPCLOCAL", "C", 30), f("NOMEPCLOCA", "C", 30)}),
                         "SQLDRV", false, {}, main_));
    }

    void touch(const std::string& rel) { std::ofstream(scratchFolder() / rel) << "x"; }
    bool has(const std::string& rel) { return fs::exists(scratchFolder() / rel); }
    std::string read(const std::string& rel) {
        std::ifstream in(scratchFolder() / rel);
        return std::string((std::istreambuf_iterator<char>(in)), {});
    }

    std::vector<std::string> rows() {
        return joinedRows(
            "SELECT c451, c452, c453, c454, c455, usuario, origem, estacservi, ippclocal, nomepcloca, c456 "
            "FROM m779_dbf ORDER BY sr_recno");
    }

    std::vector<std::string> during_;
    int newFileChecks_ = 0;
};

TEST_P(StandardRunDb, RunLogMarkersAndTheFirstRunOfTheDay) {
    touch("a.old");
    touch("tmp/x.sh");
    touch("leftover.kor");
    touch("KorvoAtualiza_bd.exe");
    touch("data.dbf");

    ASSERT_TRUE(KORVO005__EXECUCAO_KORVO005_EXE("X"));
    EXPECT_TRUE(errors_.empty()) << errorsText();
    EXPECT_EQ(newFileChecks_, 2);
    const std::string ng1 = "korvo005_GER_20260310_080000.ng1";
    // While it ran, both markers were there (the start actions saw them).
    EXPECT_NE(std::find(during_.begin(), during_.end(), ng1), during_.end());
    EXPECT_NE(std::find(during_.begin(), during_.end(), "korvo005.ng0"), during_.end());
    // First run of the day: today's marker, temporary files gone, data kept.
    EXPECT_TRUE(has("tmp/korvo005_execucao_20260310.pri"));
    EXPECT_EQ(read("tmp/korvo005_execucao_20260310.pri"), "korvo005__20260310_080000");
    EXPECT_FALSE(has("a.old"));
    EXPECT_FALSE(has("tmp/x.sh"));
    EXPECT_FALSE(has("leftover.kor"));
    EXPECT_FALSE(has("KorvoAtualiza_bd.exe"));
    EXPECT_TRUE(has("data.dbf"));
    EXPECT_FALSE(has(ng1));

    auto r = rows();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].substr(0, r[0].rfind('|')), "20260310|08:00:00|20260310|08:00:00|korvo005|GER|X|S|10.0.0.5|CAIXA01");
    EXPECT_NE(r[0].find("Inicio de Execucao -> " + rt::DTOC(rt::dateFromYMD(2026, 3, 10)) + " - 08:00:00"),
              std::string::npos);
    EXPECT_NE(r[0].find("Chamado de korvo005"), std::string::npos);
    EXPECT_NE(r[0].find("Final de Execucao -> "), std::string::npos);

    // Second run of the day: no clean-up; its own marker goes, the last-run
    // marker stays.
    clock_->advanceMs(3600 * 1000);
    touch("b.kor");
    touch("tmp/y.sh");
    touch("other.ng1");
    ASSERT_TRUE(KORVO005__EXECUCAO_KORVO005_EXE("X"));
    EXPECT_TRUE(has("b.kor"));
    EXPECT_TRUE(has("tmp/y.sh"));
    EXPECT_FALSE(has("korvo005_GER_20260310_090000.ng1"));
    EXPECT_FALSE(has("other.ng1"));
    ASSERT_TRUE(has("korvo005.ng0"));
    const std::string inicio2 = rt::DTOC(rt::dateFromYMD(2026, 3, 10)) + "-09:00:00";
    EXPECT_EQ(read("korvo005.ng0"), inicio2 + "===20260310-09:00:00");
    r = rows();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[1].substr(0, 35), "20260310|09:00:00|20260310|09:00:00");
}

RVZ_INSTANTIATE_SERVERS(StandardRunDb);

}  // namespace
}  // namespace rvz
