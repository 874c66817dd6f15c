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

struct ScreenGrid {
  std::array<std::array<Cell, kScreenColumns>, kScreenRows> cells;
  /// The cell at 1-based `column`, `row`; the caller keeps them in range.
  Cell& At(int column, int row) { return cells[row - 1][column - 1]; }
  const Cell& At(int column, int row) const { return cells[row - 1][column - 1]; }
  static bool Inside(int column, int row) {
    return column >= 1 && column <= kScreenColumns && row >= 1 && row <= kScreenRows;
  }
};

/// The process's screen.
ScreenGrid& Screen();
