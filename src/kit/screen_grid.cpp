// Placeholder until this file is written; replaced by its owner.
#include "kit/screen_grid.h"
ScreenGrid& Screen() { static ScreenGrid g; return g; }
