// The display of a Windows console: window mode shows the screen grid in a
// screen buffer of its own, cell for cell (code page 437 bytes as their
// glyphs, the PC attributes as the console's, which are the same bits), and
// makes the user's buffer active again at its end, so the screen that was
// there comes back; outside it the console's text goes to the user's buffer
// as plain lines.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "kit/screen/display.h"
#include "kit/screen/screen_grid.h"

/// The console's form of the console text stream: CR LF (also when split
/// between pieces) and a lone LF give "\r\n", a lone CR "\r"; BS and BEL
/// pass; every other byte is its code page 437 glyph, 0x00 a blank.
struct ConsoleTextFilter {
  bool after_cr = false;   // the last byte was a CR
  bool line_start = true;  // nothing shown since the last line end
  void Append(std::string_view bytes, std::wstring& out);
};

class Win32ConsoleDisplay : public Display {
 public:
  /// Shows the program on the console whose active screen buffer is
  /// `console` (kept open); tells the exit path of win32_console_signals.h
  /// which buffer to make active again.
  explicit Win32ConsoleDisplay(HANDLE console);
  ~Win32ConsoleDisplay() override;
  Win32ConsoleDisplay(const Win32ConsoleDisplay&) = delete;
  Win32ConsoleDisplay& operator=(const Win32ConsoleDisplay&) = delete;

  /// False with NO_COLOR set and not empty: the screen then gets the
  /// monochrome attributes, drawn in the console's own colours
  /// (console_monochrome.h).
  bool IsColor() override { return !no_color_; }
  /// Makes a screen buffer at least 80 by 25 and as large as the console's
  /// window, shows the grid centred in it and makes it active. A console
  /// window smaller than 80 by 24, or a console that gives no buffer, gets
  /// plain lines, and a line that says why.
  void EnterWindowMode() override;
  /// Makes the user's buffer active again and drops the window's, then
  /// writes the report that KeepReport kept there as plain lines.
  void LeaveWindowMode() override;
  /// Draws at once when the last drawing is about 30 ms old or when the
  /// status window's action or remark line changed; otherwise only notes
  /// the change.
  void ScreenChanged() override;
  void Flush() override;
  void ConsoleText(std::string_view bytes) override;
  /// Kept while the grid is drawn in the window's buffer; ignored otherwise,
  /// where the report has been shown as plain lines.
  void KeepReport(std::string_view console_text) override;
  /// A plain line while window mode has no buffer of its own to draw in;
  /// ignored while the window is drawn.
  void StatusText(std::string_view text) override;
  void ShowRunTimeError(std::string_view report) override;
  void Restore() override;

 private:
  void Draw();
  /// The console attribute that shows PC attribute `attr`.
  WORD Shown(uint8_t attr) const;
  /// Window mode as plain lines, after a line that gives `reason`.
  void ShowPlainWindow(const std::string& reason);
  void WritePlain(std::string_view bytes);

  HANDLE user_;
  bool no_color_ = false;          // NO_COLOR asks for the monochrome rendering
  uint16_t own_attribute_ = 0x07;  // the user's text, as the console had it
  HANDLE window_ = nullptr;
  bool window_mode_ = false;
  bool plain_window_ = false;  // window mode on a console that gave no buffer
  COORD origin_{0, 0};         // the grid's top-left cell in the window's buffer
  ScreenGrid drawn_;
  bool drawn_valid_ = false;
  ULONGLONG last_draw_ms_ = 0;
  ConsoleTextFilter filter_;
  std::string report_;  // written to the user's buffer when window mode ends
};
