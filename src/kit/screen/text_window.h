// Framed windows on the screen grid: frame, headers, a shadow that keeps the
// characters beneath and changes their attribute, the screen beneath saved and
// restored, and an opening and closing animation.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kit/screen/console.h"
#include "kit/screen/screen_grid.h"

struct FrameChars {
  uint8_t top_left, top_right, bottom_left, bottom_right, horizontal, vertical;
};

struct WindowLayout {
  TextRect interior;  // the frame lies one cell outside it
  FrameChars frame;
  uint8_t interior_attr;
  uint8_t frame_attr;
  std::string top_header;  // centred on the top line
  uint8_t top_header_attr;
  std::string bottom_header;  // placed right on the bottom line
  uint8_t bottom_header_attr;
  bool shadow;  // two columns at the right, one row at the bottom
  uint8_t shadow_attr;
  int stage_delay_ms;  // pause between animation stages
};

struct FramedWindow {
  WindowLayout layout;
  bool open = false;
  std::vector<Cell> saved;     // screen beneath frame and shadow
  ConsoleState saved_console;  // console state before the window opened
};

/// Saves the screen beneath, animates the window open, draws frame, headers
/// and shadow, and makes the interior the console's text window (cursor at its
/// top-left corner, attribute the interior's).
void OpenFramedWindow(FramedWindow& window, const WindowLayout& layout);

/// Animates the window closed and restores the saved screen and console state.
void CloseFramedWindow(FramedWindow& window);

/// Writes `text` at window-relative `row`, `column` (1-based, inside the
/// interior) in `attr`; cut at the interior's right edge; a row outside the
/// interior writes nothing. Does not move the cursor.
void WriteInWindow(const FramedWindow& window, int row, int column, std::string_view text,
                   uint8_t attr);

/// Scrolls the screen rectangle `region` up one row as ScrollRegionUp does,
/// then writes `text` on the region's bottom row as WriteInWindow does (window
/// column `column`, cut at the interior's right edge, nothing outside the
/// interior's rows); one change for the display. For a running list: the grid
/// takes the lines when someone next asks for it (scroll_ring.h).
void ScrollLineInWindow(const FramedWindow& window, const TextRect& region, int column,
                        std::string_view text, uint8_t attr);
