// The connect dialog and the table browser against both real servers: a
// wrong password is refused and the live connection stays, right values
// connect; a table made through the SQL work area is found by prefix, its
// rows are shown, and it is dropped; a table without the record-number
// column (and the driver's control tables) says why it cannot be shown and
// the list stays, in name order on both servers; the data version is read
// from the users table.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "common/server_fixture.h"
#include "runtime/error.h"
#include "runtime/names.h"
#include "runtime/workarea.h"
#include "sqldriver/catalog_functions.h"
#include "sqldriver/sqlconnection.h"
#include "sqldriver/switches.h"
#include "startup/connect_dialog.h"
#include "startup/menu.h"
#include "startup/table_browser.h"

namespace {

using rvz::testing::ScreenAtKeyWait;

// Scripted-key text that types `s` literally.
std::string typed(const std::string& s) {
    std::string out;
    for (char c : s) out += c == '{' ? "{LBRACE}" : c == '}' ? "{RBRACE}" : std::string(1, c);
    return out;
}

// The main connection is made by the dialog under test, not by the fixture.
class BrowserDb : public rvz::testing::ConsoleServerTest {
protected:
    void SetUp() override {
        ConsoleServerTest::SetUp();
        if (!ready()) return;
        enterScratchFolder("rvz-menu-db");
        rvz::SR_USEDELETEDS(false);
        rvz::SR_SETFASTOPEN(true);
        rt::declareGlobal("NCNN", 0);
        rt::declareGlobal("WARQUI1", server_.host + ":" + std::to_string(server_.port) + "   ");
        rt::declareGlobal("WBASED1", server_.database + "   ");
        rt::declareGlobal("WUSUAR1", server_.user + "   ");
        table_ = "M97" + std::to_string(::getpid() % 100) + "_DBF";
    }
    void TearDown() override {
        rt::workAreas().closeAll();
        if (rt::nameNumber("NCNN") > 0) rvz::SR_DROPTABLE(table_);
        ConsoleServerTest::TearDown();
    }

    const char* letter() const { return isPg() ? "P" : "M"; }

    // Connects through the dialog; answers the new handle (0 on failure).
    int connect(const std::string& password) {
        keys(std::string(letter()) + "{ENTER}{ENTER}{ENTER}" + typed(password) + "{CTRL-Y}{ENTER}{WAIT}{ESC}");
        rvz::COMUNICAR();
        return static_cast<int>(rt::nameNumber("NCNN"));
    }

    static bool seen(const std::vector<std::string>& dumps, const std::string& text) {
        return std::any_of(dumps.begin(), dumps.end(),
                           [&](const std::string& d) { return d.find(text) != std::string::npos; });
    }

    bool makeTable(const std::string& name, const std::vector<std::pair<std::string, std::string>>& rows,
                   bool indexed = false) {
        rt::OpenInfo info;
        info.name = name;
        info.alias = "MK";
        info.driver = "SQLDRV";
        info.connection = static_cast<int>(rt::nameNumber("NCNN"));
        info.area = rt::workAreas().freeArea();
        if (!rvz::driverSqlPresente() ||
            !rt::workAreas().create(info, {{"C001", 'C', 3, 0}, {"C496", 'C', 20, 0}}, true))
            return false;
        for (const auto& [a, b] : rows) {
            rt::dbAppend();
            rt::fieldPutByName("C001", a);
            rt::fieldPutByName("C496", b);
        }
        rt::dbCommit();
        if (indexed) {
            rt::OrderCreateInfo order;
            order.bag = name + "_X";
            order.tag = "01";
            order.keyText = "C001";
            if (!rt::currentArea()->orderCreate(order)) return false;
        }
        rt::workAreas().close(info.area);
        return true;
    }

    std::string table_;
};

TEST_P(BrowserDb, WrongPasswordLeavesNoMainConnectionAndRightValuesConnect) {
    const int first = connect(server_.password);
    ASSERT_GT(first, 0);
    EXPECT_EQ(rt::nameText("V_TIPO_BANCO_DADOS"), letter());
    EXPECT_NE(rvz::linhaDaConexao().find("Conexao.: " + std::to_string(first) + " = Dados.: " + server_.database),
              std::string::npos);

    ScreenAtKeyWait at;
    EXPECT_EQ(connect(server_.password + "x"), 0);
    EXPECT_TRUE(seen(at.dumps(), "Erro de Conexao , olhe o sql1.log"));
    EXPECT_NE(rvz::SR_GETCNN(first), nullptr) << "the earlier connection is not ended";

    // Connecting again makes a new main connection; the earlier one stays.
    const int second = connect(server_.password);
    ASSERT_GT(second, 0);
    EXPECT_NE(second, first);
    EXPECT_NE(rvz::SR_GETCNN(first), nullptr);
    EXPECT_EQ(rvz::SR_GETACTIVECONNECTION(), second);
}

TEST_P(BrowserDb, FindShowRowsAndDropATable) {
    ASSERT_GT(connect(server_.password), 0);
    ASSERT_TRUE(makeTable(table_, {{"A01", "first"}, {"KOR", "second"}, {"Z99", "third"}}, true)) << errorsText();
    ASSERT_TRUE(rvz::SR_EXISTTABLE(table_));

    std::string lower = table_.substr(0, table_.size() - 4);
    std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
    ScreenAtKeyWait at;
    // Find by prefix, its structure and indexes, rows from the top, leave
    // them, drop the table (on MariaDB, whose table names are
    // case-sensitive, each by the name the server holds).
    keys("P" + lower + "{CTRL-Y}{ENTER}E{ESC}I{ESC}D{ENTER}S{DOWN}{ESC}AS");
    rvz::ARQUIVOS_DA_CONEXAO_ATIVA();
    EXPECT_TRUE(seen(at.dumps(), "Estrutura da Tabela " + table_));
    EXPECT_TRUE(seen(at.dumps(), "  C496          C          20         0"));
    EXPECT_FALSE(seen(at.dumps(), "< Total de Campos 0 >"));
    EXPECT_TRUE(seen(at.dumps(), table_ + "_X_01"));
    EXPECT_TRUE(seen(at.dumps(), "< Total de Indices 1 >"));
    EXPECT_TRUE(seen(at.dumps(), "Registro: 1/3"));
    EXPECT_TRUE(seen(at.dumps(), "KOR  │ second"));
    EXPECT_TRUE(seen(at.dumps(), "Confirma a Exclusao da Tabela " + table_));
    EXPECT_FALSE(rvz::SR_EXISTTABLE(table_));
    EXPECT_TRUE(errors_.empty()) << errorsText();
    EXPECT_TRUE(rt::workAreas().usedAreas().empty());
}

TEST_P(BrowserDb, TablesWithoutARecordNumberColumnSayWhyAndTheListStays) {
    ASSERT_GT(connect(server_.password), 0);
    // A fixed name, dropped first: the drop at the end needs the main
    // connection, which this test does not open, and the database is the
    // test's own.
    const std::string plain = "rvz_plain_tbl";
    exec("DROP TABLE IF EXISTS " + plain);
    exec("CREATE TABLE " + plain + " (a INTEGER)");
    std::string upper = plain;
    std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);

    // The user table, then the driver's own control tables (on MariaDB
    // their names are upper case, which the work area cannot open).
    ScreenAtKeyWait at;
    std::string script;
    // Found by prefix: the find field holds 12 characters.
    for (const std::string& t : {plain, std::string("sr_mgmntconstraints"), std::string("sr_mgmntindexes")})
        script += "P" + t.substr(0, 12) + "{CTRL-Y}{ENTER}D{ENTER}{WAIT}";
    keys(script + "{ESC}");
    rvz::ARQUIVOS_DA_CONEXAO_ATIVA();
    EXPECT_TRUE(seen(at.dumps(), "Tabela sem a coluna SR_RECNO, nao pode ser mostrada: " + upper));
    // (On MariaDB their upper-case names are not the driver's own form:
    // the work area would open another table.)
    EXPECT_TRUE(seen(at.dumps(), isPg() ? "Tabela sem a coluna SR_RECNO, nao pode ser mostrada: SR_MGMNTCONSTRAINTS"
                                        : "Dados nao mostrados: nome fora do padrao"));
    EXPECT_TRUE(seen(at.dumps(), "SR_MGMNTINDEXES"));
    // Every key was taken where it was meant: no question about where to
    // start the rows was asked, and Esc left the list.
    EXPECT_FALSE(seen(at.dumps(), "Posicionar no Inicio"));
    EXPECT_EQ(keys_->remaining(), 0u);
    EXPECT_TRUE(rt::workAreas().usedAreas().empty());
    // The errors went to the driver's log, not to the error handler (whose
    // Quit would have ended the program).
    EXPECT_TRUE(errors_.empty()) << errorsText();

    // The list is in name order on both servers (list lines from row 9).
    ASSERT_FALSE(at.dumps().empty());
    std::vector<std::string> names;
    std::istringstream screen(at.dumps().front());
    int r = 0;
    for (std::string line; std::getline(screen, line); ++r) {
        if (r < 9 || r > 22) continue;
        std::istringstream words(line);
        std::string frame, name;
        if (words >> frame >> name && name != "\u2502") names.push_back(name);
    }
    EXPECT_GE(names.size(), 3u) << at.dumps().front();
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end())) << at.dumps().front();
}

// The structure shows the widths the columns have, the same on both
// servers: a decimal(12,2) is N 12 2 (MariaDB reports it 14 wide, sign and
// point included), the record number bigint(15) N 15, and a plain TINYINT,
// as the suite's older tables hold their logicals, L.
TEST_P(BrowserDb, StructureShowsTheWidthsTheColumnsHave) {
    ASSERT_GT(connect(server_.password), 0);
    const std::string t = "rvz_widths_tbl";
    exec("DROP TABLE IF EXISTS " + t);
    exec("CREATE TABLE " + t +
         (isPg() ? " (c010 NUMERIC(12,2), n015 NUMERIC(15,0), l001 BOOLEAN, sr_recno NUMERIC(15,0))"
                 : " (c010 DECIMAL(12,2), n015 DECIMAL(15,0), l001 TINYINT, sr_recno BIGINT(15) NOT NULL UNIQUE "
                   "AUTO_INCREMENT)"));
    ScreenAtKeyWait at;
    keys("P" + t.substr(0, 12) + "{CTRL-Y}{ENTER}E{WAIT}{ESC}{ESC}");
    rvz::ARQUIVOS_DA_CONEXAO_ATIVA();
    exec("DROP TABLE " + t);
    EXPECT_TRUE(seen(at.dumps(), "Estrutura da Tabela"));
    EXPECT_TRUE(seen(at.dumps(), "  C010          N          12         2"));
    EXPECT_TRUE(seen(at.dumps(), "  N015          N          15         0"));
    EXPECT_TRUE(seen(at.dumps(), "  L001          L           1         0"));
    EXPECT_TRUE(seen(at.dumps(), "  SR_RECNO      N          15         0"));
    EXPECT_TRUE(seen(at.dumps(), "< Total de Campos 4 >"));
    EXPECT_EQ(keys_->remaining(), 0u);
    EXPECT_TRUE(errors_.empty()) << errorsText();
}

TEST_P(BrowserDb, DataVersionComesFromTheReservedUserRow) {
    ASSERT_GT(connect(server_.password), 0);
    if (rvz::SR_EXISTTABLE("m001_dbf")) GTEST_SKIP() << "m001_dbf belongs to someone else here";
    table_ = "M001_DBF";
    ASSERT_TRUE(makeTable("m001_dbf", {{"ABC", "1.0"}, {"KOR", "21.0001"}}));
    std::string versao;
    ScreenAtKeyWait at;
    keys("{WAIT}");
    EXPECT_TRUE(rvz::VERSAO_E_DIFERENTE(versao));
    EXPECT_EQ(versao, "22.1101");
    EXPECT_TRUE(seen(at.dumps(), "Versao 22.1101 Diferente dos Dados 21.0001"));
    EXPECT_TRUE(rt::workAreas().usedAreas().empty());

    // A table the account may not read is there, but leaves the check
    // undone without a word, as a missing one does.
    if (!isPg()) return;  // (MariaDB: the owner's rights come from the database's grant)
    exec("REVOKE SELECT ON m001_dbf FROM CURRENT_USER");
    EXPECT_TRUE(rvz::SR_EXISTTABLE("m001_dbf"));
    EXPECT_FALSE(rvz::VERSAO_E_DIFERENTE(versao));
    EXPECT_TRUE(rt::workAreas().usedAreas().empty());
    EXPECT_TRUE(errors_.empty()) << errorsText();
}

RVZ_INSTANTIATE_SERVERS(BrowserDb);

}  // namespace
