/*
 * Translates between code page 437 bytes and Unicode, and picks simpler characters for terminals
 * that cannot show the glyphs. Both directions rest on kGlyphs, which is indexed by byte:
 * Cp437FromGlyph scans it, while Cp437FromUtf16 searches a sorted copy that it builds on its first
 * call. Cp437LineDrawingLetter and Cp437AsciiStandIn share kLineLetters for the bytes 0xB0 to
 * 0xDF, so a change there shows in both.
 */
#include "kit/text/cp437.h"

#include <algorithm>
#include <array>
#include <utility>

namespace {

// Each glyph fits one 16-bit unit, which the UTF-16 functions rely on. Only U+0020 occurs twice,
// at 0x00 and 0x20.
constexpr std::array<char16_t, 256> kGlyphs = {
    // 0x00: the control bytes show as the PC's symbols.
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  //
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  //
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  //
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  //
    // 0x20 to 0x7E: ASCII; 0x7F: the house.
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,  //
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,  //
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,  //
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,  //
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,  //
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,  //
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,  //
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,  //
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,  //
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,  //
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,  //
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,  //
    // 0x80: accented letters and currency.
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  //
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  //
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  //
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  //
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  //
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  //
    // 0xB0: shades, box drawing and blocks.
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  //
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  //
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  //
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  //
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  //
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  //
    // 0xE0: Greek letters and mathematical signs.
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  //
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  //
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  //
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  //
};

// Line-drawing letters for the bytes 0xB0 to 0xDF; shades become the stipple,
// double lines single ones.
constexpr char kLineLetters[] =
    "aaaxuuukkuxkjjjk"   // 0xB0 - 0xBF
    "mvwtqnttmlvwtqnv"   // 0xC0 - 0xCF
    "vwwmmllnnjl00000";  // 0xD0 - 0xDF (blocks become the solid block)

}  // namespace

char32_t Cp437Glyph(uint8_t byte) {
  return kGlyphs[byte];
}

// U+2550 gives 0xCD and U+00A0 gives 0xFF. When there is no match, `*byte` is left as it was.
bool Cp437FromGlyph(char32_t glyph, uint8_t* byte) {
  if (glyph == U' ') {
    *byte = ' ';
    return true;
  }
  // Starts at 1 because 0x00 holds a blank too, and a blank must not come back as 0x00.
  for (int b = 1; b < 256; ++b) {
    if (kGlyphs[b] == glyph) {
      *byte = static_cast<uint8_t>(b);
      return true;
    }
  }
  return false;
}

// The first byte tells the length and each byte after it carries six bits: U+2550 becomes E2 95
// 90. The glyphs of kGlyphs take one to three bytes, as the highest is U+266B.
void AppendUtf8(char32_t glyph, std::string& out) {
  if (glyph < 0x80) {
    out += static_cast<char>(glyph);
  } else if (glyph < 0x800) {
    out += static_cast<char>(0xC0 | (glyph >> 6));
    out += static_cast<char>(0x80 | (glyph & 0x3F));
  } else if (glyph < 0x10000) {
    out += static_cast<char>(0xE0 | (glyph >> 12));
    out += static_cast<char>(0x80 | ((glyph >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (glyph & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (glyph >> 18));
    out += static_cast<char>(0x80 | ((glyph >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((glyph >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (glyph & 0x3F));
  }
}

char Cp437LineDrawingLetter(uint8_t byte) {
  // 0xC4 is index 20, the letter 'q' (a horizontal line); 0xC9 is index 25, 'l' (the upper left
  // corner).
  if (byte >= 0xB0 && byte <= 0xDF) return kLineLetters[byte - 0xB0];
  switch (byte) {
    case 0x04:
      return '`';  // diamond
    case 0x07:
    case 0xF9:
    case 0xFA:
      return '~';  // bullet
    case 0x18:
      return '-';  // arrow up
    case 0x19:
      return '.';  // arrow down
    case 0x1A:
      return '+';  // arrow right
    case 0x1B:
      return ',';  // arrow left
    case 0x9C:
      return '}';  // pound sign
    case 0xE3:
      return '{';  // pi
    case 0xF1:
      return 'g';  // plus-minus
    case 0xF2:
      return 'z';  // greater or equal
    case 0xF3:
      return 'y';  // less or equal
    case 0xF8:
      return 'f';  // degree
    case 0xFE:
      return '0';  // small square
    default:
      return 0;
  }
}

char Cp437AsciiStandIn(uint8_t byte) {
  if (byte >= 0x20 && byte < 0x7F) return static_cast<char>(byte);
  if (byte == 0x00 || byte == 0xFF) return ' ';
  // From here on the byte lies within kLineLetters, so the index below cannot leave the string.
  if (byte < 0xB0 || byte > 0xDF) return '?';
  if (byte <= 0xB2 || byte >= 0xDB) return '#';  // shades and blocks
  // Only straight lines keep their shape: 0xCD has 'q' and gives '-', 0xBA has 'x' and gives '|',
  // while corners and crossings such as 0xC9 give '+'.
  switch (kLineLetters[byte - 0xB0]) {
    case 'q':
      return '-';
    case 'x':
      return '|';
    default:
      return '+';
  }
}

std::u16string Cp437ToUtf16(std::string_view bytes) {
  std::u16string text;
  text.reserve(bytes.size());
  for (char c : bytes) {
    const uint8_t byte = static_cast<uint8_t>(c);
    // One unit per byte, so the length stays the same. Control bytes become their symbols: 0x0A
    // gives U+25D9, not a line feed.
    text += byte == 0 ? u'\0' : kGlyphs[byte];
  }
  return text;
}

std::string Cp437FromUtf16(std::u16string_view text, char missing, bool* exact) {
  // The glyphs from 0x80 up, sorted, for a binary search.
  static const auto* const kByGlyph = [] {
    // Built once, on the first call, and never freed, so it can still be used while static objects
    // are destroyed at exit. It holds the glyphs of all 256 bytes, so the symbol U+25D9 finds
    // 0x0A.
    auto* table = new std::array<std::pair<char16_t, uint8_t>, 256>;
    for (int b = 0; b < 256; ++b) (*table)[b] = {kGlyphs[b], static_cast<uint8_t>(b)};
    std::sort(table->begin(), table->end());
    return table;
  }();
  std::string bytes;
  bytes.reserve(text.size());
  bool all = true;
  for (char16_t ch : text) {
    // Copied without a lookup, so control characters stay as they are and the blank that the table
    // holds twice is never searched for.
    if (ch < 0x80) {
      bytes += static_cast<char>(ch);
      continue;
    }
    auto it =
        std::lower_bound(kByGlyph->begin(), kByGlyph->end(), std::pair<char16_t, uint8_t>{ch, 0});
    if (it != kByGlyph->end() && it->first == ch) {
      bytes += static_cast<char>(it->second);
    } else {
      // A character outside the 16-bit range arrives as two surrogates and so gives `missing`
      // twice.
      bytes += missing;
      all = false;
    }
  }
  // Empty text counts as exact.
  if (exact != nullptr) *exact = all;
  return bytes;
}
