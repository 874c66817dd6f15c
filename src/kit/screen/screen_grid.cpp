#include "kit/screen/screen_grid.h"

ScreenGrid& Screen() {
  static ScreenGrid grid;
  return grid;
}
