/*
 * Tests key decoding at two levels: DecodeTerminalKey on byte strings, and TerminalKeyboard on a
 * pseudo-terminal. The string tests mostly go through Keys, which marks the input as complete so
 * that a cut sequence falls apart into single keys; one test passes incomplete input and expects a
 * request for more. The fixture opens a fresh pair for each test: Type writes to the master side
 * and the keyboard reads the slave side. Construct the keyboard before calling Type, since Type
 * waits for input that only raw mode delivers without a line end.
 */
#include "kit/terminal/terminal_keyboard.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

// All the keys in `bytes`, the input complete.
std::vector<uint16_t> Keys(std::string_view bytes) {
  std::vector<uint16_t> keys;
  while (!bytes.empty()) {
    DecodedKey key = DecodeTerminalKey(bytes, true);
    EXPECT_GT(key.used, 0u);
    // A decoder that takes no bytes would loop here forever; the expectation above has already
    // recorded the failure.
    if (key.used == 0) break;
    if (key.is_key) keys.push_back(key.code);
    bytes.remove_prefix(key.used);
  }
  return keys;
}

// An extended key has character 0 in the low byte, so scan code 0x48 gives 0x4800.
uint16_t Ext(uint8_t scan) {
  return static_cast<uint16_t>(scan << 8);
}

TEST(TerminalKeys, EscapeSequencesGiveExtendedKeys) {
  struct Case {
    const char* bytes;
    uint16_t code;
  };
  // Modifier parameters are read past, so ESC [ 1 ; 5 A is still the plain up arrow. Numbers stand
  // for keys whose scan is computed: ESC [ 17 ~ gives kScanF1 + 5 + 17 - 17 = 0x40.
  const Case cases[] = {
      {"\x1B[A", Ext(kScanUp)},      {"\x1B[B", Ext(kScanDown)},
      {"\x1B[D", Ext(kScanLeft)},    {"\x1B[C", Ext(kScanRight)},
      {"\x1BOA", Ext(kScanUp)},      {"\x1BOD", Ext(kScanLeft)},
      {"\x1B[H", Ext(kScanHome)},    {"\x1B[F", Ext(kScanEnd)},
      {"\x1BOH", Ext(kScanHome)},    {"\x1BOF", Ext(kScanEnd)},
      {"\x1B[1~", Ext(kScanHome)},   {"\x1B[4~", Ext(kScanEnd)},
      {"\x1B[7~", Ext(kScanHome)},   {"\x1B[8~", Ext(kScanEnd)},
      {"\x1B[5~", Ext(kScanPageUp)}, {"\x1B[6~", Ext(kScanPageDown)},
      {"\x1B[2~", Ext(kScanInsert)}, {"\x1B[3~", Ext(kScanDelete)},
      {"\x1BOP", Ext(kScanF1)},      {"\x1BOS", Ext(0x3E)},
      {"\x1B[11~", Ext(kScanF1)},    {"\x1B[15~", Ext(0x3F)},
      {"\x1B[17~", Ext(0x40)},       {"\x1B[21~", Ext(kScanF10)},
      {"\x1B[23~", Ext(kScanF11)},   {"\x1B[24~", Ext(kScanF12)},
      {"\x1B[[A", Ext(kScanF1)},     {"\x1B[[E", Ext(0x3F)},
      {"\x1B[1;5A", Ext(kScanUp)},   {"\x1B[3;2~", Ext(kScanDelete)},
      {"\x1B[1;2P", Ext(kScanF1)},   {"\x1BO2Q", Ext(0x3C)},
      {"\x1B[Z", Ext(0x0F)},  // Shift-Tab
  };
  for (const Case& c : cases) {
    // Adding 1 leaves the ESC out of the failure message.
    EXPECT_EQ(Keys(c.bytes), std::vector<uint16_t>{c.code}) << c.bytes + 1;
  }
}

TEST(TerminalKeys, PlainKeys) {
  EXPECT_EQ(Keys("aA\r\x03\t"), (std::vector<uint16_t>{'a', 'A', 13, 3, 9}));
  EXPECT_EQ(Keys("\x7F\b"), (std::vector<uint16_t>{8, 8}));
  // The explicit length is needed because a plain literal would end at its NUL and give an empty
  // view.
  EXPECT_EQ(Keys(std::string_view("\0", 1)), std::vector<uint16_t>{Ext(0x03)});  // Ctrl-@
  // For C3 A9 the lead leaves 3, and 3 * 64 + 0x29 = 0xE9 is the code point of é, which code page
  // 437 has at 0x82.
  EXPECT_EQ(Keys("\xC3\xA9\xE2\x95\x90"), (std::vector<uint16_t>{0x82, 0xCD}));  // é ═
  EXPECT_EQ(Keys("\xE2\x82\xAC"), std::vector<uint16_t>{'?'});                   // € has no byte
  // 0xE9 announces three bytes, but x cannot continue it, so the lead is taken alone and x decoded
  // next.
  EXPECT_EQ(Keys("\xE9x"), (std::vector<uint16_t>{0xE9, 'x'}));  // not UTF-8: the bytes
}

TEST(TerminalKeys, EscAloneAndEscBeforeOtherKeys) {
  EXPECT_EQ(Keys("\x1B"), std::vector<uint16_t>{27});
  EXPECT_EQ(Keys("\x1B\x1B"), (std::vector<uint16_t>{27, 27}));
  EXPECT_EQ(Keys("\x1Bx"), (std::vector<uint16_t>{27, 'x'}));  // Alt-x
  EXPECT_EQ(Keys("\x1B["), (std::vector<uint16_t>{27, '['}));  // cut short
  // A CR cannot be part of a sequence, so only the ESC is taken and decoding resumes at the
  // bracket.
  EXPECT_EQ(Keys("\x1B[1\r"), (std::vector<uint16_t>{27, '[', '1', 13}));
}

TEST(TerminalKeys, IncompleteSequencesWaitForMore) {
  for (const char* prefix :
       {"\x1B", "\x1B[", "\x1B[1", "\x1B[1;5", "\x1BO", "\x1B[[", "\xE2\x95"}) {
    EXPECT_EQ(DecodeTerminalKey(prefix, false).used, 0u) << prefix + 1;
  }
  // The byte after a finished sequence must be left for the next key, hence 3 used of 4.
  DecodedKey up = DecodeTerminalKey("\x1B[Aq", false);
  EXPECT_EQ(up.used, 3u);
  EXPECT_EQ(up.code, Ext(kScanUp));
}

TEST(TerminalKeys, SequencesOfNoPcKeyAreDropped) {
  // The question mark makes this a report, so everything up to the final c is dropped and only a
  // remains.
  EXPECT_EQ(Keys("\x1B[?1;2c"
                 "a"),
            std::vector<uint16_t>{'a'});  // a terminal's report
  EXPECT_EQ(Keys("\x1B[99~"
                 "b"),
            std::vector<uint16_t>{'b'});
  EXPECT_EQ(Keys("\x1B[E"
                 "\x1BOE"),
            std::vector<uint16_t>{});  // keypad 5
}

// A keyboard on a pseudo-terminal: the test types into its master side.
class TerminalKeyboardPty : public testing::Test {
 protected:
  void SetUp() override {
    // O_NOCTTY keeps the pair from becoming the test's controlling terminal.
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master_, 0);
    ASSERT_EQ(grantpt(master_), 0);
    ASSERT_EQ(unlockpt(master_), 0);
    slave_ = open(ptsname(master_), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave_, 0);
  }
  void TearDown() override {
    // A side at -1 is not open; a test that closes one itself must set it to -1 to avoid a second
    // close.
    if (slave_ >= 0) close(slave_);
    if (master_ >= 0) close(master_);
  }
  void Type(std::string_view bytes) {
    ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    pollfd p{slave_, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 2000), 1);  // the bytes have reached the terminal's input
  }
  // KeyPressed asks the terminal only every few milliseconds.
  static bool KeyArrives(TerminalKeyboard& keyboard) {
    // Waits about two seconds at least before giving up, since one false may only mean that
    // KeyPressed was asked again too soon.
    for (int tries = 0; tries < 2000; ++tries) {
      if (keyboard.KeyPressed()) return true;
      usleep(1000);
    }
    return false;
  }
  int master_ = -1;
  int slave_ = -1;
};

TEST_F(TerminalKeyboardPty, RawModeEveryKeyAtOnce) {
  TerminalKeyboard keyboard(slave_);
  termios mode;
  ASSERT_EQ(tcgetattr(slave_, &mode), 0);
  EXPECT_EQ(mode.c_lflag & (ICANON | ECHO | ISIG), 0u);
  EXPECT_FALSE(keyboard.KeyPressed());
  Type("\x03");  // Ctrl-C is a key, not a signal
  ASSERT_TRUE(KeyArrives(keyboard));
  EXPECT_EQ(keyboard.ReadKey(), 3);
  Type(
      "\x1B[B"
      "a");
  ASSERT_TRUE(KeyArrives(keyboard));
  EXPECT_EQ(keyboard.ReadKey(), 0);
  EXPECT_TRUE(keyboard.KeyPressed());  // the second half is waiting
  EXPECT_EQ(keyboard.ReadKey(), kScanDown);
  EXPECT_EQ(keyboard.ReadRawKey(), 'a');
  EXPECT_FALSE(keyboard.KeyPressed());
  Type("\x1B[24~");
  // No KeyArrives is needed first: ReadKey asks the terminal itself, without KeyPressed's time
  // limit.
  EXPECT_EQ(keyboard.ReadRawKey(), Ext(kScanF12));
}

TEST_F(TerminalKeyboardPty, LoneEscIsTheEscKey) {
  TerminalKeyboard keyboard(slave_);
  Type("\x1B");
  // DecodeBytes waits 100 ms for the rest of a sequence before it settles on Esc, so this call
  // takes at least that long.
  ASSERT_TRUE(KeyArrives(keyboard));
  EXPECT_EQ(keyboard.ReadKey(), 27);
  EXPECT_FALSE(keyboard.KeyPressed());
}

TEST_F(TerminalKeyboardPty, WaitShowsTheScreenFirstAndEndsWhenTheTerminalIsGone) {
  TerminalKeyboard keyboard(slave_);
  int waits = 0;
  keyboard.SetWaitHook([&] { ++waits; });
  Type("x");
  EXPECT_EQ(keyboard.ReadKey(), 'x');  // a key already there: no wait
  EXPECT_EQ(waits, 0);
  // Closing the master hangs up the slave, whose next read brings no bytes and marks the terminal
  // as gone.
  close(master_);
  master_ = -1;
  EXPECT_EQ(keyboard.ReadKey(), 13);  // hung up: the wait ends at once
  // The hook runs once before the loop notices that the terminal is gone, so even this wait shows
  // the screen.
  EXPECT_GE(waits, 1);
  EXPECT_FALSE(keyboard.KeyPressed());
}

}  // namespace
