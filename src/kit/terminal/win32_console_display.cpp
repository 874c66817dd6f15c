/*
 * Shows the program in one of three states: plain text in the user's buffer, the grid drawn in a
 * second buffer, or window mode as plain lines when that buffer cannot be had. window_mode_ and
 * plain_window_ together give the state, and the methods choose their path by them. Plain text
 * goes through WritePlain, whose filter_ carries the line position from call to call. Draw writes
 * to window_, so it runs only while window mode has its own buffer.
 */
#include "kit/terminal/win32_console_display.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "kit/screen/console.h"
#include "kit/screen/window_fit.h"
#include "kit/terminal/console_monochrome.h"
#include "kit/terminal/win32_console_signals.h"
#include "kit/text/cp437.h"

namespace {

constexpr ULONGLONG kRefreshMs = 30;
// Screen rows of the status window's "Current Action" and "Status Remark"
// lines.
constexpr int kFirstStatusRow = 7;
constexpr int kLastStatusRow = 8;
constexpr char kBell = 0x07;
constexpr uint8_t kBlankAttribute = 0x07;

// WriteConsoleW may take fewer characters than it is given, so the loop goes on from the count it
// reports: 20000 characters go as 8192, 8192 and 3616. An error or a count of zero drops the rest
// instead of looping forever.
void WriteWide(HANDLE console, const std::wstring& text) {
  size_t done = 0;
  while (done < text.size()) {
    DWORD n = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(text.size() - done, 8192));
    if (!WriteConsoleW(console, text.data() + done, chunk, &n, nullptr) || n == 0) return;
    done += n;
  }
}

}  // namespace

// The two flags outlive the call, so a CR at the end of one piece and an LF at the start of the
// next still give one "\r\n". A lone CR, BS or BEL leaves line_start as it was.
void ConsoleTextFilter::Append(std::string_view bytes, std::wstring& out) {
  for (char c : bytes) {
    const uint8_t byte = static_cast<uint8_t>(c);
    if (byte == '\n') {
      if (!after_cr) out += L'\r';
      out += L'\n';
      after_cr = false;
      line_start = true;
      continue;
    }
    after_cr = byte == '\r';
    if (byte == '\r' || byte == '\b' || byte == kBell) {
      out += static_cast<wchar_t>(byte);
      continue;
    }
    line_start = false;
    out += static_cast<wchar_t>(Cp437Glyph(byte));
  }
}

Win32ConsoleDisplay::Win32ConsoleDisplay(HANDLE console) : user_(console) {
  MarkWindowBuffer(user_, nullptr);
  const char* no_color = std::getenv("NO_COLOR");
  no_color_ = no_color != nullptr && *no_color != '\0';
  CONSOLE_SCREEN_BUFFER_INFO info;
  // The mask keeps the colour bits and drops the console's other flags; if the call fails, the
  // default 0x07 stays.
  if (GetConsoleScreenBufferInfo(user_, &info)) own_attribute_ = info.wAttributes & 0xFF;
}

WORD Win32ConsoleDisplay::Shown(uint8_t attr) const {
  return no_color_ ? ConsoleMonochromeAttribute(attr, own_attribute_) : attr;
}

Win32ConsoleDisplay::~Win32ConsoleDisplay() {
  Restore();
}

void Win32ConsoleDisplay::EnterWindowMode() {
  if (window_mode_) return;
  window_mode_ = true;
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(user_, &info)) {
    ShowPlainWindow("the console's screen buffer cannot be read");
    return;
  }
  // srWindow is inclusive and describes the visible part, not the scrollback: Left 0 and Right 119
  // give 120 columns.
  const SHORT columns = static_cast<SHORT>(info.srWindow.Right - info.srWindow.Left + 1);
  const SHORT rows = static_cast<SHORT>(info.srWindow.Bottom - info.srWindow.Top + 1);
  // A smaller window would wrap the screen's rows into half a frame.
  const std::string misfit = WindowMisfit(columns, rows);
  if (!misfit.empty()) {
    ShowPlainWindow(misfit);
    return;
  }
  window_ =
      CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, CONSOLE_TEXTMODE_BUFFER, nullptr);
  if (window_ == INVALID_HANDLE_VALUE || window_ == nullptr) {
    window_ = nullptr;
    ShowPlainWindow("the console gives no screen buffer for it");
    return;
  }
  // A 120 by 30 window gives a buffer of that size with the grid's origin at (20, 2). An 80 by 24
  // window gives an 80 by 25 buffer with a view of 24 rows and origin (0, 0). The buffer is sized
  // first because the view must fit inside it.
  const COORD size{std::max<SHORT>(kScreenColumns, columns), std::max<SHORT>(kScreenRows, rows)};
  SetConsoleScreenBufferSize(window_, size);
  const SMALL_RECT view{0, 0, static_cast<SHORT>(std::min(columns, size.X) - 1),
                        static_cast<SHORT>(std::min(rows, size.Y) - 1)};
  SetConsoleWindowInfo(window_, TRUE, &view);
  origin_ = COORD{static_cast<SHORT>((size.X - kScreenColumns) / 2),
                  static_cast<SHORT>((size.Y - kScreenRows) / 2)};
  DWORD written = 0;
  const DWORD cells = static_cast<DWORD>(size.X) * static_cast<DWORD>(size.Y);
  FillConsoleOutputCharacterW(window_, L' ', cells, COORD{0, 0}, &written);
  FillConsoleOutputAttribute(window_, Shown(kBlankAttribute), cells, COORD{0, 0}, &written);
  // Marked before the buffer is made active, so that a sudden exit in between still finds the way
  // back; the first frame is also drawn before the switch, so no empty buffer shows.
  MarkWindowBuffer(user_, window_);
  report_.clear();
  drawn_valid_ = false;
  Draw();
  SetConsoleActiveScreenBuffer(window_);
}

void Win32ConsoleDisplay::LeaveWindowMode() {
  if (!window_mode_) return;
  window_mode_ = false;
  if (plain_window_) {
    plain_window_ = false;
    if (!filter_.line_start) WritePlain("\r\n");  // the key prompt's line ends with the window
    return;
  }
  Draw();
  // The reverse of entering: the user's buffer is active before the mark is cleared, and the
  // window's handle is closed only when nothing refers to it any more.
  SetConsoleActiveScreenBuffer(user_);
  MarkWindowBuffer(user_, nullptr);
  CloseHandle(window_);
  window_ = nullptr;
  filter_ = ConsoleTextFilter{};
  if (!report_.empty()) {
    const std::string report = std::move(report_);
    report_.clear();
    WritePlain(report);
  }
}

void Win32ConsoleDisplay::ScreenChanged() {
  if (!window_mode_ || plain_window_) return;
  // Without a valid earlier drawing there is nothing to compare with, so the loop is skipped and
  // the grid is drawn at once.
  bool status_changed = !drawn_valid_;
  // Only these rows are read: lines waiting in the scroll ring stay there.
  for (int row = kFirstStatusRow; row <= kLastStatusRow && !status_changed; ++row) {
    const ScreenRowCells& cells = ScreenRow(row);
    status_changed = std::memcmp(cells.data(), drawn_.cells[row - 1].data(), sizeof cells) != 0;
  }
  // After a drawing at tick 1000, a change at 1016 waits and one at 1031 draws. A waiting change
  // stays in the grid until a later call, Flush or LeaveWindowMode draws it.
  if (status_changed || GetTickCount64() - last_draw_ms_ >= kRefreshMs) Draw();
}

void Win32ConsoleDisplay::Flush() {
  if (window_mode_ && !plain_window_) Draw();
}

void Win32ConsoleDisplay::ConsoleText(std::string_view bytes) {
  if (window_mode_ && !plain_window_) {
    // The grid carries the text here, so only the bell is passed on, once per call however many
    // BEL bytes there are.
    if (bytes.find(kBell) != std::string_view::npos) WriteWide(window_, L"\a");
    return;
  }
  WritePlain(bytes);
}

void Win32ConsoleDisplay::KeepReport(std::string_view console_text) {
  if (window_mode_ && !plain_window_) report_ = console_text;
}

void Win32ConsoleDisplay::StatusText(std::string_view text) {
  if (!window_mode_ || !plain_window_) return;
  if (!filter_.line_start) WritePlain("\r\n");
  WritePlain(text);
  WritePlain("\r\n");
}

void Win32ConsoleDisplay::ShowRunTimeError(std::string_view report) {
  // Leaving first puts the error into the user's buffer, below the kept report if there is one.
  LeaveWindowMode();
  if (!filter_.line_start) WritePlain("\r\n");
  WritePlain(report);
  WritePlain("\r\n");
}

void Win32ConsoleDisplay::Restore() {
  LeaveWindowMode();
}

void Win32ConsoleDisplay::Draw() {
  const ScreenGrid& grid = Screen();
  std::vector<CHAR_INFO> cells(kScreenColumns * kScreenRows);
  for (int row = 0; row < kScreenRows; ++row) {
    for (int column = 0; column < kScreenColumns; ++column) {
      const Cell& cell = grid.cells[row][column];
      CHAR_INFO& out = cells[row * kScreenColumns + column];
      out.Char.UnicodeChar = static_cast<wchar_t>(Cp437Glyph(cell.ch));
      out.Attributes = Shown(cell.attr);
    }
  }
  SMALL_RECT region{origin_.X, origin_.Y, static_cast<SHORT>(origin_.X + kScreenColumns - 1),
                    static_cast<SHORT>(origin_.Y + kScreenRows - 1)};
  // Writes the cells as a block, without moving the cursor, wrapping or scrolling, so the bottom
  // right cell is filled like the others.
  WriteConsoleOutputW(window_, cells.data(), COORD{kScreenColumns, kScreenRows}, COORD{0, 0},
                      &region);
  const ConsoleState& console = Console();
  // Console positions count from 1: with origin (20, 2), column 1 of row 1 is buffer cell (20, 2).
  // Outside the grid the cursor stays where it was.
  if (ScreenGrid::Inside(console.column, console.row)) {
    SetConsoleCursorPosition(window_, COORD{static_cast<SHORT>(origin_.X + console.column - 1),
                                            static_cast<SHORT>(origin_.Y + console.row - 1)});
  }
  drawn_ = grid;
  drawn_valid_ = true;
  last_draw_ms_ = GetTickCount64();
}

void Win32ConsoleDisplay::ShowPlainWindow(const std::string& reason) {
  plain_window_ = true;
  if (!filter_.line_start) WritePlain("\r\n");
  WritePlain("TORVANEL: this console cannot show the window (" + reason +
             "); showing plain lines.\r\n");
}

void Win32ConsoleDisplay::WritePlain(std::string_view bytes) {
  std::wstring out;
  filter_.Append(bytes, out);
  WriteWide(user_, out);
}
