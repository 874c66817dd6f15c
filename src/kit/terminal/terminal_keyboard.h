// The keyboard of a terminal in raw mode: every key press is a key, Ctrl-C
// included; the terminal's escape sequences for cursor and function keys
// become the PC's extended keys (character 0, then the scan code).
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>

#include "kit/screen/keyboard.h"

/// One key decoded from the bytes a terminal sends.
struct DecodedKey {
  /// Bytes taken; 0 when the bytes so far may begin a longer sequence and
  /// more are needed to tell.
  size_t used = 0;
  /// False for a sequence that stands for no PC key (it is dropped).
  bool is_key = false;
  /// Scan code * 256 + character: 0x4800 for the up arrow, 0x0061 for "a".
  uint16_t code = 0;
};

/// Decodes the key at the start of `bytes` (not empty). `complete` tells that
/// no more bytes follow soon: a lone ESC is then the Esc key, and an ESC that
/// begins no sequence of whole bytes is the Esc key followed by other keys.
/// Handles the CSI and SS3 forms of xterm and VT terminals, the "~" forms and
/// the Linux console's F1 to F5, with or without modifier parameters;
/// DEL (0x7F) gives Backspace (8); UTF-8 characters give their code page 437
/// byte ("?" when it has none).
DecodedKey DecodeTerminalKey(std::string_view bytes, bool complete);

class TerminalKeyboard : public Keyboard {
 public:
  /// Reads the terminal open as `fd` (kept open) and puts it in raw mode; the
  /// settings it had are kept for RestoreTerminalNow (terminal_signals.h).
  explicit TerminalKeyboard(int fd);

  /// Asks the terminal at most once every few milliseconds; in between it
  /// reports only keys already read.
  bool KeyPressed() override;
  uint8_t ReadKey() override;
  uint16_t ReadRawKey() override;

  /// Called before each wait for a key, and again when the wait is
  /// interrupted (a resize): the display shows the screen.
  void SetWaitHook(std::function<void()> hook) { wait_hook_ = std::move(hook); }

 private:
  /// Reads what the terminal has within `timeout_ms` (-1: wait for bytes);
  /// false when nothing came.
  bool ReadBytes(int timeout_ms);
  /// Turns the bytes read so far into keys.
  void DecodeBytes();

  int fd_;
  bool gone_ = false;  // the terminal hung up or cannot be read
  std::string bytes_;
  std::deque<uint16_t> keys_;
  int pending_scan_ = -1;                 // the second half of an extended key
  int64_t last_poll_ms_ = INT64_MIN / 2;  // when KeyPressed last asked the terminal
  std::function<void()> wait_hook_;
};
