// The program's entry on Windows: the words of the command line, the console's
// display and keyboard when the process has a console, the headless ones when
// it has none, and the console given back on every way out.
#include <windows.h>
// After windows.h:
#include <shellapi.h>

#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "kit/files/file_system.h"
#include "kit/files/win32_files.h"
#include "kit/platform.h"
#include "kit/process/clock.h"
#include "kit/process/error_copy.h"
#include "kit/process/stream_output.h"
#include "kit/screen/display.h"
#include "kit/screen/keyboard.h"
#include "kit/terminal/win32_console_display.h"
#include "kit/terminal/win32_console_keyboard.h"
#include "kit/terminal/win32_console_signals.h"
#include "run/entry.h"
#include "run/lone_switch.h"
#include "run/run_sequence.h"

namespace {

// The arguments as the system splits its command line (quotes group words),
// each as code page 437 bytes.
std::vector<std::string> CommandLineWords() {
  std::vector<std::string> words;
  int count = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &count);
  if (argv == nullptr) return words;
  for (int i = 1; i < count; ++i) words.push_back(NarrowText(argv[i]));
  LocalFree(argv);
  return words;
}

bool IsConsole(HANDLE handle) {
  DWORD mode = 0;
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode);
}

// The console's active screen buffer or input: the standard handle when it is
// the console, else the console itself when the process has one (standard
// output redirected to a file); nullptr without a console.
HANDLE FindConsole(DWORD standard, const wchar_t* device) {
  HANDLE handle = GetStdHandle(standard);
  if (IsConsole(handle)) return handle;
  handle = CreateFileW(device, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       nullptr, OPEN_EXISTING, 0, nullptr);
  if (IsConsole(handle)) return handle;
  if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  return nullptr;
}

Display* console_display = nullptr;

void RestoreAtExit() {
  if (console_display != nullptr) console_display->Restore();
  RestoreConsoleNow();
}

[[noreturn]] void RestoreAndTerminate() {
  RestoreAtExit();
  std::abort();
}

// A crash gives the console back too (its screen and input mode, QuickEdit
// included), then ends as it would have.
LONG WINAPI RestoreOnCrash(EXCEPTION_POINTERS*) {
  RestoreConsoleNow();
  return EXCEPTION_CONTINUE_SEARCH;
}

}  // namespace

int RunProgram(int, char**) {
  const std::vector<std::string> args = CommandLineWords();
  // Answered on standard output, whether that is the console, a file or a
  // pipe, before the console is looked for.
  const int answered = AnswerLoneSwitch(args);
  if (answered >= 0) return answered;
  HANDLE output = FindConsole(STD_OUTPUT_HANDLE, L"CONOUT$");
  if (output == nullptr) return RunTorvanel(args);

  InstallConsoleControlHandler();
  SetConsoleOutput(-1);  // the console's text goes to the console, not to a stream
  std::atexit(RestoreAtExit);
  std::set_terminate(RestoreAndTerminate);
  SetUnhandledExceptionFilter(RestoreOnCrash);

  auto display = std::make_unique<Win32ConsoleDisplay>(output);
  console_display = display.get();
  std::unique_ptr<Win32ConsoleKeyboard> keyboard;
  if (HANDLE input = FindConsole(STD_INPUT_HANDLE, L"CONIN$")) {
    keyboard = std::make_unique<Win32ConsoleKeyboard>(input);
    keyboard->SetWaitHook([&display] { display->Flush(); });
  }

  Services() = Platform{&SystemFileSystem(), display.get(),
                        keyboard ? static_cast<Keyboard*>(keyboard.get()) : &HeadlessKeyboard(),
                        &SystemClock()};
  const int exit_code = RunTorvanel(args);
  display->Restore();
  RestoreConsoleNow();
  Services() =
      Platform{&SystemFileSystem(), &HeadlessDisplay(), &HeadlessKeyboard(), &SystemClock()};
  console_display = nullptr;
  SetConsoleOutput(kStandardOutput);
  return exit_code;
}
