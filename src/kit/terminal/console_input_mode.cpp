/*
 * Derives the run's console mode by clearing bits only, so every flag it does not clear passes
 * through as the user had it.
 */
#include "kit/terminal/console_input_mode.h"

namespace {

constexpr uint32_t kProcessedInput = 0x0001;
constexpr uint32_t kLineInput = 0x0002;
constexpr uint32_t kEchoInput = 0x0004;
constexpr uint32_t kWindowInput = 0x0008;
constexpr uint32_t kMouseInput = 0x0010;
constexpr uint32_t kQuickEdit = 0x0040;
constexpr uint32_t kExtendedFlags = 0x0080;
constexpr uint32_t kVirtualTerminalInput = 0x0200;

}  // namespace

uint32_t RunInputMode(uint32_t user_mode) {
  // For 0x1F7 this leaves 0x1E0; the QuickEdit step below then gives 0x1A0.
  uint32_t mode = user_mode & ~(kProcessedInput | kLineInput | kEchoInput | kWindowInput |
                                kMouseInput | kVirtualTerminalInput);
  // Without ENABLE_EXTENDED_FLAGS the console leaves QuickEdit as it is.
  if (user_mode & kExtendedFlags) mode &= ~kQuickEdit;
  return mode;
}
