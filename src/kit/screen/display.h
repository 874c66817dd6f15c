// Where the screen grid and the console's text go: a terminal, or plain
// standard output when there is no terminal.
#pragma once

#include <memory>
#include <string>
#include <string_view>

struct ScreenGrid;

class Display {
 public:
  virtual ~Display() = default;
  /// True for a colour display; a monochrome one gets the monochrome attributes.
  virtual bool IsColor() = 0;
  /// The status window is about to be drawn (a terminal shows the grid from
  /// now on, in its alternate screen).
  virtual void EnterWindowMode() = 0;
  /// The status window is gone: the user's screen comes back.
  virtual void LeaveWindowMode() = 0;
  /// The grid has changed; the display may show it later (throttled).
  virtual void ScreenChanged() = 0;
  /// Shows the grid now: called before every wait for a key, before the
  /// animation's pauses and at the end of the run.
  virtual void Flush() = 0;
  /// Text written through the console driver (characters, CR, LF, BS, BEL).
  virtual void ConsoleText(std::string_view bytes) = 0;
  /// The text of a status line of the window (the action, the remark, the
  /// current file) as it is written: a display that cannot show the window
  /// shows it as a plain line; one that shows the grid ignores it.
  virtual void StatusText(std::string_view text) = 0;
  /// Keeps the console text of the run's report (the final report or the
  /// fatal error report, as it was written into the window) for the end of
  /// window mode: a display that shows the grid on a screen of its own then
  /// writes it once more as plain lines, so the result stays in view after
  /// the window has closed. A display that writes the console's text as
  /// plain lines has shown it already and ignores it.
  virtual void KeepReport(std::string_view) {}
  /// Shows the report of a failed file operation so that it stays readable
  /// after the run (a terminal leaves window mode first).
  virtual void ShowRunTimeError(std::string_view report) = 0;
  /// Gives the terminal back as it was; safe to call more than once.
  virtual void Restore() = 0;
};

/// Turns the console's text stream into plain lines: every line end, a CR, a
/// LF or a CR LF pair (also when the pair is split between two pieces), gives
/// one "\n"; BEL is dropped; every other byte passes unchanged.
struct PlainTextFilter {
  bool after_cr = false;  // the last byte seen was a CR
  /// Appends the plain form of `bytes` to `out`.
  void Append(std::string_view bytes, std::string& out);
};

/// For runs without a terminal: the console's text stream goes to standard
/// output as plain lines (PlainTextFilter); the grid is kept but never shown.
/// Each piece of the console's text is written as it comes. A failed write
/// ends the run at that write, like any failed output: "Runtime error 101
/// (disk write error) writing the standard output." goes to standard error
/// and the error number is the exit code; nothing more is written to
/// standard output. A run-time error report that
/// standard output does not take goes to standard error.
Display& HeadlessDisplay();

/// A display like HeadlessDisplay that writes to the file descriptor `fd`
/// and its failure reports to `report_fd` (neither of which it closes).
std::unique_ptr<Display> NewPlainTextDisplay(int fd, int report_fd = 2);
