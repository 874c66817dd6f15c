#include "kit/terminal/win32_console_signals.h"

#include <atomic>

namespace {

// The status of a process ended by a console control event
// (STATUS_CONTROL_C_EXIT, as the system's own handler ends it).
constexpr UINT kEndedByControlEvent = 0xC000013A;

std::atomic<HANDLE> kept_input{nullptr};
std::atomic<DWORD> kept_input_mode{0};
std::atomic<HANDLE> user_buffer{nullptr};
std::atomic<HANDLE> window_buffer{nullptr};
std::atomic<bool> restored{false};
std::atomic<int> interrupt_keys{0};

HANDLE TheInterruptEvent() {
  static HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  return event;
}

BOOL WINAPI OnControlEvent(DWORD event) {
  if (event == CTRL_C_EVENT) {
    interrupt_keys.fetch_add(1);
    SetEvent(TheInterruptEvent());
    return TRUE;
  }
  // Ctrl-Break, as SIGINT on a terminal, and the close of the window, log-off
  // and shut-down end the run here, whatever its main thread is doing: no
  // work file is renamed over a help source after this.
  RestoreConsoleNow();
  TerminateProcess(GetCurrentProcess(), kEndedByControlEvent);
  return TRUE;
}

}  // namespace

void InstallConsoleControlHandler() {
  TheInterruptEvent();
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

int TakeInterruptKeys() {
  return interrupt_keys.exchange(0);
}

HANDLE InterruptEvent() {
  return TheInterruptEvent();
}
