/*
 * Checks a size against both minimums, where an exact match fits and one short side is enough to
 * fail.
 */
#include "kit/screen/window_fit.h"

#include "kit/screen/screen_grid.h"

std::string WindowMisfit(int columns, int rows) {
  if (columns >= kScreenColumns && rows >= kWindowRows) return {};
  return std::to_string(columns) + " by " + std::to_string(rows) + " is smaller than " +
         std::to_string(kScreenColumns) + " by " + std::to_string(kWindowRows);
}
