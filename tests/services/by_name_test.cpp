// The calls into other subsystems that the start-up and the station file
// make: committing every work area writes what each one holds pending, so a
// second look at the table (another process) sees it.
#include <gtest/gtest.h>

#include "common/scratch_folder.h"
#include "runtime/strfuncs.h"
#include "runtime/workarea.h"
#include "services/by_name.h"

namespace rvz {
namespace {

TEST(ByName, CommitAllWritesWhatEveryAreaHoldsPending) {
    testing::ScratchFolder dir{"rvz_by_name"};
    dir.enter();
    const rt::Value structure = rt::arr({rt::arr({"NOME", "C", 10, 0})});
    for (const char* t : {"um", "dois"}) {
        ASSERT_TRUE(rt::dbCreate(std::string(t) + ".dbf", structure, "DBFNTX"));
        ASSERT_TRUE(rt::dbUseArea(true, "DBFNTX", std::string(t) + ".dbf", t, true));
        ASSERT_TRUE(rt::dbAppend());
        rt::fieldPutByName("NOME", rt::Value(std::string("novo ") + t));
    }
    by_name::commitAll();
    for (const char* t : {"um", "dois"}) {
        SCOPED_TRACE(t);
        ASSERT_TRUE(rt::dbUseArea(true, "DBFNTX", std::string(t) + ".dbf", std::string("OUTRO") + t, true));
        EXPECT_EQ(rt::lastRec(), 1);
        rt::dbGoTop();
        EXPECT_EQ(rt::fieldGetByName("NOME").str(), rt::PADR(std::string("novo ") + t, 10));
    }
    rt::workAreas().closeAll();
}

}  // namespace
}  // namespace rvz
