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
