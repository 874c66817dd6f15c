/*
 * Checks the parts of the display that need no terminal: the mapping from PC attributes to
 * terminal styles, and the filter for console text. Both are plain functions of their input, so
 * each test compares a result with a value written out by hand. The filter tests also feed text in
 * pieces, because its state must carry over from one call to the next.
 */
#include "kit/terminal/terminal_display.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Curses' colour order, in which red is 1 and blue 4, the reverse of the PC's.
constexpr int kBlack = 0, kRed = 1, kGreen = 2, kYellow = 3, kBlue = 4, kMagenta = 5, kCyan = 6,
              kWhite = 7;

TerminalStyle Colours(int foreground, int background, bool bold = false, bool blink = false) {
  TerminalStyle s;
  s.foreground = foreground;
  s.background = background;
  s.bold = bold;
  s.blink = blink;
  return s;
}

TEST(TerminalStyles, PcColoursInCursesOrder) {
  struct Case {
    uint8_t attr;
    int colors;
    TerminalStyle style;
  };
  // In 0x41 the foreground 1 is the PC's blue, curses' 4, and the background 4 is the PC's red,
  // curses' 1; an untranslated number would fail here.
  const Case cases[] = {
      {0x1E, 256, Colours(kYellow + 8, kBlue)},  // interior: yellow on blue
      {0x1F, 256, Colours(kWhite + 8, kBlue)},   // frame: bright white on blue
      {0x1B, 256, Colours(kCyan + 8, kBlue)},    // labels: light cyan on blue
      {0x0B, 16, Colours(kCyan + 8, kBlack)},    // shadow
      {0x06, 16, Colours(kYellow, kBlack)},      // brown is curses' dark yellow
      {0x41, 16, Colours(kBlue, kRed)},
      {0x25, 16, Colours(kMagenta, kGreen)},
      {0x63, 16, Colours(kCyan, kYellow)},
      {0x70, 16, Colours(kBlack, kWhite)},
      {0x1E, 8, Colours(kYellow, kBlue, true)},  // eight colours: bright as bold
      {0x0F, 8, Colours(kWhite, kBlack, true)},
      {0x9E, 256, Colours(kYellow + 8, kBlue, false, true)},  // bit 7 blinks
      {0x07, 256, TerminalStyle{}},                           // the terminal's own colours
      {0x87, 256, Colours(-1, -1, false, true)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(StyleForAttribute(c.attr, c.colors), c.style)
        << "attribute 0x" << std::hex << int{c.attr} << " colours " << std::dec << c.colors;
  }
}

TEST(TerminalStyles, MonochromeRendering) {
  TerminalStyle reverse;
  reverse.reverse = true;
  TerminalStyle bold;
  bold.bold = true;
  TerminalStyle underline;
  underline.underline = true;
  TerminalStyle hidden;
  hidden.hidden = true;
  EXPECT_EQ(StyleForAttribute(0x70, 0), reverse);  // the headers on a monochrome display
  EXPECT_EQ(StyleForAttribute(0x0F, 0), bold);     // frame and interior
  EXPECT_EQ(StyleForAttribute(0x07, 0), TerminalStyle{});
  // Two colours still take the monochrome path, which ends at 8.
  EXPECT_EQ(StyleForAttribute(0x01, 2), underline);
  EXPECT_EQ(StyleForAttribute(0x00, 0), hidden);
  // Foreground 0x0B is 3 plus the bright bit and background 1 has no monochrome form, so only bold
  // remains.
  EXPECT_EQ(StyleForAttribute(0x1B, 0), bold);  // the labels' colour attribute
}

// Runs all pieces through one filter, so a piece sees the state the previous one left.
std::string Filtered(std::initializer_list<std::string_view> pieces, bool utf8 = true) {
  TerminalTextFilter filter;
  std::string out;
  for (std::string_view piece : pieces) filter.Append(piece, utf8, out);
  return out;
}

TEST(TerminalText, LineEndsForARawTerminal) {
  EXPECT_EQ(Filtered({"one\r\ntwo\r\n"}), "one\r\ntwo\r\n");
  EXPECT_EQ(Filtered({"one\r", "\ntwo"}), "one\r\ntwo");  // a CR LF split between pieces
  EXPECT_EQ(Filtered({"one\ntwo"}), "one\r\ntwo");
  EXPECT_EQ(Filtered({"abc\rx"}), "abc\rx");
  EXPECT_EQ(Filtered({"ab\bc\a"}), "ab\bc\a");
}

TEST(TerminalText, BytesShowAsGlyphsNeverAsControls) {
  EXPECT_EQ(Filtered({"\x1B[2J"}), "\xE2\x86\x90[2J");  // ESC shows as ←
  EXPECT_EQ(Filtered({"\x02Volume 1\x02"}), "\xE2\x98\xBBVolume 1\xE2\x98\xBB");
  EXPECT_EQ(Filtered({"\x82t\xE9"}), "\xC3\xA9t\xCE\x98");
  // Without UTF-8 each byte becomes one ASCII character, which keeps columns aligned.
  EXPECT_EQ(Filtered({"\xCD\xB3\x1B\x82"}, false), "-|??");
}

TEST(TerminalText, KnowsWhetherALineHasBegun) {
  TerminalTextFilter filter;
  std::string out;
  EXPECT_TRUE(filter.line_start);
  filter.Append("Initializing.", true, out);
  EXPECT_FALSE(filter.line_start);
  // The CR alone would leave line_start false; the LF sets it.
  filter.Append("\r\n", true, out);
  EXPECT_TRUE(filter.line_start);
}

}  // namespace
