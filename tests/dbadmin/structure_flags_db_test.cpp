// The users-table routines of structure evolution against the servers: the
// data-platform flag in the "KOR" row and the copy of module permissions.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "dbadmin/structure_flags.h"
#include "dbadmin/structure_permissions.h"
#include "structure_grids_fixture.h"

namespace rvz {
namespace {

using Rows = std::vector<std::vector<std::string>>;
using testing::fieldRows;

// Fixture seeding m001 with four users. The permission tables m002, m003, m005 and m006 are not
// created here; they start absent so the last test can check that nothing is created without them.
class StructureFlagsDb : public testing::StructureRestDb {
protected:
    // The base fixture drops each of these as "<code>_dbf" before and after every test, so any
    // table a test here creates must be in this list.
    std::vector<std::string> tables() const override { return {"m001", "m002", "m003", "m005", "m006"}; }
    void SetUp() override {
        StructureRestDb::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        // C430 is never filled in by this setup, so an untouched field reads back as "" after
        // trimming, which the flag tests rely on.
        TABELAS__INCLUIR_TABELA(
            "m001", fieldRows({{"C001", "C", 3, 0}, {"C002", "C", 20, 0}, {"C004", "C", 3, 0}, {"C430", "C", 30, 0}}));
        // KOR is the row that holds the data flag in C430. ABC, DEF and GHI are the users that
        // receive copied permissions in the last test.
        for (const char* u : {"KOR", "ABC", "DEF", "GHI"}) appendByAlias("US", {{"C001", u}, {"C002", u}});
    }
    // Writes C430 only on the row whose trimmed C001 is KOR, locking that record before the write
    // and unlocking it after the commit. G_BD_ABRE's result goes on to A1_BD_CLOS_, the same
    // pairing rowsOf uses.
    void setC430(const std::string& value) {
        const bool opened = G_BD_ABRE("US");
        ASSERT_TRUE(rt::workAreas().select("US"));
        for (rt::dbGoTop(); !rt::isEof(); rt::dbSkip()) {
            if (rt::ALLTRIM(rt::fieldGetByName("C001").str()) != "KOR") continue;
            ASSERT_TRUE(rt::dbRLock());
            rt::fieldPutByName("C430", value);
            rt::dbCommit();
            rt::dbUnlock();
        }
        A1_BD_CLOS_("US", rt::Value(opened));
    }
    std::string c430() {
        for (const auto& r : rowsOf("US", {"C001", "C430"}))
            if (r[0] == "KOR") return r[1];
        return "<none>";
    }
    // Takes the rows by value and sorts them, so the checks do not depend on the order in which
    // the server returns rows.
    static Rows sorted(Rows r) {
        std::sort(r.begin(), r.end());
        return r;
    }
};

// Each case sets C430, names the running executable, runs the reader, then checks both globals and
// that "US" was closed again.
TEST_P(StructureFlagsDb, TheFlagIsReadFromTheKorRowByTheSuitesOtherPrograms) {
    struct Case {
        const char* exe;
        const char* c430;
        const char* atual;
        const char* flag;
    };
    // For ROVIVEZA, in either case, the globals stay "" and " " whatever C430 holds. For KORVO01,
    // the current-version global takes the first character of C430 (" " when it is blank), while
    // the flag global keeps only "L" or "W": "X" gives " ".
    const Case cases[] = {
        {"ROVIVEZA", "L", "", " "},    // this program never reads it
        {"roviveza64", "W", "", " "},  // compared in upper case
        {"KORVO01", "L   ", "L", "L"}, {"KORVO01", "W", "W", "W"},
        {"KORVO01", "X", "X", " "},    {"KORVO01", "", " ", " "},  // a blank field: its first character
    };
    for (const Case& c : cases) {
        setC430(c.c430);
        rt::declareGlobal("V_ARQUIVO_EXECUTAVEL", std::string(c.exe));
        QUAL_A_VERSAO_DADOS_LINUX_OU_WINDOWS_K_VERSAO();
        EXPECT_EQ(rt::nameText("V_VERSAO_DOS_DADOS_ATUAL"), c.atual) << c.exe << " " << c.c430;
        EXPECT_EQ(rt::nameText("V_VERSAO_DOS_DADOS_LINUX_OU_WINDOWS_VERSAO"), c.flag) << c.exe << " " << c.c430;
        EXPECT_EQ(rt::workAreas().areaOfAlias("US"), 0);
    }
    // Once the reader loop is done, the direct read returns the stored letter.
    setC430("L");
    EXPECT_EQ(LER_SE_OS_DADOS_DA_VERSAO_E_WINDOWS_OU_LINUX(), "L");
}

// Keys queued before each call answer that call's prompts in order. "Z" is refused outright, and
// so is "L" while no kcolinux file exists in the scratch folder. A lowercase "w" is accepted and
// stored as "W" after "S".
TEST_P(StructureFlagsDb, TheLetterIsCheckedAgainstTheLinuxProgramAndWrittenAfterConfirmation) {
    enterScratchFolder("rvz_flags");

    keys("{ENTER}");
    EXPECT_FALSE(CONF_SE_E_WINDOWS_OU_LINUX("Z"));
    keys("{ENTER}");
    EXPECT_FALSE(CONF_SE_E_WINDOWS_OU_LINUX("L"));  // no Linux program here
    EXPECT_EQ(c430(), "");
    keys("N");
    EXPECT_FALSE(CONF_SE_E_WINDOWS_OU_LINUX("w"));  // final confirmation refused
    EXPECT_EQ(c430(), "");
    keys("S");
    EXPECT_TRUE(CONF_SE_E_WINDOWS_OU_LINUX("w"));
    EXPECT_EQ(c430(), "W");

    // Creating kcolinux in the scratch folder is what makes "L" acceptable. The flag global then
    // follows the written letter.
    std::ofstream(scratchFolder() / "kcolinux") << "x";
    keys("S");
    EXPECT_TRUE(CONF_SE_E_WINDOWS_OU_LINUX("L"));
    EXPECT_EQ(c430(), "L");
    EXPECT_EQ(rt::nameText("V_VERSAO_DOS_DADOS_LINUX_OU_WINDOWS_VERSAO"), "L");
    keys("N");
    EXPECT_FALSE(CONF_SE_E_WINDOWS_OU_LINUX("W"));  // "W" beside the Linux program needs its own yes
    EXPECT_EQ(c430(), "L");
    // With kcolinux present, "W" takes two yeses: a single "N" refuses it and leaves "L" in place.
    keys("SS");
    EXPECT_TRUE(CONF_SE_E_WINDOWS_OU_LINUX("W"));
    EXPECT_EQ(LER_SE_OS_DADOS_DA_VERSAO_E_WINDOWS_OU_LINUX(), "W");
}

// With the flag blank: on a station ("E") one screen naming the server is shown and nothing is
// written; on the server ("S") the form writes the letter; once the flag is "L", no screen is
// shown at all.
TEST_P(StructureFlagsDb, AskingForTheFlagIsLeftToTheServer) {
    rt::declareGlobal("V_VERSAO_DOS_DADOS_LINUX_OU_WINDOWS_VERSAO", std::string(" "));
    rt::declareGlobal("V_KORVO_INI_SERVIDOR_OU_ESTACAO", std::string("E"));
    testing::ScreenAtKeyWait seen;
    keys("{ENTER}");
    VER_SE_TEM_A_VERSAO_DOS_DADOS_SE_E_LINUX_OU_WINDOWS_K_VERSAO();
    // The number of dumps counts the screens the call stopped on.
    ASSERT_EQ(seen.dumps().size(), 1u);
    EXPECT_NE(seen.dumps()[0].find("Servidor"), std::string::npos);
    EXPECT_EQ(c430(), "");

    // On the server: the one-field form, whose confirmation writes the
    // letter through the checks.
    rt::declareGlobal("V_KORVO_INI_SERVIDOR_OU_ESTACAO", std::string("S"));
    // "W" and ENTER fill the form's field, "SS" answers both confirmations, and the two ESCs leave
    // the form.
    keys("W{ENTER}SS{ESC}{ESC}");  // the form's question, then the final one
    VER_SE_TEM_A_VERSAO_DOS_DADOS_SE_E_LINUX_OU_WINDOWS_K_VERSAO();
    EXPECT_EQ(c430(), "W");
    const std::size_t shown = seen.dumps().size();

    // A flag already set asks nothing.
    rt::declareGlobal("V_VERSAO_DOS_DADOS_LINUX_OU_WINDOWS_VERSAO", std::string("L"));
    VER_SE_TEM_A_VERSAO_DOS_DADOS_SE_E_LINUX_OU_WINDOWS_K_VERSAO();
    EXPECT_EQ(seen.dumps().size(), shown);
}

// Copies the permissions from one module code to another, for groups (GM) and users (UM).
TEST_P(StructureFlagsDb, ModulePermissionsAreCopiedToGroupsAndUsersOnce) {
    // Without the permission tables there is nothing to copy, and nothing
    // is created.
    ALTERA_MODULO_PERMISSAO("M100", "M200");
    EXPECT_TRUE(errors_.empty());
    for (const char* code : {"m002", "m003", "m005", "m006"}) EXPECT_FALSE(TABELAS__EXISTE(code)) << code;

    TABELAS__INCLUIR_TABELA("m002", fieldRows({{"C005", "C", 3, 0}, {"C006", "C", 30, 0}}));
    TABELAS__INCLUIR_TABELA("m003", fieldRows({{"C001", "C", 3, 0}, {"C005", "C", 3, 0}}));
    TABELAS__INCLUIR_TABELA("m005", fieldRows({{"C005", "C", 3, 0}, {"C007", "C", 8, 0}}));
    TABELAS__INCLUIR_TABELA("m006", fieldRows({{"C001", "C", 3, 0}, {"C007", "C", 8, 0}, {"C009", "C", 1, 0}}));
    for (const char* g : {"G01", "G02"}) appendByAlias("GR", {{"C005", rt::Value(g)}});
    appendByAlias("GM", {{"C005", rt::Value("G01")}, {"C007", rt::Value("M100")}});
    appendByAlias("UG", {{"C001", rt::Value("GHI")}, {"C005", rt::Value("G02")}});
    appendByAlias("UM", {{"C001", rt::Value("ABC")}, {"C007", rt::Value("M100")}, {"C009", rt::Value("G")}});
    appendByAlias("UM", {{"C001", rt::Value("KOR")}, {"C007", rt::Value("M100")}, {"C009", rt::Value("I")}});

    // Running the copy twice and expecting identical rows shows that rows already present are not
    // added again.
    for (int pass = 0; pass < 2; ++pass) {  // the second pass finds every row there
        ALTERA_MODULO_PERMISSAO("M100", "M200");
        // Only G01, which holds M100, gains M200. In UM, ABC gains M200 with its C009 "G" kept,
        // while KOR's M100 row gets no copy.
        EXPECT_EQ(sorted(rowsOf("GM", {"C005", "C007"})), (Rows{{"G01", "M100"}, {"G01", "M200"}})) << pass;
        EXPECT_EQ(sorted(rowsOf("UM", {"C001", "C007", "C009"})),
                  (Rows{{"ABC", "M100", "G"}, {"ABC", "M200", "G"}, {"KOR", "M100", "I"}}))
            << pass;
    }

    ALTERA_MODULO_PERMISSAO("TODOS", "M300");
    EXPECT_EQ(sorted(rowsOf("GM", {"C005", "C007"})),
              (Rows{{"G01", "M100"}, {"G01", "M200"}, {"G01", "M300"}, {"G02", "M300"}}));
    EXPECT_EQ(sorted(rowsOf("UM", {"C001", "C007", "C009"})), (Rows{{"ABC", "M100", "G"},
                                                                    {"ABC", "M200", "G"},
                                                                    {"ABC", "M300", "I"},
                                                                    {"DEF", "M300", "I"},
                                                                    {"GHI", "M300", "G"},
                                                                    {"KOR", "M100", "I"}}));
    // The last screen row is expected to name GHI as the user just handled.
    EXPECT_NE(row(24).find("Usuario.: GHI"), std::string::npos) << row(24);
    for (const char* alias : {"GR", "GM", "US", "UM", "UG"}) EXPECT_EQ(rt::workAreas().areaOfAlias(alias), 0) << alias;
}

RVZ_INSTANTIATE_SERVERS(StructureFlagsDb);

}  // namespace
}  // namespace rvz
