// Structure tools that need no server: the dictionary lookup, field
// positions, primary-key ranks and key components.
#include <gtest/gtest.h>

#include "common/table_routines.h"
#include "dbadmin/structure.h"
#include "runtime/names.h"

namespace rvz {
namespace {

// Each call builds a fresh list of four field rows (name, type, width, decimals), so a test can
// compare its results against rows nothing has touched.
rt::Value dbfStructure() {
    return rt::arr({rt::arr({"C001", "C", 3, 0}), rt::arr({"C002", "C", 40, 0}), rt::arr({"C005", "C", 3, 0}),
                    rt::arr({"C010", "N", 12, 2})});
}

TEST(Structure, DictionaryLookupGivesCatalogueDataAndKeyRanks) {
    // In ranks, each entry is the field's place in the primary key, in dbfStructure() order: key
    // "C001+C005" gives C001 rank 1 and C005, the third row, rank 2.
    struct Case {
        const char* file;
        const char* found;
        const char* alias;
        const char* key;
        std::vector<int> ranks;  // per field of dbfStructure(); 0 = not in the key
    } cases[] = {
        {"m003.dbf", "S", "UG", "C001+C005", {1, 0, 2, 0}},
        {"M001.DBF", "S", "US", "C001", {1, 0, 0, 0}},
        {"m226.dbf", "S", "CG", "", {0, 0, 0, 0}},  // no primary key
        {"m990.dbf", "N", "", "", {0, 0, 0, 0}},    // not a table of the suite
    };
    // The lookup adjusts the fields to the primary key through the registry.
    testing::registerTableRoutines();
    for (const Case& c : cases) {
        rt::Value fields = dbfStructure();
        // Alias and key start as "junk", so the expectations show that the lookup overwrites them,
        // with empty text for a file outside the suite.
        std::string alias = "junk", key = "junk", description, found;
        int index = -1;
        rt::Value out = TABELAS__OBTER_DADOS(c.file, fields, alias, index, key, description, found);
        EXPECT_EQ(found, c.found) << c.file;
        EXPECT_EQ(alias, c.alias) << c.file;
        EXPECT_EQ(key, c.key) << c.file;
        ASSERT_TRUE(out.isArray());
        ASSERT_EQ(out.size(), 4u);
        for (std::size_t i = 0; i < 4; ++i) {
            const rt::Value& row = out.at(i);
            // The rank sits in column 9 of each row, and a non-number there counts as 0, meaning
            // not in the key.
            EXPECT_EQ(row.at(9).isNumber() ? row.at(9).toInt() : 0, c.ranks[i]) << c.file << " field " << i;
            // The width in column 2 must come back unchanged from the input row.
            EXPECT_EQ(row.at(2).toInt(), dbfStructure().at(i).at(2).toInt());
        }
    }
    // This second lookup starts the index at 0 to show it is set to 1, and a lowercase name finds
    // the same entry as "M001.DBF".
    rt::Value fields = dbfStructure();
    std::string alias, key, description, found;
    int index = 0;
    TABELAS__OBTER_DADOS("m001.dbf", fields, alias, index, key, description, found);
    EXPECT_EQ(description, "Arquivo de Usuarios");
    EXPECT_EQ(index, 1);
}

TEST(Structure, KeyRanksAreLeftOutWhenTheScreenSaysSoAndNeverTouchTheCallersRows) {
    const rt::Value in = dbfStructure();
    // Ranks follow the key's order, not the rows': C005, the third row, gets 1 and C001 gets 2.
    rt::Value key = "C005+C001";
    rt::Value out = TABELAS__AJUSTAR_ARRAY_COM_PRIMARY_KEY(key, in, rt::Value::array());
    EXPECT_EQ(out.at(2).at(9).toInt(), 1);
    EXPECT_EQ(out.at(0).at(9).toInt(), 2);
    EXPECT_TRUE(in.at(0).at(9).isNil());  // a new list, not the caller's rows

    // While the scope lives, W_K_ABREAR_EXECUTAR_ESTA_ROTINA is "N", and the same call leaves
    // column 9 empty.
    rt::ScreenScope scope;
    scope.declare("W_K_ABREAR_EXECUTAR_ESTA_ROTINA", "N");
    out = TABELAS__AJUSTAR_ARRAY_COM_PRIMARY_KEY(key, in, rt::Value::array());
    EXPECT_TRUE(out.at(0).at(9).isNil());
}

TEST(Structure, FieldPositionsAndKeyComponents) {
    // The name is trimmed and compared without case; the 1-based position is 0 when nothing
    // matches or there are no rows.
    EXPECT_EQ(TABELAS__PROCURAR_CAMPO(" c005 ", dbfStructure()), 3);
    EXPECT_EQ(TABELAS__PROCURAR_CAMPO("C099", dbfStructure()), 0);
    EXPECT_EQ(TABELAS__PROCURAR_CAMPO("C001", rt::Value{}), 0);

    struct Case {
        const char* field;
        int position;
        const char* key;
        bool found;
    } cases[] = {
        {"C001", 1, "C001+C002", true},  {"C002", 2, "C001+C002", true},       {"C002", 1, "C002+C001", true},
        {"C001", 1, "C002+C001", false}, {"c001", 1, "\"C001\" + C002", true}, {"C001", 3, "C001+C002", false},
        {"C001", 0, "C001", false},
    };
    // A field matches only at its own 1-based place in the key, ignoring quotes, spaces and case;
    // places 0 or past the end never match.
    for (const Case& c : cases)
        EXPECT_EQ(ACHOU_CAMPO_NA_CHAVE(c.field, c.position, c.key), c.found)
            << c.field << "@" << c.position << " " << c.key;
}

// A bare code gains "_dbf" and a ".dbf" suffix becomes "_dbf", while "m226_dbf" and "tmp_x" are
// kept as given.
TEST(Structure, SqlNameOfACode) {
    EXPECT_EQ(nomeSqlDoCodigo("m226"), "m226_dbf");
    EXPECT_EQ(nomeSqlDoCodigo("m226.dbf"), "m226_dbf");
    EXPECT_EQ(nomeSqlDoCodigo("m226_dbf"), "m226_dbf");
    EXPECT_EQ(nomeSqlDoCodigo("tmp_x"), "tmp_x");
}

}  // namespace
}  // namespace rvz
