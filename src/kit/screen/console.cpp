/*
 * Keeps a text console on the screen grid: bytes move a cursor inside a window, fill cells, wrap
 * and scroll. ConsoleWrite is the path for text, which goes to the grid, then to the active
 * recording, then to the display's text stream, and last comes the notice of a change. Cursor,
 * window and attribute sit in one shared ConsoleState; the hold count and the recording pointer
 * are shared too, without locking, so calls from several threads need outside ordering.
 */
#include "kit/screen/console.h"

#include <algorithm>
#include <string>

#include "kit/platform.h"
#include "kit/screen/display.h"
#include "kit/screen/screen_grid.h"

namespace {

constexpr uint8_t kBackspace = 0x08;
constexpr uint8_t kBell = 0x07;
constexpr uint8_t kCarriageReturn = 0x0D;
constexpr uint8_t kLineFeed = 0x0A;

void BlankRows(int left, int top, int right, int bottom, uint8_t attr) {
  ScreenGrid& screen = Screen();
  for (int row = top; row <= bottom; ++row) {
    for (int column = left; column <= right; ++column) screen.At(column, row) = Cell{' ', attr};
  }
}

/// Moves rows top+lines..bottom of the rectangle to top..bottom-lines and
/// blanks the freed rows at its bottom.
void MoveRowsUp(int left, int top, int right, int bottom, int lines, uint8_t attr) {
  ScreenGrid& screen = Screen();
  for (int row = top; row + lines <= bottom; ++row) {
    const Cell* from = &screen.At(left, row + lines);
    std::copy(from, from + (right - left + 1), &screen.At(left, row));
  }
  BlankRows(left, bottom - lines + 1, right, bottom, attr);
}

// Leaves the column alone, so a lone LF goes straight down. On the last row the cursor stays and
// the window's contents move instead.
void NextLine(ConsoleState& console) {
  if (console.row < console.window.bottom) {
    ++console.row;
  } else {
    const TextRect& w = console.window;
    MoveRowsUp(w.left, w.top, w.right, w.bottom, 1, console.attr);
  }
}

void PutByte(ConsoleState& console, uint8_t byte) {
  switch (byte) {
    case kCarriageReturn:
      console.column = console.window.left;
      return;
    case kLineFeed:
      NextLine(console);
      return;
    case kBackspace:
      if (console.column > console.window.left) --console.column;
      return;
    case kBell:
      return;  // the display sounds it from the text stream
    default:
      break;
  }
  // A position off the grid stores nothing, but the cursor still advances below.
  if (ScreenGrid::Inside(console.column, console.row)) {
    Screen().At(console.column, console.row) = Cell{byte, console.attr};
  }
  // Wraps as soon as the last column is filled: in an 80-column window the 80th byte already puts
  // the cursor on the next row, and a CR LF after it moves down once more.
  if (++console.column > console.window.right) {
    console.column = console.window.left;
    NextLine(console);
  }
}

int hold_depth = 0;
bool change_held = false;
std::string* recording = nullptr;  // where ConsoleWrite also appends its text

}  // namespace

void NoteScreenChange() {
  if (hold_depth > 0) {
    change_held = true;
    return;
  }
  Services().display->ScreenChanged();
}

ScreenChangeHold::ScreenChangeHold() {
  ++hold_depth;
}

ScreenChangeHold::~ScreenChangeHold() {
  // Holds nest: an inner one only lowers the count, and the outermost reports, provided something
  // changed.
  if (--hold_depth > 0 || !change_held) return;
  change_held = false;
  Services().display->ScreenChanged();
}

ConsoleRecording::ConsoleRecording(std::string& text) : outer_(recording) {
  // An inner recording takes the text alone; the outer string gets nothing until the inner one
  // ends. They must therefore end in reverse order, and the string must outlive its recording.
  recording = &text;
}

ConsoleRecording::~ConsoleRecording() {
  recording = outer_;
}

ConsoleState& Console() {
  static ConsoleState console;
  return console;
}

// Sends the display no notice, and leaves holds and recordings as they are.
void ResetConsole() {
  Console() = ConsoleState{};
  BlankRows(1, 1, kScreenColumns, kScreenRows, Console().attr);
}

void ConsoleWrite(std::string_view text) {
  ConsoleState& console = Console();
  for (char c : text) PutByte(console, static_cast<uint8_t>(c));
  if (recording != nullptr) recording->append(text);
  // A display may end the run here by throwing; the grid and the recording then already have the
  // text, but no change is noted.
  Services().display->ConsoleText(text);
  NoteScreenChange();
}

void ConsoleWriteLine(std::string_view text) {
  std::string line(text);
  line += "\r\n";
  ConsoleWrite(line);
}

void ClearTextWindow() {
  ConsoleState& console = Console();
  const TextRect& w = console.window;
  BlankRows(w.left, w.top, w.right, w.bottom, console.attr);
  console.column = w.left;
  console.row = w.top;
  NoteScreenChange();
}

void ScrollRegionUp(int left, int top, int right, int bottom, int lines) {
  left = std::max(left, 1);
  top = std::max(top, 1);
  right = std::min(right, kScreenColumns);
  bottom = std::min(bottom, kScreenRows);
  if (left > right || top > bottom) return;
  const int height = bottom - top + 1;
  const uint8_t attr = Console().attr;
  if (lines <= 0 || lines >= height || height == 1) {
    BlankRows(left, top, right, bottom, attr);
  } else {
    MoveRowsUp(left, top, right, bottom, lines, attr);
  }
  NoteScreenChange();
}
