// The display of a real terminal: window mode shows the screen grid through
// curses in the terminal's alternate screen (code page 437 as Unicode, PC
// attributes as terminal colours); outside it the console's text goes to the
// terminal as plain lines that stay in its scrollback.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "kit/screen/display.h"

/// How a terminal shows one PC attribute.
struct TerminalStyle {
  int foreground = -1;  // curses colour number; -1 the terminal's own colour
  int background = -1;
  bool bold = false;
  bool reverse = false;
  bool underline = false;
  bool blink = false;
  bool hidden = false;  // the cell shows as a blank
  bool operator==(const TerminalStyle&) const = default;
};

/// The style for PC attribute `attr` on a terminal with `colors` colours.
/// With 8 or more: the PC colours in curses' order, a bright foreground as
/// colour 8 to 15 when there are 16 or more, else as bold; the PC's own
/// light grey on black (0x07) as the terminal's own colours; bit 7 blinks.
/// With fewer: the monochrome rendering (dark on light reverse, bright bold,
/// 0x01 underlined, black on black hidden).
TerminalStyle StyleForAttribute(uint8_t attr, int colors);

/// Turns the console's text stream into bytes for a terminal in raw mode:
/// CR LF (also when split between pieces) and a lone LF give "\r\n", a lone
/// CR "\r"; BS and BEL pass; every other byte shows as its code page 437
/// glyph (UTF-8 when `utf8`, else an ASCII stand-in), so no byte of a text
/// reaches the terminal as a control character.
struct TerminalTextFilter {
  bool after_cr = false;   // the last byte was a CR
  bool line_start = true;  // nothing shown since the last line end
  void Append(std::string_view bytes, bool utf8, std::string& out);
};

class TerminalDisplay : public Display {
 public:
  /// Shows the program on the terminal open as `fd` (kept open); `utf8` when
  /// the terminal's character set is UTF-8. Keeps the terminal's settings for
  /// RestoreTerminalNow (terminal_signals.h), so make it before anything
  /// changes them. Learns the terminal's colours and exit sequences from
  /// terminfo.
  TerminalDisplay(int fd, bool utf8);
  ~TerminalDisplay() override;
  TerminalDisplay(const TerminalDisplay&) = delete;
  TerminalDisplay& operator=(const TerminalDisplay&) = delete;

  bool IsColor() override;
  /// Shows the grid in the alternate screen, centred on a terminal larger
  /// than 80 by 25; on 24 rows the screen's last row is left out. On a
  /// terminal that cannot show it (TERM unset, unknown or without cursor
  /// addressing, or smaller than 80 by 24 when the window opens) writes one
  /// line that says why, then shows window mode's console text and status
  /// lines as plain lines. With NO_COLOR set and not empty, the grid is
  /// drawn without colours: the monochrome rendering of StyleForAttribute.
  void EnterWindowMode() override;
  /// Draws the last picture in full, gives the terminal back, then writes
  /// the report that KeepReport kept as plain lines on the normal screen.
  void LeaveWindowMode() override;
  /// Draws at once when the last drawing is about 30 ms old or when the
  /// status window's action or remark line changed (a new phase, which may
  /// change nothing for a long time); otherwise only notes the change.
  void ScreenChanged() override;
  void Flush() override;
  void ConsoleText(std::string_view bytes) override;
  /// Kept while the grid is shown; ignored while window mode shows plain
  /// lines and outside window mode, where the report has been shown.
  void KeepReport(std::string_view console_text) override;
  /// A plain line while window mode shows plain lines; otherwise nothing.
  void StatusText(std::string_view text) override;
  void ShowRunTimeError(std::string_view report) override;
  /// Leaves window mode and puts the terminal's settings back.
  void Restore() override;

 private:
  struct Curses;
  void WritePlain(std::string_view bytes);

  int fd_;
  bool utf8_;
  bool window_ = false;
  bool plain_window_ = false;  // window mode on a terminal curses cannot drive
  TerminalTextFilter filter_;
  std::string report_;  // written on the normal screen when window mode ends
  std::unique_ptr<Curses> curses_;
};
