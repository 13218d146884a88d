// The table browser on the memory console over a recording catalogue: every
// key on empty lists is harmless, find by prefix, drop one, drop all but
// the control tables, index list with its drop, and the rows of a table
// browsed through a work area that is closed afterwards.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/scratch_folder.h"
#include "console_fixture.h"
#include "runtime/names.h"
#include "runtime/workarea.h"
#include "startup/table_browser.h"

namespace {

using rvz::testing::ScreenAtKeyWait;

// Fixture that runs the browser against a fake catalogue: each fake records its call as "verb
// table" in calls_ and answers from the fields the test sets. TearDown puts back the catalogue
// that was active before.
class BrowserTest : public rvz::testing::ConsoleTest {
protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        dir_ = folder_.path().string();
        // The list-failure test checks that NCNN is still 1 after the browser returns, so it needs
        // a known starting value.
        rt::declareGlobal("NCNN", 1);
        rvz::CatalogoDaConexao c;
        // Returns nullopt when listFails_ is set, else one entry per name in tables_, in the order
        // given; the browser does its own sorting.
        c.tabelas = [this]() -> std::optional<std::vector<rvz::TabelaListada>> {
            if (listFails_) return std::nullopt;
            std::vector<rvz::TabelaListada> out;
            for (const std::string& t : tables_) out.push_back({t});
            return out;
        };
        c.conexaoPerdida = [this] { return lost_; };
        // Returns the same indexes_ rows for any table, so the rows shrink only through the fake
        // index drop.
        c.indices = [this](const std::string& t) {
            calls_.push_back("indices " + t);
            return indexes_;
        };
        // Reserving goes through busy(), so a table another session holds uses up one of its tries
        // here too.
        c.reservar = [this](const std::string& t) {
            calls_.push_back("reserve " + t);
            return busy(t);
        };
        // The busy check comes first, so a busy emuso_dbf answers EmUso, not Falhou. Only a table
        // that goes through is added to gone_, which the fake existe reads.
        c.apagarTabela = [this](const std::string& t) {
            calls_.push_back("drop " + t);
            if (rvz::ResultadoDaAcao r = busy(t); !r.feito()) return r;
            if (t == "emuso_dbf") return Result{Result::Estado::Falhou, "refused", ""};
            gone_.push_back(t);
            return Result{};
        };
        // Matches the first column cut at its first blank: "M001_DBF_X " gives "M001_DBF_X", so
        // dropping M001_DBF_X leaves "M001_DBF_X2 " alone.
        c.apagarIndice = [this](const std::string& t, const std::string& i) {
            calls_.push_back("dropindex " + t + " " + i);
            indexes_.erase(std::remove_if(indexes_.begin(), indexes_.end(),
                                          [&](auto& r) { return r[0].substr(0, r[0].find(' ')) == i; }),
                           indexes_.end());
            return Result{};
        };
        // A table exists until a fake drop has put it in gone_.
        c.existe = [this](const std::string& t) {
            return std::find(gone_.begin(), gone_.end(), t) == gone_.end();
        };
        // ilegivel_dbf has no readable structure. Every other table has the same two columns.
        c.estrutura = [this](const std::string& t) -> std::optional<std::vector<rt::FieldInfo>> {
            calls_.push_back("struct " + t);
            if (t == "ilegivel_dbf") return std::nullopt;
            return std::vector<rt::FieldInfo>{{"C001", 'C', 3, 0}, {"C496", 'N', 12, 2}};
        };
        // An empty string means the rows are open under alias AA. Any other text is a failure, and
        // the browser shows it.
        c.abrir = [this](const std::string& t) -> std::string {
            calls_.push_back("open " + t);
            if (!openable_) return "Leitura de tabelas SQL ainda nao disponivel nesta versao";
            rt::OpenInfo info;
            info.name = dir_ + "/rows.dbf";
            info.alias = "AA";
            info.driver = "DBFNTX";
            return rt::workAreas().use(info) ? "" : "no";
        };
        // Only counts the calls; the flag is ignored.
        c.encerrar = [this](bool) { ++ended_; };
        // definirCatalogo hands back the catalogue it replaces, and TearDown restores it from
        // saved_.
        saved_ = rvz::definirCatalogo(c);
    }
    // The catalogue is restored before closeAll, which also closes an area a failed test may have
    // left open.
    void TearDown() override {
        rvz::definirCatalogo(saved_);
        rt::workAreas().closeAll();
        ConsoleTest::TearDown();
    }

    // A small DBF the fake "open" serves as the table's rows.
    void rowsTable(int n) {
        rt::OpenInfo info;
        info.name = dir_ + "/rows.dbf";
        info.driver = "DBFNTX";
        info.area = 9;
        // A fatal assertion here returns from this helper only, and the test goes on.
        ASSERT_TRUE(rt::workAreas().create(info, {{"C001", 'C', 4, 0}}, true));
        // Row i holds "K" followed by i, so the browse tests can tell which record is shown first.
        for (int i = 1; i <= n; ++i) {
            rt::dbAppend();
            rt::fieldPutByName("C001", "K" + std::to_string(i));
        }
        // Area 9 is closed again, so only the fake open opens rows.dbf, and area 1 is selected.
        rt::workAreas().close(9);
        rt::workAreas().select(1);
    }

    // True when any screen captured at a key wait contains the text.
    static bool seen(const std::vector<std::string>& dumps, const std::string& text) {
        return std::any_of(dumps.begin(), dumps.end(),
                           [&](const std::string& d) { return d.find(text) != std::string::npos; });
    }

    rvz::testing::ScratchFolder folder_{"rvz-browser"};
    std::string dir_;
    rvz::CatalogoDaConexao saved_;
    std::vector<std::string> tables_;
    // One row per index. The text of its first column, up to the first blank, is the name the fake
    // index drop matches.
    std::vector<std::vector<std::string>> indexes_;
    using Result = rvz::ResultadoDaAcao;
    // A table another session holds for the next `busyTries_` tries.
    Result busy(const std::string& t) {
        // With busyTries_ at 2, the first two calls answer EmUso and the third goes through.
        if (t != busyTable_ || busyTries_ == 0) return {};
        --busyTries_;
        return {Result::Estado::EmUso, "lock timeout", ""};
    }

    // Every catalogue call in the order made. The tests compare this log whole.
    std::vector<std::string> calls_;
    std::vector<std::string> gone_;
    std::string busyTable_;
    // How many more calls busyTable_ stays in use for.
    int busyTries_ = 0;
    int ended_ = 0;
    bool openable_ = true;
    bool listFails_ = false;
    bool lost_ = false;
};

TEST_F(BrowserTest, EveryKeyOnAnEmptyTableListIsSafe) {
    ScreenAtKeyWait at;
    // The keys are queued before the browser runs; the browser then reads them as if typed.
    keys("AITDE{DOWN}{PGDN}{UP}{PGUP}S{ESC}");
    // Taken before the browser draws, so the last check proves the screen under it is restored.
    const std::string before = screen().dumpUtf8();
    rvz::ARQUIVOS_DA_CONEXAO_ATIVA();
    // With no tables, no key may reach the catalogue.
    EXPECT_TRUE(calls_.empty());
    EXPECT_TRUE(seen(at.dumps(), "< Total de Arquivos 0 >"));
    EXPECT_TRUE(seen(at.dumps(), "Arquivos da Conexao Ativa"));
    EXPECT_EQ(screen().dumpUtf8(), before);  // the menu's screen comes back
}

TEST_F(BrowserTest, FindInAnEmptyListSaysNotFoundAndAsksAgain) {
    ScreenAtKeyWait at;
    keys("Pm001{ENTER}{WAIT}{ESC}{ESC}");
    rvz::ARQUIVOS_DA_CONEXAO_ATIVA();
    EXPECT_TRUE(seen(at.dumps(), "Nao Achou a Tabela \"M001_DBF\""));
    // A failed find touches the catalogue no more than an empty list does.
    EXPECT_TRUE(calls_.empty());
}

TEST_F(BrowserTest, FindByPrefixThenDropThatTable) {
    tables_ = {"M001_DBF", "M002_DBF", "M610_DBF", "M6100_DBF", "SR_MGMNTTABLES"};
    ScreenAtKeyWait at;
    // The list is shown sorted (M6100_DBF before M610_DBF); "." finds "_".
    keys("Pm610.{CTRL-Y}{ENTER}AS");
    rvz::ARQUIVOS_DA_CONEXAO_ATIVA();
    // The drop is the only call, with no reservation before it, and it uses the name found by the
    // prefix.
    EXPECT_EQ(calls_, std::vector<std::string>{"drop M610_DBF"});
    EXPECT_TRUE(seen(at.dumps(), "Confirma a Exclusao da Tabela M610_DBF ? (S/N)"));
}

TEST_F(BrowserTest, DropOneAsksFirstAndNoKeepsIt) {
    tables_ = {"M001_DBF", "M002_DBF"};
    keys("{DOWN}AN{ESC}");
    rvz::ARQUIVOS_DA_CONEXAO_ATIVA();
    // Answering N keeps the table, and no catalogue call is made.
    EXPECT_TRUE(calls_.empty());
}

TEST_F(BrowserTest, DropAllSparesTheDriversControlTables) {
    tables_ = {"M001_DBF", "SR_MGMNTINDEXES", "M002_DBF", "SR_MGMNTVERSION"};
    keys("TS");
    rvz::ARQUIVOS_DA_CONEXAO_ATIVA();
    // The SR_MGMNT tables are skipped, and the other tables are dropped in list order.
    EXPECT_EQ(calls_, (std::vector<std::string>{"drop M001_DBF", "drop M002_DBF"}));
}

TEST_F(BrowserTest, IndexListDropsTheCurrentIndexAndEmptyListIsSafe) {
    tables_ = {"M001_DBF"};
    indexes_ = {{"M001_DBF_X2 ", "M001_DBF_X2_02", "C002"}, {"M001_DBF_X ", "M001_DBF_X_01", "C001"}};
    ScreenAtKeyWait at;
    // Sorted: M001_DBF_X first.  Drop it, then the other; the empty list
    // ignores A and T; Esc back to the tables, Esc to the menu.
    keys("IAS{WAIT}AS{WAIT}AT{DOWN}{ESC}{ESC}");
    rvz::ARQUIVOS_DA_CONEXAO_ATIVA();
    // The index list is read again after each drop, and once more after the keys on the empty
    // list.
    EXPECT_EQ(calls_, (std::vector<std::string>{"indices M001_DBF", "dropindex M001_DBF M001_DBF_X",
                                                "indices M001_DBF", "dropindex M001_DBF M001_DBF_X2",
                                                "indices M001_DBF"}));
    EXPECT_TRUE(seen(at.dumps(), "Excluiu os Indices"));
    EXPECT_TRUE(seen(at.dumps(), "< Total de Indices 0 >"));
    // The line of an index row shows its three columns as linhaDoIndice lays them out.
    EXPECT_TRUE(seen(at.dumps(), "  M001_DBF_X   M001_DBF_X_01   C001"));
}

TEST_F(BrowserTest, RowsOfATableFromAPositionOrTheTop) {
    rowsTable(3);
    tables_ = {"M001_DBF"};
    struct Case {
        const char* keys;
        const char* firstRow;
    };
    const Case cases[] = {
        {"D2{ENTER}{ESC}{ESC}", "K2"},   // record number 2
        {"D{ENTER}S{ESC}{ESC}", "K1"},   // from the top
        {"D{ENTER}NS{ESC}{ESC}", "K3"},  // from the bottom
        {"D{ENTER}NN{ESC}{ESC}", "K1"},  // neither: the top
    };
    // The fixture is shared by all cases, so the call log is cleared and a fresh screen recorder
    // is made for each.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        calls_.clear();
        ScreenAtKeyWait at;
        keys(c.keys);
        rvz::ARQUIVOS_DA_CONEXAO_ATIVA();
        // Every browse reserves the table before it opens it.
        EXPECT_EQ(calls_, (std::vector<std::string>{"reserve M001_DBF", "open M001_DBF"}));
        // The first data line of the browse (row 10) when it first shows.
        auto d = std::find_if(at.dumps().begin(), at.dumps().end(),
                              [](const std::string& x) { return x.find("Registro: ") != std::string::npos; });
        ASSERT_NE(d, at.dumps().end());
        std::size_t p = 0;
        // Skips ten newlines to reach row 10 of the first browse screen.
        for (int r = 0; r < 10; ++r) p = d->find('\n', p) + 1;
        EXPECT_EQ(d->substr(p, 2), c.firstRow);
        // 0 means no area holds alias AA, so the browser closed what the fake open opened.
        EXPECT_EQ(rt::workAreas().areaOfAlias("AA"), 0);  // closed again
    }
}

TEST_F(BrowserTest, RowsThatCannotBeOpenedSaySoAndEscSkipsTheQuestion) {
    tables_ = {"M001_DBF"};
    openable_ = false;
    ScreenAtKeyWait at;
    // The second D gets to its question, and Esc there makes no catalogue call, as the call log
    // shows.
    keys("D{ENTER}{WAIT}D{ESC}{ESC}");
    rvz::ARQUIVOS_DA_CONEXAO_ATIVA();
    EXPECT_TRUE(seen(at.dumps(), "Leitura de tabelas SQL ainda nao disponivel nesta versao"));
    EXPECT_EQ(calls_, (std::vector<std::string>{"reserve M001_DBF", "open M001_DBF"}));
    // A failed open leaves no work area in use.
    EXPECT_TRUE(rt::workAreas().usedAreas().empty());
}

TEST_F(BrowserTest, StructureListsTheColumns) {
    tables_ = {"M001_DBF"};
    ScreenAtKeyWait at;
    keys("E{ESC}{ESC}");
    rvz::ARQUIVOS_DA_CONEXAO_ATIVA();
    EXPECT_TRUE(seen(at.dumps(), "Estrutura da Tabela M001_DBF"));
    // Name, type, width and decimals come from the fake structure's second column.
    EXPECT_TRUE(seen(at.dumps(), "  C496          N          12         2"));
}

// The list shows and finds names upper-cased; every action gets the name
// as the server holds it (MariaDB's table names are case-sensitive).
TEST_F(BrowserTest, EveryActionGetsTheNameAsTheServerHoldsIt) {
    tables_ = {"outra_Tab", "m001_dbf"};
    rowsTable(1);
    ScreenAtKeyWait at;
    keys("Pm001{CTRL-Y}{ENTER}E{ESC}I{ESC}D{ENTER}S{ESC}{DOWN}AS");
    rvz::ARQUIVOS_DA_CONEXAO_ATIVA();
    EXPECT_EQ(calls_, (std::vector<std::string>{"reserve m001_dbf", "struct m001_dbf", "indices m001_dbf",
                                                "reserve m001_dbf", "open m001_dbf", "drop outra_Tab"}));
    EXPECT_TRUE(seen(at.dumps(), "Estrutura da Tabela M001_DBF"));
    EXPECT_TRUE(seen(at.dumps(), "Confirma a Exclusao da Tabela OUTRA_TAB"));
}

// A structure that cannot be read, or a drop the server refused, says so
// (the reason is in the log): never an empty structure, never silence.
TEST_F(BrowserTest, AStructureNotReadOrADropRefusedSaysSo) {
    tables_ = {"ilegivel_dbf"};
    ScreenAtKeyWait at;
    // The recorder keeps collecting through both runs, so each later check looks at the screens of
    // both.
    keys("E{WAIT}{ESC}");
    rvz::ARQUIVOS_DA_CONEXAO_ATIVA();
    EXPECT_TRUE(seen(at.dumps(), "Nao foi possivel ler a Estrutura da Tabela ILEGIVEL_DBF, olhe o sqlerror.log"));
    EXPECT_FALSE(seen(at.dumps(), "Total de Campos"));

    // The list is read again on each call, so the new tables_ takes effect.
    tables_ = {"emuso_dbf", "livre_dbf"};
    keys("TS{WAIT}");
    rvz::ARQUIVOS_DA_CONEXAO_ATIVA();
    EXPECT_TRUE(seen(at.dumps(), "Nao foi possivel apagar a Tabela EMUSO_DBF, olhe o sqlerror.log"));
    EXPECT_FALSE(seen(at.dumps(), "apagar a Tabela LIVRE_DBF"));
    // Drop-all goes on past the refused table to livre_dbf, and no error is shown for the table
    // that went.
    EXPECT_EQ(calls_, (std::vector<std::string>{"reserve ilegivel_dbf", "struct ilegivel_dbf", "drop emuso_dbf",
                                                "drop livre_dbf"}));
}

TEST(BrowserLines, TableAndIndexLinesAndTheFindText) {
    // 32 blanks, the 8-character name and 36 blanks make a 76-character line.
    EXPECT_EQ(rvz::linhaDaTabela("M001_DBF"), std::string(32, ' ') + "M001_DBF" + std::string(36, ' '));
    EXPECT_EQ(rvz::linhaDaTabela("SR_MGMNTCONSTRAINTS").substr(32, 20), "SR_MGMNTCONSTRAINTS ");
    // The third column is cut to 44 characters and followed by one blank.
    EXPECT_EQ(rvz::linhaDoIndice({"M001_DBF_X", "M001_DBF_X_01", std::string(50, 'k')}),
              "  M001_DBF_X   M001_DBF_X_01   " + std::string(44, 'k') + " ");
    struct Case {
        const char* typed;
        const char* sought;
    };
    // The typed text is trimmed and upper-cased, and "." becomes "_": "  m6." gives "M6_".
    for (const Case& c : {Case{"m001.dbf    ", "M001_DBF"}, Case{"  m6.", "M6_"}, Case{"sr_mgmnt", "SR_MGMNT"}})
        EXPECT_EQ(rvz::textoProcurado(c.typed), c.sought);
}

// Another session holds the table: the drop is tried again until it goes,
// and Esc leaves the wait with the table kept.
TEST_F(BrowserTest, ATableInUseIsTriedAgainAndEscLeavesTheWait) {
    tables_ = {"m001_dbf"};
    busyTable_ = "m001_dbf";
    // Two EmUso answers and then success make three drops for one confirmation.
    busyTries_ = 2;
    keys("AS");
    rvz::ARQUIVOS_DA_CONEXAO_ATIVA();
    EXPECT_EQ(calls_, (std::vector<std::string>{"drop m001_dbf", "drop m001_dbf", "drop m001_dbf"}));
    EXPECT_EQ(gone_, std::vector<std::string>{"m001_dbf"});

    calls_.clear();
    gone_.clear();
    // So many tries that the wait would not end by itself, and only Esc can leave it.
    busyTries_ = 1000;
    ScreenAtKeyWait at;
    keys("AS{ESC}{WAIT}");
    rvz::ARQUIVOS_DA_CONEXAO_ATIVA();
    EXPECT_EQ(calls_, std::vector<std::string>{"drop m001_dbf"});
    EXPECT_TRUE(gone_.empty());
    EXPECT_TRUE(seen(at.dumps(), "Espera abandonada, Tabela em uso por outra sessao"));
}

// A partition goes with its parent: "drop all" then meets it gone, and
// that is no error.
TEST_F(BrowserTest, DropAllPassesOverATableGoneWithAnother) {
    tables_ = {"vendas", "vendas_2024", "emuso_dbf"};
    ScreenAtKeyWait at;
    keys("TS{WAIT}");
    // Takes the catalogue SetUp installed and changes only its drop. TearDown still restores
    // saved_.
    rvz::CatalogoDaConexao c = rvz::catalogoEmUso();
    c.apagarTabela = [this](const std::string& t) {
        calls_.push_back("drop " + t);
        if (std::find(gone_.begin(), gone_.end(), t) != gone_.end())
            return Result{Result::Estado::Falhou, "does not exist", ""};
        if (t == "emuso_dbf") return Result{Result::Estado::Falhou, "refused", ""};
        gone_.push_back(t);
        if (t == "vendas") gone_.push_back("vendas_2024");
        return Result{};
    };
    rvz::definirCatalogo(c);
    rvz::ARQUIVOS_DA_CONEXAO_ATIVA();
    // Names go in upper-case order: EMUSO_DBF, VENDAS, VENDAS_2024. The drop of vendas_2024 is
    // still tried and fails, and by then existe no longer finds it.
    EXPECT_EQ(calls_, (std::vector<std::string>{"drop emuso_dbf", "drop vendas", "drop vendas_2024"}));
    EXPECT_TRUE(seen(at.dumps(), "Nao foi possivel apagar a Tabela EMUSO_DBF"));
    EXPECT_FALSE(seen(at.dumps(), "apagar a Tabela VENDAS_2024"));
}

TEST_F(BrowserTest, AListNotReadSaysWhyAndALostConnectionSaysSo) {
    listFails_ = true;
    ScreenAtKeyWait at;
    keys("{WAIT}");
    rvz::ARQUIVOS_DA_CONEXAO_ATIVA();
    EXPECT_TRUE(seen(at.dumps(), "Nao foi possivel ler a lista de Tabelas, olhe o sqlerror.log"));
    EXPECT_FALSE(seen(at.dumps(), "Total de Arquivos"));
    EXPECT_EQ(rt::nameNumber("NCNN"), 1);

    // listFails_ stays set, yet the lost-connection message is the one expected.
    lost_ = true;
    keys("{WAIT}");
    rvz::ARQUIVOS_DA_CONEXAO_ATIVA();
    EXPECT_TRUE(seen(at.dumps(), "Conexao com o Banco de Dados perdida"));
    EXPECT_FALSE(seen(at.dumps(), "Total de Arquivos"));
}

// The find's and the rows' work screens (title on rows 1-3) go when the
// list comes back.
TEST_F(BrowserTest, TheListComesBackWithoutTheWorkScreensTitle) {
    tables_ = {"M001_DBF", "M002_DBF"};
    // A find and a row browse, each of which opens a work screen before the list returns.
    for (const char* script : {"Pm002{CTRL-Y}{ENTER}{ESC}", "D{ESC}{ESC}"}) {
        SCOPED_TRACE(script);
        ScreenAtKeyWait at;
        keys(script);
        rvz::ARQUIVOS_DA_CONEXAO_ATIVA();
        EXPECT_TRUE(seen(at.dumps(), "Procurar uma Tabela"));
        ASSERT_FALSE(at.dumps().empty());
        // The last screen captured is the list itself, with the work screen's title gone.
        EXPECT_EQ(at.dumps().back().find("Procurar uma Tabela"), std::string::npos) << at.dumps().back();
        EXPECT_NE(at.dumps().back().find("Arquivos da Conexao Ativa"), std::string::npos);
    }
}

TEST(BrowserLines, NoTwoListedNamesLookAlikeAndLongNamesShowWhole) {
    // Accented letters come in the session's single-byte encoding.
    EXPECT_EQ(rvz::nomesMostrados({"Vendas", "vendas", "m001_dbf", "pre\xE7os_a\xE7\xE3o"}),
              (std::vector<std::string>{"Vendas", "vendas", "M001_DBF", "PRE\xC7OS_A\xC7\xC3O"}));
    // A blank at either end shows, in quotes, as the server holds the name.
    EXPECT_EQ(rvz::nomesMostrados({"trail ", "trail", " solo"}),
              (std::vector<std::string>{"\"trail \"", "TRAIL", "\" solo\""}));
    EXPECT_EQ(rvz::textoProcurado("pre\xE7o."), "PRE\xC7O_");

    const std::string stem(44, 'A');
    // Two 63-character names that differ only in their last 19 characters.
    const std::string a = stem + std::string(19, 'B'), b = stem + std::string(19, 'C');
    const std::string la = rvz::linhaDaTabela(a), lb = rvz::linhaDaTabela(b);
    // Each line is 76 characters long, holds the whole name, and differs from the other.
    EXPECT_EQ(la.size(), 76u);
    EXPECT_NE(la.find(a), std::string::npos);
    EXPECT_NE(la, lb);
    const std::string longest(64, 'N');
    EXPECT_NE(rvz::linhaDaTabela(longest).find(longest), std::string::npos);

    // The drop's question keeps "? (S/N)" on an 80-column row.
    EXPECT_EQ(rvz::perguntaDeExclusao("M001_DBF"), "Confirma a Exclusao da Tabela M001_DBF");
    // With " ? (S/N)" added, the question still fits 80 columns and holds the whole name.
    for (const std::string& n : {a, longest}) {
        const std::string q = rvz::perguntaDeExclusao(n) + " ? (S/N)";
        EXPECT_LE(q.size(), 80u) << q;
        EXPECT_NE(q.find(n), std::string::npos);
    }
}

}  // namespace
