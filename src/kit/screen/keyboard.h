// The keyboard as the PC BIOS gives it: a test for a waiting key and reads of
// one character, an extended key coming in two halves (0, then its scan code).
#pragma once

#include <cstdint>

class Keyboard {
 public:
  virtual ~Keyboard() = default;
  /// True when a key (or the second half of an extended key) is waiting.
  virtual bool KeyPressed() = 0;
  /// Waits for and reads one character: 0 for the first half of an extended
  /// key, its scan code at the next read.
  virtual uint8_t ReadKey() = 0;
  /// Waits for and reads one whole key as a raw code: scan code * 256 + character.
  virtual uint16_t ReadRawKey() = 0;
};

/// Scan codes of extended keys.
enum ScanCode : uint8_t {
  kScanF1 = 0x3B,
  kScanF10 = 0x44,
  kScanHome = 0x47,
  kScanUp = 0x48,
  kScanPageUp = 0x49,
  kScanLeft = 0x4B,
  kScanRight = 0x4D,
  kScanEnd = 0x4F,
  kScanDown = 0x50,
  kScanPageDown = 0x51,
  kScanInsert = 0x52,
  kScanDelete = 0x53,
  kScanF11 = 0x85,
  kScanF12 = 0x86,
};
