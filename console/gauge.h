#pragma once
// 40-cell progress bar with a percentage under it.
#include <string_view>

namespace rvz {

// Percent done in whole hundredths of the ratio done/total rounded to two
// decimals (1 of 3 -> 33, 0.57 -> 57), 0..100.  Exact: no binary fraction
// can turn 57 into 56.
int gaugePercent(double done, double total);
// Filled cells of the 40: INT(percent * 40 / 100).
int gaugeCells(int percent);

// Draws the bar at (row, column) in WCORBARR, the filled part in WCORPRE,
// and "nnn %" at (row+1, column+17).  A total of 0 (or less) draws nothing.
void G_GAUGE(int WLINBARR, int WCOLBARR, std::string_view WCARBARR, std::string_view WCORBARR, std::string_view WCORPRE,
             double WPOSATL, double WPOSTOT);

}  // namespace rvz
