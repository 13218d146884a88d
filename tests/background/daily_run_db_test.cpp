// The daily and monthly runs on PostgreSQL and MariaDB: the configuration rows, the run
// log headers and steps, the deletion of old unconfirmed documents only,
// the trigger's request and the next-run stamps.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "background/daily_due.h"
#include "background/daily_run.h"
#include "background/daily_stamps.h"
#include "background/daily_trigger.h"
#include "background/task_tables.h"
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

namespace rvz {
namespace {

rt::Value f(const char* n, const char* t, int w) { return rt::arr({n, t, w, 0}); }

struct Tabela {
    const char* nome;
    std::vector<rt::Value> campos;
};

class DailyRun : public rvz::testing::ConsoleServerTest {
protected:
    void SetUp() override {
        ConsoleServerTest::SetUp();
        if (!ready()) return;
        clock_ = std::make_shared<rt::VirtualClock>(rt::localTimePoint(2026, 3, 10, 10, 0, 0));
        rt::setClock(clock_);
        if (!rt::routineExists("G_BD_ABRE")) registerProgramRoutines();
        openTablesByAlias();
        registerDailyRoutines();
        ASSERT_GT(openMain(), 0);
        rt::declareGlobal("VUSU", "GER");
        rt::declareGlobal("VCODIGUNIDA", "01");
        for (const auto& t : tabelas()) {
            drop(dropAtEnd(t.nome));
            SR_SETACTIVECONNECTION(main_);
            ASSERT_TRUE(rt::dbCreate(t.nome, rt::Value::array(t.campos), "SQLDRV", false, {}, main_)) << t.nome;
        }
    }

    static std::vector<Tabela> tabelas() {
        const rt::Value logCab[] = {f("C037", "C", 2), f("C001", "C", 3), f("C262", "D", 8), f("C263", "C", 5),
                                    f("C262F", "D", 8), f("C263F", "C", 5), f("ORIGE", "C", 1)};
        std::vector<rt::Value> ah9(std::begin(logCab), std::end(logCab)), as6 = ah9;
        for (auto v : {f("C491", "C", 4), f("C492", "C", 8), f("C493", "D", 8), f("C494", "C", 1),
                       f("C495", "C", 5), f("C496", "M", 10)})
            ah9.push_back(v);
        for (auto v : {f("C591", "C", 4), f("C592", "C", 8), f("C593", "D", 8), f("C594", "C", 1),
                       f("C595", "C", 5), f("C596", "M", 10), f("C597", "C", 1)})
            as6.push_back(v);
        std::vector<rt::Value> aj4{f("C037", "C", 2), f("C491", "C", 4), f("C492", "C", 8), f("C512", "C", 3),
                                   f("C514", "M", 10), f("C515", "C", 80), f("C001", "C", 3), f("C262", "D", 8),
                                   f("C263", "C", 5)};
        std::vector<rt::Value> aj5 = aj4;
        aj5.push_back(f("C494", "C", 4));
        aj5.push_back(f("C513", "C", 30));
        std::vector<rt::Value> as7{f("C037", "C", 2), f("C591", "C", 4), f("C592", "C", 8), f("C512", "C", 60),
                                   f("SEQUE", "C", 8), f("C514", "M", 10), f("C515", "C", 80), f("C516", "C", 80),
                                   f("C001", "C", 3), f("C262", "D", 8), f("C263", "C", 5)};
        return {
            {"m326_dbf", {f("C118", "D", 8), f("C119", "C", 8), f("C120", "C", 15), f("C121", "C", 1),
                          f("C110", "C", 1), f("C567728", "C", 36), f("C238728", "C", 36), f("C567721", "C", 36)}},
            {"m3266_dbf", {f("C144", "D", 8), f("C145", "C", 8), f("C146", "C", 15), f("C147", "C", 1),
                           f("C140", "N", 3), f("C142", "D", 8)}},
            {"m709_dbf", ah9},
            {"m724_dbf", aj4},
            {"m725_dbf", aj5},
            {"m816_dbf", as6},
            {"m817_dbf", as7},
            {"m818_dbf", {f("C037", "C", 2)}},
            {"m674_dbf", {f("DOCUM", "C", 6), f("C262", "D", 8)}},
            {"m675_dbf", {f("DOCUM", "C", 6), f("C262", "D", 8)}},
        };
    }

    // Live rows of the columns, each as "a|b|c" (right-trimmed), in record order.
    std::vector<std::string> rows(const std::string& table, const std::string& cols) {
        return joinedRows("SELECT " + cols + " FROM " + table + " WHERE sr_deleted = ' ' ORDER BY sr_recno");
    }

    void documentos() {
        for (const char* t : {"m674_dbf", "m675_dbf"})
            exec(std::string("INSERT INTO ") + t +
                 " (docum, c262, sr_deleted) VALUES ('D0301', '2026-03-01', ' '), ('D0302', '2026-03-02', ' '), "
                 "('D0303', '2026-03-03', ' '), ('D0310', '2026-03-10', ' ')");
    }
};

TEST_P(DailyRun, DailyAndMonthlyRunDeleteOnlyOldDocumentsAndLogTheirSteps) {
    documentos();
    std::string diaria, mensal;
    VERIFICA_SE_EXECUTA_ROTINAS_DIARIA_E_MENSAL(diaria, mensal);
    EXPECT_EQ(diaria + mensal, "SS");

    EXPECT_TRUE(EXECUTA_ROT_DIARIA_E_MENSAL("KOR01"));
    EXPECT_TRUE(errors_.empty()) << errorsText();
    // The request's user stood for the run only.
    EXPECT_EQ(rt::nameText("VUSU"), "GER");

    // Days to keep were empty: 7, so the limit is 2026-03-02.
    EXPECT_EQ(rows("m674_dbf", "docum"), (std::vector<std::string>{"D0303", "D0310"}));
    EXPECT_EQ(rows("m675_dbf", "docum"), (std::vector<std::string>{"D0303", "D0310"}));
    EXPECT_EQ(rows("m326_dbf", "c118, c119, c121"), (std::vector<std::string>{"20260310|10:00:00|F"}));
    EXPECT_EQ(rows("m3266_dbf", "c144, c147, c140, c142"),
              (std::vector<std::string>{"20260310|F|7|20260310"}));

    // Daily header and its step.
    const auto ah9 = rows("m709_dbf", "c037, c491, c492, c493, c494, c495, orige, c001, c496");
    ASSERT_EQ(ah9.size(), 1u);
    EXPECT_EQ(ah9[0].substr(0, ah9[0].rfind('|')), "01|2026|00000001|20260310|F|FINAL|S|KOR");
    const std::string resumo = "   Deletados Antes do Dia " + rt::DTOC(rt::dateFromYMD(2026, 3, 3)) + "  -> Total.: 2";
    EXPECT_NE(ah9[0].find(resumo), std::string::npos) << ah9[0];
    const std::string passo = "Documentos Antes do Dia " + rt::DTOC(rt::dateFromYMD(2026, 3, 2)) +
                              ", Qtde de Documentos Excluidos 2";
    EXPECT_EQ(rows("m724_dbf", "c037, c491, c492, c512, c514, c001"),
              (std::vector<std::string>{"01|2026|00000001|MUL|" + passo + "|KOR"}));
    EXPECT_EQ(rows("m725_dbf", "c492, c494, c515"),
              (std::vector<std::string>{"00000001|0001|Exclusao de Documenos com Itens Selecionados e Nao Confirmados"}));

    // Monthly header and its one step.
    EXPECT_EQ(rows("m816_dbf", "c037, c591, c592, c594, c595, c597, orige"),
              (std::vector<std::string>{"01|2026|00000001|F|FINAL|R|R"}));
    const auto as7 = rows("m817_dbf", "c592, seque, c512");
    ASSERT_EQ(as7.size(), 1u);
    EXPECT_EQ(as7[0], "00000001|00000001|Conferir e Ajustar Arquivos de Ultimos Nros - m230vd / m208");

    // Nothing is due any more today; a second daily run takes the next code.
    VERIFICA_SE_EXECUTA_ROTINAS_DIARIA_E_MENSAL(diaria, mensal);
    EXPECT_EQ(diaria + mensal, "NN");
    clock_->advanceMs(3600 * 1000);
    EXPECT_TRUE(EXECUTA_ROTINA_DIARIA("A", "N", ""));
    EXPECT_EQ(rows("m709_dbf", "c492, c001"), (std::vector<std::string>{"00000001|KOR", "00000002|GER"}));
    EXPECT_EQ(rows("m674_dbf", "docum").size(), 2u);
}

TEST_P(DailyRun, StalledRunIsDueAgainAndTheTriggerAsksOnce) {
    exec("INSERT INTO m326_dbf (c118, c119, c121, sr_deleted) VALUES ('2026-03-10', '08:59:00', 'I', ' ')");
    exec("INSERT INTO m3266_dbf (c144, c145, c147, sr_deleted) VALUES ('2026-03-01', '08:00:00', 'F', ' ')");
    std::vector<std::string> pedidos;
    rt::registerRoutine("SUPEXT_CHAMADO_DE_SISTEMAS_E_RODA_EXTERNAS", [&](std::span<rt::Value> a) {
        pedidos.push_back(a[0].str());
        return rt::Value(true);
    });
    SUPINT_VAR_GLOBAIS();
    SUPINT_ROTINA_DO_K_CONFIG_CONFERE();
    ASSERT_EQ(pedidos.size(), 1u);
    EXPECT_EQ(pedidos[0].substr(0, 37), "ROTINASN1001NSN000000G0000001001GER01");

    // Both due: one request for 1003.
    exec("UPDATE m3266_dbf SET c144 = '2026-02-27'");
    SUPINT_ROTINA_DO_K_CONFIG_CONFERE();
    ASSERT_EQ(pedidos.size(), 2u);
    EXPECT_EQ(pedidos[1].substr(0, 32), "ROTINASN1003NSN000000G0000001003");
    EXPECT_TRUE(errors_.empty()) << errorsText();
}

TEST_P(DailyRun, NextRunStampInTheFirstConfigurationRow) {
    EXPECT_FALSE(ULTIMA_EXECUCAO_NA_DATABASE_DA_ROTINA__PODE_RODAR("0003"));  // no row yet
    EXPECT_TRUE(ULTIMA_EXECUCAO_NA_DATABASE_DA_ROTINA__GRAVAR("0003", rt::dateFromYMD(2026, 3, 10), "10:00:00"));
    EXPECT_TRUE(ULTIMA_EXECUCAO_NA_DATABASE_DA_ROTINA__GRAVAR("0001", rt::dateFromYMD(2026, 3, 10), "10:00:00"));
    EXPECT_EQ(rows("m326_dbf", "c567721, c567728, c238728"),
              (std::vector<std::string>{"2026031012:00:00|2026031014:00:00|"}));
    EXPECT_FALSE(ULTIMA_EXECUCAO_NA_DATABASE_DA_ROTINA__PODE_RODAR("0002"));  // never written
    clock_->advanceMs((2 * 3600 - 1) * 1000LL);                              // 11:59:59
    EXPECT_FALSE(ULTIMA_EXECUCAO_NA_DATABASE_DA_ROTINA__PODE_RODAR("0003"));
    clock_->advanceMs(2000);                                                 // 12:00:01
    EXPECT_TRUE(ULTIMA_EXECUCAO_NA_DATABASE_DA_ROTINA__PODE_RODAR("0003"));
    EXPECT_FALSE(ULTIMA_EXECUCAO_NA_DATABASE_DA_ROTINA__PODE_RODAR("0001"));
    EXPECT_TRUE(errors_.empty()) << errorsText();
}

RVZ_INSTANTIATE_SERVERS(DailyRun);

}  // namespace
}  // namespace rvz
