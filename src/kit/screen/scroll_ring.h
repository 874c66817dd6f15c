// Lines scrolled into the bottom of a screen rectangle, one after another (a
// running list): each would move the rectangle's rows up and write a row, but
// only the last lines that still show matter. The ring keeps those and writes
// them into the grid once, when someone next asks for the grid.
#pragma once

#include <string_view>

#include "kit/screen/console.h"

/// Scrolls `region` of the screen up one row as ScrollRegionUp(region, 1)
/// does (the freed bottom row blank in the console's attribute of now), then
/// writes `text` on the region's bottom row in `attr`, its first byte at
/// column `first_column`, only into the columns `clip_left` to `clip_right`
/// (which may reach outside the region; columns off the screen take nothing).
/// The display hears of one change. The grid shows all this as soon as anyone
/// asks for it (Screen(), or ScreenRow() for a row of the region).
void ScrollLineIn(const TextRect& region, int first_column, int clip_left, int clip_right,
                  std::string_view text, uint8_t attr);

namespace scroll_ring_detail {
extern bool pending;
}  // namespace scroll_ring_detail

/// True while lines wait in the ring.
inline bool ScrollRingPending() {
  return scroll_ring_detail::pending;
}

/// True when the waiting lines' region holds screen row `row`.
bool ScrollRingHoldsRow(int row);

/// Writes the waiting lines into the grid; the grid is then what the scrolls
/// and writes one by one would have made it.
void WriteScrollRing();
