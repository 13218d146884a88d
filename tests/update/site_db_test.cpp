// The maker's site database on both servers: kor008_dbf created with its
// three tags, the site list read in tag "01" order with the previous
// connection active again afterwards, and the site password kept in CG1.
#include <gtest/gtest.h>

#include "common/server_fixture.h"
#include "dbaccess/catalogue_lookup.h"
#include "dbaccess/open_table.h"
#include "dbadmin/structure.h"
#include "runtime/datefuncs.h"
#include "runtime/error.h"
#include "runtime/names.h"
#include "runtime/strfuncs.h"
#include "runtime/workarea.h"
#include "services/record_lock.h"
#include "sqldriver/catalog_functions.h"
#include "sqldriver/sqlconnection.h"
#include "sqldriver/sqlworkarea.h"
#include "sqldriver/switches.h"
#include "sqldriver/transactions.h"
#include "update/site_database.h"
#include "update/site_files.h"
#include "update/site_password.h"

namespace rvz {
namespace {

// SetUp hands this key to V_CRIPTOGRAFIA_SENHA_SITE_KORVO, and the password test deciphers C153
// with the same constant, so both places must keep using it.
constexpr const char* kChave = "chave-da-senha-do-site";

// The site globals point back at the test server and database itself, so the "site" is the same
// server reached through a second connection, which the tests tell apart from main_.
class SiteDb : public testing::ConsoleServerTest {
protected:
    void SetUp() override {
        ConsoleServerTest::SetUp();
        if (!ready()) return;
        openTablesByAlias();
        registerStructureRoutines();
        // main_ must be a positive handle: TearDown, c153() and the active-connection checks all
        // rely on it.
        ASSERT_GT(openMain(), 0);
        // Starts at 0; the tests read it back as the site handle while a site connection is open
        // and as 0 once it has been ended.
        rt::declareGlobal("N_CNN_SITE_KORVO", 0);
        rt::declareGlobal("VLINUX", true);
        rt::declareGlobal("V_RET_DADOS_INDICES_DA_TABELA", "N");
        // The type code follows isPg(): "P" when it is true, "M" otherwise.
        rt::declareGlobal("V__SITE_KORVO__TIPO_DO__BD", isPg() ? "P" : "M");
        rt::declareGlobal("V__SITE_KORVO__IP_BANCO__DADOS", server_.host + ":" + std::to_string(server_.port));
        rt::declareGlobal("V__SITE_KORVO__USER_ROOT__BD", server_.user);
        rt::declareGlobal("V__SITE_KORVO__SENHA_ROOT__BD", server_.password);
        rt::declareGlobal("V__SITE_KORVO__DATABASE__BD", server_.database);
        rt::declareGlobal("V_CRIPTOGRAFIA_SENHA_SITE_KORVO", kChave);
        // Dropping both tables around each test keeps a leftover kor008_dbf from changing what the
        // no-create open finds, and keeps an old C153 out of the password checks.
        dropBeforeAndAfter({"kor008_dbf", "m326_dbf"});
    }

    void TearDown() override {
        // The site connection ends before the tables of the main one go.
        rt::workAreas().closeAll();
        // The main_ > 0 and SR_GETCNN checks stop the site connection from being closed when SetUp
        // ended early or the main connection is already gone.
        if (main_ > 0 && SR_GETCNN(main_)) fecharConexaoDoSite();
        ConsoleServerTest::TearDown();
    }

    // With novo a record is appended. Otherwise the top record is locked and overwritten.
    // Unlocking and then committing makes the row visible to later reads such as c153()'s direct
    // SELECT.
    void gravar(std::string_view alias, const std::vector<std::pair<std::string, rt::Value>>& campos, bool novo) {
        rt::AreaSelect sel{alias};
        ASSERT_TRUE(sel.ok());
        if (novo) {
            ASSERT_TRUE(rt::dbAppend());
        } else {
            rt::dbGoTop();
            ASSERT_TRUE(rt::dbRLock());
        }
        for (const auto& [f, v] : campos) rt::fieldPutByName(f, v);
        rt::dbUnlock();
        commitAllKeepingLocks();
    }

    // Reads C153 through SQL on the main connection rather than a work area, so it returns the
    // trimmed stored text. It gives "?" when there is no row and an empty string for a non-string
    // value.
    std::string c153() {
        SR_CONNECTION* c = SR_GETCNN(main_);
        rt::Value linhas;
        c->Exec("SELECT C153 FROM m326_dbf", true, true, &linhas);
        if (!linhas.isArray() || linhas.size() == 0) return "?";
        const rt::Value v = linhas.at(0).at(0);
        return v.isString() ? std::string(rt::ALLTRIM(v.str())) : std::string();
    }
};

TEST_P(SiteDb, TableOfPublishedExecutablesIsCreatedWithItsThreeTags) {
    // true is the create flag; the result is the site connection's handle.
    const int site = SITE__ABRIR_ARQ_DO_SITE(true, "A");
    ASSERT_GT(site, 0);
    EXPECT_NE(site, main_) << "a connection of its own";
    EXPECT_EQ(rt::nameNumber("N_CNN_SITE_KORVO"), site);
    // The site connection is active only while the table is opened.
    EXPECT_EQ(SR_GETACTIVECONNECTION(), main_) << "the previous connection is active again";
    ASSERT_NE(rt::workAreas().byAlias("K008"), nullptr);
    const rt::Value tags = SR_LISTINDEX("kor008_dbf");
    // A non-array counts as 0 tags, so the check fails without calling size() on it.
    EXPECT_EQ(tags.isArray() ? tags.size() : 0u, 3u);
    {
        rt::AreaSelect sel{"K008"};
        const rt::Value estrutura = rt::dbStruct();
        EXPECT_EQ(estrutura.size(), 13u);
        EXPECT_GT(rt::fieldPos("VERSAOCOMP"), 0);
    }
    // Without the create flag a missing table is not made.
    rt::workAreas().closeAll();
    // The site connection is closed before the table is dropped, so the next open finds the table
    // missing and has to make its own connection.
    fecharConexaoDoSite();
    drop("kor008_dbf");
    EXPECT_EQ(SITE__ABRIR_ARQ_DO_SITE(false, "A"), 0);
    EXPECT_EQ(rt::nameNumber("N_CNN_SITE_KORVO"), 0) << "the connection it made is ended again";
    EXPECT_FALSE(SR_EXISTTABLE("kor008_dbf"));
    EXPECT_TRUE(errors_.empty()) << errorsText();
}

TEST_P(SiteDb, SiteListIsReadInTag01OrderAndTheConnectionRestored) {
    ASSERT_GT(SITE__ABRIR_ARQ_DO_SITE(true, "A"), 0);
    // The rows are written out of tag order. Tag "01" sorts by TIPO, then BDOUDBF, then the
    // upper-cased CODIGO, so "A","B","ZZZ" comes first and "E","D","RARUZIZU.EXE" comes last.
    const struct {
        const char *tipo, *bd, *codigo, *versao;
        long long tamanho;
    } linhas[] = {
        {"E", "D", "raruzizu.exe", "4.0", 10},
        {"E", "B", "korvo005", "5.1.22-beta-long", 20},
        {"A", "B", "zzz", "1", 30},
        {"E", "D", "korvo005", "5.0", 40},
    };
    for (const auto& l : linhas)
        gravar("K008",
               {{"TIPO", l.tipo},
                {"BDOUDBF", l.bd},
                {"CODIGO", l.codigo},
                {"VERSAOCOMP", l.versao},
                {"TAMANHO", l.tamanho},
                {"DATACOMPIL", rt::STOD("20240305")},
                {"HORACOMPIL", "08:09:10"}},
               true);
    // The connection is closed here so that the read must open its own, which the checks below
    // expect it to end again.
    rt::workAreas().closeAll();
    fecharConexaoDoSite();

    std::string versao, hora;
    rt::Date data;
    std::int64_t tamanho = 0;
    const rt::Value lista =
        ATUAL_EXE__NO_SITE__ARRAY_COM_DADOS_DOS_ARQUIVOS("KORVO005", &versao, &data, &hora, &tamanho);
    ASSERT_EQ(lista.size(), 4u);
    std::vector<std::string> ordem;
    for (std::size_t i = 0; i < lista.size(); ++i)
        ordem.push_back(lista.at(i).at(0).str() + lista.at(i).at(1).str() + lista.at(i).at(2).str());
    EXPECT_EQ(ordem, (std::vector<std::string>{"ABZZZ", "EBKORVO005", "EDKORVO005", "EDRARUZIZU.EXE"}));
    // "5.1.22-beta-long" cut to 10 characters gives "5.1.22-bet". It and size 20 come from the
    // korvo005 row with BDOUDBF "B", not the "D" row.
    EXPECT_EQ(versao, "5.1.22-bet") << "version cut to 10, the database build's row";
    EXPECT_EQ(tamanho, 20);
    EXPECT_EQ(hora, "08:09:10");
    EXPECT_EQ(rt::DTOS(data), "20240305");
    EXPECT_EQ(rt::nameNumber("N_CNN_SITE_KORVO"), 0);
    EXPECT_EQ(SR_GETACTIVECONNECTION(), main_);
    EXPECT_EQ(rt::workAreas().byAlias("K008"), nullptr);
}

TEST_P(SiteDb, SitePasswordFieldsAreAddedAndTheDefaultStoredEnciphered) {
    // m326_dbf starts with C001 only, so SENHA_DO_SITE must add C153, C154 and C155 itself.
    ASSERT_TRUE(rt::dbCreate("m326_dbf", rt::arr({rt::arr({"C001", "C", 3, 0})}), "SQLDRV", false, "", main_));
    {
        // Each G_BD_ABRE result is handed to the matching A1_BD_CLOS_ for the same alias.
        const bool abriu = G_BD_ABRE("CG1");
        gravar("CG1", {{"C001", "ABC"}}, true);
        A1_BD_CLOS_("CG1", rt::Value(abriu));
    }
    // The default is used while C153 is still empty.
    rt::declareGlobal("V_SENHA_SITE_KORVO", "padrao-9c");
    SENHA_DO_SITE();
    EXPECT_EQ(rt::workAreas().byAlias("CG1"), nullptr) << "closed again";
    {
        const bool abriu = G_BD_ABRE("CG1");
        rt::AreaSelect sel{"CG1"};
        EXPECT_GT(rt::fieldPos("C153"), 0);
        EXPECT_GT(rt::fieldPos("C154"), 0);
        EXPECT_GT(rt::fieldPos("C155"), 0);
        A1_BD_CLOS_("CG1", rt::Value(abriu));
    }
    const std::string guardada = c153();
    EXPECT_EQ(guardada.find("padrao"), std::string::npos) << "never stored in plain";
    EXPECT_EQ(senhaDeC153(guardada, kChave), "padrao-9c");

    // A stored password wins over the default.
    {
        const bool abriu = G_BD_ABRE("CG1");
        // "guardada" is enciphered with the same key SetUp declared, so SENHA_DO_SITE can read it
        // back.
        gravar("CG1", {{"C153", *senhaCifradaParaC153("guardada", kChave)}}, false);
        A1_BD_CLOS_("CG1", rt::Value(abriu));
    }
    SENHA_DO_SITE();
    EXPECT_EQ(rt::nameText("V_SENHA_SITE_KORVO"), "guardada");

    // An emptied field gets the current password back, enciphered.
    {
        const bool abriu = G_BD_ABRE("CG1");
        gravar("CG1", {{"C153", ""}}, false);
        A1_BD_CLOS_("CG1", rt::Value(abriu));
    }
    // setName changes the global that is already declared; this current password is what gets
    // enciphered into the emptied field.
    rt::setName("V_SENHA_SITE_KORVO", "outra-senha");
    SENHA_DO_SITE();
    EXPECT_EQ(senhaDeC153(c153(), kChave), "outra-senha");
    EXPECT_TRUE(errors_.empty()) << errorsText();
}

// Runs every TEST_P of SiteDb once for each server the macro supplies.
RVZ_INSTANTIATE_SERVERS(SiteDb);

}  // namespace
}  // namespace rvz
