/*
 * Holds the one screen grid, built on first use.
 */
#include "kit/screen_grid.h"

ScreenGrid& Screen() {
  static ScreenGrid grid;
  return grid;
}
