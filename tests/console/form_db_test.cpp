// The data-entry form over an SQL table on both servers: a confirmed insert
// is committed (another session sees it), a failed one is rolled back
// (nobody sees the appended row).
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "common/server_env.h"
#include "console/form.h"
#include "runtime/clock.h"
#include "runtime/error.h"
#include "runtime/keyboard.h"
#include "runtime/names.h"
#include "runtime/screen.h"
#include "runtime/workarea.h"
#include "sqldriver/sqlconnection.h"
#include "sqldriver/sqlworkarea.h"
#include "sqldriver/switches.h"

namespace rvz {
namespace {

// One server kind for the suite: the name it prints, the connection type given to
// SR_ADDCONNECTION, and a function that returns that server's details, or nothing when the server
// is not configured.
struct Backend {
    const char* name;
    int type;
    std::optional<testing::ServerInfo> (*server)();
};

// gtest's printing hook, so that a parameter shows as its name rather than as raw bytes.
void PrintTo(const Backend& b, std::ostream* os) { *os << b.name; }

// Every test runs once for each entry here, through the instantiation at the end of the file.
const Backend kBackends[] = {
    {"PostgreSQL", conntype::PostgreSQL, &testing::postgresServer},
    {"MariaDB", conntype::MySQL, &testing::mariadbServer},
};

class FormDbTest : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override {
        auto s = GetParam().server();
        // A missing server fails the case under CI and skips it everywhere else.
        if (!s) {
            if (testing::inCi()) FAIL() << GetParam().name << " test server missing";
            GTEST_SKIP() << GetParam().name << " test server not configured (run scripts/test.sh)";
        }
        // Each case runs in a new temporary directory. TearDown changes back to the old directory
        // and then removes this one.
        char tmpl[] = "/tmp/rvz-form-db-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        oldDir_ = std::filesystem::current_path();
        std::filesystem::current_path(dir_);
        rt::clearGlobals();
        // VUSU is "042". The confirmed-insert test expects this value in column c001 of the row
        // the form stores.
        rt::declareGlobal("VUSU", "042");
        rt::screen().setBackend(nullptr);
        rt::screen().resize(25, 80);
        rt::setKeySource(std::make_shared<rt::ScriptedKeys>());
        // Waits for keys (the error report's box) run out at once.
        rt::setClock(std::make_shared<rt::VirtualClock>(std::chrono::system_clock::now()));
        resetDriverSwitches();
        SR_USEDELETEDS(false);
        ASSERT_TRUE(SQLDRV_REGISTER());
        registerFormRoutines();
        // Two connections to the same server, numbered 1 and 2 in the order they are added.
        // Connection 1 serves the form; connection 2 is the other session in rowsSeenByOthers, so
        // it sees only committed rows.
        ASSERT_EQ(SR_ADDCONNECTION(GetParam().type, s->connectionString()), 1);
        ASSERT_EQ(SR_ADDCONNECTION(GetParam().type, s->connectionString()), 2);
        SR_SETACTIVECONNECTION(1);

        // The process id keeps concurrent runs apart; pid 4321, for example, gives table
        // f4321_dbf.
        table_ = "f" + std::to_string(::getpid()) + "_dbf";
        rt::OpenInfo info;
        info.name = table_;
        info.driver = kDriverName;
        info.connection = 1;
        info.area = 1;
        std::vector<rt::FieldInfo> fields{{"CODIGO", 'C', 6, 0}, {"NOME", 'C', 10, 0}, {"C001", 'C', 3, 0},
                                          {"C262", 'D', 8, 0}, {"C263", 'C', 5, 0}};
        // The table is created first and then reopened shared under alias TT, which is the alias
        // the form names in W1ALIAS.
        ASSERT_TRUE(rt::workAreas().create(info, fields, false));
        info.alias = "TT";
        info.shared = true;
        ASSERT_TRUE(rt::workAreas().use(info));
        // Seeds one committed row with CODIGO 000001. Every case therefore starts from a count of
        // 1, and the form has record 1 to return to.
        ASSERT_TRUE(rt::dbAppend());
        rt::fieldPutByName("CODIGO", rt::Value(std::string("000001")));
        rt::dbCommit();
        rt::dbUnlock();
    }

    void TearDown() override {
        // Areas are closed before the table is dropped. On PostgreSQL the sequence named table_ +
        // "_sq" is dropped as well, each drop with its own commit.
        rt::workAreas().closeAll();
        if (SR_CONNECTION* c = SR_GETCNN(1)) {
            c->Exec("DROP TABLE " + table_, false);
            c->Commit();
            if (GetParam().type == conntype::PostgreSQL) {
                c->Exec("DROP SEQUENCE " + table_ + "_sq", false);
                c->Commit();
            }
        }
        SR_END();
        resetDriverSwitches();
        rt::setKeySource(nullptr);
        rt::setClock(nullptr);
        rt::clearGlobals();
        if (!dir_.empty()) {
            std::filesystem::current_path(oldDir_);
            std::filesystem::remove_all(dir_);
        }
    }

    // Rows seen by the other session (committed rows only).
    std::int64_t rowsSeenByOthers(const std::string& where) {
        // COUNT(*) through connection 2, followed by a commit. The answer is -1 when no row came
        // back.
        SR_CONNECTION* c = SR_GETCNN(2);
        rt::Value r;
        const std::string sql = "SELECT COUNT(*) FROM " + table_ + where;
        EXPECT_EQ(c->Exec(sql, false, true, &r), sqlrc::Success) << sql << ": " << c->cSQLError;
        c->Commit();
        return r.size() > 0 ? r.at(0).at(0).toInt() : -1;
    }

    // Builds one 30-slot form line: label at 0, initial value at 1, column at 7, expression at 8,
    // row at 17 and 19, 2 at 18, 12 at 20 and "S" at 23. All other slots keep their default
    // values.
    static rt::Value linha(const char* rotulo, rt::Value valor, int lin, const char* campo, const char* expr) {
        rt::Array a(30);
        a[0] = rt::Value(std::string(rotulo));
        a[1] = std::move(valor);
        a[7] = rt::Value(std::string(campo));
        a[8] = rt::Value(std::string(expr));
        a[17] = a[19] = rt::Value::integer(lin);
        a[18] = rt::Value::integer(2);
        a[20] = rt::Value::integer(12);
        a[23] = rt::Value(std::string("S"));
        return rt::Value::array(std::move(a));
    }

    // An insert ("I") form on TT with a six-wide code line and a name line. campoDoNome is the
    // column the name goes into, so a column that does not exist makes the insert fail.
    LerCampos formulario(const char* campoDoNome) {
        LerCampos a;
        a.WPAR1 = "I";
        a.W1ALIAS = "TT";
        a.W1NUMERICO = "N";
        a.W1TAMANHO = 6;
        a.WSAYINC1 = rt::arr({linha("Codigo:", rt::Value::integer(0, 6), 5, "CODIGO", ""),
                              linha("Nome:", rt::Value(std::string(10, ' ')), 6, campoDoNome, "WSAYINC[2,2]")});
        return a;
    }

    // Replaces the key source, so each script starts from its own first key.
    void keys(std::string_view script) {
        rt::setKeySource(std::make_shared<rt::ScriptedKeys>(rt::parseKeyScript(script)));
    }

    std::string table_;
    std::filesystem::path dir_, oldDir_;
};

TEST_P(FormDbTest, ConfirmedInsertIsCommittedWithItsStamp) {
    // 7 and Enter for the code, Ana and Enter for the name, then s to confirm. The code is stored
    // six wide, as 000007, and c001 receives VUSU.
    keys("7{ENTER}Ana{ENTER}s");
    EXPECT_TRUE(LER_CAMPOS(formulario("NOME")));
    EXPECT_EQ(rowsSeenByOthers(" WHERE codigo = '000007' AND nome = 'Ana' AND c001 = '042'"), 1);
    // Two rows: the seeded one plus the one inserted.
    EXPECT_EQ(rowsSeenByOthers(""), 2);
    // AreaSelect makes TT current for this scope, so recNo reads TT's position.
    rt::AreaSelect s(std::string_view("TT"));
    EXPECT_EQ(rt::recNo(), 1);  // the position came back
}

TEST_P(FormDbTest, FailedInsertIsRolledBack) {
    // Same kind of script, but the name line points at NAOEXISTE, so the insert cannot be written.
    keys("8{ENTER}Bia{ENTER}s");
    EXPECT_FALSE(LER_CAMPOS(formulario("NAOEXISTE")));
    // The form's flag WOK_TELA_LE_CAMPOS also stays false, along with the return value.
    EXPECT_FALSE(rt::getName("WOK_TELA_LE_CAMPOS").logical());
    // Only the seeded row is visible to the other session.
    EXPECT_EQ(rowsSeenByOthers(""), 1);
    SR_CONNECTION* c = SR_GETCNN(1);
    rt::Value r;
    ASSERT_EQ(c->Exec("SELECT COUNT(*) FROM " + table_, false, true, &r), sqlrc::Success);
    EXPECT_EQ(r.at(0).at(0).toInt(), 1);  // gone for this session too
}

// Each run is named after its Backend, for example
// Servers/FormDbTest.FailedInsertIsRolledBack/PostgreSQL.
INSTANTIATE_TEST_SUITE_P(Servers, FormDbTest, ::testing::ValuesIn(kBackends),
                         [](const auto& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace rvz
