#include "index/topic_key.h"

#include <gtest/gtest.h>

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
    EXPECT_EQ(static_cast<unsigned char>(key[0]), n);
    EXPECT_EQ(key[1], 'Q');
  }
}

TEST(TopicKeyTest, NameLongerThan255BytesFoldsAsItsFirst255) {
  EXPECT_EQ(TopicKey(std::string(300, 'A')), TopicKey(std::string(255, 'A')));
}

TEST(TopicKeyTest, DifferentLongNamesCanShareAKey) {
  EXPECT_EQ(TopicKey("SHAPES.DRAWBXA"), TopicKey("SHAPES.DRAWCTA"));
  EXPECT_NE(TopicKey("SHAPES.DRAWBXA"), TopicKey("SHAPES.DRAWBXB"));
}

TEST(TopicKeyTest, KeyOrderIsUnsignedBytesShorterPrefixFirst) {
  struct Order {
    std::string a, b;
    bool less;
  };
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
