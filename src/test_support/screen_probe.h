// Helpers for tests that read the screen grid.
#pragma once

#include <cstdint>
#include <string>

#include "kit/screen/screen_grid.h"

/// The characters of `row` from `left` to `right` (inclusive).
inline std::string ScreenText(int row, int left, int right) {
  std::string text;
  for (int column = left; column <= right; ++column)
    text += static_cast<char>(Screen().At(column, row).ch);
  return text;
}

/// True when every cell of `row` from `left` to `right` has attribute `attr`.
inline bool ScreenAttrIs(int row, int left, int right, uint8_t attr) {
  for (int column = left; column <= right; ++column) {
    if (Screen().At(column, row).attr != attr) return false;
  }
  return true;
}

/// Fills the whole grid with a pattern of distinct characters and attributes,
/// so that moved, kept and overwritten cells can be told apart.
inline void FillScreenPattern() {
  for (int row = 1; row <= kScreenRows; ++row) {
    for (int column = 1; column <= kScreenColumns; ++column) {
      Screen().At(column, row) = Cell{static_cast<uint8_t>('!' + (row * 7 + column) % 90),
                                      static_cast<uint8_t>(0x20 + (row + column) % 0x50)};
    }
  }
}
