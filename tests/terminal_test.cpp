// The program on a real terminal: the built binary runs in a pane of a private
// tmux server, keys are sent with send-keys and the screen is read back with
// capture-pane (with -e for the colours). Every wait polls the pane up to a
// deadline, so a slow machine makes the test slower, not flaky.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/binary_run.h"
#include "support/help_tree.h"

namespace {

namespace fs = std::filesystem;
using std::chrono::steady_clock;

constexpr auto kDeadline = std::chrono::seconds(30);
constexpr auto kPollInterval = std::chrono::milliseconds(40);

bool TmuxInstalled() {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    if (!dir.empty() && access((dir + "/tmux").c_str(), X_OK) == 0) return true;
  }
  return false;
}

std::string Quoted(const std::string& word) {
  std::string out = "'";
  for (char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// One character cell of the pane as captured, with its colours (curses
// colour numbers, 8 to 15 the bright ones, -1 the terminal's own).
struct PaneCell {
  char32_t ch = U' ';
  int fg = -1;
  int bg = -1;
  bool bold = false;
  bool reverse = false;
};

struct Pane {
  std::vector<std::vector<PaneCell>> rows;

  /// The text of `length` cells from 1-based `row`, `column`, as UTF-8.
  std::string Text(int row, int column, int length) const {
    std::string out;
    for (int c = column; c < column + length; ++c) {
      char32_t ch = Cell(row, c).ch;
      if (ch < 0x80) {
        out += static_cast<char>(ch);
      } else if (ch < 0x800) {
        out += static_cast<char>(0xC0 | (ch >> 6));
        out += static_cast<char>(0x80 | (ch & 0x3F));
      } else {
        out += static_cast<char>(0xE0 | (ch >> 12));
        out += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (ch & 0x3F));
      }
    }
    return out;
  }
  /// The whole row without its trailing blanks.
  std::string Line(int row) const {
    std::string text = Text(row, 1, Width());
    return text.erase(text.find_last_not_of(' ') + 1);
  }
  PaneCell Cell(int row, int column) const {
    if (row < 1 || row > static_cast<int>(rows.size())) return {};
    const auto& r = rows[row - 1];
    if (column < 1 || column > static_cast<int>(r.size())) return {};
    return r[column - 1];
  }
  int Height() const { return static_cast<int>(rows.size()); }
  int Width() const {
    size_t width = 0;
    for (const auto& r : rows) width = std::max(width, r.size());
    return static_cast<int>(width);
  }
  /// The 1-based row whose line starts with `prefix`, 0 if none.
  int RowStartingWith(const std::string& prefix) const {
    for (int row = 1; row <= Height(); ++row) {
      if (Line(row).rfind(prefix, 0) == 0) return row;
    }
    return 0;
  }
};

void ApplySgr(const std::vector<int>& params, PaneCell& state) {
  if (params.empty()) {
    state = PaneCell{};
    return;
  }
  for (size_t i = 0; i < params.size(); ++i) {
    int p = params[i];
    if (p == 0) {
      state = PaneCell{};
    } else if (p == 1) {
      state.bold = true;
    } else if (p == 22) {
      state.bold = false;
    } else if (p == 7) {
      state.reverse = true;
    } else if (p == 27) {
      state.reverse = false;
    } else if (p >= 30 && p <= 37) {
      state.fg = p - 30;
    } else if (p == 39) {
      state.fg = -1;
    } else if (p >= 40 && p <= 47) {
      state.bg = p - 40;
    } else if (p == 49) {
      state.bg = -1;
    } else if (p >= 90 && p <= 97) {
      state.fg = p - 90 + 8;
    } else if (p >= 100 && p <= 107) {
      state.bg = p - 100 + 8;
    } else if ((p == 38 || p == 48) && i + 2 < params.size() && params[i + 1] == 5) {
      (p == 38 ? state.fg : state.bg) = params[i + 2];
      i += 2;
    } else if ((p == 38 || p == 48) && i + 4 < params.size() && params[i + 1] == 2) {
      i += 4;
    }
  }
}

// Reads capture-pane output: UTF-8 text and, with -e, SGR sequences whose
// state carries from one line to the next.
Pane ParsePane(const std::string& text) {
  Pane pane;
  PaneCell state;
  pane.rows.emplace_back();
  for (size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\n') {
      pane.rows.emplace_back();
      ++i;
      continue;
    }
    if (c == 0x1B && i + 1 < text.size() && text[i + 1] == '[') {
      size_t end = i + 2;
      while (end < text.size() && !(text[end] >= 0x40 && text[end] <= 0x7E)) ++end;
      if (end < text.size() && text[end] == 'm') {
        std::vector<int> params;
        std::stringstream body(text.substr(i + 2, end - i - 2));
        std::string item;
        while (std::getline(body, item, ';'))
          params.push_back(item.empty() ? 0 : std::atoi(item.c_str()));
        ApplySgr(params, state);
      }
      i = end + 1;
      continue;
    }
    char32_t ch = c;
    size_t length = 1;
    if (c >= 0xF0) {
      length = 4;
      ch = c & 0x07;
    } else if (c >= 0xE0) {
      length = 3;
      ch = c & 0x0F;
    } else if (c >= 0xC0) {
      length = 2;
      ch = c & 0x1F;
    }
    for (size_t k = 1; k < length && i + k < text.size(); ++k) {
      ch = (ch << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    }
    i += length;
    PaneCell cell = state;
    cell.ch = ch;
    pane.rows.back().push_back(cell);
  }
  if (!text.empty() && text.back() == '\n') pane.rows.pop_back();
  return pane;
}

std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// The StatusWindow's frame and headers at their screen places, the screen's
// top left corner at pane row `top` + 1, column `left` + 1.
void ExpectStatusWindowFrame(const Pane& pane, int top = 0, int left = 0) {
  auto text = [&](int row, int column, int length) {
    return pane.Text(top + row, left + column, length);
  };
  EXPECT_EQ(text(5, 3, 1), "╒");
  EXPECT_EQ(text(5, 77, 1), "╕");
  EXPECT_EQ(text(17, 3, 1), "╘");
  EXPECT_EQ(text(17, 77, 1), "╛");
  EXPECT_EQ(text(5, 4, 31), Repeat("═", 31));
  EXPECT_EQ(text(5, 35, 10), " Torvanel ");
  EXPECT_EQ(text(5, 45, 32), Repeat("═", 32));
  EXPECT_EQ(text(17, 4, 57), Repeat("═", 57));
  EXPECT_EQ(text(17, 61, 14), " Version 1.06 ");
  EXPECT_EQ(text(17, 75, 2), "══");
  for (int row = 6; row <= 16; ++row) {
    EXPECT_EQ(text(row, 3, 1), "│") << "row " << row;
    EXPECT_EQ(text(row, 77, 1), "│") << "row " << row;
  }
}

constexpr int kBlue = 4, kBrightCyan = 14, kBrightYellow = 11, kBrightWhite = 15;

// The fatal error report of a run with one argument, inside the window.
// The status window's colours: yellow on blue inside, the frame and its
// bottom header bright white on blue.
void ExpectStatusWindowColours(const Pane& colours) {
  for (int row = 6; row <= 16; ++row) {
    for (int column = 4; column <= 76; ++column) {
      PaneCell cell = colours.Cell(row, column);
      ASSERT_EQ(cell.bg, kBlue) << "row " << row << " column " << column;
      if (cell.ch != U' ') {
        ASSERT_EQ(cell.fg, kBrightYellow) << "row " << row << " column " << column;
      }
    }
  }
  EXPECT_EQ(colours.Cell(5, 3).fg, kBrightWhite);
  EXPECT_EQ(colours.Cell(5, 3).bg, kBlue);
  EXPECT_EQ(colours.Cell(17, 65).fg, kBrightWhite);
}

void ExpectFilesNotSpecifiedReport(const Pane& pane, int top = 0, int left = 0) {
  EXPECT_EQ(pane.Line(top + 6), std::string(left + 2, ' ') + "│" + std::string(73, ' ') + "│");
  EXPECT_EQ(pane.Text(top + 7, left + 4, 47), " There was an error in processing your request.");
  EXPECT_EQ(pane.Text(top + 10, left + 4, 43), " Cause of Termination: Files not specified.");
  EXPECT_EQ(pane.Text(top + 13, left + 4, 54),
            " For syntax, please type TORVANEL at the command line.");
  EXPECT_EQ(pane.Text(top + 15, left + 4, 21), " Please press a key. ");
}

// The fatal error report of a run with one argument as plain lines: the
// lines that emulate mode writes, and that stay after the window has closed.
const std::vector<std::string> kFilesNotSpecifiedLines = {
    "",
    " There was an error in processing your request.",
    "",
    "",
    " Cause of Termination: Files not specified.",
    "",
    "",
    " For syntax, please type TORVANEL at the command line.",
    "",
};

// The final report in the plain lines of a run without a terminal (its
// standard output), without the key prompt that follows it.
std::vector<std::string> FinalReportLines(const std::string& plain_output) {
  std::vector<std::string> lines;
  std::stringstream in(plain_output);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line.erase(line.find_last_not_of(' ') + 1));
  if (!lines.empty() && lines.back() == " Please press a key.") lines.pop_back();
  return lines;
}

// The report that the window shows: its interior's rows from the first one
// down to the key prompt, each without its trailing blanks.
std::vector<std::string> ReportInTheWindow(const Pane& pane) {
  std::vector<std::string> lines;
  for (int row = 6; row <= 16; ++row) {
    std::string line = pane.Text(row, 4, 73);
    line.erase(line.find_last_not_of(' ') + 1);
    if (line == " Please press a key.") break;
    lines.push_back(line);
  }
  return lines;
}

// The pane's rows from `first` on that are not blank, as text.
std::vector<std::string> Lines(const Pane& pane, int first = 1) {
  std::vector<std::string> lines;
  for (int row = first; row <= pane.Height(); ++row) lines.push_back(pane.Line(row));
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

// A generated help tree whose walk lasts long enough to be watched and
// suspended while the program runs in short steps.
HelpTree WalkTree(int files = 40, int topics_per_file = 500) {
  HelpTreeShape shape;
  shape.files = files;
  shape.topics_per_file = topics_per_file;
  return MakeHelpTree(shape);
}

class TerminalTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!TmuxInstalled()) GTEST_SKIP() << "tmux is not installed";
    if (TestingWindowsProgram() != WantsWindowsProgram()) {
      GTEST_SKIP() << "a test of the " << (WantsWindowsProgram() ? "Windows" : "POSIX")
                   << " program";
    }
    static int sessions = 0;
    server_ = "torvanel-test-" + std::to_string(getpid()) + "-" + std::to_string(++sessions);
  }

  void TearDown() override {
    if (!started_) return;
    Tmux({"kill-server"});
    if (!socket_.empty()) unlink(socket_.c_str());  // the server may leave it behind
  }

  /// True for the tests of the Windows console program under Wine.
  virtual bool WantsWindowsProgram() const { return false; }

  BinaryResult Tmux(std::vector<std::string> args) {
    std::vector<std::string> argv = {"tmux", "-u", "-L", server_, "-f", "/dev/null"};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunCommand(argv);
  }

  /// Starts a shell script in a new pane (80 by 25 unless `width_` and
  /// `height_` say otherwise; without an alternate screen when
  /// `alternate_screen_` is false) that prints two lines and a prompt, waits
  /// for Enter, then runs the program with `args` (`redirect` appended to its
  /// command) and prints its exit status. Returns when the program has
  /// started; `before_` holds the screen the shell showed.
  void Start(const std::vector<std::string>& args, const std::string& redirect = "",
             const std::string& term = "xterm-256color") {
    std::string command = "env TERM=" + term + " LANG=C.UTF-8 " + env_ + Quoted(ProgramUnderTest());
    for (const std::string& a : args) command += " " + Quoted(a);
    dir_.Write("run.sh", script_prelude_ +
                             "printf 'shell line one\\nshell line two\\nready> '\n"
                             "read answer\n"
                             "ulimit -c 0\n"
                             "stty -g > stty.before\n"
                             "sh -c 'echo $$ > torvanel.pid; exec \"$@\"' torvanel " +
                             command + " " + redirect +
                             "\n"
                             "code=$?\n"
                             "stty -g > stty.after\n"
                             "echo \"EXIT=$code\"\n"
                             "exec sleep 3600\n");
    BinaryResult r =
        Tmux({"new-session", "-d", "-x", std::to_string(width_), "-y", std::to_string(height_),
              "-s", "main", "-c", dir_.path().string(), "sh run.sh"});
    ASSERT_EQ(r.exit_code, 0) << r.output;
    started_ = true;
    socket_ = Format("#{socket_path}");
    if (!alternate_screen_) Tmux({"set-option", "-w", "-t", "main", "alternate-screen", "off"});
    ASSERT_TRUE(WaitFor([](const Pane& p) { return p.Line(3) == "ready>"; }, &before_))
        << "the shell did not start";
    Key("Enter");
    ASSERT_TRUE(WaitUntil([&] { return ProgramPid() > 0; })) << "the program did not start";
  }

  /// The pane as capture-pane gives it; `history` adds the scrollback,
  /// `joined` joins the lines the terminal wrapped.
  std::string CaptureText(bool colours = false, bool history = false, bool joined = false) {
    std::vector<std::string> args = {"capture-pane", "-p", "-N", "-t", "main"};
    if (colours) args.push_back("-e");
    if (history) args.insert(args.end(), {"-S", "-"});
    if (joined) args.push_back("-J");
    return Tmux(args).output;
  }

  Pane Capture(bool colours = false, bool history = false, bool joined = false) {
    return ParsePane(CaptureText(colours, history, joined));
  }

  bool WaitUntil(const std::function<bool()>& done) {
    const auto deadline = steady_clock::now() + kDeadline;
    while (!done()) {
      if (steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(kPollInterval);
    }
    return true;
  }

  /// Polls the pane until `done` holds for it; `last` gets the pane last seen.
  bool WaitFor(const std::function<bool(const Pane&)>& done, Pane* last = nullptr,
               bool colours = false) {
    Pane pane;
    bool ok = WaitUntil([&] {
      pane = Capture(colours);
      return done(pane);
    });
    if (last) *last = pane;
    return ok;
  }

  bool WaitForText(int row, int column, const std::string& text, Pane* last = nullptr,
                   bool colours = false) {
    const int length = static_cast<int>(ParsePane(text).rows[0].size());
    return WaitFor([&](const Pane& p) { return p.Text(row, column, length) == text; }, last,
                   colours);
  }

  void Key(const std::string& key) { Tmux({"send-keys", "-t", "main", key}); }

  std::string Format(const std::string& format) {
    std::string out = Tmux({"display-message", "-p", "-t", "main", format}).output;
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
  }

  pid_t ProgramPid() {
    std::string text = dir_.Read("torvanel.pid");
    return std::atoi(text.c_str());
  }

  /// Waits for the program to end (the script shows its exit status) and
  /// gives the screen then.
  Pane WaitForEnd() {
    Pane pane;
    EXPECT_TRUE(WaitFor([](const Pane& p) { return p.RowStartingWith("EXIT=") > 0; }, &pane))
        << "the program did not end:\n"
        << Tmux({"capture-pane", "-p", "-t", "main"}).output;
    return pane;
  }

  /// The shell's screen as it was before the program, the lines of
  /// `report` below it (the report that stays after the window), then the
  /// exit status, the terminal's settings as they were and no alternate
  /// screen. `shell_notice` is a line the shell may write about how the
  /// program ended ("Terminated").
  void ExpectShellScreenBack(const Pane& after, int exit_code,
                             const std::vector<std::string>& report = {},
                             const std::string& shell_notice = "") {
    EXPECT_EQ(Format("#{alternate_on}"), "0");
    for (int row = 1; row <= 3; ++row) EXPECT_EQ(after.Line(row), before_.Line(row)) << row;
    int row = 4;
    for (const std::string& line : report) {
      EXPECT_EQ(after.Line(row), line) << "row " << row;
      ++row;
    }
    if (!shell_notice.empty() && after.Line(row).find(shell_notice) != std::string::npos) ++row;
    EXPECT_EQ(after.Line(row), "EXIT=" + std::to_string(exit_code));
    for (++row; row <= after.Height(); ++row) EXPECT_EQ(after.Line(row), "") << row;
    EXPECT_EQ(dir_.Read("stty.after"), dir_.Read("stty.before"));
    EXPECT_NE(dir_.Read("stty.after").find(':'), std::string::npos) << "no settings recorded";
  }

  /// The window is gone, the program's exit status shows, and the terminal
  /// has its settings back.
  void ExpectWindowGone(const Pane& after, int exit_code) {
    for (int row = 1; row <= after.Height(); ++row) {
      EXPECT_EQ(after.Line(row).find("═"), std::string::npos) << "row " << row;
      EXPECT_EQ(after.Line(row).find("│"), std::string::npos) << "row " << row;
    }
    const int exit_row = after.RowStartingWith("EXIT=");
    ASSERT_GT(exit_row, 0);
    EXPECT_EQ(after.Line(exit_row), "EXIT=" + std::to_string(exit_code));
    EXPECT_EQ(dir_.Read("stty.after"), dir_.Read("stty.before"));
  }

  /// The state letter of the program's process (R, S, T, ...); 0 once it is gone.
  char ProgramState() {
    std::ifstream in("/proc/" + std::to_string(ProgramPid()) + "/stat");
    std::string line;
    std::getline(in, line);
    const size_t name_end = line.rfind(')');
    if (name_end == std::string::npos || name_end + 2 >= line.size()) return 0;
    return line[name_end + 2];
  }

  /// Stops the program (SIGSTOP); false when it has ended.
  bool StopProgram() {
    if (kill(ProgramPid(), SIGSTOP) != 0) return false;
    WaitUntil([&] {
      const char state = ProgramState();
      return state == 'T' || state == 'Z' || state == 0;
    });
    return ProgramState() == 'T';
  }

  void ContinueProgram() { kill(ProgramPid(), SIGCONT); }

  /// The pane once tmux has shown all that the stopped program wrote.
  Pane SettledCapture(bool colours = false) {
    std::string last = CaptureText(colours);
    for (int i = 0; i < 50; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(15));
      std::string now = CaptureText(colours);
      if (now == last) break;
      last = now;
    }
    return ParsePane(last);
  }

  /// Lets the program run in short steps of about `step`, stopped in
  /// between, until `done` holds for the settled pane; returns with the
  /// program stopped. False when the program ended or the deadline passed.
  bool StepUntil(const std::function<bool(const Pane&)>& done, Pane* last = nullptr,
                 std::chrono::milliseconds step = std::chrono::milliseconds(1)) {
    const auto deadline = steady_clock::now() + kDeadline;
    if (!StopProgram()) return false;
    while (steady_clock::now() < deadline) {
      Pane pane = SettledCapture();
      if (last) *last = pane;
      if (done(pane)) return true;
      ContinueProgram();
      std::this_thread::sleep_for(step);
      if (!StopProgram()) return false;
    }
    return false;
  }

  /// Stops the program as soon as `started` holds (the window or its plain
  /// line is shown: the keys typed before the run have been discarded), types
  /// `key` and lets it run on: the walk's first key test suspends it.
  bool TypeAKeyOnceStarted(const std::function<bool(const Pane&)>& started,
                           const std::string& key) {
    if (!StepUntil(started)) return false;
    Key(key);
    ContinueProgram();
    return true;
  }

  /// The window is shown: the alternate screen is on and the frame drawn.
  std::function<bool(const Pane&)> WindowShown() {
    return [this](const Pane& p) {
      return p.Text(5, 35, 10) == " Torvanel " && Format("#{alternate_on}") == "1";
    };
  }

  /// Answers the program's final key prompt with `key` (once: a key typed
  /// after the run would be echoed by the terminal) and waits until the
  /// script shows the exit status.
  Pane AnswerPromptsUntilTheEnd(const std::string& key = "Enter") {
    Pane pane;
    bool answered = false;
    EXPECT_TRUE(WaitFor(
        [&](const Pane& p) {
          if (p.RowStartingWith("EXIT=") > 0) return true;
          for (int row = 1; row <= p.Height() && !answered; ++row) {
            if (p.Line(row).find(" Please press a key.") != std::string::npos) {
              Key(key);
              answered = true;
            }
          }
          return false;
        },
        &pane))
        << Tmux({"capture-pane", "-p", "-t", "main"}).output;
    return pane;
  }

  /// Starts a run with one argument and `env` in its environment, waits until
  /// its "Files not specified." report asks for a key, and checks the window's
  /// frame and report; false when the run did not get that far.
  bool ShowFilesNotSpecified(const char* env, Pane* pane) {
    env_ = env;
    Start({"ONE"});
    if (HasFatalFailure()) return false;
    if (!WaitForText(15, 4, " Please press a key. ", pane, true)) {
      ADD_FAILURE() << pane->Line(15);
      return false;
    }
    ExpectStatusWindowFrame(*pane);
    ExpectFilesNotSpecifiedReport(*pane);
    return true;
  }

  std::string script_prelude_;  // the shell script's first lines
  std::string env_;             // more NAME=value words for the program's environment
  ScratchDir dir_;
  int width_ = 80;
  int height_ = 25;
  bool alternate_screen_ = true;
  std::string server_;
  std::string socket_;
  bool started_ = false;
  Pane before_;
};

TEST_F(TerminalTest, FatalReportInsideTheWindowThenTheShellScreenBack) {
  // Standard output goes to a file: the window is drawn on the terminal all the same.
  ASSERT_NO_FATAL_FAILURE(Start({"ONE"}, "> out.txt"));
  Pane pane;
  ASSERT_TRUE(WaitForText(15, 4, " Please press a key. ", &pane)) << pane.Line(15);
  EXPECT_EQ(Format("#{alternate_on}"), "1");
  ExpectStatusWindowFrame(pane);
  ExpectFilesNotSpecifiedReport(pane);

  Pane colours = Capture(true);
  ExpectStatusWindowColours(colours);
  EXPECT_EQ(colours.Cell(6, 78).bg, 0);  // the shadow: light cyan on black
  EXPECT_EQ(colours.Cell(17, 79).bg, 0);

  Key("x");
  ExpectShellScreenBack(WaitForEnd(), 1, kFilesNotSpecifiedLines);
  EXPECT_EQ(dir_.Read("out.txt"), "");
}

TEST_F(TerminalTest, ResizeRedrawsAndASmallTerminalShowsWhatFits) {
  ASSERT_NO_FATAL_FAILURE(Start({"ONE"}));
  ASSERT_TRUE(WaitForText(15, 4, " Please press a key. "));
  Tmux({"resize-window", "-t", "main", "-x", "60", "-y", "12"});
  Pane small;
  EXPECT_TRUE(WaitFor(
      [](const Pane& p) {
        return p.Height() == 12 && p.Text(5, 3, 1) == "╒" && p.Text(5, 35, 10) == " Torvanel " &&
               p.Text(7, 4, 20) == " There was an error " && p.Text(12, 3, 1) == "│";
      },
      &small))
      << small.Line(5) << "\n"
      << small.Line(7);
  EXPECT_EQ(small.Text(5, 45, 16), Repeat("═", 16));
  Tmux({"resize-window", "-t", "main", "-x", "80", "-y", "25"});
  Pane full;
  EXPECT_TRUE(WaitFor(
      [](const Pane& p) {
        return p.Height() == 25 && p.Text(17, 77, 1) == "╛" && p.Text(5, 77, 1) == "╕" &&
               p.Text(15, 4, 21) == " Please press a key. ";
      },
      &full))
      << full.Line(5) << "\n"
      << full.Line(15) << "\n"
      << full.Line(17);
  ExpectStatusWindowFrame(full);
  ExpectFilesNotSpecifiedReport(full);
  Key("Enter");
  ExpectShellScreenBack(WaitForEnd(), 1, kFilesNotSpecifiedLines);
}

// Every help source is its original text or its complete rewrite.
void ExpectNoPartialText(const HelpTree& tree, const ScratchDir& run, const ScratchDir& reference) {
  for (const std::string& source : tree.sources) {
    const std::string now = run.Read(source);
    EXPECT_TRUE(now == tree.files.at(source) || now == reference.Read(source)) << source;
  }
  EXPECT_EQ(run.Read(tree.top_name), tree.files.at(tree.top_name));
}

struct SignalCase {
  const char* name;
  int sig;
};

// The walk is held at its suspend prompt, with the window drawn and the
// terminal in raw mode, when the signal arrives.
class TerminalSignalTest : public TerminalTest, public testing::WithParamInterface<SignalCase> {};

TEST_P(TerminalSignalTest, SignalRestoresTheTerminalAndEndsTheRunAsThatSignal) {
  const int sig = GetParam().sig;
  const HelpTree tree = WalkTree();
  ScratchDir reference;
  WriteFiles(reference.path(), tree.files);
  ASSERT_EQ(RunBinary(reference, {tree.top_name, tree.index_name, "/N"}).exit_code, 0);
  WriteFiles(dir_.path(), tree.files);

  ASSERT_NO_FATAL_FAILURE(Start({tree.top_name, tree.index_name}));
  ASSERT_TRUE(TypeAKeyOnceStarted(WindowShown(), "x")) << "the window did not open";
  Pane pane;
  ASSERT_TRUE(WaitForText(8, 22, "Press [A] to Abort, any other key to resume.", &pane, true))
      << pane.Line(8);
  ExpectStatusWindowFrame(pane);
  EXPECT_EQ(pane.Text(7, 5, 16), "Current Action :");
  EXPECT_EQ(pane.Text(7, 22, 18), "Process suspended.");
  EXPECT_EQ(pane.Cell(7, 5).fg, kBrightCyan);
  EXPECT_EQ(pane.Cell(8, 20).bg, kBlue);
  EXPECT_EQ(pane.Cell(7, 22).fg, kBrightYellow);
  EXPECT_EQ(Format("#{alternate_on}"), "1");

  ASSERT_EQ(kill(ProgramPid(), sig), 0);
  ExpectShellScreenBack(WaitForEnd(), 128 + sig, {}, strsignal(sig));
  ExpectNoPartialText(tree, dir_, reference);
}

INSTANTIATE_TEST_SUITE_P(Signals, TerminalSignalTest,
                         testing::Values(SignalCase{"Term", SIGTERM}, SignalCase{"Hup", SIGHUP},
                                         SignalCase{"Int", SIGINT}, SignalCase{"Quit", SIGQUIT},
                                         SignalCase{"Abrt", SIGABRT}, SignalCase{"Segv", SIGSEGV},
                                         SignalCase{"Bus", SIGBUS}, SignalCase{"Fpe", SIGFPE},
                                         SignalCase{"Ill", SIGILL}, SignalCase{"Usr1", SIGUSR1},
                                         SignalCase{"Usr2", SIGUSR2}, SignalCase{"Alrm", SIGALRM}),
                         [](const testing::TestParamInfo<SignalCase>& info) {
                           return std::string(info.param.name);
                         });

TEST_F(TerminalTest, MonochromeTerminalGetsTheMonochromeAttributes) {
  ASSERT_NO_FATAL_FAILURE(Start({"ONE"}, "", "xterm-mono"));
  Pane pane;
  ASSERT_TRUE(WaitForText(15, 4, " Please press a key. ", &pane, true)) << pane.Line(15);
  ExpectStatusWindowFrame(pane);
  EXPECT_TRUE(pane.Cell(5, 36).reverse);  // the headers: 0x70
  EXPECT_TRUE(pane.Cell(17, 62).reverse);
  EXPECT_FALSE(pane.Cell(5, 20).reverse);
  EXPECT_TRUE(pane.Cell(5, 20).bold);  // the frame: 0x0F
  EXPECT_TRUE(pane.Cell(7, 5).bold);   // the report: 0x0F
  EXPECT_EQ(pane.Cell(7, 5).bg, -1);
  Key("x");
  ExpectShellScreenBack(WaitForEnd(), 1, kFilesNotSpecifiedLines);
}

struct NoColorCase {
  const char* name;
  const char* env;
  bool colours;  // the window keeps its colours
};

class TerminalNoColor : public TerminalTest, public testing::WithParamInterface<NoColorCase> {};

// NO_COLOR set and not empty: the monochrome attributes, drawn with bold and
// reverse video in the terminal's own colours; set but empty, it asks for
// nothing.
TEST_P(TerminalNoColor, NoColorDrawsTheMonochromeAttributes) {
  Pane pane;
  ASSERT_TRUE(ShowFilesNotSpecified(GetParam().env, &pane));
  if (GetParam().colours) {
    ExpectStatusWindowColours(pane);
  } else {
    for (int row = 1; row <= pane.Height(); ++row) {
      for (int column = 1; column <= pane.Width(); ++column) {
        ASSERT_EQ(pane.Cell(row, column).fg, -1) << "row " << row << " column " << column;
        ASSERT_EQ(pane.Cell(row, column).bg, -1) << "row " << row << " column " << column;
      }
    }
    EXPECT_TRUE(pane.Cell(5, 36).reverse);  // the headers: 0x70
    EXPECT_TRUE(pane.Cell(17, 62).reverse);
    EXPECT_TRUE(pane.Cell(5, 20).bold);  // the frame: 0x0F
    EXPECT_TRUE(pane.Cell(7, 5).bold);   // the report: 0x0F
    EXPECT_FALSE(pane.Cell(7, 5).reverse);
  }
  Key("x");
  ExpectShellScreenBack(WaitForEnd(), 1, kFilesNotSpecifiedLines);
}

INSTANTIATE_TEST_SUITE_P(Settings, TerminalNoColor,
                         testing::Values(NoColorCase{"Set", "NO_COLOR=1 ", false},
                                         NoColorCase{"SetButEmpty", "NO_COLOR= ", true}),
                         [](const testing::TestParamInfo<NoColorCase>& info) {
                           return std::string(info.param.name);
                         });

// A terminal of 24 rows shows the window (rows 5 to 18); the screen's 25th
// row, blank while the window is up, is left out.
TEST_F(TerminalTest, TwentyFourRowsShowTheWindowWithoutTheLastRow) {
  height_ = 24;
  ASSERT_NO_FATAL_FAILURE(Start({"ONE"}));
  Pane pane;
  ASSERT_TRUE(WaitForText(15, 4, " Please press a key. ", &pane, true)) << pane.Line(15);
  EXPECT_EQ(pane.Height(), 24);
  EXPECT_EQ(Format("#{alternate_on}"), "1");
  ExpectStatusWindowFrame(pane);
  ExpectFilesNotSpecifiedReport(pane);
  ExpectStatusWindowColours(pane);
  EXPECT_EQ(pane.Cell(17, 79).bg, 0) << "the shadow";
  for (int row = 19; row <= 24; ++row) EXPECT_EQ(pane.Line(row), "") << "row " << row;
  Key("x");
  ExpectShellScreenBack(WaitForEnd(), 1, kFilesNotSpecifiedLines);
}

TEST_F(TerminalTest, RunTimeErrorReportStaysOnTheShellScreen) {
  dir_.Write("TOP.TXT", DosLines({"top"}));
  fs::create_directory(dir_.path() / "ADDREFS$.$$$");  // the work file cannot be created
  ASSERT_NO_FATAL_FAILURE(Start({"TOP.TXT", "MANUAL.IDX"}));
  Pane after = WaitForEnd();
  EXPECT_EQ(Format("#{alternate_on}"), "0");
  for (int row = 1; row <= 3; ++row) EXPECT_EQ(after.Line(row), before_.Line(row)) << row;
  EXPECT_EQ(after.Line(4).rfind("Runtime error 5 ", 0), 0u) << after.Line(4);
  EXPECT_NE(after.Line(4).find("ADDREFS$.$$$"), std::string::npos) << after.Line(4);
  EXPECT_EQ(after.Line(5), "EXIT=5");
  EXPECT_EQ(dir_.Read("stty.after"), dir_.Read("stty.before"));
}

struct NoAlternateScreenCase {
  const char* name;
  const char* term;
  bool alternate_screen;  // the terminal's own setting; vt100 and linux have none in terminfo
};

class TerminalWithoutAlternateScreen : public TerminalTest,
                                       public testing::WithParamInterface<NoAlternateScreenCase> {};

// Without an alternate screen the last picture stays: it must be the screen
// as the closed window left it, with no piece of the closing animation, and
// below it the report as plain lines, so that the result stays in view.
TEST_P(TerminalWithoutAlternateScreen, ClosedWindowLeavesOnlyTheReportBehind) {
  alternate_screen_ = GetParam().alternate_screen;
  ASSERT_NO_FATAL_FAILURE(Start({"ONE"}, "", GetParam().term));
  Pane pane;
  ASSERT_TRUE(WaitForText(15, 4, " Please press a key. ", &pane)) << pane.Line(15);
  EXPECT_EQ(pane.Text(10, 4, 43), " Cause of Termination: Files not specified.");
  Key("x");
  Pane after = WaitForEnd();
  const int exit_row = after.RowStartingWith("EXIT=");
  EXPECT_EQ(after.Line(exit_row), "EXIT=1");
  const int report_row = exit_row - static_cast<int>(kFilesNotSpecifiedLines.size());
  ASSERT_GE(report_row, 1) << exit_row;
  for (int row = 1; row <= after.Height(); ++row) {
    if (row >= report_row && row < exit_row) {
      EXPECT_EQ(after.Line(row), kFilesNotSpecifiedLines[row - report_row]) << "row " << row;
    } else if (row != exit_row) {
      EXPECT_EQ(after.Line(row), "") << "row " << row;
    }
  }
  EXPECT_EQ(dir_.Read("stty.after"), dir_.Read("stty.before"));
}

INSTANTIATE_TEST_SUITE_P(Terminals, TerminalWithoutAlternateScreen,
                         testing::Values(NoAlternateScreenCase{"Vt100", "vt100", true},
                                         NoAlternateScreenCase{"Linux", "linux", true},
                                         NoAlternateScreenCase{"XtermWithAlternateScreenOff",
                                                               "xterm-256color", false}),
                         [](const testing::TestParamInfo<NoAlternateScreenCase>& info) {
                           return std::string(info.param.name);
                         });

TEST_F(TerminalTest, ListShowsItsNewestLineWhileTheWalkRuns) {
  // Enough files that a loaded machine, whose steps run long, still stops
  // the walk often while it runs.
  const HelpTree tree = WalkTree(250, 400);
  WriteFiles(dir_.path(), tree.files);
  ASSERT_NO_FATAL_FAILURE(Start({tree.top_name, tree.index_name}));
  ASSERT_TRUE(StepUntil(WindowShown()));
  // Looks at the screen each time the walk is stopped: whenever the list
  // shows older lines, its bottom row holds the newest.
  auto filled = [](const Pane& p, int row) {
    return p.Text(row, 5, 71).find_first_not_of(' ') != std::string::npos;
  };
  int looked = 0;
  std::vector<std::string> missing;
  auto step = std::chrono::milliseconds(2);
  std::string ended_on;
  while (looked < 20) {
    ContinueProgram();
    std::this_thread::sleep_for(step);
    if (!StopProgram()) break;
    const Pane pane = SettledCapture();
    step = std::chrono::milliseconds(2);
    const std::string action = pane.Text(7, 22, 26);
    if (action != "Inserting page references.") {
      // Before the walk (start-up, the index scan) the run is stepped on in
      // larger steps; any other action comes after the walk.
      const bool before_walk = action.find_first_not_of(' ') == std::string::npos ||
                               action.rfind("Initializing.", 0) == 0 ||
                               action.rfind("Scanning index ", 0) == 0;
      if (!before_walk) {
        ended_on = action;
        break;
      }
      step = std::chrono::milliseconds(40);
      continue;
    }
    if (!(filled(pane, 12) && filled(pane, 13) && filled(pane, 14))) continue;
    ++looked;
    if (!filled(pane, 15)) {
      missing.push_back(pane.Line(12) + "\n" + pane.Line(13) + "\n" + pane.Line(14));
    }
  }
  ContinueProgram();
  EXPECT_GE(looked, 3) << "the walk was over before it could be watched: " << ended_on;
  EXPECT_TRUE(missing.empty()) << missing.size() << " of " << looked
                               << " looks showed row 15 blank below\n"
                               << (missing.empty() ? "" : missing.front());
  AnswerPromptsUntilTheEnd();
}

struct PlainTerminalCase {
  const char* name;
  const char* term;
  int width, height;
  const char* reason;
};

class TerminalWithoutWindow : public TerminalTest,
                              public testing::WithParamInterface<PlainTerminalCase> {};

// Where the window cannot be shown, the run says why once and shows the
// console's lines, the status lines and the suspend prompt as plain lines.
TEST_P(TerminalWithoutWindow, PlainLinesWithStatusAndSuspendPrompt) {
  const PlainTerminalCase& c = GetParam();
  width_ = c.width;
  height_ = c.height;
  const HelpTree tree = WalkTree();
  WriteFiles(dir_.path(), tree.files);
  const std::string why = std::string("TORVANEL: this terminal cannot show the window (") +
                          c.reason + "); showing plain lines.";
  ASSERT_NO_FATAL_FAILURE(Start({tree.top_name, tree.index_name}, "", c.term));
  ASSERT_TRUE(TypeAKeyOnceStarted(
      [&](const Pane&) { return Capture(false, true, true).RowStartingWith(why) > 0; }, "x"))
      << Tmux({"capture-pane", "-p", "-J", "-t", "main"}).output;
  Pane pane;
  ASSERT_TRUE(WaitFor(
      [](const Pane& p) {
        return p.RowStartingWith("Press [A] to Abort, any other key to resume.") > 0;
      },
      &pane))
      << Tmux({"capture-pane", "-p", "-t", "main"}).output;
  EXPECT_EQ(Format("#{alternate_on}"), "0");
  Key("a");
  Pane after = AnswerPromptsUntilTheEnd();
  EXPECT_EQ(after.Line(after.RowStartingWith("EXIT=")), "EXIT=0");

  const std::vector<std::string> all = Lines(Capture(false, true, true));
  auto find = [&](const std::string& line, size_t from) {
    for (size_t i = from; i < all.size(); ++i) {
      if (all[i] == line) return i;
    }
    return all.size();
  };
  ASSERT_GE(all.size(), 4u);
  EXPECT_EQ(all[3], why) << "the reason comes first, once";
  EXPECT_EQ(find(why, 4), all.size());
  EXPECT_EQ(all[4], "Initializing.");
  const size_t suspended = find("Process suspended.", 5);
  ASSERT_LT(suspended, all.size());
  EXPECT_LT(find(tree.sources[0], 5), suspended) << "the file line comes before";
  EXPECT_EQ(all[suspended + 1], "Press [A] to Abort, any other key to resume.");
  EXPECT_EQ(all[suspended + 2], "Inserting page references.");
  EXPECT_EQ(all[suspended + 3], "Request to abort pending!");
  const size_t report = find(" The process was aborted.", suspended);
  ASSERT_LT(report, all.size());
  EXPECT_EQ(all[report - 1], "");
  EXPECT_EQ(all[report + 2].rfind(" Topics in Index File    : ", 0), 0u) << all[report + 2];
  const size_t prompt = find(" Please press a key.", report);
  ASSERT_LT(prompt + 1, all.size());
  EXPECT_EQ(all[prompt + 1], "EXIT=0");
  EXPECT_EQ(dir_.Read("stty.after"), dir_.Read("stty.before"));
}

INSTANTIATE_TEST_SUITE_P(
    Terminals, TerminalWithoutWindow,
    testing::Values(PlainTerminalCase{"Dumb", "dumb", 80, 25, "TERM=dumb cannot place the cursor"},
                    PlainTerminalCase{"Unknown", "no-such-terminal", 80, 25,
                                      "TERM=no-such-terminal is not in the terminal database"},
                    PlainTerminalCase{"SmallPane", "xterm-256color", 60, 20,
                                      "60 by 20 is smaller than 80 by 24"},
                    PlainTerminalCase{"OneRowShort", "xterm-256color", 80, 23,
                                      "80 by 23 is smaller than 80 by 24"},
                    PlainTerminalCase{"OneColumnShort", "xterm-256color", 79, 25,
                                      "79 by 25 is smaller than 80 by 24"}),
    [](const testing::TestParamInfo<PlainTerminalCase>& info) {
      return std::string(info.param.name);
    });

TEST_F(TerminalTest, LargePaneShowsTheScreenCentred) {
  width_ = 100;
  height_ = 35;
  ASSERT_NO_FATAL_FAILURE(Start({"ONE"}));
  Pane pane;
  ASSERT_TRUE(WaitForText(5 + 15, 10 + 4, " Please press a key. ", &pane, true)) << pane.Line(20);
  ExpectStatusWindowFrame(pane, 5, 10);
  ExpectFilesNotSpecifiedReport(pane, 5, 10);
  EXPECT_EQ(pane.Cell(5 + 7, 10 + 5).bg, kBlue);
  EXPECT_EQ(pane.Cell(5 + 6, 10 + 78).bg, 0) << "the shadow";
  EXPECT_EQ(pane.Line(5 + 4), "") << "above the frame, the grid's blank rows";
  Key("x");
  ExpectShellScreenBack(WaitForEnd(), 1, kFilesNotSpecifiedLines);
}

struct ErrorStreamCase {
  const char* name;
  std::vector<std::string> args;
  const char* redirect;
  const char* expected;  // the start of what standard error gets
  int exit_code;
};

void PrintTo(const ErrorStreamCase& c, std::ostream* os) {
  *os << c.name;
}

class TerminalErrorStream : public TerminalTest,
                            public testing::WithParamInterface<ErrorStreamCase> {};

// The window (or the terminal's lines) show the report; a redirected
// standard error also gets its cause or run-time error line.
TEST_P(TerminalErrorStream, RedirectedStandardErrorGetsWhyTheRunFailed) {
  const ErrorStreamCase& c = GetParam();
  dir_.Write("TOP.TXT", DosLines({"top"}));
  if (c.exit_code == 5) fs::create_directory(dir_.path() / "ADDREFS$.$$$");
  ASSERT_NO_FATAL_FAILURE(Start(c.args, c.redirect));
  Pane after = AnswerPromptsUntilTheEnd();
  EXPECT_EQ(after.Line(after.RowStartingWith("EXIT=")), "EXIT=" + std::to_string(c.exit_code));
  const std::string err = dir_.Read("err.txt");
  EXPECT_EQ(err.rfind(c.expected, 0), 0u) << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_EQ(dir_.Read("stty.after"), dir_.Read("stty.before"));
}

const ErrorStreamCase kErrorStreamCases[] = {

    ErrorStreamCase{"FatalInTheWindow",
                    {"ONE"},
                    "2> err.txt",
                    "TORVANEL: Cause of Termination: Files not specified.\n",
                    1},
    ErrorStreamCase{"FatalWithoutKeyPrompt",
                    {"MISSING.TXT", "MANUAL.IDX", "/N"},
                    "2> err.txt",
                    "TORVANEL: Cause of Termination: Top-most file \"MISSING.TXT\" not found.\n",
                    1},
    ErrorStreamCase{"FatalInEmulateMode",
                    {"MISSING.TXT", "MANUAL.IDX", "/E"},
                    "> out.txt 2> err.txt",
                    "TORVANEL: Cause of Termination: Top-most file \"MISSING.TXT\" not found.\n",
                    1},
    ErrorStreamCase{"RunTimeErrorInTheWindow",
                    {"TOP.TXT", "MANUAL.IDX"},
                    "2> err.txt",
                    "TORVANEL: Runtime error 5 ",
                    5},
};

std::string ErrorStreamCaseName(const testing::TestParamInfo<ErrorStreamCase>& info) {
  return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Reports, TerminalErrorStream, testing::ValuesIn(kErrorStreamCases),
                         ErrorStreamCaseName);

TEST_F(TerminalTest, EmulateModeWritesPlainLinesThatStay) {
  ASSERT_NO_FATAL_FAILURE(Start({"MISSING.TXT", "MANUAL.IDX", "/E"}, "> out.txt"));
  Pane after = WaitForEnd();
  EXPECT_EQ(Format("#{alternate_on}"), "0");
  const std::vector<std::string> expected = {
      "",
      "Initializing." + std::string(32, ' '),
      "",
      " There was an error in processing your request.",
      "",
      "",
      " Cause of Termination: Top-most file \"MISSING.TXT\" not found.",
      "",
      "",
      " For syntax, please type TORVANEL at the command line.",
      "",
      "EXIT=1",
  };
  for (size_t i = 0; i < expected.size(); ++i) {
    std::string want = expected[i];
    want.erase(want.find_last_not_of(' ') + 1);
    EXPECT_EQ(after.Line(4 + static_cast<int>(i)), want) << "row " << 4 + i;
  }
  for (int row = 1; row <= 3; ++row) EXPECT_EQ(after.Line(row), before_.Line(row));
  EXPECT_EQ(dir_.Read("out.txt"), "");
  EXPECT_EQ(dir_.Read("stty.after"), dir_.Read("stty.before"));
}

TEST_F(TerminalTest, UsageScreenStaysInTheScrollback) {
  ASSERT_NO_FATAL_FAILURE(Start({}));
  WaitForEnd();
  Pane all = Capture(false, true);
  const int syntax = all.RowStartingWith("Syntax:  TORVANEL topfile indexfile [optional switches]");
  ASSERT_GT(syntax, 0);
  EXPECT_EQ(all.Line(syntax - 8), "Torvanel performs three major functions which will hopefully");
  EXPECT_EQ(all.Line(syntax + 9), "         /T  Time       Time the execution.");
  EXPECT_EQ(all.Line(syntax + 10), "EXIT=1");
  EXPECT_EQ(Format("#{alternate_on}"), "0");
  EXPECT_EQ(dir_.Read("stty.after"), dir_.Read("stty.before"));
}

// A small generated help tree written to `dir`.
HelpTree SmallTree() {
  HelpTreeShape shape;
  shape.files = 3;
  shape.topics_per_file = 12;
  shape.shared_methods = 4;
  return MakeHelpTree(shape);
}

std::map<std::string, std::string> ProgramFiles(const fs::path& dir) {
  std::map<std::string, std::string> files = ReadFiles(dir);
  for (const char* own :
       {"run.sh", "stty.before", "stty.after", "torvanel.pid", "out.txt", "err.txt"}) {
    files.erase(own);
  }
  return files;
}

TEST_F(TerminalTest, CompleteRunShowsTheReportAndEndsLikeTheHeadlessRun) {
  HelpTree tree = SmallTree();
  ScratchDir reference;
  WriteFiles(reference.path(), tree.files);
  const BinaryResult headless = RunBinary(reference, {tree.top_name, tree.index_name});
  ASSERT_EQ(headless.exit_code, 0);
  WriteFiles(dir_.path(), tree.files);

  ASSERT_NO_FATAL_FAILURE(Start({tree.top_name, tree.index_name}));
  Pane pane;
  ASSERT_TRUE(WaitFor(
      [](const Pane& p) { return p.Text(7, 4, 41) == " Cross referencing completed successfully"; },
      &pane))
      << pane.Line(7);
  ASSERT_TRUE(WaitForText(14, 4, " Please press a key. ", &pane)) << pane.Line(14);
  ExpectStatusWindowFrame(pane);
  EXPECT_EQ(Format("#{alternate_on}"), "1");
  Key("Space");
  // The report stays on the shell's screen, line for line as a run without
  // a terminal writes it.
  const std::vector<std::string> report = FinalReportLines(headless.output);
  ASSERT_EQ(report.size(), 8u) << headless.output;
  EXPECT_EQ(report, ReportInTheWindow(pane));
  ExpectShellScreenBack(WaitForEnd(), 0, report);
  EXPECT_EQ(ProgramFiles(dir_.path()), ProgramFiles(reference.path()));
}

struct ReportAfterCase {
  const char* name;
  const char* term;
};

class TerminalReportAfterTheWindow : public TerminalTest,
                                     public testing::WithParamInterface<ReportAfterCase> {};

// With /N the window closes without a key prompt: the final report then
// stays in view as plain lines right above the shell's next line, also on
// a terminal without an alternate screen.
TEST_P(TerminalReportAfterTheWindow, ARunWithoutKeyPromptLeavesItsReportInView) {
  const HelpTree tree = SmallTree();
  ScratchDir reference;
  WriteFiles(reference.path(), tree.files);
  const BinaryResult headless = RunBinary(reference, {tree.top_name, tree.index_name, "/N"});
  ASSERT_EQ(headless.exit_code, 0);
  const std::vector<std::string> report = FinalReportLines(headless.output);
  ASSERT_EQ(report.size(), 8u) << headless.output;
  ASSERT_EQ(report[1], " Cross referencing completed successfully.");
  WriteFiles(dir_.path(), tree.files);

  ASSERT_NO_FATAL_FAILURE(Start({tree.top_name, tree.index_name, "/N"}, "", GetParam().term));
  Pane after = WaitForEnd();
  ExpectWindowGone(after, 0);
  const int report_row = after.RowStartingWith("EXIT=") - static_cast<int>(report.size());
  ASSERT_GE(report_row, 1);
  for (size_t i = 0; i < report.size(); ++i) {
    EXPECT_EQ(after.Line(report_row + static_cast<int>(i)), report[i]) << "line " << i;
  }
  EXPECT_EQ(Format("#{alternate_on}"), "0");
  EXPECT_EQ(ProgramFiles(dir_.path()), ProgramFiles(reference.path()));
}

INSTANTIATE_TEST_SUITE_P(Terminals, TerminalReportAfterTheWindow,
                         testing::Values(ReportAfterCase{"Xterm", "xterm-256color"},
                                         ReportAfterCase{"Vt100", "vt100"}),
                         [](const testing::TestParamInfo<ReportAfterCase>& info) {
                           return std::string(info.param.name);
                         });

// The help source named on the window's "Current File" line.
std::string CurrentFile(const Pane& pane) {
  std::string name = pane.Text(10, 22, 45);
  return name.erase(name.find_last_not_of(' ') + 1);
}

TEST_F(TerminalTest, CtrlCSuspendsACursorKeyResumesAndAAbortsAfterTheFileInProgress) {
  HelpTree tree = WalkTree();
  // The first help source holds its topics many times over, so that the
  // rest of it, after the abort request, takes long enough to be watched.
  std::string& first = tree.files.at(tree.sources[0]);
  const std::string topics = first.substr(first.find("!TOPIC"));
  for (int i = 0; i < 30; ++i) first += topics;
  ScratchDir reference;
  WriteFiles(reference.path(), tree.files);
  ASSERT_EQ(RunBinary(reference, {tree.top_name, tree.index_name}).exit_code, 0);
  WriteFiles(dir_.path(), tree.files);
  const auto untouched_time = fs::last_write_time(dir_.path() / tree.sources.back());
  ASSERT_NO_FATAL_FAILURE(Start({tree.top_name, tree.index_name}));

  Pane pane;
  ASSERT_TRUE(TypeAKeyOnceStarted(WindowShown(), "C-c"));  // Ctrl-C is a key like any other
  ASSERT_TRUE(WaitForText(8, 22, "Press [A] to Abort, any other key to resume.", &pane))
      << pane.Line(8);
  EXPECT_EQ(pane.Text(7, 22, 18), "Process suspended.");

  ASSERT_TRUE(StopProgram());
  Key("Down");  // an extended key resumes, both its halves read
  ContinueProgram();
  // The resume writes both status lines, one after the other: the program is
  // stopped once both show.
  ASSERT_TRUE(StepUntil(
      [](const Pane& p) {
        return p.Text(7, 22, 26) == "Inserting page references." &&
               p.Text(8, 22, 10) == "There are ";
      },
      &pane))
      << pane.Line(7) << "\n"
      << pane.Line(8);
  Key("x");
  ContinueProgram();
  ASSERT_TRUE(WaitForText(8, 22, "Press [A] to Abort, any other key to resume.", &pane))
      << "no second suspension: " << pane.Line(8);
  const std::string in_progress = CurrentFile(pane);
  ASSERT_TRUE(StopProgram());
  Key("a");
  ContinueProgram();
  ASSERT_TRUE(StepUntil(
      [](const Pane& p) { return p.Text(8, 22, 25) == "Request to abort pending!"; }, &pane))
      << pane.Line(8);
  pane = SettledCapture(true);
  EXPECT_EQ(pane.Cell(8, 22).fg, kBrightWhite);  // highlighted
  EXPECT_EQ(pane.Text(7, 22, 26), "Inserting page references.");
  ContinueProgram();

  ASSERT_TRUE(WaitForText(7, 4, " The process was aborted.", &pane)) << pane.Line(7);
  ASSERT_TRUE(WaitFor(
      [](const Pane& p) {
        for (int row = 8; row <= 16; ++row) {
          if (p.Text(row, 4, 21) == " Please press a key. ") return true;
        }
        return false;
      },
      &pane));
  Key("Enter");
  const std::vector<std::string> report = ReportInTheWindow(pane);
  ASSERT_GE(report.size(), 5u);
  EXPECT_EQ(report[3].rfind(" Topics in Index File    : ", 0), 0u) << report[3];
  ExpectShellScreenBack(WaitForEnd(), 0, report);

  // The file in progress was finished and replaced as in a complete run, and
  // so was every file before it; nothing after it was touched, nothing
  // sorted, the top-most file unchanged.
  size_t at = 0;
  while (at < tree.sources.size() && tree.sources[at] != in_progress) ++at;
  ASSERT_LT(at + 1, tree.sources.size()) << "the walk was suspended in " << in_progress;
  for (size_t i = 0; i < tree.sources.size(); ++i) {
    const std::string& source = tree.sources[i];
    EXPECT_TRUE(fs::is_regular_file(dir_.path() / source)) << source;
    const std::string& want = i <= at ? reference.Read(source) : tree.files.at(source);
    EXPECT_EQ(dir_.Read(source), want) << source << (i <= at ? " not rewritten" : " touched");
  }
  EXPECT_EQ(fs::last_write_time(dir_.path() / tree.sources.back()), untouched_time);
  EXPECT_EQ(dir_.Read(tree.top_name), tree.files.at(tree.top_name));
  EXPECT_FALSE(dir_.Exists("NEWXREFS.TXT"));
  EXPECT_FALSE(dir_.Exists("ADDREFS$.$$$"));
}
// ---------------------------------------------------------------------------
// The Windows console program under Wine in the pane: Wine's console draws
// the cells that the program writes into its screen buffer and gives the
// pane's keys to ReadConsoleInputW. Wine's console starts on a blank screen
// of its own, so what comes back at the end is that blank screen, not the
// shell's lines.

class WindowsConsole : public TerminalTest {
 protected:
  void SetUp() override {
    // Wine's console leaves Ctrl-C to the terminal, which then interrupts the
    // shell as well: the shell must outlive it to report the exit status.
    script_prelude_ = "trap : INT\n";
    TerminalTest::SetUp();
  }
  bool WantsWindowsProgram() const override { return true; }
};

TEST_F(WindowsConsole, FatalReportInsideTheWindowInItsColoursAndAKeyEndsIt) {
  // Standard output goes to a file: the window is drawn on the console all the same.
  ASSERT_NO_FATAL_FAILURE(Start({"ONE"}, "> out.txt"));
  Pane pane;
  ASSERT_TRUE(WaitForText(15, 4, " Please press a key. ", &pane)) << pane.Line(15);
  ExpectStatusWindowFrame(pane);
  ExpectFilesNotSpecifiedReport(pane);

  Pane colours = Capture(true);
  ExpectStatusWindowColours(colours);
  EXPECT_EQ(colours.Cell(6, 78).fg, kBrightCyan);  // the shadow: light cyan on black
  EXPECT_EQ(colours.Cell(6, 78).bg, 0);
  EXPECT_EQ(colours.Cell(17, 79).bg, 0);

  Key("x");
  Pane after = WaitForEnd();
  ExpectWindowGone(after, 1);
  EXPECT_EQ(dir_.Read("out.txt"), "");
  // Standard error is the console, which has shown the report already.
  EXPECT_EQ(after.RowStartingWith("TORVANEL: "), 0)
      << after.Line(after.RowStartingWith("TORVANEL"));
}

TEST_F(WindowsConsole, CompleteRunShowsTheReportAndEndsLikeTheHeadlessRun) {
  HelpTree tree = SmallTree();
  ScratchDir reference;
  WriteFiles(reference.path(), tree.files);
  const BinaryResult headless = RunBinary(reference, {tree.top_name, tree.index_name});
  ASSERT_EQ(headless.exit_code, 0);
  WriteFiles(dir_.path(), tree.files);

  ASSERT_NO_FATAL_FAILURE(Start({tree.top_name, tree.index_name}));
  Pane pane;
  ASSERT_TRUE(WaitFor(
      [](const Pane& p) { return p.Text(7, 4, 41) == " Cross referencing completed successfully"; },
      &pane))
      << pane.Line(7);
  ASSERT_TRUE(WaitForText(14, 4, " Please press a key. ", &pane)) << pane.Line(14);
  ExpectStatusWindowFrame(pane);
  Key("Space");
  ExpectWindowGone(WaitForEnd(), 0);
  EXPECT_EQ(ProgramFiles(dir_.path()), ProgramFiles(reference.path()));
}

// A walk long enough to be still at work when the keys come: one help source
// included many times over. Gives the top-most file's text.
std::string WriteLongWalk(ScratchDir& dir) {
  fs::copy(fs::path(TORVANEL_SOURCE_DIR) / "examples", dir.path(), fs::copy_options::recursive);
  std::string top;
  for (int i = 0; i < 20000; ++i) top += "!INCLUDE SHAPES.TXT\r\n";
  dir.Write("BIG.TXT", top);
  return top;
}

TEST_F(WindowsConsole, CtrlCSuspendsACursorKeyResumesAndAAbortsTheWalk) {
  const std::string top = WriteLongWalk(dir_);
  ASSERT_NO_FATAL_FAILURE(Start({"BIG.TXT", "MANUAL.IDX"}));
  Pane pane;
  ASSERT_TRUE(WaitForText(7, 22, "Inserting page references.", &pane)) << pane.Line(7);

  Key("C-c");  // Ctrl-C is a key like any other
  ASSERT_TRUE(WaitForText(8, 22, "Press [A] to Abort, any other key to resume.", &pane))
      << pane.Line(8);
  EXPECT_EQ(pane.Text(7, 22, 18), "Process suspended.");
  Key("Down");  // an extended key resumes, both its halves read
  ASSERT_TRUE(WaitForText(7, 22, "Inserting page references.", &pane)) << pane.Line(7);
  EXPECT_EQ(pane.Text(8, 22, 10), "There are ") << pane.Line(8);

  Key("x");
  ASSERT_TRUE(WaitForText(8, 22, "Press [A] to Abort, any other key to resume.", &pane))
      << pane.Line(8);
  Key("a");  // the walk ends after the file in progress, which is short here
  ASSERT_TRUE(WaitForText(7, 4, " The process was aborted.", &pane)) << pane.Line(7);
  EXPECT_NE(pane.Line(10).find("(prior to abort)"), std::string::npos) << pane.Line(10);
  Key("Enter");
  ExpectWindowGone(WaitForEnd(), 0);
  EXPECT_EQ(dir_.Read("BIG.TXT"), top);
  EXPECT_FALSE(dir_.Exists("NEWXREFS.TXT"));
  EXPECT_FALSE(dir_.Exists("ADDREFS$.$$$"));
}

TEST_F(WindowsConsole, APlainKeySuspendsTheWalkFromTheFirstKeyOn) {
  const std::string top = WriteLongWalk(dir_);
  ASSERT_NO_FATAL_FAILURE(Start({"BIG.TXT", "MANUAL.IDX"}));
  Pane pane;
  ASSERT_TRUE(WaitForText(7, 22, "Inserting page references.", &pane)) << pane.Line(7);

  Key("x");  // the first key of the run, no Ctrl-C before it
  ASSERT_TRUE(WaitForText(8, 22, "Press [A] to Abort, any other key to resume.", &pane))
      << pane.Line(7) << "\n"
      << pane.Line(8);
  EXPECT_EQ(pane.Text(7, 22, 18), "Process suspended.");
  Key("a");
  ASSERT_TRUE(WaitForText(7, 4, " The process was aborted.", &pane)) << pane.Line(7);
  Key("Enter");
  ExpectWindowGone(WaitForEnd(), 0);
  EXPECT_EQ(dir_.Read("BIG.TXT"), top);
  EXPECT_FALSE(dir_.Exists("NEWXREFS.TXT"));
}

TEST_F(WindowsConsole, ASmallConsoleGetsPlainLinesAndTheLineThatSaysWhy) {
  // A report short enough to stay in view: Wine's console on a terminal
  // keeps no lines that scrolled out of its window.
  width_ = 60;
  height_ = 20;
  ASSERT_NO_FATAL_FAILURE(Start({"ONE"}));
  const Pane after = AnswerPromptsUntilTheEnd("x");
  const int reason = after.RowStartingWith("TORVANEL: ");
  ASSERT_GT(reason, 0) << Tmux({"capture-pane", "-p", "-t", "main"}).output;
  // The console wraps the line itself, over the pane's 60 columns.
  EXPECT_EQ(after.Text(reason, 1, 60) + after.Line(reason + 1),
            "TORVANEL: this console cannot show the window (60 by 20 is smaller than 80 by 24); "
            "showing plain lines.");
  int row = reason + 2;
  EXPECT_EQ(after.Line(row++), "Initializing.");
  for (const std::string& line : kFilesNotSpecifiedLines) {
    EXPECT_EQ(after.Line(row), line) << "row " << row;
    ++row;
  }
  EXPECT_EQ(after.Line(row++), " Please press a key.");
  EXPECT_EQ(after.Line(row), "EXIT=1");
}

TEST_F(WindowsConsole, EmulateModeWritesPlainLinesOnTheConsole) {
  HelpTree tree = SmallTree();
  WriteFiles(dir_.path(), tree.files);
  ASSERT_NO_FATAL_FAILURE(Start({tree.top_name, tree.index_name, "/E"}, "> out.txt"));
  Pane pane = WaitForEnd();
  const int first = pane.RowStartingWith("Initializing.");
  ASSERT_GT(first, 0) << pane.Line(1);
  EXPECT_EQ(pane.Line(first + 1), "Scanning index file.");
  EXPECT_GT(pane.RowStartingWith(" Cross referencing completed successfully."), first);
  EXPECT_EQ(pane.Line(pane.RowStartingWith("EXIT=")), "EXIT=0");
  EXPECT_EQ(dir_.Read("out.txt"), "");  // the console's lines, not standard output
}

class WindowsConsoleNoColor : public WindowsConsole,
                              public testing::WithParamInterface<NoColorCase> {};

// NO_COLOR set and not empty: the monochrome attributes, drawn in the
// console's own colours (Wine's: light grey on black), reversed for the
// headers and bright for what the PC shows bright; set but empty, it asks
// for nothing.
TEST_P(WindowsConsoleNoColor, NoColorDrawsTheMonochromeAttributes) {
  Pane pane;
  ASSERT_TRUE(ShowFilesNotSpecified(GetParam().env, &pane));
  if (GetParam().colours) {
    ExpectStatusWindowColours(pane);
  } else {
    constexpr int kBlack = 0, kGrey = 7;
    for (int row = 1; row <= pane.Height(); ++row) {
      for (int column = 1; column <= pane.Width(); ++column) {
        const PaneCell cell = pane.Cell(row, column);
        ASSERT_TRUE(cell.fg == -1 || cell.fg == kBlack || cell.fg == kGrey ||
                    cell.fg == kBrightWhite)
            << "row " << row << " column " << column << " colour " << cell.fg;
        ASSERT_TRUE(cell.bg == -1 || cell.bg == kBlack || cell.bg == kGrey)
            << "row " << row << " column " << column << " background " << cell.bg;
      }
    }
    EXPECT_EQ(pane.Cell(5, 36).fg, kBlack);  // the headers: 0x70
    EXPECT_EQ(pane.Cell(5, 36).bg, kGrey);
    EXPECT_EQ(pane.Cell(17, 62).bg, kGrey);
    EXPECT_EQ(pane.Cell(5, 20).fg, kBrightWhite);  // the frame: 0x0F
    EXPECT_EQ(pane.Cell(7, 5).fg, kBrightWhite);   // the report: 0x0F
    EXPECT_NE(pane.Cell(7, 5).bg, kGrey);
  }
  Key("x");
  ExpectWindowGone(WaitForEnd(), 1);
}

INSTANTIATE_TEST_SUITE_P(Settings, WindowsConsoleNoColor,
                         testing::Values(NoColorCase{"Set", "NO_COLOR=1 ", false},
                                         NoColorCase{"SetButEmpty", "NO_COLOR= ", true}),
                         [](const testing::TestParamInfo<NoColorCase>& info) {
                           return std::string(info.param.name);
                         });

class WindowsConsoleErrorStream : public WindowsConsole,
                                  public testing::WithParamInterface<ErrorStreamCase> {};

// As on a terminal: the console shows the report, and a standard error
// redirected away from the console gets its cause or run-time error line.
TEST_P(WindowsConsoleErrorStream, RedirectedStandardErrorGetsWhyTheRunFailed) {
  const ErrorStreamCase& c = GetParam();
  dir_.Write("TOP.TXT", DosLines({"top"}));
  if (c.exit_code == 5) fs::create_directory(dir_.path() / "ADDREFS$.$$$");
  ASSERT_NO_FATAL_FAILURE(Start(c.args, c.redirect));
  Pane after = AnswerPromptsUntilTheEnd();
  // Wine's console on a terminal does not redraw the pane when the report
  // follows the switch back to the user's buffer at once, so the shell's
  // line may be written over what the window left.
  EXPECT_GT(after.RowStartingWith("EXIT=" + std::to_string(c.exit_code)), 0);
  const std::string err = dir_.Read("err.txt");
  EXPECT_EQ(err.rfind(c.expected, 0), 0u) << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
}

INSTANTIATE_TEST_SUITE_P(Reports, WindowsConsoleErrorStream, testing::ValuesIn(kErrorStreamCases),
                         ErrorStreamCaseName);

}  // namespace
