// The table browser over tables others made, against both real servers,
// with another program's sessions beside it: every action reaches exactly
// the table of the highlighted line (long, dotted, ":"-holding, mixed-case,
// accented and 63-character names beside the driver's own tables), nothing
// the browser read stays locked, a table another session holds is waited
// for a bounded time that Esc leaves, a waiting drop holds up no reader, a
// failed read leaves the next action sound, and a lost connection is said.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "common/control_scratch_db.h"
#include "common/other_session.h"
#include "common/server_fixture.h"
#include "runtime/background.h"
#include "runtime/convert.h"
#include "runtime/names.h"
#include "runtime/workarea.h"
#include "sqldriver/catalog_functions.h"
#include "sqldriver/sqlconnection.h"
#include "sqldriver/switches.h"
#include "startup/menu.h"
#include "startup/table_browser.h"

namespace {

using rvz::testing::OtherSession;
using rvz::testing::ScreenAtKeyWait;
using Clock = std::chrono::steady_clock;

class BrowserTablesDb : public rvz::testing::ConsoleServerTest {
protected:
    void SetUp() override {
        ConsoleServerTest::SetUp();
        if (!ready()) return;
        enterScratchFolder("rvz-browser-tables");
        useScratchDatabase();
        if (!ready()) return;
        rvz::SR_USEDELETEDS(false);
        rvz::SR_SETFASTOPEN(true);
        ASSERT_TRUE(rvz::driverSqlPresente());
        ASSERT_GT(openMain(), 0);
        other_ = session();
        ASSERT_TRUE(other_->ok());
    }
    void TearDown() override {
        for (int h : idle_) rt::deleteIdleCallback(h);
        rt::workAreas().closeAll();
        sessions_.clear();
        other_.reset();
        ConsoleServerTest::TearDown();
    }

    std::unique_ptr<OtherSession> session() { return std::make_unique<OtherSession>(server_, isPg()); }
    OtherSession& other() { return *other_; }

    // The server ends the main connection's session, as an administrator
    // would; true when it did.
    bool killMain() {
        const std::string id = rt::toText(conn().uSid);
        return other().run(isPg() ? "SELECT pg_terminate_backend(" + id + ")" : "KILL " + id).empty();
    }

    // A name in a statement of the other session, as the server holds it.
    std::string q(const std::string& name) const {
        std::string out(1, isPg() ? '"' : '`');
        for (char c : name) {
            out += c;
            if (c == out[0]) out += c;
        }
        return out + out[0];
    }
    static std::string literal(const std::string& text) {
        std::string out = "'";
        for (char c : text) out += c == '\'' ? std::string("''") : std::string(1, c);
        return out + "'";
    }
    void sql(const std::string& statement) { ASSERT_EQ(other().run(statement), "") << statement; }

    bool exists(const std::string& name) {
        return other().value(isPg() ? "SELECT count(*) FROM pg_tables WHERE schemaname = 'public' AND tablename = " +
                                          literal(name)
                                    : "SELECT count(*) FROM information_schema.tables WHERE table_schema = "
                                      "DATABASE() AND BINARY table_name = " +
                                          literal(name)) == "1";
    }
    std::string rowsOf(const std::string& name) { return other().value("SELECT count(*) FROM " + q(name)); }
    std::string controlRows(const std::string& table, const std::string& key) {
        return other().value("SELECT count(*) FROM " + table + " WHERE " + (isPg() ? "" : "BINARY ") +
                             "TABLE_ = " + literal(key));
    }

    // A table the way the program makes one (its control rows, a
    // registered index), with `rows` rows.
    void makeDriverTable(const std::string& name, int rows) {
        rt::OpenInfo info;
        info.name = name;
        info.alias = "MK";
        info.driver = "SQLDRV";
        info.connection = main_;
        info.area = rt::workAreas().freeArea();
        ASSERT_TRUE(rt::workAreas().create(info, {{"C001", 'C', 3, 0}, {"C496", 'C', 20, 0}}, true)) << errorsText();
        for (int i = 1; i <= rows; ++i) {
            rt::dbAppend();
            rt::fieldPutByName("C001", "K" + std::to_string(i));
            rt::fieldPutByName("C496", "row " + std::to_string(i));
        }
        rt::dbCommit();
        rt::OrderCreateInfo order;
        order.bag = name + "_X";
        order.tag = "01";
        order.keyText = "C001";
        ASSERT_TRUE(rt::currentArea()->orderCreate(order)) << errorsText();
        rt::workAreas().close(info.area);
        conn().Commit();
    }
    // A table someone else made, with `rows` rows.
    void makeTable(const std::string& name, int rows) {
        sql("CREATE TABLE " + q(name) + " (a INTEGER, b VARCHAR(10))");
        for (int i = 1; i <= rows; ++i) sql("INSERT INTO " + q(name) + " VALUES (" + std::to_string(i) + ", 'x')");
    }

    // Keys that move the browser's bar from the first line to the table's.
    std::string lineOf(const std::string& name) {
        const int i = indexOf(name);
        return i < 0 ? std::string() : moves(0, i);
    }
    static std::string moves(int from, int to) {
        std::string keys;
        for (int i = from; i < to; ++i) keys += "{DOWN}";
        for (int i = from; i > to; --i) keys += "{UP}";
        return keys;
    }
    // The table's line in the browser's list, from 0 (a name the session
    // cannot write by how the list shows it).
    int indexOf(const std::string& name) {
        rvz::SR_CONNECTION& c = *rvz::SR_GETCNN(static_cast<int>(rt::nameNumber("NCNN")));
        const auto listed = rvz::listSchemaTables(c);
        c.Commit();
        EXPECT_TRUE(listed.has_value());
        if (!listed) return -1;
        std::vector<std::string> names;
        for (const rvz::ListedTable& t : *listed) names.push_back(t.reachable() ? t.name : t.shown);
        const std::vector<std::string> shown = rvz::nomesMostrados(names);
        std::vector<std::tuple<std::string, std::string, std::string>> lines;
        for (std::size_t i = 0; i < listed->size(); ++i)
            lines.emplace_back(shown[i], (*listed)[i].name, (*listed)[i].shown);
        std::sort(lines.begin(), lines.end());
        for (std::size_t i = 0; i < lines.size(); ++i)
            if (std::get<1>(lines[i]) == name || std::get<2>(lines[i]) == name) return static_cast<int>(i);
        ADD_FAILURE() << name << " is not listed";
        return -1;
    }
    // The indexes of a table as the server has them.
    std::string indexCount(const std::string& table) {
        return other().value(isPg() ? "SELECT count(*) FROM pg_indexes WHERE schemaname = 'public' AND tablename = " +
                                          literal(table)
                                    : "SELECT count(DISTINCT index_name) FROM information_schema.statistics WHERE "
                                      "table_schema = DATABASE() AND table_name = " +
                                          literal(table));
    }
    // Latin-1 text as the screen dump shows it (UTF-8).
    static std::string shownAs(const std::string& latin1) {
        std::string out;
        for (unsigned char c : latin1) {
            if (c < 0x80) out += static_cast<char>(c);
            else {
                out += static_cast<char>(0xC0 | (c >> 6));
                out += static_cast<char>(0x80 | (c & 0x3F));
            }
        }
        return out;
    }

    // Runs `check` at the waits for a key, after the program's own idle
    // work of that wait (what an operator's pause lets another session do).
    // Idle callbacks run in the order they were added: a check added at one
    // wait adds the real one at the next, which then runs, at the wait after,
    // behind whatever the program added before that.
    void atEveryKeyWait(std::function<void()> check) {
        auto later = [this](std::function<void()> fn) {
            auto self = std::make_shared<int>(0);
            *self = rt::addIdleCallback([fn, self] {
                rt::deleteIdleCallback(*self);
                fn();
            });
            idle_.push_back(*self);
        };
        idle_.push_back(rt::addIdleCallback([later, check] { later([later, check] { later(check); }); }));
    }

    std::string log() {
        std::ifstream in("sqlerror.log");
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    static bool seen(const std::vector<std::string>& dumps, const std::string& text) {
        return std::any_of(dumps.begin(), dumps.end(),
                           [&](const std::string& d) { return d.find(text) != std::string::npos; });
    }

    // Another session's exclusive hold of the table (as an ALTER TABLE left
    // open holds it) and its end.
    void holdExclusively(OtherSession& s, const std::string& table) {
        ASSERT_EQ(s.run(isPg() ? "BEGIN" : "SELECT 1"), "");
        ASSERT_EQ(s.run(isPg() ? "LOCK TABLE " + q(table) + " IN ACCESS EXCLUSIVE MODE" : "LOCK TABLES " + q(table) +
                                                                                          " WRITE"),
                  "");
    }
    std::string release(OtherSession& s) { return s.run(isPg() ? "COMMIT" : "UNLOCK TABLES"); }
    // Its read of the table in a transaction left open.
    void holdForReading(OtherSession& s, const std::string& table) {
        ASSERT_EQ(s.run(isPg() ? "BEGIN" : "START TRANSACTION"), "");
        ASSERT_EQ(s.run("SELECT count(*) FROM " + q(table)), "");
    }
    // Statements of `s` wait at most `seconds` for a table lock.
    void boundWaits(OtherSession& s, int seconds) {
        ASSERT_EQ(s.run(isPg() ? "SET lock_timeout = '" + std::to_string(seconds) + "s'"
                               : "SET SESSION lock_wait_timeout = " + std::to_string(seconds)),
                  "");
    }

    std::unique_ptr<OtherSession> other_;
    std::vector<std::unique_ptr<OtherSession>> sessions_;
    std::vector<int> idle_;
};

// "A", "S" on a line drops that table, never the one the driver's file-name
// mapping makes of its name (the last 30 characters, "." to "_", cut at
// ":", lower case); the driver's own table keeps its rows and control
// rows, and then goes with them when its own line is dropped.
TEST_P(BrowserTablesDb, ADropRemovesTheListedTableAndNoOther) {
    const std::string stem = "tabela_de_nome_longo_feita_por_outro_sistema";  // 44 characters, 63 in all
    struct Case {
        std::string target;  // made by another program, 3 rows
        std::string other;   // what the mapping would make of it
        bool driverMade;     // the other made by the program (control rows)
        std::string shown;   // as the list shows the target
    };
    const std::vector<Case> cases = {
        {"bkp_movimentacao_estoque_filial_01", "movimentacao_estoque_filial_01", true,
         "BKP_MOVIMENTACAO_ESTOQUE_FILIAL_01"},
        {"m208.dbf", "m208_dbf", true, "M208.DBF"},
        {"loja:m999_dbf", "m999_dbf", true, "LOJA:M999_DBF"},
        {"Vendas", "vendas", true, "Vendas"},
        {stem + "_com_mais_letras_01", stem + "_com_mais_letras_02", false,
         "TABELA_DE_NOME_LONGO_FEITA_POR_OUTRO_SISTEMA_COM_MAIS_LETRAS_01"},
        {"pre\xE7os_a\xE7\xE3o", "precos_acao", true, "PRE\xC7OS_A\xC7\xC3O"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        if (c.driverMade) makeDriverTable(c.other, 5);
        else makeTable(c.other, 5);
        makeTable(c.target, 3);
        std::string key = c.other;
        std::transform(key.begin(), key.end(), key.begin(), ::toupper);

        ScreenAtKeyWait at;
        keys(lineOf(c.target) + "AS");
        rvz::ARQUIVOS_DA_CONEXAO_ATIVA();
        EXPECT_FALSE(exists(c.target));
        EXPECT_TRUE(exists(c.other));
        EXPECT_EQ(rowsOf(c.other), "5");
        if (c.driverMade) {
            EXPECT_EQ(controlRows("SR_MGMNTTABLES", key), "1");
            EXPECT_EQ(controlRows("SR_MGMNTINDEXES", key), "1");
        }
        // The question names the line's table whole and keeps "? (S/N)".
        const std::string shown = shownAs(c.shown);
        EXPECT_TRUE(seen(at.dumps(), shown + " ? (S/N)")) << at.dumps().back();

        // The driver's own table, dropped from its own line, takes its
        // control rows with it.
        keys(lineOf(c.other) + "AS");
        rvz::ARQUIVOS_DA_CONEXAO_ATIVA();
        EXPECT_FALSE(exists(c.other));
        if (c.driverMade) {
            EXPECT_EQ(controlRows("SR_MGMNTTABLES", key), "0");
            EXPECT_EQ(controlRows("SR_MGMNTINDEXES", key), "0");
        }
    }
    EXPECT_TRUE(errors_.empty()) << errorsText();
}

// The structure, the indexes and the rows are those of the line's table,
// or the browser says why it cannot show them.
TEST_P(BrowserTablesDb, ReadsReachTheListedTableOrSayWhyNot) {
    makeDriverTable("clientes", 2);
    sql("CREATE TABLE " + q("Clientes") + " (codigo INTEGER, nome VARCHAR(20))");
    makeDriverTable("m208_dbf", 2);
    sql("CREATE TABLE " + q("m208.dbf") + " (zzz INTEGER)");
    makeDriverTable("movimentacao_estoque_filial_01", 2);
    makeTable("bkp_movimentacao_estoque_filial_01", 1);
    sql("CREATE INDEX bkp_por_a ON " + q("bkp_movimentacao_estoque_filial_01") + " (a)");

    ScreenAtKeyWait at;
    keys(lineOf("Clientes") + "E{WAIT}{ESC}{ESC}");
    rvz::ARQUIVOS_DA_CONEXAO_ATIVA();
    EXPECT_TRUE(seen(at.dumps(), "  CODIGO        N"));
    EXPECT_TRUE(seen(at.dumps(), "< Total de Campos 2 >"));
    EXPECT_FALSE(seen(at.dumps(), "  C496"));

    ScreenAtKeyWait dotted;
    keys(lineOf("m208.dbf") + "E{WAIT}{ESC}{ESC}");
    rvz::ARQUIVOS_DA_CONEXAO_ATIVA();
    EXPECT_TRUE(seen(dotted.dumps(), "Estrutura da Tabela M208.DBF"));
    EXPECT_TRUE(seen(dotted.dumps(), "  ZZZ           N"));
    EXPECT_TRUE(seen(dotted.dumps(), "< Total de Campos 1 >"));

    // Its own index as the server has it, not the other table's registered
    // one; no drop of it here; its rows refused, with the reason.
    ScreenAtKeyWait bkp;
    keys(lineOf("bkp_movimentacao_estoque_filial_01") + "I{WAIT}AS{WAIT}{ESC}D{ENTER}{WAIT}{ESC}");
    rvz::ARQUIVOS_DA_CONEXAO_ATIVA();
    EXPECT_TRUE(seen(bkp.dumps(), "bkp_por_a"));
    EXPECT_TRUE(seen(bkp.dumps(), "< Total de Indices 1 >"));
    EXPECT_FALSE(seen(bkp.dumps(), "MOVIMENTACAO_ESTOQUE_FILIAL_01_X"));
    EXPECT_TRUE(seen(bkp.dumps(), "Indice nao criado pelo sistema"));
    EXPECT_TRUE(seen(bkp.dumps(), "Dados nao mostrados: nome fora do padrao")) << bkp.dumps().back();
    EXPECT_EQ(other().value(isPg() ? "SELECT count(*) FROM pg_indexes WHERE indexname = 'bkp_por_a'"
                                   : "SELECT count(*) FROM information_schema.statistics WHERE table_schema = "
                                     "DATABASE() AND index_name = 'bkp_por_a'"),
              "1");
    EXPECT_EQ(controlRows("SR_MGMNTINDEXES", "MOVIMENTACAO_ESTOQUE_FILIAL_01"), "1");
    EXPECT_TRUE(rt::workAreas().usedAreas().empty());
    EXPECT_TRUE(errors_.empty()) << errorsText();
}

// At every pause of the operator, in each screen and back at the list,
// another session's ALTER TABLE goes through at once: nothing the browser
// read stays locked.  On PostgreSQL the program's session is then idle,
// not idle in a transaction (which a server's idle-in-transaction limit
// would end, and monitoring would flag).
TEST_P(BrowserTablesDb, NothingTheBrowserReadStaysLocked) {
    makeDriverTable("m001_dbf", 3);
    boundWaits(other(), 2);
    int checks = 0;
    std::vector<std::string> refused;
    std::vector<std::string> inTransaction;
    const std::string pid = rt::toText(conn().uSid);
    atEveryKeyWait([&] {
        ++checks;
        const std::string why = other().run("ALTER TABLE " + q("m001_dbf") + " ALTER COLUMN " +
                                            (isPg() ? "c001" : "C001") + " SET DEFAULT 'X'");
        if (!why.empty()) refused.push_back(why + rt::screen().dumpUtf8());
        if (!isPg()) return;
        const std::string state = other().value("SELECT state FROM pg_stat_activity WHERE pid = " + pid);
        if (state != "idle") inTransaction.push_back(state + rt::screen().dumpUtf8());
    });
    ScreenAtKeyWait at;
    keys(lineOf("m001_dbf") + "E{ESC}I{ESC}D{ENTER}S{DOWN}{DOWN}{ESC}{ESC}");
    rvz::ARQUIVOS_DA_CONEXAO_ATIVA();
    EXPECT_TRUE(seen(at.dumps(), "Registro: 1/3"));
    EXPECT_GE(checks, 8);
    EXPECT_TRUE(refused.empty()) << refused.front();
    EXPECT_TRUE(inTransaction.empty()) << inTransaction.front();
    if (isPg()) {
        // Nor is a snapshot or a lock of the table kept open.
        EXPECT_EQ(other().value("SELECT state FROM pg_stat_activity WHERE pid = " + pid), "idle");
        EXPECT_EQ(other().value("SELECT count(*) FROM pg_stat_activity WHERE pid = " + pid +
                                " AND (backend_xmin IS NOT NULL OR state = 'idle in transaction (aborted)')"),
                  "0");
        EXPECT_EQ(other().value("SELECT count(*) FROM pg_locks l JOIN pg_class k ON k.oid = l.relation "
                                "WHERE l.pid = " +
                                pid + " AND k.relname = 'm001_dbf'"),
                  "0");
    }
    EXPECT_TRUE(errors_.empty()) << errorsText();
}

// Under another session's lock the structure, the rows, the drop and the
// index drop wait with a message, and Esc leaves the wait at once.
TEST_P(BrowserTablesDb, ALockedTableIsWaitedForUntilEsc) {
    makeDriverTable("m001_dbf", 3);
    auto holder = session();
    struct Case {
        const char* name;
        std::string keys;
    };
    const std::vector<Case> cases = {
        {"structure", "E{ESC}{WAIT}{ESC}"},
        {"rows", "D{ENTER}{ESC}{WAIT}{ESC}"},
        {"drop", "AS{ESC}{WAIT}"},
        {"index drop", "IAS{ESC}{WAIT}{ESC}{ESC}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string line = lineOf("m001_dbf");
        holdExclusively(*holder, "m001_dbf");
        // Old behaviour would wait here for good: the hold ends on its own.
        std::atomic<bool> done{false};
        std::thread guard([&] {
            const auto end = Clock::now() + std::chrono::seconds(20);
            while (!done && Clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(50));
            release(*holder);
        });
        ScreenAtKeyWait at;
        keys(line + c.keys);
        const auto start = Clock::now();
        rvz::ARQUIVOS_DA_CONEXAO_ATIVA();
        const auto spent = Clock::now() - start;
        done = true;
        guard.join();
        EXPECT_LT(spent, std::chrono::seconds(8));
        EXPECT_TRUE(seen(at.dumps(), "Espera abandonada, Tabela em uso por outra sessao"));
        EXPECT_TRUE(exists("m001_dbf"));
        EXPECT_EQ(controlRows("SR_MGMNTINDEXES", "M001_DBF"), "1");
        EXPECT_TRUE(rt::workAreas().usedAreas().empty());
    }
    EXPECT_TRUE(errors_.empty()) << errorsText();
}

// While rows are browsed, a page another session holds is waited for a
// bounded time; then the browse ends with a message, never the error
// dialog.
TEST_P(BrowserTablesDb, APageAnotherSessionHoldsEndsTheBrowseWithAMessage) {
    makeDriverTable("m001_dbf", 300);
    auto holder = session();
    bool held = false;
    const std::string line = lineOf("m001_dbf");
    atEveryKeyWait([&] {
        if (!held && rt::workAreas().areaOfAlias("AA") > 0) {
            holdExclusively(*holder, "m001_dbf");
            held = true;
        }
    });
    // A page read that waited for good would hang the test: the hold ends
    // on its own after 40 seconds.
    std::atomic<bool> done{false};
    std::thread guard([&] {
        const auto end = Clock::now() + std::chrono::seconds(40);
        while (!done && Clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (!done) release(*holder);
    });
    ScreenAtKeyWait at;
    // Rows from the top; a few waits pass in the browse, then its last page.
    keys(line + "D{ENTER}S{RIGHT}{LEFT}{RIGHT}{CTRL-PGDN}{WAIT}{ESC}");
    const auto start = Clock::now();
    rvz::ARQUIVOS_DA_CONEXAO_ATIVA();
    const auto spent = Clock::now() - start;
    done = true;
    guard.join();
    EXPECT_EQ(release(*holder), "");
    EXPECT_TRUE(held);
    EXPECT_GE(spent, rvz::kEsperaDeUmaPagina);
    EXPECT_LT(spent, rvz::kEsperaDeUmaPagina + std::chrono::seconds(10));
    EXPECT_TRUE(seen(at.dumps(), "Nao foi possivel ler os Dados da Tabela M001_DBF, olhe o sqlerror.log"));
    EXPECT_TRUE(rt::workAreas().usedAreas().empty());
}

// Held past the bound, the table is given up on with the server's words.
TEST_P(BrowserTablesDb, ALockedTableIsGivenUpOnAfterTheBound) {
    makeDriverTable("m001_dbf", 3);
    auto holder = session();
    const std::string line = lineOf("m001_dbf");
    holdExclusively(*holder, "m001_dbf");
    ScreenAtKeyWait at;
    keys(line + "E");  // the list's last wait gets Esc once the script is done
    const auto start = Clock::now();
    rvz::ARQUIVOS_DA_CONEXAO_ATIVA();
    const auto spent = Clock::now() - start;
    EXPECT_EQ(release(*holder), "");
    EXPECT_GE(spent, rvz::kEsperaPelaTabela);
    EXPECT_LT(spent, rvz::kEsperaPelaTabela + std::chrono::seconds(10));
    EXPECT_TRUE(seen(at.dumps(), "Tabela em uso por outra sessao: "));
    EXPECT_NE(log().find("Nao foi possivel ler a Estrutura da Tabela M001_DBF: Tabela em uso por outra sessao: "),
              std::string::npos)
        << log();
}

// A drop that must wait for another session's read never queues ahead of
// the other readers of the table (the shop's tills): they read on while it
// tries again, and it goes once the table is free.
TEST_P(BrowserTablesDb, AWaitingDropHoldsUpNoReader) {
    makeDriverTable("m001_dbf", 3);
    auto holder = session();
    auto reader = session();
    boundWaits(*reader, 1);
    const std::string line = lineOf("m001_dbf");
    holdForReading(*holder, "m001_dbf");
    std::atomic<int> reads{0};
    std::vector<std::string> blocked;
    std::thread tills([&] {
        const auto end = Clock::now() + std::chrono::seconds(3);
        while (Clock::now() < end) {
            if (std::string why = reader->run("SELECT count(*) FROM " + q("m001_dbf")); why.empty()) ++reads;
            else blocked.push_back(why);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        if (isPg()) holder->run("COMMIT");
        else holder->run("COMMIT");
    });
    keys(line + "AS");
    rvz::ARQUIVOS_DA_CONEXAO_ATIVA();
    tills.join();
    EXPECT_TRUE(blocked.empty()) << blocked.front();
    EXPECT_GE(reads.load(), 10);
    EXPECT_FALSE(exists("m001_dbf"));
    EXPECT_EQ(controlRows("SR_MGMNTTABLES", "M001_DBF"), "0");
}

// A table dropped by another session while the list is open: its
// structure cannot be read, and then every next action is sound; the
// drop's log entry gives the true reason.
TEST_P(BrowserTablesDb, AFailedReadLeavesTheNextActionsSound) {
    makeDriverTable("m001_dbf", 3);
    makeDriverTable("m999_dbf", 1);
    const int m001 = indexOf("m001_dbf"), m999 = indexOf("m999_dbf");
    // At the list's first wait for a key.
    bool dropped = false;
    idle_.push_back(rt::addIdleCallback([&] {
        if (!dropped) dropped = other().run("DROP TABLE " + q("m999_dbf")).empty();
    }));
    ScreenAtKeyWait at;
    keys(moves(0, m999) + "E{WAIT}" + moves(m999, m001) + "E{WAIT}{ESC}I{WAIT}{ESC}D{ENTER}S{ESC}" +
         moves(m001, m999) + "AS{WAIT}");
    rvz::ARQUIVOS_DA_CONEXAO_ATIVA();
    EXPECT_TRUE(dropped);
    EXPECT_TRUE(seen(at.dumps(), "Nao foi possivel ler a Estrutura da Tabela M999_DBF"));
    EXPECT_TRUE(seen(at.dumps(), "  C496          C          20         0"));
    EXPECT_TRUE(seen(at.dumps(), "< Total de Indices 1 >"));
    EXPECT_TRUE(seen(at.dumps(), "Registro: 1/3"));
    EXPECT_TRUE(seen(at.dumps(), "Nao foi possivel apagar a Tabela M999_DBF"));
    const std::string text = log();
    const std::size_t entry = text.find("Nao foi possivel apagar a Tabela M999_DBF: ");
    ASSERT_NE(entry, std::string::npos) << text;
    EXPECT_EQ(text.find("aborted", entry), std::string::npos) << text.substr(entry);
    EXPECT_TRUE(exists("m001_dbf"));
}

TEST_P(BrowserTablesDb, ALostConnectionIsSaidAsLost) {
    ASSERT_FALSE(rvz::linhaDaConexao().empty());
    killMain();
    ScreenAtKeyWait at;
    keys("{WAIT}");
    rvz::ARQUIVOS_DA_CONEXAO_ATIVA();
    EXPECT_TRUE(seen(at.dumps(), "Conexao com o Banco de Dados perdida, conecte de novo (opcao A)"));
    EXPECT_FALSE(seen(at.dumps(), "Total de Arquivos"));
    EXPECT_EQ(rvz::linhaDaConexao(), "") << "the menu no longer shows it";
    EXPECT_NE(log().find("Conexao com o Banco de Dados perdida"), std::string::npos) << log();
}

// The server ends the session while the list is shown: whichever key comes
// next says the connection is lost (never a structure not read, no rows, a
// table not dropped, or no indexes), the browser leaves, and the menu no
// longer shows the connection.
TEST_P(BrowserTablesDb, EveryActionAfterTheServerEndedTheSessionSaysItIsLost) {
    makeDriverTable("m001_dbf", 2);
    for (const char* script : {"E", "D{ENTER}", "AS", "I"}) {
        SCOPED_TRACE(script);
        ASSERT_GT(openMain(), 0);
        bool killed = false;
        const int idle = rt::addIdleCallback([&] {
            if (!killed) killed = killMain();
        });
        ScreenAtKeyWait at;
        keys(std::string(script) + "{WAIT}{WAIT}");
        rvz::ARQUIVOS_DA_CONEXAO_ATIVA();
        rt::deleteIdleCallback(idle);
        EXPECT_TRUE(killed);
        EXPECT_TRUE(seen(at.dumps(), "Conexao com o Banco de Dados perdida, conecte de novo (opcao A)"))
            << (at.dumps().empty() ? std::string() : at.dumps().back());
        for (const char* wrong : {"Nao foi possivel", "Total de Indices 0", "Estrutura da Tabela", "Registro:"})
            EXPECT_FALSE(seen(at.dumps(), wrong)) << wrong;
        EXPECT_EQ(rvz::linhaDaConexao(), "");
        EXPECT_TRUE(exists("m001_dbf"));
    }
}

// "Drop all" drops a partitioned table with its partitions and says
// nothing of the partitions it then finds gone.
TEST_P(BrowserTablesDb, DropAllSaysNothingOfPartitionsGoneWithTheirParent) {
    if (!isPg()) GTEST_SKIP() << "MariaDB lists a partitioned table as one";
    sql("CREATE TABLE vendas (dia DATE, valor INTEGER) PARTITION BY RANGE (dia)");
    sql("CREATE TABLE vendas_2023 PARTITION OF vendas FOR VALUES FROM ('2023-01-01') TO ('2024-01-01')");
    sql("CREATE TABLE vendas_2024 PARTITION OF vendas FOR VALUES FROM ('2024-01-01') TO ('2025-01-01')");
    makeDriverTable("m001_dbf", 1);
    ScreenAtKeyWait at;
    keys("TS{WAIT}{WAIT}{WAIT}");
    rvz::ARQUIVOS_DA_CONEXAO_ATIVA();
    for (const char* t : {"vendas", "vendas_2023", "vendas_2024", "m001_dbf"}) EXPECT_FALSE(exists(t)) << t;
    EXPECT_FALSE(seen(at.dumps(), "Nao foi possivel apagar")) << at.dumps().back();
    EXPECT_EQ(log().find("Nao foi possivel apagar"), std::string::npos) << log();
}

// A name that ends in a blank is not the name without it: it shows as the
// server holds it, in double quotes, and "A" drops exactly it; what cannot
// reach it (the rows, through the driver's file-name mapping, which trims
// names) says why.  MariaDB takes no such name.
TEST_P(BrowserTablesDb, ANameEndingInABlankIsDroppedExactlyOrRefused) {
    if (!isPg()) GTEST_SKIP() << "MariaDB refuses table names that end in a blank";
    makeDriverTable("trail", 5);
    makeTable("trail ", 3);
    makeTable("solo ", 2);

    ScreenAtKeyWait at;
    keys(lineOf("trail ") + "AS");
    rvz::ARQUIVOS_DA_CONEXAO_ATIVA();
    EXPECT_TRUE(seen(at.dumps(), "\"trail \" ? (S/N)")) << at.dumps().back();
    EXPECT_TRUE(seen(at.dumps(), "TRAIL "));
    EXPECT_FALSE(exists("trail "));
    EXPECT_EQ(rowsOf("trail"), "5");
    EXPECT_EQ(controlRows("SR_MGMNTTABLES", "TRAIL"), "1");

    ScreenAtKeyWait solo;
    keys(lineOf("solo ") + "D{ENTER}{WAIT}{ESC}");
    rvz::ARQUIVOS_DA_CONEXAO_ATIVA();
    EXPECT_TRUE(seen(solo.dumps(), "Dados nao mostrados: nome fora do padrao")) << solo.dumps().back();
    EXPECT_FALSE(seen(solo.dumps(), "Nao foi possivel abrir a Tabela"));
    keys(lineOf("solo ") + "AS");
    rvz::ARQUIVOS_DA_CONEXAO_ATIVA();
    EXPECT_FALSE(exists("solo "));
    EXPECT_EQ(rowsOf("trail"), "5");
    EXPECT_TRUE(rt::workAreas().usedAreas().empty());
    EXPECT_TRUE(errors_.empty()) << errorsText();
}

// "I", "A" drops only the indexes the table holds, each by the whole name
// it is registered under: a table kept by a rename keeps the indexes the
// registrations of its old name still name (PostgreSQL says whose they
// are; on MariaDB an index is a table's own and the drop cannot reach
// another's), and a registration past 30 characters is not read as the
// one it ends with.
TEST_P(BrowserTablesDb, AnIndexDropRemovesOnlyTheTablesOwnIndexesByTheirWholeNames) {
    makeDriverTable("m208_dbf", 2);
    sql("ALTER TABLE " + q("m208_dbf") + " RENAME TO " + q("m208_bkp"));
    makeTable("m208_dbf", 1);
    const std::string kept = indexCount("m208_bkp");
    ASSERT_NE(kept, "0");

    ScreenAtKeyWait at;
    keys(lineOf("m208_dbf") + "I{WAIT}AS{WAIT}{ESC}{ESC}");
    rvz::ARQUIVOS_DA_CONEXAO_ATIVA();
    EXPECT_EQ(indexCount("m208_bkp"), kept);
    EXPECT_EQ(rowsOf("m208_bkp"), "2");
    if (isPg()) {
        EXPECT_TRUE(seen(at.dumps(), "Indices de outra tabela nao excluidos: m208_dbf_x_01 (m208_bkp)"))
            << at.dumps().back();
        EXPECT_FALSE(seen(at.dumps(), "Excluiu os Indices"));
        EXPECT_EQ(controlRows("SR_MGMNTINDEXES", "M208_DBF"), "1");
    }

    // Two registrations of another tool on a table of the driver's, one
    // name the last 30 characters of the other, each with its own index.
    makeDriverTable("m210_dbf", 2);
    const std::string shortName = "INDICE_CURTO_DE_TRINTA_LETRAS_";  // 30
    const std::string longName = "FERRAMENTA_" + shortName;          // 41
    ASSERT_EQ(shortName.size(), 30u);
    for (const auto& [name, phys] : {std::pair<std::string, std::string>{longName, "idx_longo"},
                                     std::pair<std::string, std::string>{shortName, "idx_curto"}}) {
        sql("CREATE INDEX " + phys + " ON " + q("m210_dbf") + " (c001)");
        sql("INSERT INTO SR_MGMNTINDEXES (TABLE_, SIGNATURE_, IDXNAME_, PHIS_NAME_, IDXKEY_, IDXFOR_, IDXCOL_, TAG_, "
            "TAGNUM_) VALUES ('M210_DBF', '', '" +
            name + "', '" + phys + "', 'C001', '', '', '01', '000001')");
    }
    const std::string before = indexCount("m210_dbf");
    ScreenAtKeyWait longOne;
    keys(lineOf("m210_dbf") + "I{WAIT}AS{WAIT}{ESC}{ESC}");  // the first line: the long name
    rvz::ARQUIVOS_DA_CONEXAO_ATIVA();
    EXPECT_TRUE(seen(longOne.dumps(), "Excluiu os Indices")) << longOne.dumps().back();
    EXPECT_EQ(std::stoi(indexCount("m210_dbf")), std::stoi(before) - 1);
    const std::string named = isPg() ? "SELECT count(*) FROM pg_indexes WHERE indexname = "
                                     : "SELECT count(*) FROM information_schema.statistics WHERE table_schema = "
                                       "DATABASE() AND index_name = ";
    EXPECT_EQ(other().value(named + literal("idx_longo")), "0");
    EXPECT_EQ(other().value(named + literal("idx_curto")), "1");
    EXPECT_EQ(other().value("SELECT count(*) FROM SR_MGMNTINDEXES WHERE IDXNAME_ = " + literal(shortName)), "1");
    EXPECT_EQ(other().value("SELECT count(*) FROM SR_MGMNTINDEXES WHERE IDXNAME_ = " + literal(longName)), "0");
    EXPECT_TRUE(errors_.empty()) << errorsText();
}

// A table whose name holds a character the session's code page lacks (the
// program speaks Latin-1) leaves the list readable: the others are listed
// and acted on, and that one shows apart and is refused, saying why.
TEST_P(BrowserTablesDb, ANameOutsideTheCodePageLeavesTheListReadable) {
    auto db = rvz::testing::ScratchDatabase::withOptions(
        server_, backend().type,
        isPg() ? " TEMPLATE template0 ENCODING 'UTF8' LC_COLLATE 'C' LC_CTYPE 'C'" : " CHARACTER SET utf8mb4");
    ASSERT_TRUE(db->ok());
    OtherSession maker(db->server(), isPg());
    ASSERT_TRUE(maker.ok());
    ASSERT_EQ(maker.run(isPg() ? "SET client_encoding TO 'UTF8'" : "SET NAMES utf8mb4"), "");
    const std::string japan = "\xE6\x97\xA5\xE6\x9C\xAC";  // U+65E5 U+672C
    for (const std::string& name : {japan, std::string("vendas")})
        ASSERT_EQ(maker.run("CREATE TABLE " + q(name) + " (a INTEGER)"), "") << name;
    const int n = rvz::SR_ADDCONNECTION(backend().type, db->server().connectionString());
    ASSERT_GT(n, 0);
    rt::setName("NCNN", n);
    struct Back {
        int main, n;
        ~Back() {
            rt::setName("NCNN", main);
            rvz::SR_ENDCONNECTION(n);
            rvz::SR_SETACTIVECONNECTION(main);
        }
    } back{main_, n};

    const std::string shown = "<U+65E5><U+672C>";
    ScreenAtKeyWait at;
    keys(lineOf(shown) + "D{WAIT}A{WAIT}" + moves(indexOf(shown), indexOf("vendas")) + "AS");
    rvz::ARQUIVOS_DA_CONEXAO_ATIVA();
    EXPECT_FALSE(seen(at.dumps(), "Nao foi possivel ler a lista de Tabelas")) << at.dumps().front();
    EXPECT_TRUE(seen(at.dumps(), "VENDAS"));
    EXPECT_TRUE(seen(at.dumps(), "Nome fora da pagina de codigo, tabela inalcancavel: " + shown)) << at.dumps().back();
    EXPECT_EQ(maker.value(isPg() ? "SELECT count(*) FROM pg_tables WHERE schemaname = 'public' AND tablename = '" +
                                       japan + "'"
                                 : "SELECT count(*) FROM information_schema.tables WHERE table_schema = DATABASE() "
                                   "AND table_name = '" +
                                       japan + "'"),
              "1");
    EXPECT_EQ(maker.value(isPg() ? "SELECT count(*) FROM pg_tables WHERE tablename = 'vendas'"
                                 : "SELECT count(*) FROM information_schema.tables WHERE table_schema = DATABASE() "
                                   "AND table_name = 'vendas'"),
              "0");
    EXPECT_TRUE(errors_.empty()) << errorsText();
}

RVZ_INSTANTIATE_SERVERS(BrowserTablesDb);

}  // namespace
