#include "index/packed_key_table.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

TEST(PackedKeyTableTest, KeysOfOtherLengthOrBytesPackApart) {
  // The two zero-byte strings and the empty one pack to words that differ only in the length byte.
  const std::string keys[] = {
      "",        std::string(1, '\0'),          std::string(2, '\0'), "A", "AB", "ABCDEFG",
      "ABCDEFH", "\xff\xff\xff\xff\xff\xff\xff"};
  for (const std::string& a : keys) {
    for (const std::string& b : keys) {
      EXPECT_EQ(PackKey(a) == PackKey(b), a == b) << a.size() << " " << b.size();
    }
  }
  // PackKey cuts at seven bytes, so longer keys with the same start count as equal.
  EXPECT_EQ(PackKey("ABCDEFGHIJ"), PackKey("ABCDEFG"));
}

TEST(PackedKeyTableTest, ThePackedWordHoldsTheFirstSevenBytesAsTheyLieAndTheLength) {
  const std::string bytes = "\x01\x80\xfe\x7f\x00\xffZq\x10";
  for (size_t length = 0; length <= bytes.size(); ++length) {
    for (size_t start = 0; start + length <= bytes.size(); ++start) {
      const std::string key = bytes.substr(start, length);
      const size_t kept = length > 7 ? 7 : length;
      uint64_t expected = 0;
      std::memcpy(&expected, key.data(), kept);
      expected |= uint64_t{kept} << 56;
      EXPECT_EQ(PackKey(key), expected) << "length " << length << " from " << start;
    }
  }
}

/// Items held in a vector, as the multi-object key set holds them.
struct Items {
  std::vector<uint64_t> keys;
  std::vector<uint32_t> slots;
  PackedKeyTable table;

  uint64_t operator()(size_t i) const { return keys[i]; }
  void Add(uint64_t packed) {
    // The check comes before the push: the 513th key arrives at size 512, (512 + 1) * 2 = 1026
    // exceeds 1024, and the table doubles to 2048.
    if (TableIsFull(table, keys.size())) {
      std::vector<uint32_t> grown(NextTableCapacity(table), 0);
      RehashTable(table, grown.data(), grown.size(), keys.size(), *this);
      // Moving the vector keeps its buffer, so table.slots stays valid while the previous slots
      // are freed; a copy would leave it dangling.
      slots = std::move(grown);
    }
    keys.push_back(packed);
    PlaceInTable(table, keys.size() - 1, packed);
  }
};

TEST(PackedKeyTableTest, FindsEveryItemThroughGrowthAndNothingElse) {
  Items items;
  EXPECT_EQ(FindInTable(items.table, PackKey("A"), items), 0u);
  constexpr int kItems = 5000;  // grows the table a few times
  const auto key = [](int i) {
    std::string text(1, 'K');
    text += std::to_string(i);
    return PackKey(text);
  };
  for (int i = 0; i < kItems; ++i) items.Add(key(i));
  EXPECT_GE(items.table.capacity, 2u * kItems);
  for (int i = 0; i < kItems; ++i) {
    ASSERT_EQ(FindInTable(items.table, key(i), items), static_cast<size_t>(i) + 1);
  }
  EXPECT_EQ(FindInTable(items.table, PackKey("K5000"), items), 0u);
  EXPECT_EQ(FindInTable(items.table, PackKey("K"), items), 0u);
}

}  // namespace
