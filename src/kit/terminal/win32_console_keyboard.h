// The keyboard of a Windows console: its key events with their PC scan codes
// (console_key.h), every key a key, Ctrl-C included (also when it comes as the
// console's control event); Ctrl-Break ends the run (win32_console_signals.h).
#pragma once

#include <windows.h>

#include <cstdint>
#include <deque>
#include <functional>

#include "kit/screen/keyboard.h"

class Win32ConsoleKeyboard : public Keyboard {
 public:
  /// Reads the console input `input` (kept open) and takes Ctrl-C, line
  /// editing, echo and QuickEdit from the console (console_input_mode.h);
  /// the mode it had is kept for RestoreConsoleNow (win32_console_signals.h).
  explicit Win32ConsoleKeyboard(HANDLE input);

  /// Asks the console at most once per tick of the system's clock; in
  /// between it reports only keys already read.
  bool KeyPressed() override;
  uint8_t ReadKey() override;
  uint16_t ReadRawKey() override;

  /// Called before each wait for a key: the display shows the screen.
  void SetWaitHook(std::function<void()> hook) { wait_hook_ = std::move(hook); }

 private:
  /// Moves the console's waiting events and Ctrl-C control events into keys_.
  void TakeEvents();

  HANDLE input_;
  bool gone_ = false;  // the console input cannot be read
  std::deque<uint16_t> keys_;
  int pending_scan_ = -1;  // the second half of an extended key
  ULONGLONG last_poll_ms_ = 0;
  bool polled_ = false;
  std::function<void()> wait_hook_;
};
