/*
 * Runs the run's index table through insertion, lookup, reservation, release and memory
 * exhaustion. The tests share one process-wide arena, so the fixture empties it before and after
 * each of them. Entries go in through InsertIndexEntry and are checked by FindIndexEntry, mostly
 * by page number, while the ForTesting calls show entry count, slot count and longest probe. The
 * exhaustion tests cap the arena and expect the fatal error to arrive as a thrown RunEnd.
 */
#include "index/key_table.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "index/topic_key.h"
#include "kit/process/run_end.h"
#include "state/run_state.h"
#include "test_support/index_tables.h"
#include "test_support/platform_scope.h"
#include "test_support/test_limits.h"

namespace {

class IndexTreeTest : public ::testing::Test {
 protected:
  // Options is global and some tests set EmulateMode, so it is reset here along with the totals
  // and the table.
  void SetUp() override {
    Options = {};
    Totals = {};
    MarkIndexHeap();
  }
  void TearDown() override { ReleaseIndexHeap(); }
};

/// A 7-byte key spelling `n` in decimal with leading zeros: in key order as n grows.
std::string NumberKey(uint32_t n) {
  // `n` must have at most seven digits: with eight, 7 - s.size() would wrap round to a huge
  // length. For example, 42 gives "0000042".
  std::string s = std::to_string(n);
  return std::string(7 - s.size(), '0') + s;
}

TEST_F(IndexTreeTest, LookupInEmptyTreeGivesNone) {
  // Nothing has been allocated yet, so the lookup must cope with a table of no slots. The empty
  // string is a valid key and has to be reported as absent too.
  EXPECT_EQ(FindIndexEntry("PAINT"), nullptr);
  EXPECT_EQ(FindIndexEntry(""), nullptr);
  EXPECT_EQ(IndexEntryCountForTesting(), 0u);
}

// Reserved room takes that many entries without the table growing; room that
// the arena cannot give is not made, and the table grows as entries come.
TEST_F(IndexTreeTest, ReservedRoomTakesItsEntriesWithoutGrowing) {
  ReserveIndexEntries(5000);
  const size_t capacity = IndexTableCapacityForTesting();
  EXPECT_GE(capacity, 10000u);
  for (uint32_t n = 0; n < 5000; ++n) InsertIndexEntry(NumberKey(n), 1, static_cast<uint16_t>(n));
  EXPECT_EQ(IndexTableCapacityForTesting(), capacity);
  EXPECT_EQ(IndexEntryCountForTesting(), 5000u);
  for (uint32_t n = 0; n < 5000; n += 499) {
    const IndexEntry* entry = FindIndexEntry(NumberKey(n));
    ASSERT_NE(entry, nullptr) << n;
    EXPECT_EQ(entry->Page, n);
  }
  // A reservation only moves the table when it needs more slots than there are; it never shrinks
  // it.
  ReserveIndexEntries(10);  // less than there is: nothing changes
  EXPECT_EQ(IndexTableCapacityForTesting(), capacity);

  // Dropping the first table brings the slot count back to 0, so the check below sees only what
  // the capped reservation did.
  ReleaseIndexHeap();
  MarkIndexHeap();
  ScopedIndexArenaLimit limit(1 << 20);
  ReserveIndexEntries(size_t{1} << 30);
  // 2^18 slots of 4 bytes would fill the whole 1 MB cap. A refused reservation leaves the table as
  // it was instead of taking a smaller size.
  EXPECT_LT(IndexTableCapacityForTesting(), size_t{1} << 18);
  for (uint32_t n = 0; n < 1000; ++n) InsertIndexEntry(NumberKey(n), 1, 2);
  EXPECT_EQ(IndexEntryCountForTesting(), 1000u);
  EXPECT_NE(FindIndexEntry(NumberKey(999)), nullptr);
}

TEST_F(IndexTreeTest, FirstEntryOfAKeyWins) {
  const std::string key = TopicKey("SHAPES.PAINT.CIRCLE");
  InsertIndexEntry(key, 2, 3118);
  // The key is looked up before anything is written, so this call changes nothing and 2/3118
  // stays.
  InsertIndexEntry(key, 5, 9);
  ASSERT_EQ(IndexEntryCountForTesting(), 1u);
  IndexEntry* e = FindIndexEntry(key);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->Key(), key);
  EXPECT_EQ(e->Volume, 2);
  EXPECT_EQ(e->Page, 3118);
}

TEST_F(IndexTreeTest, LongNamesFoldingToOneKeyShareTheFirstEntry) {
  // Both names give the same TopicKey, and an entry does not hold the full name. DRAWCTA is
  // therefore found with volume 1, page 100, not its own 3/300.
  InsertIndexEntry(TopicKey("SHAPES.DRAWBXA"), 1, 100);
  InsertIndexEntry(TopicKey("SHAPES.DRAWCTA"), 3, 300);
  EXPECT_EQ(IndexEntryCountForTesting(), 1u);
  for (const char* name : {"SHAPES.DRAWBXA", "SHAPES.DRAWCTA"}) {
    IndexEntry* e = FindIndexEntry(TopicKey(name));
    ASSERT_NE(e, nullptr) << name;
    EXPECT_EQ(e->Volume, 1) << name;
    EXPECT_EQ(e->Page, 100) << name;
  }
}

TEST_F(IndexTreeTest, KeysDifferingOnlyInLengthOrBytesAreDistinct) {
  // The explicit lengths keep the zero bytes, at which a plain literal would end. Unused key bytes
  // are zero in an entry, so only the stored length tells "A" from "A\0".
  const std::vector<std::string> keys = {"",      "A",    "AA",   std::string("A\0", 2),
                                         "AAA",   "\xFF", "\x80", std::string("\0\0\0\0\0\0\0", 7),
                                         "PAINT", "PAINS"};
  for (size_t i = 0; i < keys.size(); ++i) InsertIndexEntry(keys[i], 0, static_cast<uint16_t>(i));
  ASSERT_EQ(IndexEntryCountForTesting(), keys.size());
  for (size_t i = 0; i < keys.size(); ++i) {
    IndexEntry* e = FindIndexEntry(keys[i]);
    ASSERT_NE(e, nullptr) << i;
    EXPECT_EQ(e->Page, i);
    EXPECT_EQ(e->Key(), keys[i]);
  }
  EXPECT_EQ(FindIndexEntry("AAAA"), nullptr);
  EXPECT_EQ(FindIndexEntry(std::string("\0", 1)), nullptr);
}

TEST_F(IndexTreeTest, OnlyTheFirstSevenBytesOfAKeyCount) {
  InsertIndexEntry("SHAPES.", 4, 44);
  // The lookup cuts its key to seven bytes, here exactly "SHAPES.", so the longer name finds the
  // entry.
  IndexEntry* e = FindIndexEntry("SHAPES.PAINT");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->Page, 44);
  InsertIndexEntry("SHAPES.RESET", 9, 99);  // same first seven bytes: already there
  EXPECT_EQ(IndexEntryCountForTesting(), 1u);
  EXPECT_EQ(FindIndexEntry("SHAPES.")->Volume, 4);
}

TEST_F(IndexTreeTest, ReferencedMarkIsKeptInTheEntry) {
  InsertIndexEntry("PAINT", 2, 7);
  // The pointer leads into the arena, so the mark lasts: 2 + 128 = 130. Inserting the key again
  // must not set it back to 2.
  FindIndexEntry("PAINT")->Volume += 128;
  EXPECT_EQ(FindIndexEntry("PAINT")->Volume, 130);
  InsertIndexEntry("PAINT", 2, 7);
  EXPECT_EQ(FindIndexEntry("PAINT")->Volume, 130);
}

TEST_F(IndexTreeTest, ReleaseGivesEverythingBackAndTheTreeCanBeFilledAgain) {
  // 50000 entries spread over four blocks of 16384, so the release has more than one block to
  // free.
  for (uint32_t i = 0; i < 50000; ++i) InsertIndexEntry(NumberKey(i), 1, 1);
  ReleaseIndexHeap();
  EXPECT_EQ(IndexEntryCountForTesting(), 0u);
  EXPECT_EQ(FindIndexEntry(NumberKey(7)), nullptr);
  InsertIndexEntry(NumberKey(7), 3, 33);
  ASSERT_NE(FindIndexEntry(NumberKey(7)), nullptr);
  EXPECT_EQ(FindIndexEntry(NumberKey(7))->Page, 33);
  EXPECT_EQ(IndexEntryCountForTesting(), 1u);
}

// A manual index sorted by name, or a million short keys in key order, must not
// degrade lookups: every key stays a few probes from its home slot, and a
// million entries fit in 32 bytes each.
TEST_F(IndexTreeTest, MillionKeysInKeyOrderStayShallowAndSmall) {
  constexpr uint32_t kCount = 1000000;
  // The cap also covers the moments of growth, when the old and the new slot arrays are held
  // together.
  const ScopedIndexArenaLimit limit(size_t{32} * kCount);
  std::string previous;
  for (uint32_t i = 0; i < kCount; ++i) {
    const std::string key = NumberKey(i);
    ASSERT_TRUE(previous.empty() || KeyLess(previous, key));
    InsertIndexEntry(key, static_cast<uint8_t>(i % 10), static_cast<uint16_t>(i));
    previous = key;
  }
  ASSERT_EQ(IndexEntryCountForTesting(), kCount);
  EXPECT_LE(IndexMaxProbeLengthForTesting(), 64u);
  for (uint32_t i = 0; i < kCount; i += 997) {
    IndexEntry* e = FindIndexEntry(NumberKey(i));
    ASSERT_NE(e, nullptr) << i;
    // Pages wrap at 65536: entry 65802 holds page 266.
    EXPECT_EQ(e->Page, static_cast<uint16_t>(i));
    EXPECT_EQ(e->Volume, i % 10);
  }
  EXPECT_EQ(FindIndexEntry(NumberKey(kCount)), nullptr);
}

TEST_F(IndexTreeTest, KeysOfEveryLengthInKeyOrderStayShallow) {
  // All keys up to 4 bytes over a four-letter alphabet, sorted: a chain in an
  // unbalanced tree.
  std::vector<std::string> keys = {""};
  // Each pass appends a letter to the keys of the pass before, so the size goes 1, 5, 21, 85, 341.
  // `to` is fixed first because the list grows inside the loop.
  for (size_t from = 0; keys.size() < 341;) {
    const size_t to = keys.size();
    for (size_t i = from; i < to; ++i) {
      for (char c : {'A', 'B', 'C', 'D'}) keys.push_back(keys[i] + c);
    }
    from = to;
  }
  std::sort(keys.begin(), keys.end(),
            [](const std::string& a, const std::string& b) { return KeyLess(a, b); });
  for (const std::string& k : keys) InsertIndexEntry(k, 0, 0);
  ASSERT_EQ(IndexEntryCountForTesting(), keys.size());
  EXPECT_LE(IndexMaxProbeLengthForTesting(), 16u);
  for (const std::string& k : keys) ASSERT_NE(FindIndexEntry(k), nullptr) << k;
}

TEST_F(IndexTreeTest, ArenaExhaustionEndsTheRunWithOutOfMemory) {
  PlatformScope platform;
  Options.EmulateMode = true;
  // At 12 bytes an entry, a block takes 196608 bytes. Two blocks and the slots for their entries
  // do not fit, so the run ends at the 16385th entry at the latest.
  const ScopedIndexArenaLimit limit(400000);
  uint32_t inserted = 0;
  bool ended = false;
  try {
    // `inserted` goes up only after an insertion returns, so at the throw it is both the number of
    // entries held and the number of the key that failed.
    for (; inserted < 1000000; ++inserted) InsertIndexEntry(NumberKey(inserted), 1, 1);
  } catch (const RunEnd& end) {
    ended = true;
    EXPECT_EQ(end.exit_code, 1);
  }
  ASSERT_TRUE(ended);
  EXPECT_GT(inserted, 0u);
  EXPECT_NE(platform.display.text.find("Cause of Termination: Out of memory."), std::string::npos)
      << platform.display.text;
  // The entries made before are still there and the failed one is not.
  EXPECT_EQ(IndexEntryCountForTesting(), inserted);
  ASSERT_NE(FindIndexEntry(NumberKey(0)), nullptr);
  ASSERT_NE(FindIndexEntry(NumberKey(inserted - 1)), nullptr);
  EXPECT_EQ(FindIndexEntry(NumberKey(inserted)), nullptr);
}

TEST_F(IndexTreeTest, NoRoomForTheFirstEntryEndsTheRun) {
  PlatformScope platform;
  Options.EmulateMode = true;
  const ScopedIndexArenaLimit limit(0);
  try {
    // With a cap of 0 the very first allocation is refused, before an entry is written or counted,
    // and the table stays empty and usable for lookups.
    InsertIndexEntry("PAINT", 1, 1);
    FAIL() << "no RunEnd";
  } catch (const RunEnd& end) {
    EXPECT_EQ(end.exit_code, 1);
  }
  EXPECT_EQ(IndexEntryCountForTesting(), 0u);
  EXPECT_EQ(FindIndexEntry("PAINT"), nullptr);
  EXPECT_NE(platform.display.text.find("Out of memory."), std::string::npos);
}

}  // namespace
