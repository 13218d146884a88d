// The entry forms of database creation, backup and restore on the memory
// console: the password field shows one "*" per character, whether it holds
// the connection's password or one typed over it, and the value itself
// reaches the caller unchanged.
#include <gtest/gtest.h>

#include <string>

#include "common/console_fixture.h"
#include "dbadmin/backup_form.h"
#include "dbadmin/backup_tools.h"
#include "runtime/names.h"
#include "runtime/strfuncs.h"

namespace rvz {
namespace {

using dbtools::FormKind;
using dbtools::FormValues;

class BackupForm : public testing::ConsoleTest {
protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        rt::declareGlobal("VCOR_PADRAO", "w+/b,w+/3");
        rt::declareGlobal("VCOR_STATUS", "w+/3");
    }
};

TEST_F(BackupForm, PasswordShowsAsStarsOfItsLengthInEveryForm) {
    struct Case {
        FormKind kind;
        int passwordRow;
        const char* label;
    };
    const Case cases[] = {
        {FormKind::Create, 12, "Senha..............:"},
        {FormKind::Backup, 10, "Senha..............:"},
        {FormKind::RestoreAll, 10, "Senha..............:"},
        {FormKind::RestoreSome, 10, "Senha..............:"},
    };
    FormValues initial;
    initial.kind = "P";
    initial.host = "db.host";
    initial.database = "korvo";
    initial.user = "rvz";
    initial.password = "segredo";
    initial.file = "bkp.backup";
    initial.folder = "/opt/pg/bin/";
    initial.mask = "m___.dbf";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.passwordRow == 12 ? "create" : "backup/restore");
        // As it comes from the connection: kept with PgDn.
        {
            testing::ScreenAtKeyWait at;
            keys("{PGDN}");
            const auto got = dbtools::readForm(c.kind, initial);
            ASSERT_TRUE(got);
            EXPECT_EQ(rt::trimBlanks(got->password), "segredo");
            EXPECT_FALSE(at.showed("segredo"));
            EXPECT_EQ(row(c.passwordRow).substr(5, 30), std::string(c.label) + " *******  ");
        }
        // Typed over: down to the password (the fifth field), cleared, typed.
        {
            testing::ScreenAtKeyWait at;
            keys("{DOWN}{DOWN}{DOWN}{DOWN}{CTRL-Y}zq9{PGDN}");
            const auto got = dbtools::readForm(c.kind, initial);
            ASSERT_TRUE(got);
            EXPECT_EQ(rt::trimBlanks(got->password), "zq9");
            EXPECT_FALSE(at.showed("zq9"));
            EXPECT_TRUE(at.showed(std::string(c.label) + " **     "));  // while typing
            EXPECT_EQ(row(c.passwordRow).substr(5, 26), std::string(c.label) + " ***  ");
        }
        // Typed over without clearing: a shorter password replaces the
        // connection's whole, as the operator sees it in the stars.
        {
            keys("{DOWN}{DOWN}{DOWN}{DOWN}ab{PGDN}");
            const auto got = dbtools::readForm(c.kind, initial);
            ASSERT_TRUE(got);
            EXPECT_EQ(rt::trimBlanks(got->password), "ab");
            EXPECT_EQ(row(c.passwordRow).substr(5, 26), std::string(c.label) + " **   ");
        }
    }
}

}  // namespace
}  // namespace rvz
