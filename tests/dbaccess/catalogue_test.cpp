// The table catalogue: the data compiled into the program and the lookup
// routines that open by alias or describe a DBF file.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "dbaccess/catalogue.h"
#include "dbaccess/catalogue_lookup.h"
#include "runtime/error.h"
#include "runtime/names.h"
#include "runtime/registry.h"

namespace {

using rvz::Catalogue;
using rvz::CatalogueEntry;
namespace A = rvz::abrir_arq;

// Each test reads the catalogue that Catalogue::builtIn returns, so the counts, positions and
// flags checked below describe the data built into the program rather than a parsed sample.
const Catalogue& cat() { return Catalogue::builtIn(); }

TEST(CatalogueData, HoldsEveryTableOnceInCatalogueOrder) {
    const auto& e = cat().entries();
    // This is an ASSERT, so a wrong count stops the test before the loop and the positional
    // checks, which would be meaningless on other data.
    ASSERT_EQ(e.size(), 696u);
    std::set<std::string> aliases, files;
    for (const CatalogueEntry& x : e) {
        aliases.insert(x.alias);
        files.insert(x.file);
        EXPECT_LE(x.indexes.size(), 10u) << x.alias;
        // keyIndex may equal the number of tags but never exceed it; OC below has one tag and
        // keyIndex 0 with an empty primary key.
        EXPECT_LE(x.keyIndex, static_cast<int>(x.indexes.size())) << x.alias;
    }
    // Each alias and each file goes into a set, and the set sizes must still be 696, which proves
    // none repeats; one duplicated alias would leave 695.
    EXPECT_EQ(aliases.size(), 696u);
    EXPECT_EQ(files.size(), 696u);
    EXPECT_EQ(e.front().alias, "US");
    EXPECT_EQ(e.back().alias, "AV7");
    EXPECT_EQ(e.back().file, "m847");
    // "CONF" sits between AH1 and AH2, "EP" (m374) among the m29x tables.
    auto pos = [&](const char* a) { return cat().findAlias(a) - e.data(); };
    EXPECT_EQ(pos("CONF"), pos("AH1") + 1);
    EXPECT_EQ(pos("EP"), pos("DP") + 1);
}

// Checks by set equality, so an entry that gains or loses the 'B' close flag or the other-database
// mark fails the test either way.
TEST(CatalogueData, FixedFlags) {
    std::set<std::string> closeB, otherDb;
    for (const CatalogueEntry& x : cat().entries()) {
        if (x.closeFlag == 'B') closeB.insert(x.alias);
        if (x.otherDatabase) otherDb.insert(x.alias);
    }
    EXPECT_EQ(closeB,
              (std::set<std::string>{"AU8", "AU9", "AU91", "AU92", "AU93", "AV0", "AV1", "AV2", "AV3", "AV4", "AV6"}));
    EXPECT_EQ(otherDb,
              (std::set<std::string>{"VE", "GU", "GI", "IT", "FO", "CL", "ET", "UD", "FB", "ST", "CC", "CE", "DV",
                                     "CS", "RC", "SG", "RV", "FC", "PS", "DO", "VS", "RL", "RN", "A2", "R8"}));
}

// One expected catalogue row; firstKey and lastKey are compared only when tags is nonzero, and
// close is the expected closeFlag character.
struct Row {
    const char* alias;
    const char* file;
    const char* description;
    const char* primaryKey;
    int keyIndex;
    std::size_t tags;
    const char* firstKey;  // "" when no tags
    const char* lastKey;
    char close;
};

TEST(CatalogueData, SpelledOutRows) {
    const Row rows[] = {
        {"US", "m001", "Arquivo de Usuarios", "C001", 1, 3, "C001", "C004+C002", 'N'},
        {"GR", "m002", "Arquivo de Grupo de Usuarios", "C005", 1, 2, "c005", "c006", 'S'},
        {"UG", "m003", "Arquivo de Usuarios de um Grupo de Usuarios", "C001+C005", 1, 2, "c001+c005", "c005+c001", 'S'},
        {"IT", "m206", "Arquivo de Itens/Produtos", "C012", 1, 9, "C012", "C847", 'N'},
        {"VD", "m208", "Arquivo de Vendas", "C037+C458+C033", 1, 10, "C037+C458+C033", "c801+C768+dtos(C112)", 'N'},
        {"CL", "m216", "Arquivo de Clientes", "C036", 1, 6, "C036", "c406", 'N'},
        {"CG", "m226", "Arquivo de Configuracoes do Sistema", "", 0, 0, "", "", 'S'},
        {"NV", "m230", "Arquivo de Ultimos Numeros Internos", "", 0, 0, "", "", 'S'},
        {"OC", "m300", "Arquivo de Ocorrencias de Contas a Receber", "", 0, 1, "C037+C449+C450+C451",
         "C037+C449+C450+C451", 'N'},
        {"BK", "m338", "Arquivo de Backup's Efetuados", "", 0, 3, "c001+dtos(c834)", "descend(dtos(c834)+c835)", 'S'},
        {"A8", "m378", "Arquivo de Carencia para Contas a Receber e a Pagar", "", 0, 1, "c130+c230+strzero(c231,12,2)",
         "c130+c230+strzero(c231,12,2)", '*'},
        {"AH9", "m709", "Rotinas Diarias Executadas", "c037+c491+c492", 1, 2, "c037+c491+c492", "dtos(c493)", 'N'},
        {"AO7", "m777", "Rotinas de para serem rodadas na rotina diaria", "", 0, 1, "C883", "C883", 'N'},
        {"CONF", "conf", "Arquivo de Arquivo de Configuracao", "", 0, 0, "", "", 'S'},
        {"Y0", "m610", "Arquivo de logs de erros no korvowin - error.log", "", 0, 1, "dtos(c902)+c903",
         "dtos(c902)+c903", 'S'},
        {"AV7", "m847", "Processos para Travar para Exclusividade", "PROCESSO", 1, 2, "PROCESSO", "DESCRICAO", 'S'},
    };
    // SCOPED_TRACE names the alias in any failure, and the ASSERT on the tag count stops that row
    // before front() and back() are read on an empty index list.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.alias);
        const CatalogueEntry* e = cat().findAlias(r.alias);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->file, r.file);
        EXPECT_EQ(e->description, r.description);
        EXPECT_EQ(e->primaryKey, r.primaryKey);
        EXPECT_EQ(e->keyIndex, r.keyIndex);
        EXPECT_EQ(e->closeFlag, r.close);
        ASSERT_EQ(e->indexes.size(), r.tags);
        if (r.tags) {
            EXPECT_EQ(e->indexes.front().key, r.firstKey);
            EXPECT_EQ(e->indexes.back().key, r.lastKey);
            // The first tag is the file name plus "a"; the later checks show the letters continue,
            // so VD (m208) has "m208j" as its tenth tag and IT (m206) has "m206i" as its ninth.
            EXPECT_EQ(e->indexes.front().tag, std::string(r.file) + "a");
        }
    }
    // The one table whose DBF key differs in the data: blank-padded there.
    EXPECT_EQ(cat().findAlias("A8")->indexes[0].dbfKey, "c130+c230+str(c231,12,2)");
    EXPECT_EQ(cat().findAlias("VD")->indexes[9].tag, "m208j");
    EXPECT_EQ(cat().findAlias("IT")->indexes[8].tag, "m206i");
    // The primary key "C001+C005" of UG comes back split at "+" into its two field names.
    EXPECT_EQ(cat().findAlias("UG")->primaryKeyFields(), (std::vector<std::string>{"C001", "C005"}));
}

// Alias lookup ignores case and surrounding blanks, so " cg1 " finds CG1. File lookup ignores
// case, so "M3261.DBF" finds CG2. part() is checked for each entry as given.
TEST(CatalogueData, LookupsAndParts) {
    struct Case {
        const char* key;
        bool byFile;
        const char* alias;
        int part;
    };
    const Case cases[] = {
        {"us", false, "US", 0},      {" cg1 ", false, "CG1", 1},    {"_nv_mv", false, "_NV_MV", 0},
        {"m001.dbf", true, "US", 0}, {"M3261.DBF", true, "CG2", 1}, {"m4895.dbf", true, "ENVSIT", 2},
        {"m543.dbf", true, "R3", 3}, {"conf.dbf", true, "CONF", 3}, {"m8390.dbf", true, "AU90", 3},
        {"m374.dbf", true, "EP", 1}, {"m542.dbf", true, "R2", 2},   {"m300.dbf", true, "OC", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        const CatalogueEntry* e = c.byFile ? cat().findDbfFile(c.key) : cat().findAlias(c.key);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->alias, c.alias);
        EXPECT_EQ(e->part(), c.part);
    }
    EXPECT_EQ(cat().findAlias("ZZZ"), nullptr);
    EXPECT_EQ(cat().findDbfFile("m001"), nullptr);  // the lookup wants the ".dbf" name
    // For US, whose file is m001, the SQL table is the file name plus "_dbf", and the index bag
    // adds "_x".
    EXPECT_EQ(cat().findAlias("US")->sqlTable(), "m001_dbf");
    EXPECT_EQ(cat().findAlias("US")->indexBag(), "m001_dbf_x");
}

// Each text is one or more tab-separated catalogue lines. The cases are traced as written: key
// index 2 with only the key C001 is refused, the eleven keys "a" to "k" break the limit of ten,
// and one DBF key "x" against the two keys "a|b" is refused. Every error must name its reason and
// contain "line ".
TEST(CatalogueData, ParseRejectsDefects) {
    struct Case {
        const char* text;
        const char* why;
    };
    const Case cases[] = {
        {"US\tm001\tS\t\nUS\tm002\tS\t\n", "duplicate alias"},
        {"US\tm001\tS\t\nGR\tm001\tN\t\n", "duplicate file"},
        {"us\tm001\tS\t\n", "bad alias"},
        {"US\tx001\tS\t\n", "bad file"},
        {"US\tm001\tX\t\n", "close flag"},
        {"US\tm001\n", "fields"},
        {"US\tm001\tS\t\td\tC001\t2\tC001\n", "key index"},
        {"US\tm001\tS\t\td\t\t\ta|b|c|d|e|f|g|h|i|j|k\n", "ten"},
        {"US\tm001\tS\t\td\t\t\ta|b\tx\n", "DBF index"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(Catalogue::parse(c.text, error)) << c.text;
        EXPECT_NE(error.find(c.why), std::string::npos) << error;
        EXPECT_NE(error.find("line "), std::string::npos) << error;
    }
    std::string error;
    // A "#" comment line and a blank line are skipped, and three fields are enough for an entry,
    // while the two fields of "US\tm001" fail above.
    auto ok = Catalogue::parse("# comment\n\nUS\tm001\tS\n", error);
    ASSERT_TRUE(ok) << error;
    EXPECT_EQ(ok->entries().size(), 1u);
}

// Open mode goes to the opener by name; the tests stand in for it.
class CatalogueRoutines : public ::testing::Test {
protected:
    // clearGlobals runs first, so a global such as VLINUXBD declared by an earlier test does not
    // change the keys chosen here. ABRIR_FILE and G_ERRO are replaced by recorders, and ABRIR_FILE
    // answers true.
    void SetUp() override {
        rt::clearGlobals();
        opened.clear();
        messages.clear();
        errors.clear();
        rt::registerRoutine("ABRIR_FILE", [this](std::span<rt::Value> a) {
            opened.emplace_back(a.begin(), a.end());
            return rt::Value(true);
        });
        rt::registerRoutine("G_ERRO", [this](std::span<rt::Value> a) {
            messages.push_back(a.empty() ? "" : a[0].str());
            return rt::Value();
        });
        // The handler captures this, so the previous one is kept and restored in TearDown;
        // otherwise a later test would push into the vector of a fixture already destroyed.
        previous = rt::setErrorHandler([this](rt::Error& e) {
            errors.push_back(e);
            return rt::ErrorAction::Default;
        });
    }
    void TearDown() override { rt::setErrorHandler(previous); }

    std::vector<std::vector<rt::Value>> opened;
    std::vector<std::string> messages;
    std::vector<rt::Error> errors;
    rt::ErrorHandler previous;
};

// An empty Value stands for an argument not given. Traced from the rows, the defaults reach the
// opener as "S" for open, "N" for rebuild, "S" for messages and "N" for exclusive. An exclusive
// value other than "S", such as "x", also gives "N". Only CL among these cases is sent "S" in the
// last slot, and CL is listed among the other-database tables above.
TEST_F(CatalogueRoutines, OpenModeHandsTheEntryToTheOpener) {
    struct Case {
        const char* alias;
        rt::Value open, rebuild, msgs, close, exclusive;
        const char* file;
        const char* wantOpen;
        const char* wantClose;
        const char* wantRebuild;
        const char* wantMsgs;
        const char* wantExcl;
        const char* wantOther;
        std::size_t tags;
    };
    const Case cases[] = {
        {"us", "S", {}, "N", {}, {}, "m001", "S", "N", "N", "N", "N", "N", 3},
        {"CL", "N", "S", {}, {}, "S", "m216", "N", "N", "S", "S", "S", "S", 6},
        {"A8", {}, {}, {}, "B", {}, "m378", "S", "B", "N", "S", "N", "N", 1},    // takes the caller's flag
        {"A8", {}, {}, {}, {}, "x", "m378", "S", "S", "N", "S", "N", "N", 1},    // ... "S" without one
        {"AU8", "N", {}, {}, "N", {}, "m838", "N", "B", "N", "S", "N", "N", 2},  // its own "B" wins
        {"av7", {}, {}, {}, {}, {}, "m847", "S", "S", "N", "S", "N", "N", 2},    // found by the last part
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.alias);
        opened.clear();
        EXPECT_TRUE(rvz::ABRIR_ARQ(c.alias, c.open, c.rebuild, c.msgs, c.close, c.exclusive).logical());
        ASSERT_EQ(opened.size(), 1u);
        const auto& a = opened[0];
        // The opener is called with eleven arguments; slots 2 to 4 are not checked here.
        ASSERT_EQ(a.size(), 11u);
        EXPECT_EQ(a[0].str(), c.wantOpen);
        EXPECT_EQ(a[1].str(), c.file);
        EXPECT_EQ(a[5].str(), c.wantClose);
        EXPECT_EQ(a[6].str(), c.wantRebuild);
        ASSERT_TRUE(a[7].isArray());
        EXPECT_EQ(a[7].size(), c.tags);
        EXPECT_EQ(a[8].str(), c.wantMsgs);
        EXPECT_EQ(a[9].str(), c.wantExcl);
        EXPECT_EQ(a[10].str(), c.wantOther);
    }
    EXPECT_TRUE(errors.empty());
}

// The first call runs with VLINUXBD not declared at all and gets the strzero key. The second runs
// with it declared false and gets the blank-padded DBF key. Each tag reaches the opener as a pair
// of tag name and key.
TEST_F(CatalogueRoutines, OpenModeUsesDbfKeysOnlyInTheDbfBuild) {
    rvz::ABRIR_ARQ("A8");
    rt::declareGlobal("VLINUXBD", false);
    rvz::ABRIR_ARQ("A8");
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[0][7].at(0).at(0).str(), "m378a");
    EXPECT_EQ(opened[0][7].at(0).at(1).str(), "c130+c230+strzero(c231,12,2)");
    EXPECT_EQ(opened[1][7].at(0).at(1).str(), "c130+c230+str(c231,12,2)");
}

// The alias is upper-cased both in the G_ERRO message and in the raised error's operation. The
// error has genCode NoVar, the opener is never called, and the result is false.
TEST_F(CatalogueRoutines, UnknownAliasShowsTheMessageAndRaises) {
    EXPECT_FALSE(rvz::ABRIR_ARQ("zz9").logical());
    EXPECT_TRUE(opened.empty());
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "Nao acho o alias em abrir_arq \"ZZ9\" em abrir_arq");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].genCode, rt::gencode::NoVar);
    EXPECT_NE(errors[0].operation.find("ZZ9"), std::string::npos);
}

// In this form the single argument is a vector of A::COUNT slots. WG_ABRE holds the file name, and
// the results are written back into the other slots of the same vector.
TEST_F(CatalogueRoutines, DictionaryModeDescribesAFile) {
    std::vector<rt::Value> a(A::COUNT);
    a[A::WG_ABRE] = "m003.dbf";
    a[A::WINDEXAR] = rt::arr({rt::arr({"C001", "C", 3, 0})});
    EXPECT_TRUE(rvz::ABRIR_ARQ(a).logical());
    EXPECT_EQ(a[A::W_ACHOU_ARQUIVO_DBF_KORVO].str(), "S");
    EXPECT_EQ(a[A::W_DESCR_ARQUIVO].str(), "Arquivo de Usuarios de um Grupo de Usuarios");
    EXPECT_EQ(a[A::W_SHOW_MENS].str(), "UG");
    EXPECT_EQ(a[A::W_FECHAR_APOS_ABRIR].toInt(), 1);
    EXPECT_EQ(a[A::W_CHAVE_PRIMARY_KEY].str(), "C001+C005");
    ASSERT_EQ(a[A::W_VETOR_PRIMARY_KEY].size(), 2u);
    EXPECT_EQ(a[A::W_VETOR_PRIMARY_KEY].at(1).str(), "C005");
    EXPECT_EQ(a[A::WINDEXAR].size(), 1u);  // no structure tool registered: left as given

    // A file deep in the chain, and one with no entry: found "N", no error.
    std::vector<rt::Value> b(A::COUNT);
    // The upper-case "CONF.DBF" is found as well. "m999.dbf" has no entry: the call returns false,
    // sets "N", and calls neither the opener nor G_ERRO, and raises nothing.
    b[A::WG_ABRE] = "CONF.DBF";
    EXPECT_TRUE(rvz::ABRIR_ARQ(b).logical());
    EXPECT_EQ(b[A::W_SHOW_MENS].str(), "CONF");
    std::vector<rt::Value> c(A::COUNT);
    c[A::WG_ABRE] = "m999.dbf";
    EXPECT_FALSE(rvz::ABRIR_ARQ(c).logical());
    EXPECT_EQ(c[A::W_ACHOU_ARQUIVO_DBF_KORVO].str(), "N");
    EXPECT_TRUE(opened.empty());
    EXPECT_TRUE(errors.empty());
    EXPECT_TRUE(messages.empty());
}

// The registered tool receives the first primary-key field of US, "C001", and whatever it returns
// replaces WINDEXAR.
TEST_F(CatalogueRoutines, DictionaryModeLetsTheStructureToolAdjustTheFields) {
    rt::registerRoutine("TABELAS__AJUSTAR_ARRAY_COM_PRIMARY_KEY", [](std::span<rt::Value> a) {
        EXPECT_EQ(a[0].str(), "C001");
        return rt::arr({"adjusted"});
    });
    std::vector<rt::Value> a(A::COUNT);
    a[A::WG_ABRE] = "m001.dbf";
    a[A::WINDEXAR] = rt::arr({rt::arr({"C001", "C", 3, 0})});
    rvz::ABRIR_ARQ(a);
    EXPECT_EQ(a[A::WINDEXAR].at(0).str(), "adjusted");
    rt::registerRoutine("TABELAS__AJUSTAR_ARRAY_COM_PRIMARY_KEY", [](std::span<rt::Value> a) { return a[1]; });
}

}  // namespace
