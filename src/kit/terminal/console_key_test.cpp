/*
 * Runs a table of console events through PcKeyFromConsoleKey, each row as a test of its own named
 * after the row. Rows for similar events show where the rules part: Alt with a key loses the
 * character while AltGr keeps it, and a release counts as a key only when Alt brings a composed
 * character.
 */
#include "kit/terminal/console_key.h"

#include <gtest/gtest.h>

namespace {

// The rows fill event by position, so the order of ConsoleKeyEvent's fields matters here. The name
// becomes part of the test's name and must be unique, in letters and digits. The code is ignored
// when is_key is false.
struct KeyCase {
  const char* name;
  ConsoleKeyEvent event;
  bool is_key;
  uint16_t code;
};

class ConsoleKeyTest : public testing::TestWithParam<KeyCase> {};

TEST_P(ConsoleKeyTest, GivesThePcKey) {
  const KeyCase& c = GetParam();
  // No row expects this value, so a call that returned true without setting the code would fail.
  uint16_t code = 0xFFFF;
  // Stops the row on a wrong answer, as the code could not be judged then.
  ASSERT_EQ(PcKeyFromConsoleKey(c.event, &code), c.is_key);
  if (c.is_key) {
    EXPECT_EQ(code, c.code) << std::hex << code;
  }
}

// Events as the console reports them: key down, virtual key, scan code,
// character, control state.
INSTANTIATE_TEST_SUITE_P(
    Keys, ConsoleKeyTest,
    testing::Values(
        KeyCase{"LetterA", {true, 'A', 0x1E, u'a', 0}, true, 0x1E61},
        KeyCase{"ShiftedA", {true, 'A', 0x1E, u'A', 0x10}, true, 0x1E41},
        KeyCase{"Enter", {true, 0x0D, 0x1C, u'\r', 0}, true, 0x1C0D},
        KeyCase{"CtrlC", {true, 'C', 0x2E, 0x03, 0x08}, true, 0x2E03},
        KeyCase{"Escape", {true, 0x1B, 0x01, 0x1B, 0}, true, 0x011B},
        KeyCase{"UpArrow", {true, 0x26, 0x48, 0, 0x100}, true, 0x4800},
        KeyCase{"PageDown", {true, 0x22, 0x51, 0, 0}, true, 0x5100},
        KeyCase{"F1", {true, 0x70, 0x3B, 0, 0}, true, 0x3B00},
        KeyCase{"F11", {true, 0x7A, 0x57, 0, 0}, true, 0x8500},
        KeyCase{"F12", {true, 0x7B, 0x58, 0, 0}, true, 0x8600},
        KeyCase{"CtrlAt", {true, '2', 0x03, 0, 0x08}, true, 0x0300},
        KeyCase{"AltX", {true, 'X', 0x2D, u'x', 0x02}, true, 0x2D00},
        KeyCase{"AltGrCharacterIsACharacter", {true, 'Q', 0x10, u'@', 0x01 | 0x08}, true, 0x1040},
        KeyCase{"UmlautIsItsCodePageByte", {true, 0xDE, 0x28, u'\u00E4', 0}, true, 0x2884},
        KeyCase{"EuroSignIsAQuestionMark", {true, 'E', 0x12, u'\u20AC', 0x01 | 0x08}, true, 0x123F},
        KeyCase{"AltNumPadComposition", {false, 0x12, 0x38, u'\u00E9', 0}, true, 0x0082},
        KeyCase{"KeyRelease", {false, 'A', 0x1E, u'a', 0}, false, 0},
        KeyCase{"Shift", {true, 0x10, 0x2A, 0, 0x10}, false, 0},
        KeyCase{"Control", {true, 0x11, 0x1D, 0, 0x08}, false, 0},
        KeyCase{"Alt", {true, 0x12, 0x38, 0, 0x02}, false, 0},
        KeyCase{"CapsLock", {true, 0x14, 0x3A, 0, 0x80}, false, 0},
        KeyCase{"WindowsKey", {true, 0x5B, 0x5B, 0, 0x100}, false, 0},
        KeyCase{"CtrlBreakIsAControlEvent", {true, 0x03, 0x46, 0, 0x108}, false, 0},
        KeyCase{"NoScanCodeNoCharacter", {true, 0xFF, 0, 0, 0}, false, 0}),
    [](const testing::TestParamInfo<KeyCase>& info) { return std::string(info.param.name); });

}  // namespace
