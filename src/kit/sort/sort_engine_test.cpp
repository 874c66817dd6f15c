#include "kit/sort/sort_engine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support/test_limits.h"

namespace {

// The callbacks take nothing, so the test hands them their data here.
std::vector<std::string> g_input;
std::vector<std::string> g_output;
std::vector<bool> g_taken;
int g_feeds = 0;
int g_collects = 0;

void Feed() {
  ++g_feeds;
  for (const std::string& s : g_input) g_taken.push_back(SortEngine::Submit(s));
}

void Collect() {
  ++g_collects;
  std::string s;
  while (SortEngine::Retrieve(s)) g_output.push_back(s);
}

bool Less(std::string_view a, std::string_view b) {
  return a < b;
}

uint8_t Sort(std::vector<std::string> input, size_t count) {
  g_input = std::move(input);
  g_output.clear();
  g_taken.clear();
  g_feeds = g_collects = 0;
  return SortEngine::Run(count, Feed, Less, Collect);
}

TEST(DupsSortEngine, HandsBackEveryElementOnceInOrder) {
  std::vector<std::string> input = {"pear", "", "apple", "pear", std::string(400, 'z'), "fig"};
  ASSERT_EQ(Sort(input, input.size()), SortEngine::kSortDone);
  EXPECT_EQ(g_feeds, 1);
  EXPECT_EQ(g_collects, 1);
  std::vector<std::string> expected = input;
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(g_output, expected);
}

TEST(DupsSortEngine, NoRoomForSomeElements) {
  // 16 bytes of bookkeeping per element, then room for "aaaa" and "bbbb" only.
  {
    const ScopedSortCapacity capacity(3 * 16 + 9);
    EXPECT_EQ(Sort({"aaaa", "bbbb", "cccc"}, 3), SortEngine::kSortNoRoom);
    EXPECT_EQ(g_taken, (std::vector<bool>{true, true, false}));
    EXPECT_EQ(g_collects, 0);
  }
  // The next run starts afresh.
  EXPECT_EQ(Sort({"b", "a"}, 2), SortEngine::kSortDone);
  EXPECT_EQ(g_output, (std::vector<std::string>{"a", "b"}));
}

TEST(DupsSortEngine, CannotSetUpWithoutCallingTheFeed) {
  const ScopedSortCapacity capacity(3 * 16 - 1);
  EXPECT_EQ(Sort({"a", "b", "c"}, 3), SortEngine::kSortNoRoom);
  EXPECT_EQ(g_feeds, 0);
  EXPECT_EQ(g_collects, 0);
}

TEST(DupsSortEngine, TakesNoMoreThanTheCount) {
  EXPECT_EQ(Sort({"a", "b", "c"}, 2), SortEngine::kSortNoRoom);
  EXPECT_EQ(g_taken, (std::vector<bool>{true, true, false}));
}

TEST(DupsSortEngine, SubmitAndRetrieveOutsideARun) {
  std::string s = "kept";
  EXPECT_FALSE(SortEngine::Submit("x"));
  EXPECT_FALSE(SortEngine::Retrieve(s));
  EXPECT_EQ(s, "kept");
}

}  // namespace

namespace {

// Sorting on the first eight bytes with the order for ties gives the order
// itself: random strings over bytes that test the sign, the zero padding of
// short elements and long shared beginnings.
TEST(DupsSortEngine, ByteOrderOnPrefixKeysIsTheByteOrder) {
  const char kBytes[] = {'\0', '\x01', 'A', 'B', '~', '\x7f', '\x80', '\xff'};
  uint32_t seed = 5;
  auto next = [&seed](uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % n;
  };
  for (int trial = 0; trial < 50; ++trial) {
    std::vector<std::string> input;
    const std::string shared(next(12), 'S');
    for (int i = 0, n = 1 + static_cast<int>(next(300)); i < n; ++i) {
      std::string s = next(2) == 0 ? shared : std::string();
      for (uint32_t k = 0, len = next(14); k < len; ++k) s += kBytes[next(8)];
      input.push_back(s);
    }
    g_input = input;
    g_output.clear();
    g_taken.clear();
    ASSERT_EQ(SortEngine::Run(input.size(), Feed, Less, Collect, true), SortEngine::kSortDone);
    std::vector<std::string> expected = input;
    std::sort(expected.begin(), expected.end());
    ASSERT_EQ(g_output, expected) << "trial " << trial;
  }
}

}  // namespace
