#include "kit/terminal/console_monochrome.h"

#include <gtest/gtest.h>

namespace {

struct MonochromeCase {
  uint8_t attr;
  uint16_t own;
  uint16_t want;
};

TEST(ConsoleMonochrome, ThePcAttributesInTheConsolesOwnColours) {
  const MonochromeCase cases[] = {
      {0x07, 0x07, 0x07},    // the PC's normal text: the console's own
      {0x0F, 0x07, 0x0F},    // the frame and the report: bright
      {0x70, 0x07, 0x70},    // the headers: reversed
      {0x1B, 0x07, 0x0F},    // a colour attribute with a bright foreground
      {0x1E, 0x07, 0x0F},    // the status texts
      {0x17, 0x07, 0x07},    // a colour attribute without: normal
      {0x01, 0x07, 0x8007},  // underlined
      {0x00, 0x07, 0x00},    // hidden
      {0x08, 0x07, 0x00},    // hidden, though bright
      {0x8F, 0x07, 0x0F},    // blink would brighten the background
      // A console in colours of its own (white on blue) keeps them.
      {0x07, 0x1F, 0x1F},
      {0x0F, 0x17, 0x1F},
      {0x70, 0x17, 0x71},
      {0x00, 0x17, 0x11},
  };
  for (const MonochromeCase& c : cases) {
    EXPECT_EQ(ConsoleMonochromeAttribute(c.attr, c.own), c.want)
        << std::hex << "attribute 0x" << int{c.attr} << " on 0x" << c.own;
  }
}

}  // namespace
