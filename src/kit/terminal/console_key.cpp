// Windows console key events as PC keys.
#include "kit/terminal/console_key.h"

#include <string>

#include "kit/screen/keyboard.h"
#include "kit/text/cp437.h"

namespace {

// Virtual-key codes (winuser.h) that matter here.
constexpr uint16_t kVkCancel = 0x03;  // Ctrl-Break
constexpr uint16_t kVkShift = 0x10;
constexpr uint16_t kVkControl = 0x11;
constexpr uint16_t kVkMenu = 0x12;  // Alt
constexpr uint16_t kVkPause = 0x13;
constexpr uint16_t kVkCapital = 0x14;
constexpr uint16_t kVkLeftWin = 0x5B;
constexpr uint16_t kVkRightWin = 0x5C;
constexpr uint16_t kVkNumLock = 0x90;
constexpr uint16_t kVkScroll = 0x91;
constexpr uint16_t kVkLeftShift = 0xA0;
constexpr uint16_t kVkRightAlt = 0xA5;

// Left and right keys have separate bits; either one counts.
constexpr uint32_t kAltPressed = 0x01 | 0x02;
constexpr uint32_t kCtrlPressed = 0x04 | 0x08;

// The keyboard's scan codes of F11 and F12; the PC's BIOS gives them others.
constexpr uint16_t kKeyboardF11 = 0x57;
constexpr uint16_t kKeyboardF12 = 0x58;

// The closing range covers the separate left and right codes of Shift, Ctrl and Alt.
bool IsNoKeyOfItsOwn(uint16_t vk) {
  return vk == kVkCancel || vk == kVkShift || vk == kVkControl || vk == kVkMenu || vk == kVkPause ||
         vk == kVkCapital || vk == kVkLeftWin || vk == kVkRightWin || vk == kVkNumLock ||
         vk == kVkScroll || (vk >= kVkLeftShift && vk <= kVkRightAlt);
}

// Keeps the low byte only, since the caller shifts the result into the high byte of the code.
uint16_t PcScan(uint16_t scan) {
  if (scan == kKeyboardF11) return kScanF11;
  if (scan == kKeyboardF12) return kScanF12;
  return scan & 0xFF;
}

uint8_t ByteOf(char16_t character) {
  return static_cast<uint8_t>(Cp437FromUtf16(std::u16string_view(&character, 1), '?')[0]);
}

}  // namespace

// Leaves *code untouched when it returns false.
bool PcKeyFromConsoleKey(const ConsoleKeyEvent& event, uint16_t* code) {
  if (!event.key_down) {
    // A composed character has no scan code of its own, so the high byte stays 0.
    if (event.virtual_key != kVkMenu || event.character == 0) return false;
    *code = ByteOf(event.character);
    return true;
  }
  // Comes after the release check, because Alt is in this list and would take its composed
  // character with it.
  if (IsNoKeyOfItsOwn(event.virtual_key)) return false;
  const uint16_t scan = PcScan(event.scan_code);
  const bool alt = (event.control_state & kAltPressed) != 0;
  const bool ctrl = (event.control_state & kCtrlPressed) != 0;
  // AltGr arrives as Alt plus Ctrl and keeps its character: "@" on scan code 0x10 gives 0x1040.
  // With Alt alone, "x" on 0x2D is dropped and gives 0x2D00.
  if (event.character != 0 && !(alt && !ctrl)) {
    *code = static_cast<uint16_t>(scan << 8 | ByteOf(event.character));
    return true;
  }
  // With neither character nor scan code the result would be 0, which names no key.
  if (scan == 0) return false;
  *code = static_cast<uint16_t>(scan << 8);
  return true;
}
