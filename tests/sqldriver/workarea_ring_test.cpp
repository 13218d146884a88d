// Slot arithmetic of the SQL work area's row cache ring.
#include <gtest/gtest.h>

#include "sqldriver/sqlworkarea.h"

namespace rvz {
namespace {

// Checks the row cache ring's helpers against fixed tables of cases. SR_FIXCACHEPOINTER folds any
// slot number into 1..600: for example 601 becomes 1, 0 becomes 600 and -11 becomes 589.
// slotInWindow tests whether a slot lies in a window that may wrap past 600. ITEMCMP compares the
// leading characters of two texts.
TEST(WorkAreaRing, SlotNumbersWrapAroundTheRing) {
    const struct { int in, out; } cases[] = {{1, 1}, {600, 600}, {601, 1}, {612, 12}, {0, 600}, {-1, 599}, {-11, 589}};
    for (const auto& c : cases) EXPECT_EQ(SR_FIXCACHEPOINTER(c.in), c.out) << c.in;
}

// A window whose begin is above its end wraps past 600. So 580..20 holds 590, 600, 1 and 20, but
// not 21 or 579. A window with begin and end both 0 holds nothing.
TEST(WorkAreaRing, SlotsInsidePlainAndWrappedWindows) {
    const struct {
        int slot, begin, end;
        bool inside;
    } cases[] = {
        {5, 1, 10, true},     {1, 1, 10, true},     {10, 1, 10, true},
        {11, 1, 10, false},   {7, 7, 7, true},      {8, 7, 7, false},  // one-row window
        {590, 580, 20, true}, {600, 580, 20, true}, {1, 580, 20, true},
        {20, 580, 20, true},  {21, 580, 20, false}, {579, 580, 20, false},  // wrapped window
        {1, 0, 0, false},                                                   // empty window
    };
    for (const auto& c : cases)
        EXPECT_EQ(slotInWindow(c.slot, c.begin, c.end), c.inside) << c.slot << " in " << c.begin << ".." << c.end;
}

TEST(WorkAreaRing, ItemCmpComparesTheFirstCharacters) {
    // The third argument limits the comparison. With 3, "ABCD" and "ABCX" are equal; with 4, the D
    // sorts before the X and the result is -1.
    EXPECT_EQ(ITEMCMP("ABCD", "ABCX", 3), 0);
    EXPECT_EQ(ITEMCMP("ABCD", "ABCX", 4), -1);
    EXPECT_EQ(ITEMCMP("AB", "AB  ", 4), 0) << "short texts compare as padded";
    EXPECT_EQ(ITEMCMP("B", "A", 1), 1);
}

}  // namespace
}  // namespace rvz
