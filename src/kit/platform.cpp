// The platform services in use and the keyboard of a run without a terminal.
#include "kit/platform.h"

#include "kit/files/file_system.h"
#include "kit/process/clock.h"
#include "kit/screen/display.h"
#include "kit/screen/keyboard.h"

namespace {

// No key is ever waiting; a wait for a key returns at once with Enter.
class NoKeyboard : public Keyboard {
 public:
  bool KeyPressed() override { return false; }
  uint8_t ReadKey() override { return kEnter; }
  uint16_t ReadRawKey() override { return kEnter; }

 private:
  static constexpr uint8_t kEnter = 13;
};

}  // namespace

Keyboard& HeadlessKeyboard() {
  static NoKeyboard* keyboard = new NoKeyboard;
  return *keyboard;
}

Platform& Services() {
  static Platform services{&SystemFileSystem(), &HeadlessDisplay(), &HeadlessKeyboard(),
                           &SystemClock()};
  return services;
}
