// Saving and restoring work-area positions over a DBF table opened under
// the alias "CL" (one of the aliases the re-positioning table knows).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../runtime/dbf_fixture.h"
#include "common/console_fixture.h"
#include "runtime/error.h"
#include "runtime/names.h"
#include "runtime/workarea.h"
#include "services/area_position.h"

namespace rvz {
namespace {

using rvz::testing::ScreenAtKeyWait;

// Builds the table CL with four records, where record n holds code "00000n" in C036 and "nome
// 00000n" in C114, then opens OTHER in a free area so OTHER is current when each test starts.
class AreaPositionTest : public rvz::testing::ConsoleTest {
protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        // The handler records only the error's operation name and answers Default, so a raised
        // error lets the routine go on and the test reads the name afterwards; TearDown puts the
        // previous handler back.
        previous_ = rt::setErrorHandler([this](rt::Error& e) {
            errors_.push_back(e.operation);
            return rt::ErrorAction::Default;
        });
        rt::OpenInfo info;
        info.name = dir_.file("m216.dbf");
        info.alias = "CL";
        ASSERT_TRUE(rt::workAreas().create(info, {{"C036", 'C', 6, 0}, {"C114", 'C', 10, 0}}, true));
        for (const char* code : {"000001", "000002", "000003", "000004"}) {
            ASSERT_TRUE(rt::dbAppend());
            rt::fieldPutByName("C036", code);
            rt::fieldPutByName("C114", std::string("nome ") + code);
        }
        rt::dbCommit();
        // Another table is current, as in the routines that save a position.
        info.name = dir_.file("other.dbf");
        info.alias = "OTHER";
        // Without a free area of its own, OTHER would take the area that CL holds.
        info.area = rt::workAreas().freeArea();
        ASSERT_TRUE(rt::workAreas().create(info, {{"X", 'C', 1, 0}}, true));
    }
    void TearDown() override {
        rt::workAreas().closeAll();
        rt::setErrorHandler(previous_);
        ConsoleTest::TearDown();
    }

    rvz::testing::ScratchDir dir_;
    std::vector<std::string> errors_;
    rt::ErrorHandler previous_;
};

TEST_F(AreaPositionTest, RepositioningTableKnowsItsNineAliases) {
    struct Case {
        const char* alias;
        const char* answer;
        int order;
        const char* key;
    };
    // The lookup ignores case and surrounding blanks, as "it" and " fo " show. With the fifth
    // argument "S", the unknown "XX" gives "N" quietly, which is why errors_ is still empty below.
    for (const Case c : {Case{"BA", "S", 9, "ba->c037+ba->c074+ba->c075"}, Case{"it", "S", 1, "it->c012"},
                         Case{" fo ", "S", 1, "fo->c042"}, Case{"XX", "N", 0, ""}}) {
        SCOPED_TRACE(c.alias);
        rt::Value cond, order, key;
        EXPECT_EQ(VAR_POR_ALIAS(c.alias, cond, order, key, "S"), c.answer);
        if (std::string(c.answer) == "S") {
            EXPECT_EQ(order.toInt(), c.order);
            EXPECT_EQ(key.str(), c.key);
            // The condition is this fixed text followed by the same key expression that is
            // returned in key.
            EXPECT_EQ(cond.str(), std::string("!eof() .and. w_nva_alias_seek == ") + c.key);
        }
    }
    EXPECT_TRUE(errors_.empty());
    EXPECT_EQ(reposTable().size(), 9u);

    // Unknown and not allowed to be: alert, then the named error.
    ScreenAtKeyWait waits;
    rt::Value cond, order, key;
    // Without the fifth argument the unknown alias first shows an alert and then raises an error
    // whose name ends in the alias.
    EXPECT_EQ(VAR_POR_ALIAS("XX", cond, order, key), "N");
    ASSERT_FALSE(waits.dumps().empty());
    EXPECT_NE(waits.dumps()[0].find("Nao Achou o Alias XX"), std::string::npos);
    EXPECT_EQ(errors_, std::vector<std::string>{"nao_achou_alias_em_var_por_alias_XX"});
}

TEST_F(AreaPositionTest, ShortFormBringsRecordAndFilterBack) {
    rt::workAreas().select("CL");
    rt::dbGoTo(3);
    rt::Value order, recno, filter;
    // CL has no index, so the saved order is 0 and the saved record is the current one, 3.
    GUARDA_POSICAO_DO_ALIAS("CL", order, recno, filter);
    EXPECT_EQ(recno.toInt(), 3);
    EXPECT_EQ(order.toInt(), 0);

    rt::dbGoTo(1);
    rt::workAreas().select("OTHER");
    // The alias is matched in lower case and CL becomes current again. The filter applied is the
    // text passed here, not the one saved in filter.
    VOLTA_POSICAO_DO_ALIAS("cl", order, recno, "C036 <> '000002'");
    EXPECT_EQ(rt::aliasName(), "CL");
    EXPECT_EQ(rt::recNo(), 3);
    EXPECT_EQ(rt::dbFilter(), "C036 <> '000002'");
    rt::dbGoTop();
    // With record 2 hidden, the step from record 1 lands on record 3.
    rt::dbSkip(1);
    EXPECT_EQ(rt::recNo(), 3) << "the restored filter hides record 2";
    EXPECT_TRUE(errors_.empty());
}

TEST_F(AreaPositionTest, LongFormFindsTheRowAgainAndKeepsEndOfFile) {
    rt::workAreas().select("CL");
    rt::dbGoTo(2);
    rt::Value order, recno, filter, atEnd, seekOrder, seekKey, seekCond;
    // The long form also saves a search: order 1 and the C036 value of the current record,
    // "000002".
    NOVO_GUARDA_ALIAS("CL", order, recno, filter, atEnd, seekOrder, seekKey, seekCond);
    EXPECT_EQ(atEnd.str(), "N");
    EXPECT_EQ(seekKey.str(), "000002");
    EXPECT_EQ(seekOrder.toInt(), 1);

    rt::dbGoTo(4);
    rt::workAreas().select("OTHER");
    NOVO_VOLTA_ALIAS("CL", order, recno, filter, atEnd, seekOrder, seekKey, seekCond);
    EXPECT_EQ(rt::aliasName(), "CL");
    EXPECT_EQ(rt::recNo(), 2);
    // A row found on the first try takes no waiting rounds, so no time passes.
    EXPECT_EQ(elapsedMs(), 0);

    // Saved at end of file: back at end of file, without any search.
    rt::dbGoBottom();
    // Skipping past the last of the four records reaches end of file.
    rt::dbSkip(1);
    ASSERT_TRUE(rt::isEof());
    NOVO_GUARDA_ALIAS("CL", order, recno, filter, atEnd, seekOrder, seekKey, seekCond);
    EXPECT_EQ(atEnd.str(), "S");
    rt::dbGoTo(1);
    // Saved with atEnd "S", the restore moves from record 1 straight back to end of file.
    NOVO_VOLTA_ALIAS("CL", order, recno, filter, atEnd, seekOrder, seekKey, seekCond);
    EXPECT_TRUE(rt::isEof());
    EXPECT_EQ(elapsedMs(), 0);
    EXPECT_TRUE(errors_.empty());
}

TEST_F(AreaPositionTest, RowThatCannotBeFoundAlertsAndRaisesTheNamedError) {
    rt::workAreas().select("CL");
    ScreenAtKeyWait waits;
    // A record that does not exist and a key no row has.
    NOVO_VOLTA_ALIAS("CL", 0, 99, "", "N", 0, "999999", "!eof() .and. w_nva_alias_seek == cl->c036");
    ASSERT_FALSE(errors_.empty());
    EXPECT_EQ(errors_.back(), "erro_em_novo_volta_alias_CL_999999");
    EXPECT_TRUE(waits.showed("novo_volta_alias() Nao Conseguiu Posicionar o Alias \"CL\""));
    EXPECT_GE(elapsedMs(), 10 * 1000) << "ten rounds about a second apart";
}

TEST_F(AreaPositionTest, PositioningByRecordNumber) {
    ScreenAtKeyWait waits;
    EXPECT_FALSE(ARQUIVOS__POSICIONAR_PELO_RECNO("CL", 0));
    ASSERT_FALSE(waits.dumps().empty());
    EXPECT_NE(waits.dumps()[0].find("A Posicao Nao pode ser Zero"), std::string::npos);

    EXPECT_TRUE(ARQUIVOS__POSICIONAR_PELO_RECNO("CL", 3));
    EXPECT_EQ(rt::aliasName(), "CL");
    EXPECT_EQ(rt::recNo(), 3);
    // Record 9 is past the four records: the answer is false, and with "S" as the sixth argument
    // no error is raised (errors_ stays empty).
    EXPECT_FALSE(ARQUIVOS__POSICIONAR_PELO_RECNO("CL", 9, {}, {}, {}, "S"));

    // G_ACHOU_GOTO places CL on a record that exists in the same way.
    EXPECT_TRUE(G_ACHOU_GOTO("CL", 4));
    EXPECT_EQ(rt::recNo(), 4);
    EXPECT_TRUE(errors_.empty());
}

}  // namespace
}  // namespace rvz
