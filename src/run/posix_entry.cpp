/*
 * Answers a lone switch, or else finds a terminal, installs a display and a keyboard for it as the
 * platform services and runs the program on them. Without a terminal to draw on, the run uses the
 * services already installed. The file-level display pointer lets the exit and terminate handlers
 * reach the display that RunProgram owns, and it is cleared before that object is destroyed.
 */
#include <fcntl.h>
#include <langinfo.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "kit/files/file_system.h"
#include "kit/platform.h"
#include "kit/process/clock.h"
#include "kit/process/error_copy.h"
#include "kit/screen/display.h"
#include "kit/screen/keyboard.h"
#include "kit/terminal/terminal_display.h"
#include "kit/terminal/terminal_keyboard.h"
#include "kit/terminal/terminal_signals.h"
#include "run/entry.h"
#include "run/lone_switch.h"
#include "run/run_sequence.h"

namespace {

// The terminal the program talks to: where it draws and where it reads keys.
struct TerminalFds {
  int output = -1;
  int input = -1;
};

bool IsReadable(int fd) {
  int flags = fcntl(fd, F_GETFL);
  // The access mode is a value under O_ACCMODE, not a single bit, so it is masked and compared.
  // O_RDWR passes, and a failed fcntl (-1) counts as not readable.
  return flags >= 0 && (flags & O_ACCMODE) != O_WRONLY;
}

// With standard output sent to a file, /dev/tty opened for reading and writing serves for both
// drawing and keys. A field stays negative when nothing was found for it; `input` can be negative
// while `output` is valid.
TerminalFds FindTerminal() {
  TerminalFds fds;
  int tty = -1;
  if (isatty(STDOUT_FILENO)) {
    fds.output = STDOUT_FILENO;
  } else {
    tty = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (tty < 0) return fds;
    fds.output = tty;
  }
  if (IsReadable(fds.output)) {
    fds.input = fds.output;
  } else if (isatty(STDIN_FILENO)) {
    fds.input = STDIN_FILENO;
  } else {
    fds.input = open("/dev/tty", O_RDONLY | O_NOCTTY | O_CLOEXEC);
  }
  return fds;
}

bool LocaleIsUtf8() {
  const char* codeset = nl_langinfo(CODESET);
  return codeset != nullptr &&
         (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
}

Display* terminal_display = nullptr;

void RestoreAtExit() {
  if (terminal_display != nullptr) terminal_display->Restore();
  RestoreTerminalNow();
}

[[noreturn]] void RestoreAndTerminate() {
  RestoreAtExit();
  std::abort();
}

}  // namespace

int RunProgram(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  IgnoreWriteSignals();
  // Answered on standard output before any terminal is looked for, so that
  // `torvanel --help | less` gets the text.
  const int answered = AnswerLoneSwitch(args);
  if (answered >= 0) return answered;
  const TerminalFds fds = FindTerminal();
  if (fds.output < 0) return RunTorvanel(args);

  // LocaleIsUtf8 below depends on this: until setlocale takes the user's locale from the
  // environment, nl_langinfo reports the codeset of the "C" locale.
  std::setlocale(LC_CTYPE, "");
  InstallTerminalSignals();
  SetConsoleOutput(fds.output);
  std::atexit(RestoreAtExit);
  std::set_terminate(RestoreAndTerminate);

  // The display first: it keeps the terminal's settings before the keyboard
  // puts it in raw mode.
  auto display = std::make_unique<TerminalDisplay>(fds.output, LocaleIsUtf8());
  terminal_display = display.get();
  std::unique_ptr<TerminalKeyboard> keyboard;
  if (fds.input >= 0) keyboard = std::make_unique<TerminalKeyboard>(fds.input);
  // The hook holds a reference to the local `display`. The keyboard is declared after it and so
  // destroyed first, which keeps the hook from outliving what it flushes.
  if (keyboard) keyboard->SetWaitHook([&display] { display->Flush(); });

  Services() = Platform{&SystemFileSystem(), display.get(),
                        keyboard ? static_cast<Keyboard*>(keyboard.get()) : &HeadlessKeyboard(),
                        &SystemClock()};
  const int exit_code = RunTorvanel(args);
  display->Restore();
  RestoreTerminalNow();
  // Services holds plain pointers to the two local objects, so it must point elsewhere before they
  // are destroyed on return.
  Services() =
      Platform{&SystemFileSystem(), &HeadlessDisplay(), &HeadlessKeyboard(), &SystemClock()};
  terminal_display = nullptr;
  SetConsoleOutput(STDOUT_FILENO);
  return exit_code;
}
