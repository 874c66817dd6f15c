/*
 * Checks the topic key against fixed bytes, against a second computation of the fold and around
 * the limits of 7 and 255 bytes, then checks the key order. FoldedKeyByTheRule goes one byte at a
 * time and shares no code with the tested fold, so a mistake in its block or tail handling shows
 * as a difference.
 */
#include "index/topic_key.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

std::string Bytes(std::initializer_list<int> codes) {
  std::string s;
  for (int c : codes) s.push_back(static_cast<char>(c));
  return s;
}

struct KeyCase {
  std::string name;
  std::string key;
};

TEST(TopicKeyTest, KnownKeys) {
  // For ABCDEFGH the products 1 * 0x41 to 8 * 0x48 XOR to 0x250. Then a = 0x42 ^ 0x250 = 0x212, b
  // = 0x48 ^ 0x50 = 0x18 and c = 8 * (0x18 + 0x212) = 0x1150; a and c are stored low byte first.
  const KeyCase cases[] = {
      {"", ""},
      {"PAINT", "PAINT"},
      {"SHAPES.", "SHAPES."},  // 7 characters: its own key
      {"SHAPES.PAINT.CIRCLE", Bytes({0x13, 0x53, 0xF7, 0x06, 0xFA, 0xE3, 0x96})},
      {"SHAPES.PAINT", Bytes({0x0C, 0x53, 0x58, 0x02, 0x44, 0x50, 0x1F})},
      {"ABCDEFGH", Bytes({0x08, 0x41, 0x12, 0x02, 0x18, 0x50, 0x11})},
      {"\x8E\x99\x9A.\x80\x90\xA5X", Bytes({0x08, 0x8E, 0xF0, 0x07, 0x31, 0x08, 0x41})},
      {std::string(255, '\xFF'), Bytes({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x02, 0xFD})},
  };
  for (const KeyCase& c : cases) {
    EXPECT_EQ(TopicKey(c.name), c.key) << "name of length " << c.name.size();
  }
}

TEST(TopicKeyTest, ShortNamesAreTheirOwnKeyLongOnesFoldToSevenBytes) {
  for (size_t n = 0; n <= 7; ++n) {
    const std::string name(n, 'Q');
    EXPECT_EQ(TopicKey(name), name);
  }
  for (size_t n : {8u, 9u, 100u, 255u}) {
    const std::string key = TopicKey(std::string(n, 'Q'));
    ASSERT_EQ(key.size(), 7u);
    // Without the cast, a length of 255 would compare as -1 where char is signed.
    EXPECT_EQ(static_cast<unsigned char>(key[0]), n);
    EXPECT_EQ(key[1], 'Q');
  }
}

// The fold as the rule states it, one byte at a time.
std::string FoldedKeyByTheRule(const std::string& name) {
  const size_t n = name.size();
  auto code = [&](size_t i) { return static_cast<unsigned char>(name[i - 1]); };
  uint16_t a = code(2);
  uint8_t b = code(n);
  uint16_t c = 0;
  for (size_t i = 1; i <= n; ++i) {
    const auto p = static_cast<uint16_t>(i * code(i));
    a ^= p;
    b ^= static_cast<uint8_t>(p & 0xFF);
    // Each pass overwrites c, so only the last counts: n * (b + a) from the finished a and b, cut
    // to 16 bits.
    c = static_cast<uint16_t>(i * static_cast<uint16_t>(b + a));
  }
  return Bytes({static_cast<int>(n), code(1), a & 0xFF, a >> 8, b, c & 0xFF, c >> 8});
}

TEST(TopicKeyTest, FoldOfEveryLengthMatchesTheByteByByteRule) {
  // Every length from 8 to 255 (whole blocks of 16 and every tail), with
  // bytes over the whole range and runs of 0xFF, whose products are largest.
  uint32_t seed = 12345;
  for (size_t n = 8; n <= 255; ++n) {
    std::string name;
    for (size_t i = 0; i < n; ++i) {
      seed = seed * 1103515245 + 12345;
      // 255 is a multiple of 3, so the longest name is all 0xFF and reaches the largest product,
      // 255 * 255 = 65025.
      name.push_back(static_cast<char>(n % 3 == 0 ? 0xFF : seed >> 24));
    }
    EXPECT_EQ(TopicKey(name), FoldedKeyByTheRule(name)) << "length " << n;
    EXPECT_EQ(ShortTopicKey(name).View(), FoldedKeyByTheRule(name)) << "length " << n;
  }
}

TEST(TopicKeyTest, NameLongerThan255BytesFoldsAsItsFirst255) {
  EXPECT_EQ(TopicKey(std::string(300, 'A')), TopicKey(std::string(255, 'A')));
}

TEST(TopicKeyTest, DifferentLongNamesCanShareAKey) {
  // The names differ at positions 12 and 13 only, and the products cancel out: 12 * 'B' ^ 13 * 'X'
  // = 0x318 ^ 0x478 = 0x760, and 12 * 'C' ^ 13 * 'T' = 0x324 ^ 0x444 = 0x760. Equal keys therefore
  // do not prove equal names.
  EXPECT_EQ(TopicKey("SHAPES.DRAWBXA"), TopicKey("SHAPES.DRAWCTA"));
  EXPECT_NE(TopicKey("SHAPES.DRAWBXA"), TopicKey("SHAPES.DRAWBXB"));
}

TEST(TopicKeyTest, KeyOrderIsUnsignedBytesShorterPrefixFirst) {
  struct Order {
    std::string a, b;
    bool less;
  };
  // Equal keys must give false, as a strict order for sorting requires.
  const Order cases[] = {
      {"", "A", true},           {"A", "", false},
      {"", "", false},           {"AB", "ABC", true},
      {"ABC", "AB", false},      {"ABC", "ABD", true},
      {"B", "AZZZZZZ", false},   {"\x7F", "\x80", true},  // 0x80 is above 0x7F unsigned
      {"\xFF", "A", false},      {Bytes({0x00}), Bytes({0x01}), true},
      {"PAINT", "PAINT", false},
  };
  for (const Order& c : cases) {
    EXPECT_EQ(KeyLess(c.a, c.b), c.less) << '"' << c.a << "\" < \"" << c.b << '"';
  }
}

}  // namespace
