// The daily and monthly runs on PostgreSQL and MariaDB: the configuration rows, the run
// log headers and steps, the deletion of old unconfirmed documents only,
// the trigger's request and the next-run stamps.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "background/daily_due.h"
#include "background/daily_inactive.h"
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

// Builds one field description (name, type, width and zero decimals), the array shape that
// rt::dbCreate receives below.
rt::Value f(const char* n, const char* t, int w) { return rt::arr({n, t, w, 0}); }

// A table name with its field list, for the fixture to create.
struct Tabela {
    const char* nome;
    std::vector<rt::Value> campos;
};

// The fixture runs once per server. It pins the clock at 2026-03-10 10:00, registers the program
// and daily routines, opens the main connection, sets user "GER" and unit "01", and rebuilds every
// table from tabelas(), so each test starts with empty tables.
class DailyRun : public rvz::testing::ConsoleServerTest {
protected:
    void SetUp() override {
        ConsoleServerTest::SetUp();
        // When ready() is false, the rest of the setup is skipped.
        if (!ready()) return;
        startClockAt(2026, 3, 10, 10, 0, 0);
        // Program routines are registered only when G_BD_ABRE is not yet known, so repeated setups
        // do not register them twice.
        if (!rt::routineExists("G_BD_ABRE")) registerProgramRoutines();
        openTablesByAlias();
        registerDailyRoutines();
        ASSERT_GT(openMain(), 0);
        rt::declareGlobal("VUSU", "GER");
        rt::declareGlobal("VCODIGUNIDA", "01");
        for (const auto& t : tabelas()) {
            // Each table goes through drop before dbCreate on the main connection. Each creation
            // is asserted with the table's name, so a failure says which table it was.
            drop(dropAtEnd(t.nome));
            SR_SETACTIVECONNECTION(main_);
            ASSERT_TRUE(rt::dbCreate(t.nome, rt::Value::array(t.campos), "SQLDRV", false, {}, main_)) << t.nome;
        }
    }

    // The daily (ah9) and monthly (as6) log headers share seven leading fields. The daily header
    // adds C491–C496 and the monthly one adds C591–C597. The daily step table aj5 is aj4 plus C494
    // and C513.
    static std::vector<Tabela> tabelas() {
        const rt::Value logCab[] = {f("C037", "C", 2),  f("C001", "C", 3),  f("C262", "D", 8), f("C263", "C", 5),
                                    f("C262F", "D", 8), f("C263F", "C", 5), f("ORIGE", "C", 1)};
        // as6 starts as a copy of the seven shared fields, before either header gets its own tail.
        std::vector<rt::Value> ah9(std::begin(logCab), std::end(logCab)), as6 = ah9;
        for (auto v : {f("C491", "C", 4), f("C492", "C", 8), f("C493", "D", 8), f("C494", "C", 1), f("C495", "C", 5),
                       f("C496", "M", 10)})
            ah9.push_back(v);
        for (auto v : {f("C591", "C", 4), f("C592", "C", 8), f("C593", "D", 8), f("C594", "C", 1), f("C595", "C", 5),
                       f("C596", "M", 10), f("C597", "C", 1)})
            as6.push_back(v);
        std::vector<rt::Value> aj4{f("C037", "C", 2), f("C491", "C", 4),  f("C492", "C", 8),
                                   f("C512", "C", 3), f("C514", "M", 10), f("C515", "C", 80),
                                   f("C001", "C", 3), f("C262", "D", 8),  f("C263", "C", 5)};
        std::vector<rt::Value> aj5 = aj4;
        aj5.push_back(f("C494", "C", 4));
        aj5.push_back(f("C513", "C", 30));
        std::vector<rt::Value> as7{f("C037", "C", 2),  f("C591", "C", 4),  f("C592", "C", 8),  f("C512", "C", 60),
                                   f("SEQUE", "C", 8), f("C514", "M", 10), f("C515", "C", 80), f("C516", "C", 80),
                                   f("C001", "C", 3),  f("C262", "D", 8),  f("C263", "C", 5)};
        return {
            {"m326_dbf", {f("C118", "D", 8),  f("C119", "C", 8),     f("C120", "C", 15),    f("C121", "C", 1),
                          f("C110", "C", 1),  f("C567728", "C", 36), f("C238728", "C", 36), f("C567721", "C", 36),
                          f("C099", "C", 60), f("C100", "D", 8),     f("C101", "C", 8),     f("C111", "C", 1),
                          f("C112", "C", 1),  f("C113", "C", 1),     f("C114", "C", 1),     f("C115", "C", 1),
                          f("C116", "C", 1),  f("C117", "C", 1),     f("C122", "C", 40),    f("C123", "C", 1)}},
            {"m3266_dbf",
             {f("C144", "D", 8), f("C145", "C", 8), f("C146", "C", 15), f("C147", "C", 1), f("C140", "N", 3),
              f("C142", "D", 8)}},
            {"m709_dbf", ah9},
            {"m724_dbf", aj4},
            {"m725_dbf", aj5},
            {"m816_dbf", as6},
            {"m817_dbf", as7},
            {"m818_dbf", {f("C037", "C", 2)}},
            {"m674_dbf", {f("DOCUM", "C", 6), f("C262", "D", 8)}},
            {"m675_dbf", {f("DOCUM", "C", 6), f("C262", "D", 8)}},
            {"m708_dbf", {f("TIPO", "C", 4), f("C001", "C", 3)}},
            {"m001_dbf", {f("C001", "C", 3), f("C002", "C", 40), f("C004", "C", 10), f("C439", "C", 1)}},
            {"m330_dbf",
             {f("C001", "C", 3), f("C262", "D", 8), f("C263", "C", 8), f("ASSUNTO", "C", 40), f("MENSAGEM", "M", 10)}},
            {"m332_dbf",
             {f("C001", "C", 3), f("C262", "D", 8), f("C263", "C", 8), f("DESCRICAO", "C", 80), f("SITUACAO", "C", 1)}},
            {"m226_dbf", {f("C5019", "N", 3), f("C5023", "N", 3), f("C5024", "N", 3)}},
            {"m265_dbf", {f("DOCUM", "C", 6), f("C262", "D", 8), f("SITUACAO", "C", 1)}},
            {"m210_dbf", {f("DOCUM", "C", 6), f("C262", "D", 8), f("SITUACAO", "C", 1)}},
        };
    }

    // Live rows of the columns, each as "a|b|c" (right-trimmed), in record order.
    std::vector<std::string> rows(const std::string& table, const std::string& cols) {
        // Only rows whose sr_deleted is blank count as live, and sr_recno gives the record order.
        return joinedRows("SELECT " + cols + " FROM " + table + " WHERE sr_deleted = ' ' ORDER BY sr_recno");
    }

    // Inserts the same four documents into both tables, dated 1, 2, 3 and 10 March. With the
    // default 7 days the limit is 2 March, so D0301 and D0302 should go.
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
    // With empty configuration tables, both routines are reported due: "SS".
    VERIFICA_SE_EXECUTA_ROTINAS_DIARIA_E_MENSAL(diaria, mensal);
    EXPECT_EQ(diaria + mensal, "SS");

    // The run is asked for with suffix "KOR01", so its log rows carry user KOR, while VUSU is back
    // to GER afterwards.
    EXPECT_TRUE(EXECUTA_ROT_DIARIA_E_MENSAL("KOR01"));
    EXPECT_TRUE(errors_.empty()) << errorsText();
    // The request's user stood for the run only.
    EXPECT_EQ(rt::nameText("VUSU"), "GER");

    // Days to keep were empty: 7, so the limit is 2026-03-02.
    EXPECT_EQ(rows("m674_dbf", "docum"), (std::vector<std::string>{"D0303", "D0310"}));
    EXPECT_EQ(rows("m675_dbf", "docum"), (std::vector<std::string>{"D0303", "D0310"}));
    // The configuration row holds today's date, start 10:00:00 and state F. The monthly row holds
    // F, 7 days kept and today's date.
    EXPECT_EQ(rows("m326_dbf", "c118, c119, c121"), (std::vector<std::string>{"20260310|10:00:00|F"}));
    EXPECT_EQ(rows("m3266_dbf", "c144, c147, c140, c142"), (std::vector<std::string>{"20260310|F|7|20260310"}));

    // Daily header and its step.
    const auto ah9 = rows("m709_dbf", "c037, c491, c492, c493, c494, c495, orige, c001, c496");
    ASSERT_EQ(ah9.size(), 1u);
    // The memo after the last '|' is cut off here and searched separately. Its summary says
    // "before 3 March" while the step says "before 2 March": 2 March is the inclusive limit, and
    // D0302 from that day was deleted.
    EXPECT_EQ(ah9[0].substr(0, ah9[0].rfind('|')), "01|2026|00000001|20260310|F|FINAL|S|KOR");
    const std::string resumo = "   Deletados Antes do Dia " + rt::DTOC(rt::dateFromYMD(2026, 3, 3)) + "  -> Total.: 2";
    EXPECT_NE(ah9[0].find(resumo), std::string::npos) << ah9[0];
    const std::string passo =
        "Documentos Antes do Dia " + rt::DTOC(rt::dateFromYMD(2026, 3, 2)) + ", Qtde de Documentos Excluidos 2";
    // The single daily step is written under code MUL by user KOR, and the step table names it on
    // row 0001.
    EXPECT_EQ(rows("m724_dbf", "c037, c491, c492, c512, c514, c001"),
              (std::vector<std::string>{"01|2026|00000001|MUL|" + passo + "|KOR"}));
    EXPECT_EQ(
        rows("m725_dbf", "c492, c494, c515"),
        (std::vector<std::string>{"00000001|0001|Exclusao de Documenos com Itens Selecionados e Nao Confirmados"}));

    // Monthly header and its one step.
    EXPECT_EQ(rows("m816_dbf", "c037, c591, c592, c594, c595, c597, orige"),
              (std::vector<std::string>{"01|2026|00000001|F|FINAL|R|R"}));
    // The monthly run writes exactly one step, with sequence 00000001.
    const auto as7 = rows("m817_dbf", "c592, seque, c512");
    ASSERT_EQ(as7.size(), 1u);
    EXPECT_EQ(as7[0], "00000001|00000001|Conferir e Ajustar Arquivos de Ultimos Nros - m230vd / m208");

    // Nothing is due any more today; a second daily run takes the next code.
    VERIFICA_SE_EXECUTA_ROTINAS_DIARIA_E_MENSAL(diaria, mensal);
    // Once both have run, neither is due: "NN".
    EXPECT_EQ(diaria + mensal, "NN");
    // The clock moves one hour to 11:00 and a daily run is forced. It takes the next number,
    // 00000002, and is logged under GER. The two remaining documents are after the limit, so none
    // are deleted.
    clock_->advanceMs(3600 * 1000);
    EXPECT_TRUE(EXECUTA_ROTINA_DIARIA("A", "N", ""));
    EXPECT_EQ(rows("m709_dbf", "c492, c001"), (std::vector<std::string>{"00000001|KOR", "00000002|GER"}));
    EXPECT_EQ(rows("m674_dbf", "docum").size(), 2u);
}

// The daily row is "I" from 08:59, 61 minutes before the 10:00 clock, so it counts as stalled and
// is due. The monthly row finished on 1 March, the same month, so only 1001 is requested, with
// user GER and unit 01.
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
    // With the monthly date moved into February both are due, yet one check still sends one
    // request, now code 1003.
    SUPINT_ROTINA_DO_K_CONFIG_CONFERE();
    ASSERT_EQ(pedidos.size(), 2u);
    EXPECT_EQ(pedidos[1].substr(0, 32), "ROTINASN1003NSN000000G0000001003");
    EXPECT_TRUE(errors_.empty()) << errorsText();
}

// Both stamps go into the first configuration row. "0003" written at 10:00 lands in c567721 as
// 12:00, and "0001" lands in c567728 as 14:00. c238728 stays blank because "0002" is never
// written.
TEST_P(DailyRun, NextRunStampInTheFirstConfigurationRow) {
    EXPECT_FALSE(ULTIMA_EXECUCAO_NA_DATABASE_DA_ROTINA__PODE_RODAR("0003"));  // no row yet
    EXPECT_TRUE(ULTIMA_EXECUCAO_NA_DATABASE_DA_ROTINA__GRAVAR("0003", rt::dateFromYMD(2026, 3, 10), "10:00:00"));
    EXPECT_TRUE(ULTIMA_EXECUCAO_NA_DATABASE_DA_ROTINA__GRAVAR("0001", rt::dateFromYMD(2026, 3, 10), "10:00:00"));
    EXPECT_EQ(rows("m326_dbf", "c567721, c567728, c238728"),
              (std::vector<std::string>{"2026031012:00:00|2026031014:00:00|"}));
    EXPECT_FALSE(ULTIMA_EXECUCAO_NA_DATABASE_DA_ROTINA__PODE_RODAR("0002"));  // never written
    clock_->advanceMs((2 * 3600 - 1) * 1000LL);                               // 11:59:59
    EXPECT_FALSE(ULTIMA_EXECUCAO_NA_DATABASE_DA_ROTINA__PODE_RODAR("0003"));
    clock_->advanceMs(2000);  // 12:00:01
    EXPECT_TRUE(ULTIMA_EXECUCAO_NA_DATABASE_DA_ROTINA__PODE_RODAR("0003"));
    // The 14:00 stamp of "0001" still refuses at 12:00:01.
    EXPECT_FALSE(ULTIMA_EXECUCAO_NA_DATABASE_DA_ROTINA__PODE_RODAR("0001"));
    EXPECT_TRUE(errors_.empty()) << errorsText();
}

TEST_P(DailyRun, MissedBackupLeavesANoticeForEachUserToTell) {
    // 2026-03-10 is a Tuesday; backups on Mondays and Thursdays.
    exec(
        "INSERT INTO m326_dbf (c110, c099, c100, c112, c115, c122, c123, sr_deleted) VALUES "
        "('S', 'Veja a unidade de fita', '2026-03-05', 'S', 'S', 'Backup', 'S', ' ')");
    // Only the m708 rows of type "BKPU" pick who is told: ANA and CAL, not BIA.
    exec(
        "INSERT INTO m708_dbf (tipo, c001, sr_deleted) VALUES ('BKPU', 'ANA', ' '), ('OUTR', 'BIA', ' '), "
        "('BKPU', 'CAL', ' ')");
    exec("INSERT INTO m001_dbf (c001, c439, sr_deleted) VALUES ('ANA', ' ', ' '), ('BIA', ' ', ' ')");
    // The week string here starts on Sunday, so "NSNNSNN" flags Monday and Thursday. Counting back
    // from Tuesday 10 March, the last expected backup is Monday 9 March. With no day flagged, the
    // date is empty.
    EXPECT_EQ(ACHOU_O_ULTIMO_BACKUP("NSNNSNN", rt::dateFromYMD(2026, 3, 10)), rt::dateFromYMD(2026, 3, 9));
    EXPECT_TRUE(ACHOU_O_ULTIMO_BACKUP("NNNNNNN", rt::dateFromYMD(2026, 3, 10)).empty());

    const std::string dia = rt::DTOC(rt::dateFromYMD(2026, 3, 9));
    // The last backup, 5 March, is older than the expected 9 March. Each BKPU user therefore gets
    // a message in m330 and a pending item in m332. ANA also has a row in m001, so only ANA gets
    // the "Ativou" line and c439 set to "M". BIA is not a BKPU user and stays blank.
    const std::string log = ROTINA_CONTROLE_BACKUP_KORVO();
    EXPECT_EQ(log, "==> Nao Achou o Ultimo Backup Esperado no dia " + dia + "\r\n" + std::string(80, '=') +
                       "\r\nErro no Backup, Nao Executado como Programado...\r\n"
                       "==> Ativou Mensagem no Alt+M para o Usuario ANA\r\n"
                       "==> Gravou Mensagem no Alt+M para o Usuario ANA\r\n"
                       "==> Gerou Pendencia/Meta para o Usuario ANA\r\n"
                       "==> Gravou Mensagem no Alt+M para o Usuario CAL\r\n"
                       "==> Gerou Pendencia/Meta para o Usuario CAL\r\n");
    EXPECT_EQ(rows("m001_dbf", "c001, c439"), (std::vector<std::string>{"ANA|M", "BIA|"}));
    const std::string aviso = ">>> Backup NAO Efetuado em " + dia + " <<<";
    EXPECT_EQ(rows("m330_dbf", "c001, c262, c263, assunto, mensagem"),
              (std::vector<std::string>{"ANA|20260310|10:00:00|Backup|" + aviso + "\r\nVeja a unidade de fita",
                                        "CAL|20260310|10:00:00|Backup|" + aviso + "\r\nVeja a unidade de fita"}));
    EXPECT_EQ(rows("m332_dbf", "c001, descricao, situacao"),
              (std::vector<std::string>{"ANA|" + aviso + "|A", "CAL|" + aviso + "|A"}));

    // The Monday backup done: the check is OK and tells nobody.
    exec("UPDATE m326_dbf SET c100 = '2026-03-09'");
    // With c100 on 9 March, the check logs OK and writes nothing. The m330 count below still reads
    // two.
    EXPECT_EQ(ROTINA_CONTROLE_BACKUP_KORVO(),
              "==> Conferencia de Backp OK - Backup dia " + rt::DTOC(rt::dateFromYMD(2026, 3, 9)) + "\r\n");
    // Backups not used: nothing to check.
    exec("UPDATE m326_dbf SET c110 = 'N', c100 = NULL");
    // With backups switched off (c110 'N'), the log is empty.
    EXPECT_EQ(ROTINA_CONTROLE_BACKUP_KORVO(), "");
    EXPECT_EQ(rows("m330_dbf", "c001").size(), 2u);
    EXPECT_TRUE(errors_.empty()) << errorsText();
}

TEST_P(DailyRun, ExpiredQuotationsAndOrdersAreCancelledAfterTheirDays) {
    // Quotations: valid 5 days + 2 of grace; orders: 3 days of grace.
    exec("INSERT INTO m226_dbf (c5019, c5023, c5024, sr_deleted) VALUES (5, 2, 3, ' ')");
    // Both tables get three open "A" documents, dated 1, 2 and 6 March, plus one already "F".
    for (const char* t : {"m265_dbf", "m210_dbf"})
        exec(std::string("INSERT INTO ") + t +
             " (docum, c262, situacao, sr_deleted) VALUES "
             "('A', '2026-03-01', 'A', ' '), ('B', '2026-03-02', 'A', ' '), ('C', '2026-03-06', 'A', ' '), "
             "('D', '2026-03-01', 'F', ' ')");
    // From 10 March, quotations expire before 10 − (5+2) = 3 March and orders before 10 − 3 = 7
    // March. Open documents older than the limit become "C": two quotations (1 and 2 March) and
    // three orders (1, 2 and 6 March). "F" is untouched, and both log blocks carry the quotation
    // heading.
    const std::string log = CANC_PEDIDOS_VENCIDOS();
    EXPECT_EQ(log, "==> Cancelamento de Orcamentos Vencidos\r\n   Cancel. Orcamentos Antes do Dia " +
                       rt::DTOC(rt::dateFromYMD(2026, 3, 3)) +
                       "  -> Total.: 2\r\n\r\n"
                       "==> Cancelamento de Orcamentos Vencidos\r\n   Cancel. Pedidos    Antes do Dia " +
                       rt::DTOC(rt::dateFromYMD(2026, 3, 7)) + "  -> Total.: 3\r\n\r\n");
    EXPECT_EQ(rows("m265_dbf", "docum, situacao"), (std::vector<std::string>{"A|C", "B|C", "C|A", "D|F"}));
    EXPECT_EQ(rows("m210_dbf", "docum, situacao"), (std::vector<std::string>{"A|C", "B|C", "C|C", "D|F"}));
    // No days set: nothing is cancelled.
    exec("UPDATE m226_dbf SET c5019 = 0, c5023 = 0, c5024 = 0");
    exec("UPDATE m265_dbf SET situacao = 'A'");
    EXPECT_EQ(CANC_PEDIDOS_VENCIDOS(), "");
    EXPECT_EQ(rows("m265_dbf", "situacao"), (std::vector<std::string>{"A", "A", "A", "A"}));
    EXPECT_TRUE(errors_.empty()) << errorsText();
}

// Known step codes give fixed, padded texts. An unknown code gives "Nao Achou tipo" followed by
// the code.
TEST(DailyStepTypes, DescribeTheirTypes) {
    EXPECT_EQ(TIPO_ROTINA_MENSAL(), "Conferir e Ajustar Arquivos de Ultimos Nros - m230vd / m208");
    EXPECT_EQ(DESC_TIPO_PROCESSO("BKP"), "Backup do KorvoBKP");
    EXPECT_EQ(DESC_TIPO_PROCESSO("ORC"), "Cancel. Orcamentos");
    EXPECT_EQ(DESC_TIPO_PROCESSO("PED"), "Cancel. Pedidos   ");
    EXPECT_EQ(DESC_TIPO_PROCESSO("XYZ"), "Nao Achou tipo XYZ   ");
    EXPECT_EQ(GRAVAR_COMUNICACAO_COM_A_KORVO(), "");
}

// Every DailyRun test runs once against each server configuration that RVZ_INSTANTIATE_SERVERS
// supplies.
RVZ_INSTANTIATE_SERVERS(DailyRun);

}  // namespace
}  // namespace rvz
