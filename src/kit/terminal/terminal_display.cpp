/*
 * Routes the program's output either to a curses picture of the screen grid or to plain lines,
 * depending on window_ and plain_window_. The constructor saves the terminal's settings and asks
 * terminfo what the terminal can do; curses itself starts when a window first opens and is kept
 * for later ones. Drawing compares the grid with the copy drawn last and puts the cells that
 * differ. Plain text passes through one shared filter, whose line_start tells the other methods
 * whether a line must be ended first.
 */
#include "kit/terminal/terminal_display.h"

#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>
#include <utility>

#include "kit/process/posix_write.h"
#include "kit/screen/console.h"
#include "kit/screen/monochrome_style.h"
#include "kit/screen/screen_grid.h"
#include "kit/screen/window_fit.h"
#include "kit/terminal/terminal_signals.h"
#include "kit/text/cp437.h"

#ifndef NCURSES_WIDECHAR
#define NCURSES_WIDECHAR 1
#endif
#if __has_include(<ncursesw/curses.h>)
#include <ncursesw/curses.h>
#include <ncursesw/term.h>
#else
#include <curses.h>
#include <term.h>
#endif

namespace {

constexpr int64_t kRefreshMs = 30;
// Screen rows of the status window's "Current Action" and "Status Remark"
// lines.
constexpr int kFirstStatusRow = 7;
constexpr int kLastStatusRow = 8;
constexpr uint8_t kBell = 0x07;

// PC colour number (0 black, 1 blue, 2 green, 3 cyan, 4 red, 5 magenta,
// 6 brown, 7 light grey) to curses' colour number.
constexpr int kPcToCurses[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

// Monotonic, so setting the system's clock neither stalls nor hurries the drawing; the coarse
// clock's tick of a few milliseconds is fine enough for kRefreshMs.
int64_t CoarseNowMs() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// A terminfo string capability, empty when the terminal has none.
std::string Capability(const char* name) {
  // tigetstr has two failure values: null for a capability the terminal lacks, and -1 for a name
  // that is no string capability.
  char* value = tigetstr(const_cast<char*>(name));
  if (value == nullptr || value == reinterpret_cast<char*>(-1)) return {};
  return value;
}

}  // namespace

TerminalStyle StyleForAttribute(uint8_t attr, int colors) {
  TerminalStyle style;
  style.blink = (attr & 0x80) != 0;
  const int foreground = attr & 0x0F;
  const int background = (attr >> 4) & 0x07;
  if (colors >= 8) {
    // The mask leaves the blink bit out, so 0x87 also keeps the terminal's own colours (both -1)
    // and still blinks.
    if ((attr & 0x7F) == 0x07) return style;
    style.foreground = kPcToCurses[foreground & 0x07];
    style.background = kPcToCurses[background];
    if (foreground & 0x08) {
      // For 0x1E the background is COLOR_BLUE (4) and the foreground's low bits, 6, give
      // COLOR_YELLOW (3): colour 11 with 16 colours, colour 3 in bold with 8.
      if (colors >= 16) {
        style.foreground += 8;
      } else {
        style.bold = true;
      }
    }
    return style;
  }
  const MonochromeStyle mono = MonochromeStyleOf(attr);
  style.bold = mono.bold;
  style.reverse = mono.reverse;
  style.underline = mono.underline;
  style.hidden = mono.hidden;
  return style;
}

void TerminalTextFilter::Append(std::string_view bytes, bool utf8, std::string& out) {
  for (char c : bytes) {
    const uint8_t byte = static_cast<uint8_t>(c);
    if (byte == '\n') {
      // after_cr outlives the call, so a CR at the end of one piece and an LF at the start of the
      // next still give a single "\r\n".
      if (!after_cr) out += '\r';
      out += '\n';
      after_cr = false;
      line_start = true;
      continue;
    }
    after_cr = byte == '\r';
    // These leave line_start as it was: after "abc\r" the line still counts as begun, and a caller
    // that tests line_start ends it first.
    if (byte == '\r' || byte == '\b' || byte == kBell) {
      out += c;
      continue;
    }
    line_start = false;
    if (byte >= 0x20 && byte < 0x7F) {
      out += c;
    } else if (utf8) {
      AppendUtf8(Cp437Glyph(byte), out);
    } else {
      out += Cp437AsciiStandIn(byte);
    }
  }
}

// The curses side: what terminfo told at start, the curses screen once window
// mode has begun, and the grid as it was last drawn.
struct TerminalDisplay::Curses {
  int fd = -1;
  bool utf8 = false;
  bool drivable = false;     // terminfo knows the terminal and it can address the cursor
  std::string not_drivable;  // why it is not, for the user
  int probed_colors = 0;
  bool no_color = false;  // NO_COLOR asks for the monochrome rendering
  SCREEN* screen = nullptr;
  FILE* out = nullptr;
  FILE* in = nullptr;
  int colors = 0;  // the colours curses uses; 0 without colours
  int pair_limit = 0;
  bool default_colors = false;
  // The foreground runs from -1 to 15 and the background from -1 to 7, hence 17 * 9 slots; 0 marks
  // a slot with no pair yet.
  std::array<short, 17 * 9> pairs{};  // colour pair of (foreground + 1, background + 1)
  // Pair 0 is curses' own default pair, so numbering starts at 1.
  short next_pair = 1;
  std::array<bool, 256> one_cell{};  // the byte's glyph takes one terminal cell
  ScreenGrid drawn;
  int top = 0;  // where the grid's first row and column are on the terminal
  int left = 0;
  bool redraw_all = true;
  int64_t last_draw_ms = 0;

  void Probe() {
    const char* term = std::getenv("TERM");
    const std::string name = term != nullptr ? term : "";
    const char* no_color_value = std::getenv("NO_COLOR");
    no_color = no_color_value != nullptr && *no_color_value != '\0';
    int error = 0;
    // With an error pointer setupterm returns on failure; with a null one it would print a message
    // and end the process.
    if (name.empty() || setupterm(nullptr, fd, &error) != OK) {
      not_drivable =
          name.empty() ? "TERM is not set" : "TERM=" + name + " is not in the terminal database";
      return;
    }
    int numeric = tigetnum(const_cast<char*>("colors"));
    probed_colors = numeric > 0 && !no_color ? numeric : 0;
    drivable = !Capability("cup").empty();
    if (!drivable) not_drivable = "TERM=" + name + " cannot place the cursor";
    // Cancels a sequence cut short, then the normal attributes, the cursor
    // shown and the user's screen back.
    std::string exit_sequence(1, '\x18');
    exit_sequence += Capability("sgr0");
    exit_sequence += Capability("cnorm");
    exit_sequence += Capability("rmkx");
    exit_sequence += Capability("rmcup");
    // Handed over as finished bytes, because a signal handler can write them but must not look
    // anything up in terminfo.
    SetWindowModeExit(fd, exit_sequence);
    // Has to follow the last Capability call, which reads from cur_term; newterm loads the
    // terminal's entry again in Start.
    del_curterm(cur_term);
    for (int byte = 0; byte < 256; ++byte) {
      // wcwidth answers for the current locale, so the locale must be set before this runs. A
      // glyph of another width would shift the rest of its row; PutCell sends such bytes down the
      // ASCII path.
      one_cell[byte] = wcwidth(static_cast<wchar_t>(Cp437Glyph(static_cast<uint8_t>(byte)))) == 1;
    }
  }

  /// Why the window cannot be shown now; empty when it can.
  std::string NoWindowReason() const {
    if (!drivable) return not_drivable;
    winsize size{};
    // A size that cannot be read, or is reported as zero, does not stand in the way of the window.
    if (ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_row == 0 || size.ws_col == 0) return {};
    return WindowMisfit(size.ws_col, size.ws_row);
  }

  /// Centres the grid on a terminal larger than it.
  void Place() {
    // A terminal of 31 rows and 100 columns puts the 25 by 80 grid at row 3, column 10; a smaller
    // one gives 0, and Draw cuts off what does not fit.
    top = std::max(0, (LINES - kScreenRows) / 2);
    left = std::max(0, (COLS - kScreenColumns) / 2);
  }

  /// Closes the streams of a start that failed; always false.
  bool CloseStreams() {
    if (out != nullptr) fclose(out);
    if (in != nullptr) fclose(in);
    out = in = nullptr;
    return false;
  }

  // Runs in full once: endwin leaves the SCREEN in place, so a later window reuses it along with
  // its colour pairs.
  bool Start() {
    if (screen) return true;
    if (!drivable) return false;
    // The streams own duplicates, so closing them leaves the caller's fd open. A failed dup gives
    // -1, on which fdopen returns null.
    out = fdopen(dup(fd), "w");
    in = fdopen(dup(fd), "r");
    if (out == nullptr) return CloseStreams();
    // newterm reports failure by returning null, where initscr would end the program.
    screen = newterm(nullptr, out, in != nullptr ? in : out);
    if (screen == nullptr) return CloseStreams();
    set_term(screen);
    raw();
    noecho();
    nonl();
    intrflush(stdscr, FALSE);
    keypad(stdscr, FALSE);
    scrollok(stdscr, FALSE);
    idlok(stdscr, FALSE);
    // Makes refresh leave the cursor where Draw's move put it.
    leaveok(stdscr, FALSE);
    // When this is skipped colors stays 0, and StyleForAttribute then picks the monochrome
    // rendering.
    if (!no_color && has_colors() && start_color() == OK) {
      colors = COLORS;
      pair_limit = COLOR_PAIRS;
      default_colors = use_default_colors() == OK;
    }
    Place();
    return true;
  }

  // Allocates a pair the first time its two colours are needed. Once pair_limit is reached, or if
  // init_pair fails, a new combination gets pair 0 and shows in the default colours.
  short PairFor(int foreground, int background) {
    if (colors == 0 || (foreground < 0 && background < 0 && default_colors)) return 0;
    // Without default colours init_pair does not accept -1, so the terminal's own colours become
    // white on black.
    if (!default_colors) {
      if (foreground < 0) foreground = COLOR_WHITE;
      if (background < 0) background = COLOR_BLACK;
    }
    // Foreground 11 on background 4 uses slot 12 * 9 + 5 = 113.
    short& pair = pairs[(foreground + 1) * 9 + (background + 1)];
    if (pair == 0 && next_pair < pair_limit) {
      if (init_pair(next_pair, static_cast<short>(foreground), static_cast<short>(background)) ==
          OK) {
        pair = next_pair++;
      }
    }
    return pair;
  }

  void PutCell(int row, int column, const Cell& cell) {
    const TerminalStyle style = StyleForAttribute(cell.attr, colors);
    attr_t attrs = A_NORMAL;
    if (style.bold) attrs |= A_BOLD;
    if (style.reverse) attrs |= A_REVERSE;
    if (style.underline) attrs |= A_UNDERLINE;
    if (style.blink) attrs |= A_BLINK;
    const short pair = PairFor(style.foreground, style.background);
    // A hidden cell is drawn as a space, so it does not depend on the terminal having an invisible
    // attribute.
    const uint8_t byte = style.hidden ? ' ' : cell.ch;
    if (utf8 && one_cell[byte]) {
      wchar_t text[2] = {static_cast<wchar_t>(Cp437Glyph(byte)), L'\0'};
      cchar_t wide;
      setcchar(&wide, text, attrs, pair, nullptr);
      mvadd_wch(row, column, &wide);
      return;
    }
    chtype ch = static_cast<chtype>(Cp437AsciiStandIn(byte));
    if (char letter = Cp437LineDrawingLetter(byte); letter != 0 && NCURSES_ACS(letter) != 0) {
      ch = NCURSES_ACS(letter);
    }
    mvaddch(row, column, ch | attrs | COLOR_PAIR(pair));
  }

  // Rows count from 1 here and from 0 in the grid, so row 7 is compared with drawn.cells[6].
  bool StatusRowsChanged() const {
    if (redraw_all) return true;
    // Only these rows are read: lines waiting in the scroll ring stay there.
    for (int row = kFirstStatusRow; row <= kLastStatusRow; ++row) {
      const ScreenRowCells& cells = ScreenRow(row);
      if (std::memcmp(cells.data(), drawn.cells[row - 1].data(), sizeof cells) != 0) return true;
    }
    return false;
  }

  void Draw() {
    // Taking the flag also clears it. resize_term must run before Place and the limits below,
    // since they read the LINES and COLS it updates.
    if (TakeTerminalResize()) {
      winsize size{};
      if (ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
        resize_term(size.ws_row, size.ws_col);
      }
      Place();
      // What the terminal shows after a resize is unknown, so the next refresh repaints it whole
      // instead of sending differences.
      clearok(curscr, TRUE);
      redraw_all = true;
    }
    // Place may have moved the grid, and the old picture's edges would otherwise remain around it.
    if (redraw_all) erase();
    const ScreenGrid& grid = Screen();
    const int visible_rows = std::min(kScreenRows, LINES - top);
    const int visible_columns = std::min(kScreenColumns, COLS - left);
    for (int row = 0; row < visible_rows; ++row) {
      for (int column = 0; column < visible_columns; ++column) {
        const Cell& cell = grid.cells[row][column];
        if (redraw_all || !(cell == drawn.cells[row][column])) {
          PutCell(top + row, left + column, cell);
        }
      }
    }
    // Cells cut off by the terminal's size are recorded as drawn too; a resize sets redraw_all, so
    // they are put once they fit.
    drawn = grid;
    redraw_all = false;
    const ConsoleState& console = Console();
    // The console counts from 1 and curses from 0. A cursor on a row or column that was cut off
    // gets no move.
    if (console.row >= 1 && console.row <= visible_rows && console.column >= 1 &&
        console.column <= visible_columns) {
      move(top + console.row - 1, left + console.column - 1);
    }
    refresh();
    last_draw_ms = CoarseNowMs();
  }
};

TerminalDisplay::TerminalDisplay(int fd, bool utf8)
    : fd_(fd), utf8_(utf8), curses_(std::make_unique<Curses>()) {
  termios settings;
  if (tcgetattr(fd, &settings) == 0) KeepTerminalSettings(fd, settings);
  curses_->fd = fd;
  curses_->utf8 = utf8;
  curses_->Probe();
}

TerminalDisplay::~TerminalDisplay() {
  Restore();
}

// Before curses has started the answer rests on terminfo's count, afterwards on the colours curses
// really set up.
bool TerminalDisplay::IsColor() {
  return (curses_->screen ? curses_->colors : curses_->probed_colors) >= 8;
}

void TerminalDisplay::EnterWindowMode() {
  if (window_) return;
  window_ = true;
  std::string reason = curses_->NoWindowReason();
  if (reason.empty() && !curses_->Start()) reason = "the terminal could not be set up";
  if (!reason.empty()) {
    plain_window_ = true;
    if (!filter_.line_start) WritePlain("\r\n");
    WritePlain("TORVANEL: this terminal cannot show the window (" + reason +
               "); showing plain lines.\r\n");
    return;
  }
  // Set before the first drawing, so that a signal ending the process during it also writes the
  // exit sequence.
  MarkWindowMode(true);
  report_.clear();
  curses_->redraw_all = true;
  clearok(curscr, TRUE);
  curses_->Draw();
}

void TerminalDisplay::LeaveWindowMode() {
  if (!window_) return;
  window_ = false;
  if (plain_window_) {
    plain_window_ = false;
    if (!filter_.line_start) WritePlain("\r\n");  // the key prompt's line ends with the window
    return;
  }
  if (!isendwin()) {
    curses_->Draw();  // a terminal without an alternate screen keeps this picture
    endwin();
  }
  // Cleared after endwin, so a signal arriving before that still gives the normal screen back.
  MarkWindowMode(false);
  // The normal screen is taken to be at the start of a line, whatever the filter saw before the
  // window opened.
  filter_ = TerminalTextFilter{};
  if (!report_.empty()) {
    const std::string report = std::move(report_);
    report_.clear();
    WritePlain(report);
  }
}

void TerminalDisplay::ScreenChanged() {
  if (!window_ || plain_window_) return;
  // A change that meets neither test is not lost: the next Draw finds it by comparing with the
  // drawn copy.
  if (CoarseNowMs() - curses_->last_draw_ms >= kRefreshMs || curses_->StatusRowsChanged()) {
    curses_->Draw();
  }
}

void TerminalDisplay::Flush() {
  if (window_ && !plain_window_) curses_->Draw();
}

void TerminalDisplay::ConsoleText(std::string_view bytes) {
  if (window_ && !plain_window_) {
    // Written bytes would land in the middle of the curses picture, so the text is dropped;
    // several BELs in one piece give one beep.
    if (bytes.find(static_cast<char>(kBell)) != std::string_view::npos) beep();
    return;
  }
  WritePlain(bytes);
}

void TerminalDisplay::KeepReport(std::string_view console_text) {
  if (window_ && !plain_window_) report_ = console_text;
}

void TerminalDisplay::StatusText(std::string_view text) {
  if (!window_ || !plain_window_) return;
  if (!filter_.line_start) WritePlain("\r\n");
  WritePlain(text);
  WritePlain("\r\n");
}

void TerminalDisplay::ShowRunTimeError(std::string_view report) {
  // Comes first so that the error lands on the normal screen, below any kept report, and
  // line_start is up to date.
  LeaveWindowMode();
  if (!filter_.line_start) WritePlain("\r\n");
  WritePlain(report);
  WritePlain("\r\n");
}

void TerminalDisplay::Restore() {
  // With the window closed first, RestoreTerminalNow skips the exit sequence and just resets the
  // settings. Both calls do nothing the second time, so the destructor may follow an explicit
  // Restore.
  LeaveWindowMode();
  RestoreTerminalNow();
}

void TerminalDisplay::WritePlain(std::string_view bytes) {
  std::string out;
  filter_.Append(bytes, utf8_, out);
  WriteFully(fd_, out.data(), out.size());  // what the terminal does not take is lost
}
