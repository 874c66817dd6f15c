// The PC text screen: 80 columns by 25 rows of cells, each a code page 437
// byte and an attribute (background in the high four bits, foreground in the
// low four). Columns and rows count from 1.
#pragma once

#include <array>
#include <cstdint>

constexpr int kScreenColumns = 80;
constexpr int kScreenRows = 25;

struct Cell {
  uint8_t ch = ' ';
  uint8_t attr = 0x07;
  bool operator==(const Cell&) const = default;
};

using ScreenRowCells = std::array<Cell, kScreenColumns>;

struct ScreenGrid {
  std::array<ScreenRowCells, kScreenRows> cells;
  /// The cell at 1-based `column`, `row`; the caller keeps them in range.
  Cell& At(int column, int row) { return cells[row - 1][column - 1]; }
  const Cell& At(int column, int row) const { return cells[row - 1][column - 1]; }
  static bool Inside(int column, int row) {
    return column >= 1 && column <= kScreenColumns && row >= 1 && row <= kScreenRows;
  }
};

/// The process's screen, every line still waiting in the scroll ring
/// (scroll_ring.h) written into it first.
ScreenGrid& Screen();

/// Row `row` (1 to kScreenRows) of the process's screen, for reading; the
/// scroll ring writes its waiting lines first only when their region holds
/// the row.
const ScreenRowCells& ScreenRow(int row);

/// The grid as it is, without the lines waiting in the scroll ring: for the
/// scroll ring alone.
ScreenGrid& ScreenWithoutPendingLines();
