// How a monochrome display shows a PC attribute, whatever its colours.
#pragma once

#include <cstdint>

/// The monochrome rendering of one PC attribute.
struct MonochromeStyle {
  bool bold = false;       // a bright foreground
  bool reverse = false;    // dark on light: a black foreground on any background
  bool underline = false;  // blue on black
  bool hidden = false;     // black on black: the cell shows as a blank
  bool operator==(const MonochromeStyle&) const = default;
};

/// The monochrome style of `attr`; its blink bit is left to the caller.
MonochromeStyle MonochromeStyleOf(uint8_t attr);
