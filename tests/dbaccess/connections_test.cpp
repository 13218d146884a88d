// Connecting without a server: type checks, refused values, host:port, the
// failure modes, and closing with nothing open.
#include <gtest/gtest.h>

#include "../startup/startup_test_support.h"
#include "dbaccess/connections.h"
#include "runtime/error.h"
#include "runtime/names.h"
#include "sqldriver/sqlconnection.h"
#include "startup/globals.h"

namespace rvz {
namespace {

// No server is used. The recorder captures alerts and errors, so the failures show up as messages
// rather than on screen.
class Connections : public ::testing::Test {
protected:
    void SetUp() override {
        rt::clearGlobals();
        globals::declareErrorAndConnectionState();
    }
    void TearDown() override { rt::clearGlobals(); }
    rvz::testing::MessageRecorder rec_;
};

// A wrong type alerts even in mode "N", and the alert quotes the type as given, so the lower-case
// "p" is refused just like "X" or "".
TEST_F(Connections, TypeMustBeUpperCasePOrM) {
    for (const char* tipo : {"p", "m", "X", ""}) {
        SCOPED_TRACE(tipo);
        rec_.alerts.clear();
        EXPECT_EQ(CONECTAR_DATABASE__CONECTAR_BD(tipo, "u", "p", "d", "localhost", "nCnn", "N_CNN_RETAGUARDA", "N"), 0);
        ASSERT_EQ(rec_.alerts.size(), 1u);
        EXPECT_EQ(rec_.alerts[0],
                  "Nao Achou o Tipo de Banco de Dados da conexao database do retaguarda ;;"
                  "O Definido e  -> P-Postgres   -> M-Mysql ;;"
                  "Definido nesta DataBase - w_tipo__bd.: \"" +
                      std::string(tipo) + "\"");
    }
}

// With the standard-routine runner flag set, the same bad type returns 0 and raises no alert.
TEST_F(Connections, StandardRoutineRunnerFailsWithoutAlert) {
    rt::declareGlobal("V_EXECUTANDO_ROTINA_PADRAO_DO_KORVO005", "S");
    EXPECT_EQ(CONECTAR_DATABASE__CONECTAR_BD("x", "u", "p", "d", "h", "", "", "N"), 0);
    EXPECT_TRUE(rec_.alerts.empty());
}

// Traced from the cases: blanks around the host are cut, a numeric suffix after one colon becomes
// PRT, "fe80::1" stays whole in HST, and so does "host:http". PWD= appears even when the password
// is empty.
TEST_F(Connections, ConnectionStringAlwaysCarriesThePasswordAndAnOptionalPort) {
    struct Case {
        const char* host;
        const char* senha;
        const char* expected;
    };
    const Case cases[] = {
        {"  db.local  ", "", "HST=db.local;DTB=korvo;UID=u;PWD="},
        {"127.0.0.1:5433", "a b", "HST=127.0.0.1;DTB=korvo;UID=u;PWD=a b;PRT=5433"},
        {"fe80::1", "x", "HST=fe80::1;DTB=korvo;UID=u;PWD=x"},      // IPv6 stays whole
        {"host:http", "x", "HST=host:http;DTB=korvo;UID=u;PWD=x"},  // not a port
    };
    for (const auto& c : cases) EXPECT_EQ(connectionStringFor(c.host, "korvo", "u", c.senha), c.expected);
}

// A password holding ";HST=" would add a key to the connection string. It is refused before any
// connection is added, and mode "N" shows no alert.
TEST_F(Connections, ValueThatWouldChangeTheStringIsRefusedBeforeConnecting) {
    const int before = SR_CONNECTIONCOUNT();
    EXPECT_EQ(CONECTAR_DATABASE__CONECTAR_BD("P", "u", "x;HST=evil", "d", "127.0.0.1:1", "", "", "N"), 0);
    EXPECT_EQ(SR_CONNECTIONCOUNT(), before);
    EXPECT_TRUE(rec_.alerts.empty()) << "mode N is silent";
}

TEST_F(Connections, CloseAllWithNothingOpenDoesNothing) {
    CONECTAR_DATABASE__FECHAR_TODAS_CONEXOES_BD();
    for (const auto name : kConnectionHandles) EXPECT_EQ(rt::nameNumber(name), 0) << name;
    // Even with the handle globals not declared at all, closing them all raises no error.
    rt::clearGlobals();  // not even declared: still no error
    CONECTAR_DATABASE__FECHAR_TODAS_CONEXOES_BD();
}

TEST_F(Connections, UnknownFixedAliasReportsAndRaises) {
    // protect catches the raised error. The recorded message shows the alias upper-cased.
    const auto err = rt::protect([] { G_ZAZARAV_ABRE("zz"); });
    ASSERT_TRUE(err);
    ASSERT_EQ(rec_.errors.size(), 1u);
    EXPECT_EQ(rec_.errors[0], "nao preparado para o alias ZZ em \"g_zazarav_abre()\"");
}

// EXPECT_EXIT runs the block in a child process. A failed connection in mode "S" must alert and
// end with exit code 1, and stderr must match the alert text.
TEST(ConnectionsDeathTest, FailedConnectionInModeSAlertsAndEnds) {
    EXPECT_EXIT(
        {
            rvz::testing::MessageRecorder rec;
            rt::clearGlobals();
            globals::declareErrorAndConnectionState();
            CONECTAR_DATABASE__CONECTAR_BD("P", "nobody", "pw", "korvo", "127.0.0.1:1", "nCnn", "nCnn", "S");
        },
        ::testing::ExitedWithCode(1),
        "Erro de Conexao com o Banco de Dados, olhe o sql1.log ;;Nao Conectou em ;;IP = \"127.0.0.1:1\" ");
}

}  // namespace
}  // namespace rvz
