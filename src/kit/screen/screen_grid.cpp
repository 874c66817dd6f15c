/*
 * Keeps the one grid; two of its three accessors write waiting ring lines into it before a caller
 * could see it stale.
 */
#include "kit/screen/screen_grid.h"

#include "kit/screen/scroll_ring.h"

namespace {

ScreenGrid grid;

}  // namespace

ScreenGrid& Screen() {
  if (ScrollRingPending()) WriteScrollRing();
  return grid;
}

const ScreenRowCells& ScreenRow(int row) {
  if (ScrollRingPending() && ScrollRingHoldsRow(row)) WriteScrollRing();
  return grid.cells[row - 1];
}

ScreenGrid& ScreenWithoutPendingLines() {
  return grid;
}
