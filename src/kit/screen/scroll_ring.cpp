#include "kit/screen/scroll_ring.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "kit/screen/screen_grid.h"

namespace scroll_ring_detail {
bool pending = false;
}  // namespace scroll_ring_detail

namespace {

using scroll_ring_detail::pending;

/// One scrolled-in line: the cells it writes on the bottom row and the
/// attribute its scroll blanked that row with.
struct RingLine {
  int first = 1;  // column of text[0]
  int count = 0;  // cells written, from `first` on
  uint8_t attr = 0;
  uint8_t blank_attr = 0;
  std::array<uint8_t, kScreenColumns> text{};
};

/// The lines waiting for one region, oldest first from `oldest`; never more
/// than the region has rows, as older ones have scrolled out of it.
struct Ring {
  TextRect region{1, 1, 1, 1};
  int oldest = 0;
  int count = 0;
  std::array<RingLine, kScreenRows> lines;
  RingLine& At(int i) { return lines[(oldest + i) % kScreenRows]; }
};

Ring ring;

bool SameRect(const TextRect& a, const TextRect& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

bool OnScreen(const TextRect& r) {
  return r.left >= 1 && r.top >= 1 && r.right <= kScreenColumns && r.bottom <= kScreenRows &&
         r.left <= r.right && r.top <= r.bottom;
}

/// Writes the cells of `line` in columns `from` to `to` of screen row `row`.
void PutCells(ScreenGrid& grid, int row, const RingLine& line, int from, int to) {
  const int start = std::max(from, line.first);
  const int end = std::min(to, line.first + line.count - 1);
  if (start > end) return;
  Cell* cell = &grid.At(start, row);
  for (int column = start; column <= end; ++column) {
    *cell++ = Cell{line.text[column - line.first], line.attr};
  }
}

/// Writes the cells of `line` that lie outside the region's columns, on the
/// region's bottom row: no later scroll moves them.
void PutCellsBesideRegion(ScreenGrid& grid, const TextRect& region, const RingLine& line) {
  PutCells(grid, region.bottom, line, 1, region.left - 1);
  PutCells(grid, region.bottom, line, region.right + 1, kScreenColumns);
}

/// Makes `line` the cells that `text` written from `first_column` leaves in
/// the columns `clip_left` to `clip_right` of the screen.
void FillLine(RingLine& line, int first_column, int clip_left, int clip_right,
              std::string_view text, uint8_t attr) {
  const int start = std::max({first_column, clip_left, 1});
  const long long text_end = first_column + static_cast<long long>(text.size()) - 1;
  const int last = static_cast<int>(std::min(
      {static_cast<long long>(clip_right), static_cast<long long>(kScreenColumns), text_end}));
  line.first = start;
  line.count = std::max(0, last - start + 1);
  line.attr = attr;
  line.blank_attr = Console().attr;
  if (line.count > 0) {
    std::memcpy(line.text.data(), text.data() + (start - first_column), line.count);
  }
}

}  // namespace

void ScrollLineIn(const TextRect& region, int first_column, int clip_left, int clip_right,
                  std::string_view text, uint8_t attr) {
  if (!OnScreen(region)) {
    // Nothing of this scrolls like a list: done at once.
    RingLine line;
    FillLine(line, first_column, clip_left, clip_right, text, attr);
    ScreenChangeHold one_change;
    ScrollRegionUp(region.left, region.top, region.right, region.bottom, 1);
    if (region.bottom >= 1 && region.bottom <= kScreenRows) {
      PutCells(Screen(), region.bottom, line, 1, kScreenColumns);
    }
    NoteScreenChange();
    return;
  }
  if (pending && !SameRect(region, ring.region)) WriteScrollRing();
  if (!pending) {
    ring.region = region;
    ring.oldest = 0;
    ring.count = 0;
  }
  if (ring.count == region.bottom - region.top + 1) {
    // The oldest line leaves the region: only its cells beside it stay.
    PutCellsBesideRegion(ScreenWithoutPendingLines(), region, ring.At(0));
    ring.oldest = (ring.oldest + 1) % kScreenRows;
    --ring.count;
  }
  FillLine(ring.At(ring.count), first_column, clip_left, clip_right, text, attr);
  ++ring.count;
  pending = true;
  NoteScreenChange();
}

bool ScrollRingHoldsRow(int row) {
  return pending && row >= ring.region.top && row <= ring.region.bottom;
}

void WriteScrollRing() {
  if (!pending) return;
  pending = false;
  ScreenGrid& grid = ScreenWithoutPendingLines();
  const TextRect& r = ring.region;
  const int width = r.right - r.left + 1;
  // The rows that stay in the region move up by one row per line.
  for (int row = r.top; row + ring.count <= r.bottom; ++row) {
    const Cell* from = &grid.At(r.left, row + ring.count);
    std::copy(from, from + width, &grid.At(r.left, row));
  }
  for (int i = 0; i < ring.count; ++i) {
    const RingLine& line = ring.At(i);
    const int row = r.bottom - (ring.count - 1 - i);
    std::fill_n(&grid.At(r.left, row), width, Cell{' ', line.blank_attr});
    PutCells(grid, row, line, r.left, r.right);
    PutCellsBesideRegion(grid, r, line);
  }
  ring.count = 0;
  ring.oldest = 0;
}
