#include "kit/text/cp437.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <set>

namespace {

// The C library's own code page 437 converter, for the bytes it maps to
// characters rather than to control codes.
char32_t LibraryGlyph(uint8_t byte, bool* ok) {
  *ok = false;
  // The target comes first in this call. Naming the byte order (LE) means no byte order mark is
  // written, so the four bytes of `out` hold just the character.
  iconv_t cd = iconv_open("UTF-32LE", "CP437");
  if (cd == reinterpret_cast<iconv_t>(-1)) return 0;
  char in[1] = {static_cast<char>(byte)};
  unsigned char out[4] = {};
  char* in_ptr = in;
  char* out_ptr = reinterpret_cast<char*>(out);
  size_t in_left = 1, out_left = 4;
  *ok = iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left) != static_cast<size_t>(-1);
  iconv_close(cd);
  // Built from the lowest byte up, so the result does not depend on the host's byte order.
  return static_cast<char32_t>(out[0] | out[1] << 8 | out[2] << 16 | out[3] << 24);
}

TEST(Cp437Glyphs, PrintableBytesMatchTheLibraryConverter) {
  bool ok = false;
  // One plain letter probes for the converter, so a system without it skips the test instead of
  // failing it.
  LibraryGlyph('A', &ok);
  if (!ok) GTEST_SKIP() << "the C library has no CP437 converter";
  for (int byte = 0x20; byte < 0x100; ++byte) {
    if (byte == 0x7F) continue;  // a control code there; the screen shows the house
    char32_t expected = LibraryGlyph(static_cast<uint8_t>(byte), &ok);
    ASSERT_TRUE(ok) << byte;
    EXPECT_EQ(Cp437Glyph(static_cast<uint8_t>(byte)), expected) << "byte 0x" << std::hex << byte;
  }
}

TEST(Cp437Glyphs, ControlBytesShowThePcSymbols) {
  struct Case {
    uint8_t byte;
    char32_t glyph;
  };
  const Case cases[] = {
      {0x00, U' '},      {0x01, U'\u263A'}, {0x02, U'\u263B'}, {0x03, U'\u2665'}, {0x04, U'\u2666'},
      {0x05, U'\u2663'}, {0x07, U'\u2022'}, {0x0A, U'\u25D9'}, {0x0D, U'\u266A'}, {0x10, U'\u25BA'},
      {0x13, U'\u203C'}, {0x1A, U'\u2192'}, {0x1B, U'\u2190'}, {0x1F, U'\u25BC'}, {0x7F, U'\u2302'},
  };
  for (const Case& c : cases) EXPECT_EQ(Cp437Glyph(c.byte), c.glyph) << int{c.byte};
}

TEST(Cp437Glyphs, StatusWindowFrameBytes) {
  EXPECT_EQ(Cp437Glyph(0xD5), U'\u2552');  // ╒
  EXPECT_EQ(Cp437Glyph(0xB8), U'\u2555');  // ╕
  EXPECT_EQ(Cp437Glyph(0xD4), U'\u2558');  // ╘
  EXPECT_EQ(Cp437Glyph(0xBE), U'\u255B');  // ╛
  EXPECT_EQ(Cp437Glyph(0xCD), U'\u2550');  // ═
  EXPECT_EQ(Cp437Glyph(0xB3), U'\u2502');  // │
}

// Zero stays out because it shares the blank with 0x20: the set would refuse the second blank, and
// the way back gives 0x20.
TEST(Cp437Glyphs, EveryByteButZeroHasItsOwnGlyphAndMapsBack) {
  std::set<char32_t> seen;
  for (int byte = 1; byte < 0x100; ++byte) {
    char32_t glyph = Cp437Glyph(static_cast<uint8_t>(byte));
    EXPECT_TRUE(seen.insert(glyph).second) << "byte " << byte;
    uint8_t back = 0;
    ASSERT_TRUE(Cp437FromGlyph(glyph, &back));
    EXPECT_EQ(back, byte);
  }
  uint8_t back = 0;
  EXPECT_FALSE(Cp437FromGlyph(U'\u20AC', &back));  // the euro sign is not in the code page
}

TEST(Cp437Wide, EveryByteGoesToUtf16AndBack) {
  std::string all;
  for (int byte = 1; byte < 0x100; ++byte) all += static_cast<char>(byte);
  const std::u16string wide = Cp437ToUtf16(all);
  ASSERT_EQ(wide.size(), all.size());
  // `all` starts at byte 1, so byte b stands at index b - 1: 0x41 is at index 64.
  EXPECT_EQ(wide[0x41 - 1], u'A');
  EXPECT_EQ(wide[0x8E - 1], u'\u00C4');  // Ä
  EXPECT_EQ(wide[0xCD - 1], u'\u2550');  // ═
  EXPECT_EQ(wide[0x01 - 1], u'\u263A');  // ☺
  bool exact = false;
  EXPECT_EQ(Cp437FromUtf16(wide, '?', &exact), all);
  EXPECT_TRUE(exact);
}

TEST(Cp437Wide, ZeroEndsTheNameAndControlCharactersStayBytes) {
  // The explicit length 3 keeps the zero and the B; a plain literal would end at the zero.
  EXPECT_EQ(Cp437ToUtf16(std::string("A\0B", 3)), std::u16string(u"A\0B", 3));
  EXPECT_EQ(Cp437FromUtf16(u"\x01\x1b\x7f", '?'), "\x01\x1b\x7f");
}

TEST(Cp437Wide, CharactersWithoutAByteBecomeTheStandIn) {
  // Starts as true so that the check below proves the call cleared it.
  bool exact = true;
  // The euro sign, a CJK character and a lone surrogate half have no byte.
  EXPECT_EQ(Cp437FromUtf16(u"\u20AC-\u4E2D-\xD800\u00E9", '?', &exact), "?-?-?\x82");
  EXPECT_FALSE(exact);
}

// One character for each UTF-8 length from one to four bytes, all appended to the same string: ten
// bytes in the end.
TEST(Cp437Glyphs, Utf8Encoding) {
  std::string out;
  AppendUtf8(U'A', out);
  AppendUtf8(U'\u00E9', out);
  AppendUtf8(U'\u2552', out);
  AppendUtf8(U'\U0001F600', out);
  EXPECT_EQ(out, "A\xC3\xA9\xE2\x95\x92\xF0\x9F\x98\x80");
}

TEST(Cp437Glyphs, StandInsWithoutUtf8) {
  EXPECT_EQ(Cp437LineDrawingLetter(0xD5), 'l');
  EXPECT_EQ(Cp437LineDrawingLetter(0xB8), 'k');
  EXPECT_EQ(Cp437LineDrawingLetter(0xD4), 'm');
  EXPECT_EQ(Cp437LineDrawingLetter(0xBE), 'j');
  EXPECT_EQ(Cp437LineDrawingLetter(0xCD), 'q');
  EXPECT_EQ(Cp437LineDrawingLetter(0xB3), 'x');
  EXPECT_EQ(Cp437LineDrawingLetter('A'), 0);
  EXPECT_EQ(Cp437AsciiStandIn('A'), 'A');
  EXPECT_EQ(Cp437AsciiStandIn(0xCD), '-');
  EXPECT_EQ(Cp437AsciiStandIn(0xB3), '|');
  EXPECT_EQ(Cp437AsciiStandIn(0xD5), '+');
  EXPECT_EQ(Cp437AsciiStandIn(0x1B), '?');
  EXPECT_EQ(Cp437AsciiStandIn(0xB1), '#');
  for (int byte = 0; byte < 0x100; ++byte) {
    char c = Cp437AsciiStandIn(static_cast<uint8_t>(byte));
    EXPECT_TRUE(c >= 0x20 && c < 0x7F) << byte;
  }
}

}  // namespace
