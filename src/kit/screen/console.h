// The console driver: text written at a cursor inside the current text
// window of the screen grid, wrapping at the window's right edge and
// scrolling on its last line. Everything written also goes to the display's
// console text stream.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

/// A rectangle of the screen, 1-based and inclusive.
struct TextRect {
  int left, top, right, bottom;
};

struct ConsoleState {
  TextRect window{1, 1, 80, 25};
  int column = 1;  // absolute screen column of the cursor
  int row = 1;     // absolute screen row of the cursor
  uint8_t attr = 0x07;
};

/// The console's state (text window, cursor, attribute).
ConsoleState& Console();

/// Resets the console to the whole screen, cursor top left, attribute 0x07,
/// and blanks the grid: the state at program start.
void ResetConsole();

/// Writes bytes at the cursor: printable bytes, CR, LF, backspace (0x08) and
/// bell (0x07).
void ConsoleWrite(std::string_view text);
/// Writes `text` and a line end.
void ConsoleWriteLine(std::string_view text = {});

/// While one lives, every text written through the console is also appended
/// to `text`, as the display's console text stream gets it: the lines that
/// emulate mode shows, also when the text goes into the window.
struct ConsoleRecording {
  explicit ConsoleRecording(std::string& text);
  ~ConsoleRecording();
  ConsoleRecording(const ConsoleRecording&) = delete;
  ConsoleRecording& operator=(const ConsoleRecording&) = delete;

 private:
  std::string* outer_;  // the recording this one stands in for while it lives
};

/// Tells the display that the grid has changed, or, while a ScreenChangeHold
/// lives, notes the change for the hold's end.
void NoteScreenChange();

/// Makes several writes one change for the display (a list line: the scroll
/// and the new line), so that a throttled drawing never shows the screen
/// between them: while one lives, the display hears of no change; when the
/// last one ends, it hears of them once.
struct ScreenChangeHold {
  ScreenChangeHold();
  ~ScreenChangeHold();
  ScreenChangeHold(const ScreenChangeHold&) = delete;
  ScreenChangeHold& operator=(const ScreenChangeHold&) = delete;
};

/// Blanks the current text window in the current attribute and puts the
/// cursor at its top-left corner.
void ClearTextWindow();

/// Moves the contents of the screen rectangle up by `lines` rows, blanking the
/// freed rows in the console's attribute; 0 lines, at least the height, or a
/// one-row rectangle blanks it all. Does not move the cursor.
void ScrollRegionUp(int left, int top, int right, int bottom, int lines);
