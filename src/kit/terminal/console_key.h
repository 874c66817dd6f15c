// The key events of a Windows console turned into the PC's keys: a character
// key gives its code page 437 byte, a cursor or function key an extended key
// (character 0, then its scan code). The console's events carry the PC scan
// codes already, so only a few keys need a new code.
#pragma once

#include <cstdint>

/// One key event as the console reports it (the fields of KEY_EVENT_RECORD).
struct ConsoleKeyEvent {
  bool key_down = true;
  uint16_t virtual_key = 0;
  uint16_t scan_code = 0;
  char16_t character = 0;
  uint32_t control_state = 0;  // the console's flags: 0x01/0x02 Alt, 0x04/0x08 Ctrl
};

/// The PC key for `event`, as scan code * 256 + character (0x4800 for the up
/// arrow, 0x1E61 for "a"); false for an event that is no key press of its
/// own: a key release, Shift, Ctrl, Alt, the Windows and lock keys, and
/// Ctrl-Break (which the console reports as a control event). A character
/// that code page 437 lacks gives "?". Alt with a key (not AltGr, which comes
/// with Ctrl) gives the extended key of its scan code, as the PC does; F11
/// and F12 get the PC's codes 0x85 and 0x86. A character composed with Alt
/// on the number pad arrives with the release of Alt and is a key.
bool PcKeyFromConsoleKey(const ConsoleKeyEvent& event, uint16_t* code);
