// The Windows console's form of the monochrome rendering: a PC attribute
// drawn in the console's own colours, reversed, bright or underlined, never
// in a colour of its own.
#pragma once

#include <cstdint>

/// The console attribute for PC attribute `attr` on a console whose own
/// attribute (the user's text, as its screen buffer had it) is `own`: its
/// colours as they are, bright for a bright foreground, foreground and
/// background swapped for reverse, underlined (the console's
/// COMMON_LVB_UNDERSCORE) for blue on black, the background's colour on
/// itself for a hidden cell. The blink bit is dropped: on a console it would
/// make the background bright.
uint16_t ConsoleMonochromeAttribute(uint8_t attr, uint16_t own);
