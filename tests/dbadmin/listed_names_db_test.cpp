// The tools that visit every table of the database (the driver's table
// list, the purge of deleted rows, the index check) over a database that
// holds, beside the driver's m003_dbf, tables others made under names the
// driver's mapping would lead to m003_dbf too ("M003_DBF", and on
// PostgreSQL "m003_dbf " with a trailing blank) and one whose name holds
// characters the program's code page lacks: that one name fails nothing,
// each of the others is reached by its own name, and none is taken for
// m003_dbf.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/other_session.h"
#include "common/test_files.h"
#include "dbadmin/index_check.h"
#include "dbadmin/purge.h"
#include "maintenance_queue_fixture.h"
#include "runtime/strfuncs.h"
#include "sqldriver/catalog_functions.h"

namespace rvz::dbmaint {
namespace {

const rt::Value kUg = rt::arr({rt::arr({"C001", "C", 3, 0}), rt::arr({"C005", "C", 3, 0})});
const std::string kJapan = "\xE6\x97\xA5\xE6\x9C\xAC";  // U+65E5 U+672C
const std::string kJapanShown = "m<U+65E5><U+672C>";

class ListedNames : public MaintenanceDb {
protected:
    std::string scratchOptions() const override {
        return isPg() ? " TEMPLATE template0 ENCODING 'UTF8' LC_COLLATE 'C' LC_CTYPE 'C'" : " CHARACTER SET utf8mb4";
    }
    void SetUp() override {
        MaintenanceDb::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        enterScratchFolder("rvz-listed-names");
        TABELAS__INCLUIR_TABELA("m003", kUg);  // UG, with the catalogue's two tags
        run("INSERT INTO m003_dbf (c001, c005, sr_deleted) VALUES ('001', 'G1', ' '), ('002', 'G1', 'T')");
        maker_ = std::make_unique<testing::OtherSession>(server_, isPg());
        ASSERT_TRUE(maker_->ok());
        ASSERT_EQ(maker_->run(isPg() ? "SET client_encoding TO 'UTF8'" : "SET NAMES utf8mb4"), "");
        for (const std::string& name : others()) {
            ASSERT_EQ(maker_->run("CREATE TABLE " + q(name) + " (c001 CHAR(3), c005 CHAR(3), sr_deleted CHAR(1))"), "")
                << name;
            ASSERT_EQ(maker_->run("INSERT INTO " + q(name) + " VALUES ('X01', 'G1', ' '), ('X02', 'G1', 'T')"), "")
                << name;
        }
    }

    // The tables others made: the one the session cannot name first.
    std::vector<std::string> others() const {
        std::vector<std::string> out{"m" + kJapan, "M003_DBF"};
        if (isPg()) out.push_back("m003_dbf ");
        return out;
    }
    std::string q(const std::string& name) const {
        const char mark = isPg() ? '"' : '`';
        return mark + name + mark;
    }
    // "rows left/of them marked deleted" of a table, read beside the program.
    std::string rowsOf(const std::string& name) {
        return maker_->value("SELECT count(*) FROM " + q(name)) + "/" +
               maker_->value("SELECT count(*) FROM " + q(name) + " WHERE sr_deleted = 'T'");
    }

    std::unique_ptr<testing::OtherSession> maker_;
};

TEST_P(ListedNames, TheDriversListHoldsTheOtherTables) {
    const rt::Value list = SR_LISTTABLES();
    std::vector<std::string> names;
    for (std::size_t i = 0; list.isArray() && i < list.size(); ++i) names.push_back(list.at(i).str());
    // m003_dbf, "M003_DBF" and (PostgreSQL) "m003_dbf ", as the list has
    // always written names: upper case, blanks trimmed.
    EXPECT_EQ(std::count(names.begin(), names.end(), "M003_DBF"), isPg() ? 3 : 2) << ::testing::PrintToString(names);
    EXPECT_NE(std::find(names.begin(), names.end(), "SR_MGMNTTABLES"), names.end());
    for (const std::string& name : names) EXPECT_EQ(name.find('?'), std::string::npos) << name;
}

TEST_P(ListedNames, ThePurgeReachesEachTableByItsOwnNameAndTellsTheOneItCannotName) {
    std::vector<std::string> shown;
    for (const TabelaParaLimpar& t : tabelasParaLimpar()) shown.push_back(t.mostrada);
    std::vector<std::string> expected{"\"M003_DBF\"", "M003_DBF", kJapanShown};
    if (isPg()) expected.insert(expected.begin() + 2, "\"m003_dbf \"");
    std::sort(shown.begin(), shown.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(shown, expected);

    keys("S");
    EXPECT_TRUE(LIMPAR_REGISTROS_DELETADOS_TODOS_ARQUIVOS());
    EXPECT_EQ(rowsOf("m003_dbf"), "1/0");
    for (const std::string& name : others()) {
        if (name != "m" + kJapan) {
            EXPECT_EQ(rowsOf(name), "1/0") << name;
        }
    }
    EXPECT_EQ(rowsOf("m" + kJapan), "2/1");
    EXPECT_NE(testing::readFile("sqlerror.log")
                  .find("NAO Excluiu os Deletados no Banco de Dados de " + kJapanShown +
                        ": nome fora da pagina de codigo da conexao, tabela inalcancavel"),
              std::string::npos)
        << testing::readFile("sqlerror.log");
}

TEST_P(ListedNames, TheIndexCheckChecksTheDriversTableOnceAndPassesTheOthersBy) {
    std::vector<std::string> progress;
    const std::vector<LinhaDeIndices> rows = conferirIndicesDasTabelas(false, [&](const std::string& line) {
        progress.push_back(line);
        return true;
    });
    ASSERT_EQ(std::count_if(rows.begin(), rows.end(), [](const LinhaDeIndices& r) { return r.arquivo == "m003"; }), 1)
        << rows.size();
    const auto ug = std::find_if(rows.begin(), rows.end(), [](const LinhaDeIndices& r) { return r.arquivo == "m003"; });
    EXPECT_EQ(ug->alias, "UG");
    EXPECT_EQ(ug->ajustou, "N") << ug->descricao;
    // Every listed table is counted; the others are shown as they are held.
    for (const std::string& name : {std::string("\"M003_DBF\""), kJapanShown})
        EXPECT_TRUE(std::any_of(progress.begin(), progress.end(), [&](const std::string& l) {
            return l.ends_with("  " + name);
        })) << name;
}

RVZ_INSTANTIATE_SERVERS(ListedNames);

}  // namespace
}  // namespace rvz::dbmaint
