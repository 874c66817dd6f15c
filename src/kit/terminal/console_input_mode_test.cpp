#include "kit/terminal/console_input_mode.h"

#include <gtest/gtest.h>

namespace {

struct ModeCase {
  const char* name;
  uint32_t user_mode;
  uint32_t run_mode;
};

TEST(ConsoleInputMode, EveryKeyAKeyAndQuickEditOffWhereItCanComeBack) {
  const ModeCase cases[] = {
      // A console's usual mode: processed, line and echo input, window and
      // mouse input, insert mode, QuickEdit, extended flags, auto position.
      {"usual", 0x1F7, 0x1A0},
      {"with terminal sequences", 0x3F7, 0x1A0},
      {"QuickEdit already off", 0x1B7, 0x1A0},
      // No extended flags reported: QuickEdit is not known, so not touched.
      {"no extended flags", 0x067, 0x060},
  };
  for (const ModeCase& c : cases) {
    EXPECT_EQ(RunInputMode(c.user_mode), c.run_mode) << c.name;
  }
}

}  // namespace
