// Placeholder until this file is written; replaced by its owner.
#include "kit/platform.h"
#include "kit/clock.h"
#include "kit/display.h"
#include "kit/file_system.h"
#include "kit/keyboard.h"
namespace {
class NoKeys : public Keyboard {
  bool KeyPressed() override { return false; }
  uint8_t ReadKey() override { return 13; }
  uint16_t ReadRawKey() override { return 13; }
};
}  // namespace
Keyboard& HeadlessKeyboard() { static NoKeys k; return k; }
Platform& Services() {
  static Platform p{&PosixFileSystem(), &HeadlessDisplay(), &HeadlessKeyboard(), &SystemClock()};
  return p;
}
