#include "kit/screen/monochrome_style.h"

MonochromeStyle MonochromeStyleOf(uint8_t attr) {
  MonochromeStyle style;
  const int dark = attr & 0x07;
  const int background = (attr >> 4) & 0x07;
  style.bold = (attr & 0x08) != 0;
  if (dark == 0 && background == 0) {
    style.hidden = true;
  } else if (dark == 0) {
    style.reverse = true;
  } else if (dark == 1 && background == 0) {
    style.underline = true;
  }
  return style;
}
