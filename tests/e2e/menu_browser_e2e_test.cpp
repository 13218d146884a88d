// The real program at a real terminal (tmux, 80x25) on both servers, as a
// new operator uses it: the connect dialog with a password shorter than the
// default the dialog puts in the field, then the table browser on a table
// the export made (its structure, indexes and rows, then dropped), each
// action on the table as the server names it (MariaDB's names are
// case-sensitive on Linux).
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/control_scratch_db.h"
#include "common/dbf_fixture.h"
#include "common/other_session.h"
#include "common/server_fixture.h"
#include "common/test_files.h"
#include "common/tmux_pane.h"
#include "runtime/convert.h"
#include "sqldriver/sqlconnection.h"

namespace rvz {
namespace {

namespace fs = std::filesystem;
using testing::runShell;
using testing::shellQuoted;

class MenuBrowserE2e : public testing::ServerTest {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        if (!ready()) return;
        exe_ = testing::programPath();
        if (!fs::exists(exe_)) GTEST_SKIP() << "roviveza not built at " << exe_;
        if (!testing::tmuxInstalled()) GTEST_SKIP() << "tmux is not installed";
        enterScratchFolder("rvz-menu-browser");
        if (!ready()) return;
        ASSERT_GT(openMain(), 0);
    }

    // A statement on the main connection; true when the server took it.
    bool run(const std::string& sql) {
        SR_CONNECTION& c = conn();
        const int rc = c.Exec(sql, false);
        c.Commit();
        return sqlrc::succeeded(rc);
    }

    // The program in a pane of 80x25 in `dir`; its menu is up.
    std::unique_ptr<testing::TmuxPane> program(const std::string& name, const fs::path& dir) {
        auto t = std::make_unique<testing::TmuxPane>(
            name,
            "cd " + shellQuoted(dir.string()) +
                " && env -u RVZ_CONSOLE -u RVZ_KEYS -u RVZ_SCREEN_DUMP TERM=xterm-256color " + shellQuoted(exe_) +
                "; echo EXITED:$?; sleep 60",
            80, 25);
        EXPECT_TRUE(t->waitFor("O P C O E S")) << t->capture();
        return t;
    }
    static void type(testing::TmuxPane& t, const std::string& text) {
        t.cmd("send-keys -t rvz -l " + shellQuoted(text));
    }
    // Option A as an operator fills it in; true once the program says it is
    // connected.
    bool signIn(testing::TmuxPane& t, const std::string& host, const std::string& database, const std::string& user,
                const std::string& password) {
        t.keys("A");
        if (!t.waitFor("Modulo de Comunicar")) return false;
        type(t, isPg() ? "P" : "M");  // one character: the cursor moves on to the host
        for (const std::string& value : {host, database, user}) {
            type(t, value);
            t.keys("C-y Enter");
        }
        type(t, password);
        t.keys("Enter");
        return t.waitFor("Conexao OK, Numero da Conexao");
    }

    std::string exe_;
};

TEST_P(MenuBrowserE2e, AShortPasswordConnectsAndATableShowsWholeThenGoes) {
    // A login of its own whose password is shorter than the dialog's
    // default ("wubdex"), owning a database of its own.
    const std::string login = "rvz_k9_" + std::to_string(::getpid());
    const std::string password = "k9";
    auto db = std::make_unique<testing::ScratchDatabase>(server_, backend().type);
    ASSERT_TRUE(db->ok());
    const bool created = isPg() ? run("CREATE ROLE " + login + " LOGIN PASSWORD '" + password + "'")
                                : run("CREATE USER '" + login + "'@'%' IDENTIFIED BY '" + password + "'");
    if (!created) {
        if (testing::inCi()) FAIL() << "the test user cannot create logins";
        GTEST_SKIP() << "the test user cannot create logins (restart the servers with scripts/servers.sh)";
    }
    // The database first: what the login made in it would keep the login.
    struct DropLogin {
        std::function<void()> f;
        ~DropLogin() { f(); }
    } dropLogin{[&] {
        db.reset();
        run(isPg() ? "DROP ROLE " + login : "DROP USER '" + login + "'@'%'");
    }};
    testing::ServerInfo target = db->server();
    if (isPg()) {
        ASSERT_TRUE(run("GRANT ALL ON DATABASE " + target.database + " TO " + login));
        // The public schema of a new database admits its owner alone.
        const int n = SR_ADDCONNECTION(conntype::PostgreSQL + conntype::QueryOnly, target.connectionString());
        ASSERT_GT(n, 0);
        EXPECT_EQ(SR_GETCNN(n)->Exec("GRANT ALL ON SCHEMA public TO " + login, false), sqlrc::Success);
        SR_GETCNN(n)->Commit();
        SR_ENDCONNECTION(n);
        SR_SETACTIVECONNECTION(main_);
    } else {
        ASSERT_TRUE(run("GRANT ALL ON " + target.database + ".* TO '" + login + "'@'%'"));
    }
    target.user = login;
    target.password = password;
    const std::string host = target.host + ":" + std::to_string(target.port);
    const std::string letter = isPg() ? "P" : "M";

    // The table, made by the export as the login: GR (m002), its key and
    // its second index.
    const fs::path dir = scratchFolder();
    testing::dbf::DbfWriter()
        .field("C005", 'C', 3)
        .field("C006", 'C', 30)
        .record({"G01", "Gerencia"})
        .record({"G02", "Producao"})
        .write((dir / "m002.dbf").string());
    int status = -1;
    const std::string exported =
        runShell("cd " + shellQuoted(dir.string()) + " && env -u RVZ_KEYS RVZ_CONSOLE=memory " + shellQuoted(exe_) +
                     " EXP " + letter + " " + shellQuoted(host) + " " + shellQuoted(target.database) + " " +
                     shellQuoted(login) + " " + password + " 2>&1 </dev/null",
                 &status);
    ASSERT_EQ(status, 0) << exported;
    fs::remove(dir / "m002.dbf");

    auto pane = program("rvz_menu_browser", dir);
    testing::TmuxPane& t = *pane;
    auto type = [&t](const std::string& text) { MenuBrowserE2e::type(t, text); };

    // The type's check puts "wubdex" in the empty password; the login's two
    // characters are typed over it, nothing else.
    ASSERT_TRUE(signIn(t, host, target.database, login, password)) << t.capture();
    t.keys("Enter");
    ASSERT_TRUE(t.waitFor(std::string(">>> ") + (isPg() ? "PostgreSql" : "MySql") + " = Conexao.: ")) << t.capture();

    // The browser: find the table, then its structure, indexes and rows.
    t.keys("C");
    ASSERT_TRUE(t.waitFor("Arquivos da Conexao Ativa")) << t.capture();
    t.keys("P");
    ASSERT_TRUE(t.waitFor("Arquivo(s).....:")) << t.capture();
    type("m002");
    t.keys("C-y Enter");
    t.keys("E");
    ASSERT_TRUE(t.waitFor("Estrutura da Tabela M002_DBF")) << t.capture();
    ASSERT_TRUE(t.waitFor("  C006          C          30         0")) << t.capture();
    EXPECT_EQ(t.capture().find("Total de Campos 0"), std::string::npos) << t.capture();
    t.keys("Escape");
    t.keys("I");
    ASSERT_TRUE(t.waitFor("Indices da Conexao Ativa")) << t.capture();
    ASSERT_TRUE(t.waitFor("M002_DBF_X   M002_DBF_X_02")) << t.capture();
    t.keys("Escape");
    t.keys("D");
    ASSERT_TRUE(t.waitFor("Posicao para Posicionar")) << t.capture();
    t.keys("Enter");
    ASSERT_TRUE(t.waitFor("Posicionar no Inicio")) << t.capture();
    t.keys("S");
    ASSERT_TRUE(t.waitFor("Registro: 1/2")) << t.capture();
    ASSERT_TRUE(t.waitFor("Producao")) << t.capture();
    t.keys("Escape");

    // Dropped, then the program is left.
    ASSERT_TRUE(t.waitFor("Arquivos da Conexao Ativa")) << t.capture();
    t.keys("A");
    ASSERT_TRUE(t.waitFor("Confirma a Exclusao da Tabela M002_DBF")) << t.capture();
    t.keys("S");
    ASSERT_TRUE(t.waitFor("O P C O E S")) << t.capture();
    t.keys("Escape");
    ASSERT_TRUE(t.waitFor("EXITED:0")) << t.capture();

    const int n = SR_ADDCONNECTION(backend().type + conntype::QueryOnly, db->server().connectionString());
    ASSERT_GT(n, 0);
    EXPECT_FALSE(sqlrc::succeeded(SR_GETCNN(n)->Exec("SELECT 1 FROM m002_dbf", false))) << "the table is gone";
    SR_ENDCONNECTION(n);
    SR_SETACTIVECONNECTION(main_);
}

// Tables others made beside one another whose names the driver's file-name
// mapping would make one: the line "A" and "S" act on is the table dropped,
// and no other; 63-character names show whole, the question with them.
TEST_P(MenuBrowserE2e, ADropOnALongNameRemovesThatTableAndNoOther) {
    auto db = std::make_unique<testing::ScratchDatabase>(server_, backend().type);
    ASSERT_TRUE(db->ok());
    const testing::ServerInfo target = db->server();
    const int n = SR_ADDCONNECTION(backend().type + conntype::QueryOnly, target.connectionString());
    ASSERT_GT(n, 0);
    SR_CONNECTION& c = *SR_GETCNN(n);
    auto made = [&](const std::string& sql) {
        const bool ok = sqlrc::succeeded(c.Exec(sql, false));
        c.Commit();
        return ok;
    };
    auto count = [&](const std::string& table) {
        rt::Value rows;
        c.Exec("SELECT count(*) FROM " + table, false, true, &rows);
        c.Commit();
        return rows.size() == 1 ? rt::toText(rows.at(0).at(0)) : std::string("gone");
    };
    const std::string stem = "tabela_de_nome_longo_feita_por_outro_sistema";  // 44 of 63 characters
    const std::string longOne = stem + "_com_mais_letras_01", longTwo = stem + "_com_mais_letras_02";
    for (const auto& [table, rows] : std::vector<std::pair<std::string, int>>{
             {"movimentacao_estoque_filial_01", 10}, {"bkp_movimentacao_estoque_filial_01", 5}, {longOne, 2},
             {longTwo, 3}}) {
        ASSERT_TRUE(made("CREATE TABLE " + table + " (a INTEGER)"));
        for (int i = 0; i < rows; ++i) ASSERT_TRUE(made("INSERT INTO " + table + " VALUES (" + std::to_string(i) + ")"));
    }

    const std::string host = target.host + ":" + std::to_string(target.port);
    auto pane = program("rvz_browser_names", scratchFolder());
    testing::TmuxPane& t = *pane;
    auto type = [&t](const std::string& text) { MenuBrowserE2e::type(t, text); };
    ASSERT_TRUE(signIn(t, host, target.database, target.user, target.password)) << t.capture();
    t.keys("Enter");

    // The long names listed whole, each on a line of its own.
    t.keys("C");
    ASSERT_TRUE(t.waitFor("Arquivos da Conexao Ativa")) << t.capture();
    std::string upperOne = longOne, upperTwo = longTwo;
    for (std::string* u : {&upperOne, &upperTwo}) std::transform(u->begin(), u->end(), u->begin(), ::toupper);
    EXPECT_TRUE(t.waitFor(upperOne)) << t.capture();
    EXPECT_TRUE(t.waitFor(upperTwo)) << t.capture();

    // The backup copy, found by its prefix, is the one dropped.
    t.keys("P");
    ASSERT_TRUE(t.waitFor("Arquivo(s).....:")) << t.capture();
    type("bkp");
    t.keys("C-y Enter");
    t.keys("A");
    ASSERT_TRUE(t.waitFor("Confirma a Exclusao da Tabela BKP_MOVIMENTACAO_ESTOQUE_FILIAL_01 ? (S/N)")) << t.capture();
    t.keys("S");
    ASSERT_TRUE(t.waitFor("O P C O E S")) << t.capture();
    EXPECT_EQ(count("bkp_movimentacao_estoque_filial_01"), "gone");
    EXPECT_EQ(count("movimentacao_estoque_filial_01"), "10");

    // The second 63-character name: its question keeps "? (S/N)" on the
    // 80-column row, and it alone goes.
    t.keys("C");
    ASSERT_TRUE(t.waitFor("Arquivos da Conexao Ativa")) << t.capture();
    t.keys("P");
    ASSERT_TRUE(t.waitFor("Arquivo(s).....:")) << t.capture();
    type("tabela_de_no");
    t.keys("C-y Enter");
    t.keys("Down");
    t.keys("A");
    ASSERT_TRUE(t.waitFor(upperTwo + " ? (S/N)")) << t.capture();
    t.keys("S");
    ASSERT_TRUE(t.waitFor("O P C O E S")) << t.capture();
    t.keys("Escape");
    ASSERT_TRUE(t.waitFor("EXITED:0")) << t.capture();
    EXPECT_EQ(count(longTwo), "gone");
    EXPECT_EQ(count(longOne), "2");
    EXPECT_EQ(count("movimentacao_estoque_filial_01"), "10");
    SR_ENDCONNECTION(n);
    SR_SETACTIVECONNECTION(main_);
}

// In a UTF8 database the program speaks Latin-1 to: a table whose name
// Latin-1 lacks shows apart and is refused, the others are listed; the
// index drop of a table made under the name of one kept by a rename leaves
// the renamed table's indexes (PostgreSQL, where index names are the
// schema's, says whose they are); a name ending in a blank is dropped
// exactly (PostgreSQL: MariaDB takes no such name).
TEST_P(MenuBrowserE2e, EachActionReachesOnlyTheTableOfItsLine) {
    auto db = testing::ScratchDatabase::withOptions(
        server_, backend().type,
        isPg() ? " TEMPLATE template0 ENCODING 'UTF8' LC_COLLATE 'C' LC_CTYPE 'C'" : " CHARACTER SET utf8mb4");
    ASSERT_TRUE(db->ok());
    const testing::ServerInfo target = db->server();
    const std::string host = target.host + ":" + std::to_string(target.port);
    const fs::path dir = scratchFolder();
    testing::dbf::DbfWriter()
        .field("C005", 'C', 3)
        .field("C006", 'C', 30)
        .record({"G01", "Gerencia"})
        .write((dir / "m002.dbf").string());
    int status = -1;
    const std::string exported =
        runShell("cd " + shellQuoted(dir.string()) + " && env -u RVZ_KEYS RVZ_CONSOLE=memory " + shellQuoted(exe_) +
                     " EXP " + (isPg() ? "P" : "M") + " " + shellQuoted(host) + " " + shellQuoted(target.database) +
                     " " + shellQuoted(target.user) + " " + shellQuoted(target.password) + " 2>&1 </dev/null",
                 &status);
    ASSERT_EQ(status, 0) << exported;
    fs::remove(dir / "m002.dbf");

    testing::OtherSession other(target, isPg());
    ASSERT_TRUE(other.ok());
    const char quote = isPg() ? '"' : '`';
    auto q = [&](const std::string& n) { return quote + n + quote; };
    const std::string japan = "\xE6\x97\xA5\xE6\x9C\xAC";  // U+65E5 U+672C
    std::vector<std::string> made = {isPg() ? "SET client_encoding TO 'UTF8'" : "SET NAMES utf8mb4",
                                     "ALTER TABLE m002_dbf RENAME TO m002_bkp", "CREATE TABLE m002_dbf (a INTEGER)",
                                     "CREATE TABLE " + q(japan) + " (a INTEGER)"};
    if (isPg())
        for (const std::string& name : {std::string("trail"), std::string("trail ")})
            made.push_back("CREATE TABLE " + q(name) + " (a INTEGER)");
    for (const std::string& sql : made) ASSERT_EQ(other.run(sql), "") << sql;
    auto value = [&](const std::string& pg, const std::string& my) { return other.value(isPg() ? pg : my); };
    auto indexesOf = [&](const std::string& table) {
        return value("SELECT count(*) FROM pg_indexes WHERE tablename = '" + table + "'",
                     "SELECT count(DISTINCT index_name) FROM information_schema.statistics WHERE table_schema = "
                     "DATABASE() AND table_name = '" +
                         table + "'");
    };
    const std::string kept = indexesOf("m002_bkp");
    ASSERT_NE(kept, "0");

    auto pane = program("rvz_browser_line", dir);
    testing::TmuxPane& t = *pane;
    auto type = [&t](const std::string& text) { MenuBrowserE2e::type(t, text); };
    auto find = [&](const std::string& prefix) {
        t.keys("P");
        ASSERT_TRUE(t.waitFor("Arquivo(s).....:")) << t.capture();
        type(prefix);
        t.keys("C-y Enter");
    };
    ASSERT_TRUE(signIn(t, host, target.database, target.user, target.password)) << t.capture();
    t.keys("Enter");
    t.keys("C");
    ASSERT_TRUE(t.waitFor("Arquivos da Conexao Ativa")) << t.capture();
    const std::string shown = "<U+65E5><U+672C>";
    ASSERT_TRUE(t.waitFor(shown)) << t.capture();
    ASSERT_TRUE(t.waitFor("M002_BKP")) << t.capture();
    find("<U+");
    t.keys("D");
    ASSERT_TRUE(t.waitFor("Nome fora da pagina de codigo, tabela inalcancavel: " + shown)) << t.capture();
    t.keys("Enter");

    find("m002_d");
    t.keys("I");
    ASSERT_TRUE(t.waitFor("M002_DBF_X   M002_DBF_X_02")) << t.capture();
    t.keys("A");
    ASSERT_TRUE(t.waitFor("Confirma a Exclusao dos Indices")) << t.capture();
    t.keys("S");
    ASSERT_TRUE(
        t.waitFor(isPg() ? "Indices de outra tabela nao excluidos: m002_dbf_x_01 (m002_bkp)" : "Excluiu os Indices"))
        << t.capture();
    t.keys("Enter");
    t.keys("Escape");
    ASSERT_TRUE(t.waitFor("Arquivos da Conexao Ativa")) << t.capture();
    EXPECT_EQ(indexesOf("m002_bkp"), kept);

    if (isPg()) {
        find("\"TRAIL");
        t.keys("A");
        ASSERT_TRUE(t.waitFor("Confirma a Exclusao da Tabela \"trail \" ? (S/N)")) << t.capture();
        t.keys("S");
        ASSERT_TRUE(t.waitFor("O P C O E S")) << t.capture();
        EXPECT_EQ(other.value("SELECT count(*) FROM pg_tables WHERE tablename = 'trail '"), "0");
        EXPECT_EQ(other.value("SELECT count(*) FROM pg_tables WHERE tablename = 'trail'"), "1");
    } else {
        t.keys("Escape");
        ASSERT_TRUE(t.waitFor("O P C O E S")) << t.capture();
    }
    t.keys("Escape");
    ASSERT_TRUE(t.waitFor("EXITED:0")) << t.capture();
    EXPECT_EQ(
        value("SELECT count(*) FROM pg_tables WHERE tablename = '" + japan + "'",
              "SELECT count(*) FROM information_schema.tables WHERE table_schema = DATABASE() AND table_name = '" +
                  japan + "'"),
        "1");
}

RVZ_INSTANTIATE_SERVERS(MenuBrowserE2e);

}  // namespace
}  // namespace rvz
