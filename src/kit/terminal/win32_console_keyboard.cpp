#include "kit/terminal/win32_console_keyboard.h"

#include "kit/terminal/console_input_mode.h"
#include "kit/terminal/console_key.h"
#include "kit/terminal/win32_console_signals.h"

namespace {

constexpr uint8_t kEnter = 13;
constexpr uint16_t kCtrlC = 0x2E03;
constexpr DWORD kEventsAtOnce = 64;

}  // namespace

Win32ConsoleKeyboard::Win32ConsoleKeyboard(HANDLE input) : input_(input) {
  DWORD mode = 0;
  if (!GetConsoleMode(input_, &mode)) {
    gone_ = true;
    return;
  }
  KeepConsoleInput(input_, mode);
  SetConsoleMode(input_, RunInputMode(mode));
  // A first peek, so that a console on a terminal hands over each key from
  // now on (see TakeEvents); nothing is taken from the queue.
  INPUT_RECORD first;
  DWORD peeked = 0;
  PeekConsoleInputW(input_, &first, 1, &peeked);
}

void Win32ConsoleKeyboard::TakeEvents() {
  for (int interrupts = TakeInterruptKeys(); interrupts > 0; --interrupts) keys_.push_back(kCtrlC);
  if (gone_) return;
  for (;;) {
    // Peeked, not counted: a console on a terminal (Wine's) keeps its
    // terminal in line mode, and so holds back every key until Enter, until
    // the first peek or wait on its input. The events peeked are then read,
    // so the read never waits.
    INPUT_RECORD records[kEventsAtOnce];
    DWORD got = 0;
    if (!PeekConsoleInputW(input_, records, kEventsAtOnce, &got)) {
      gone_ = true;
      return;
    }
    if (got == 0) return;
    if (!ReadConsoleInputW(input_, records, got, &got)) {
      gone_ = true;
      return;
    }
    for (DWORD i = 0; i < got; ++i) {
      if (records[i].EventType != KEY_EVENT) continue;
      const KEY_EVENT_RECORD& key = records[i].Event.KeyEvent;
      ConsoleKeyEvent event{key.bKeyDown != 0, key.wVirtualKeyCode, key.wVirtualScanCode,
                            static_cast<char16_t>(key.uChar.UnicodeChar), key.dwControlKeyState};
      uint16_t code = 0;
      if (!PcKeyFromConsoleKey(event, &code)) continue;
      const int repeat = key.bKeyDown && key.wRepeatCount > 1 ? key.wRepeatCount : 1;
      for (int n = 0; n < repeat; ++n) keys_.push_back(code);
    }
  }
}

bool Win32ConsoleKeyboard::KeyPressed() {
  if (pending_scan_ >= 0 || !keys_.empty()) return true;
  // The walk tests for a key once per topic; the console is asked at most
  // once per tick, so the test costs no call into the console.
  const ULONGLONG now = GetTickCount64();
  // polled_ lets the first call through whatever the clock says.
  if (polled_ && now == last_poll_ms_) return false;
  polled_ = true;
  last_poll_ms_ = now;
  TakeEvents();
  return !keys_.empty();
}

uint8_t Win32ConsoleKeyboard::ReadKey() {
  if (pending_scan_ >= 0) {
    const uint8_t scan = static_cast<uint8_t>(pending_scan_);
    pending_scan_ = -1;
    return scan;
  }
  TakeEvents();
  if (keys_.empty() && wait_hook_) wait_hook_();
  while (keys_.empty()) {
    if (gone_) return kEnter;  // no console to wait on: the wait ends at once
    HANDLE waits[2] = {input_, InterruptEvent()};
    const DWORD woke = WaitForMultipleObjects(waits[1] != nullptr ? 2 : 1, waits, FALSE, INFINITE);
    if (woke == WAIT_FAILED) gone_ = true;
    TakeEvents();
  }
  const uint16_t code = keys_.front();
  keys_.pop_front();
  const uint8_t ch = static_cast<uint8_t>(code & 0xFF);
  if (ch == 0) pending_scan_ = code >> 8;
  return ch;
}

uint16_t Win32ConsoleKeyboard::ReadRawKey() {
  const uint8_t ch = ReadKey();
  if (ch != 0) return ch;
  // An extended key 0x4800 arrives as 0 and then 0x48 and is joined again here; for other keys the
  // result has a zero high byte.
  return static_cast<uint16_t>(ReadKey() << 8);
}
