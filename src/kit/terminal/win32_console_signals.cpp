/*
 * Windows runs the control handler on a thread of its own, so everything it shares with the
 * program is atomic. Ctrl-Break and Ctrl-C are counted and wake the keyboard wait; other control
 * events restore the console and end the process.
 */
#include "kit/terminal/win32_console_signals.h"

#include <atomic>

namespace {

// The status of a process ended by a console control event.
constexpr UINT kEndedByControlEvent = 0xC000013A;

std::atomic<HANDLE> kept_input{nullptr};
std::atomic<DWORD> kept_input_mode{0};
std::atomic<HANDLE> user_buffer{nullptr};
std::atomic<HANDLE> window_buffer{nullptr};
std::atomic<bool> restored{false};
std::atomic<int> break_keys{0};
std::atomic<int> interrupt_keys{0};

HANDLE TheBreakEvent() {
  static HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  return event;
}

BOOL WINAPI OnControlEvent(DWORD event) {
  if (event == CTRL_BREAK_EVENT || event == CTRL_C_EVENT) {
    (event == CTRL_BREAK_EVENT ? break_keys : interrupt_keys).fetch_add(1);
    SetEvent(TheBreakEvent());
    return TRUE;
  }
  RestoreConsoleNow();
  TerminateProcess(GetCurrentProcess(), kEndedByControlEvent);
  return TRUE;
}

}  // namespace

void InstallConsoleControlHandler() {
  // Creates the event before the handler can need it.
  TheBreakEvent();
  SetConsoleCtrlHandler(OnControlEvent, TRUE);
}

void KeepConsoleInput(HANDLE input, DWORD mode) {
  kept_input_mode = mode;
  // The handle is stored last, so RestoreConsoleNow finds the mode already set whenever it sees a
  // handle.
  kept_input = input;
}

void MarkWindowBuffer(HANDLE user, HANDLE window) {
  user_buffer = user;
  window_buffer = window;
}

void RestoreConsoleNow() {
  if (restored.exchange(true)) return;
  if (window_buffer.load() != nullptr && user_buffer.load() != nullptr) {
    SetConsoleActiveScreenBuffer(user_buffer.load());
  }
  if (HANDLE input = kept_input.load()) SetConsoleMode(input, kept_input_mode.load());
}

int TakeBreakKeys() {
  return break_keys.exchange(0);
}

int TakeInterruptKeys() {
  return interrupt_keys.exchange(0);
}

HANDLE BreakEvent() {
  return TheBreakEvent();
}
