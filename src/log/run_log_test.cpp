#include "log/run_log.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "index/index_file.h"
#include "index/key_table.h"
#include "index/multi_object_keys.h"
#include "index/topic_key.h"
#include "kit/process/run_end.h"
#include "kit/screen/console.h"
#include "kit/screen/screen_grid.h"
#include "run/run_reset.h"
#include "state/run_state.h"
#include "state/status_display.h"
#include "support/binary_run.h"
#include "test_support/memory_files_scope.h"
#include "test_support/platform_scope.h"
#include "test_support/screen_probe.h"

namespace {

const char kSectionTitle[] =
    "The following are items in the index for which a topic was not found.";

/// Rows 4 to 6 of the log: what LogUnmatchedIndexItems writes before its items.
std::vector<std::string> SectionHead() {
  return {"", kSectionTitle, ""};
}

/// Rows 8 to 12 of the log for the given numbers, in the order they are written.
std::vector<std::string> Summary(const std::vector<std::string>& numbers) {
  const char* const labels[] = {
      "!INCLUDE directives           : ", "!TOPIC directives             : ",
      "Items found in index file     : ", "Index entrys with no !TOPIC   : ",
      "Page references added         : ", "Duplicate method topics added : ",
      "References to above added     : ", "Total new cross references    : ",
  };
  std::vector<std::string> lines = {"", "Summary:", ""};
  for (size_t i = 0; i < 8; ++i) lines.push_back(labels[i] + numbers.at(i));
  lines.push_back("");
  return lines;
}

std::vector<std::string> Join(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class RunLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetRunState();
    // Emulate mode skips ScrollRegionUp; the window test switches it off itself.
    Options.EmulateMode = true;
    ResetConsole();
  }
  void TearDown() override {
    Options.AskForKey = false;
    CloseStatusWindow();
    ReleaseIndexHeap();
    ClearMultiObjectKeys();
  }

  /// Writes the index file and reads it into the tree as the run's scan does.
  void ScanIndex(const std::string& bytes) {
    // Tests that change the file after the scan call WriteIndex alone, which leaves the tree as it
    // was.
    WriteIndex(bytes);
    ScanIndexFile();
  }
  void WriteIndex(const std::string& bytes) {
    // Through the file system, as an editor would, so that a file read
    // before shows the new bytes.
    int handle = -1;
    ASSERT_EQ(files_.disk.CreateForWrite("MANUAL.IDX", &handle, FileAccess::kShared), 0);
    ASSERT_EQ(files_.disk.Write(handle, bytes.data(), bytes.size()), 0);
    ASSERT_EQ(files_.disk.Close(handle), 0);
    Files().IndexFileName = "MANUAL.IDX";
  }

  /// Marks the entry of the upper-case dotted name as a topic would.
  void Reference(const std::string& dotted_name) {
    IndexEntry* entry = FindIndexEntry(TopicKey(dotted_name));
    ASSERT_NE(entry, nullptr) << dotted_name;
    // Takes an earlier mark off first, so a second reference keeps volume 2 at 130 instead of
    // adding 128 again; the count still rises.
    if (entry->Volume > 9) entry->Volume -= 128;
    entry->Volume += 128;
    ++Totals.ReferencedCount;
  }

  /// Runs both closing sections into a fresh log and gives its bytes.
  std::string WriteLog(bool items = true, bool summary = true) {
    // Created anew on each call, so a test may call WriteLog again after more references and see
    // just the later result.
    Files().LogFile.Create("TORVANEL.LOG");
    if (items) LogUnmatchedIndexItems();
    if (summary) WriteLogSummary();
    Files().LogFile.Close();
    return files_.disk.files["TORVANEL.LOG"];
  }

  // Members are destroyed after TearDown, files_ before platform_, so the cleanup there still has
  // both.
  PlatformScope platform_;
  MemoryFilesScope files_;
};

TEST(RunLogItemTest, ItemLines) {
  // The name column is 40 wide: "Circle.Paint" has 12 characters and gets 28 spaces. The three
  // long names have 40, 41 and 39 characters, which means no padding, no cut and one space.
  const std::pair<std::string, std::string> cases[] = {
      {"{2} 3-118 Paint Shapes Circle", "Circle.Paint" + std::string(28, ' ') + " (Shapes)"},
      {"{1} 7-004 Reset Shapes ----", "Reset" + std::string(35, ' ') + " (Shapes)"},
      {"{1} 7-004 Reset Shapes x----y", "Reset" + std::string(35, ' ') + " (Shapes)"},
      {"{1} 7-004 Reset Shapes", ".Reset" + std::string(34, ' ') + " (Shapes)"},
      {"{1} 7-004 Resize Shapes ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456",
       "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456.Resize (Shapes)"},  // exactly 40 characters
      {"{1} 7-004 Resize Shapes ABCDEFGHIJKLMNOPQRSTUVWXYZ01234567",
       "ABCDEFGHIJKLMNOPQRSTUVWXYZ01234567.Resize (Shapes)"},
      {"{1} 7-004 Resize Shapes ABCDEFGHIJKLMNOPQRSTUVWXYZ012345",
       "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345.Resize  (Shapes)"},
      {"{1} 7-004 Draw.Border Frames Window",
       "Window.Draw.Border" + std::string(22, ' ') + " (Frames)"},
  };
  for (const auto& [line, item] : cases) {
    EXPECT_EQ(UnmatchedItemLine(ParseIndexLine(line)), item) << line;
  }
}

TEST_F(RunLogTest, EveryEntryReferencedLeavesTwoEmptyLinesBeforeTheSummary) {
  // Two items and two references leave 2 - 2 = 0 unused, and the heading's last empty line meets
  // the summary's first.
  ScanIndex("{2} 3-118 Paint Shapes Circle\r\n{1} 7-004 Reset Shapes ----\r\n");
  Reference("SHAPES.PAINT.CIRCLE");
  Reference("SHAPES.RESET");
  Totals.IncludeCount = 1;
  Totals.TopicCount = 2;
  EXPECT_EQ(WriteLog(),
            DosLines(Join(SectionHead(), Summary({"1", "2", "2", "0", "2", "0", "0", "2"}))));
}

TEST_F(RunLogTest, UnusedItemsInIndexOrder) {
  // Six lines count as items and one is referenced, so the summary says 5 while four are listed:
  // the line without a unit is counted but left out. The title and the `;` line are not index
  // lines, and leading spaces are stripped.
  ScanIndex(
      "Manual index\r\n"
      "{2} 3-118 Paint Shapes Circle\r\n"
      "; used below\r\n"
      "{2} 3-120 Paint Shapes Square\r\n"
      "{1} 7-004 Reset Shapes ----\r\n"
      "{1} 7-006 Resize Shapes\r\n"
      "{3} 1-001 Load\r\n"  // three words: no unit
      "   {3} 1-002 Store Streams Stream\r\n");
  Reference("SHAPES.PAINT.SQUARE");
  const std::vector<std::string> items = {
      "Circle.Paint" + std::string(28, ' ') + " (Shapes)",
      "Reset" + std::string(35, ' ') + " (Shapes)",
      ".Resize" + std::string(33, ' ') + " (Shapes)",
      "Stream.Store" + std::string(28, ' ') + " (Streams)",
  };
  Totals.TopicCount = 1;
  EXPECT_EQ(WriteLog(), DosLines(Join(Join(SectionHead(), items),
                                      Summary({"0", "1", "6", "5", "1", "0", "0", "1"}))));
}

TEST_F(RunLogTest, LinesWithoutUnitOrWithANonDigitVolumeAreNeverListed) {
  // The {A} line has a unit, so its volume alone keeps it out; the Paint line has a good volume
  // but no unit.
  ScanIndex(
      "{2} 3-118 Paint\r\n"
      "{A} 1-001 Load Streams Stream\r\n"
      "{}\r\n"
      "{2} 3-119 Fill Shapes Circle\r\n");
  EXPECT_EQ(WriteLog(true, false),
            DosLines(Join(SectionHead(), {"Circle.Fill" + std::string(29, ' ') + " (Shapes)"})));
}

TEST_F(RunLogTest, LinesSharingAKeyAreListedTogetherOrNotAtAll) {
  // The same dotted name twice, and two long names that fold to one key.
  const std::string index =
      "{2} 3-118 Paint Shapes Circle\r\n"
      "{2} 3-118 Paint Shapes Circle\r\n"
      "{1} 1-001 DRAWBXA SHAPES\r\n"
      "{1} 1-002 DRAWCTA SHAPES\r\n";
  // The expectations below rest on this collision, so it is checked first.
  ASSERT_EQ(TopicKey("SHAPES.DRAWBXA."), TopicKey("SHAPES.DRAWCTA."));
  ScanIndex(index);
  const std::string circle = "Circle.Paint" + std::string(28, ' ') + " (Shapes)";
  EXPECT_EQ(
      WriteLog(true, false),
      DosLines(Join(SectionHead(), {circle, circle, ".DRAWBXA" + std::string(32, ' ') + " (SHAPES)",
                                    ".DRAWCTA" + std::string(32, ' ') + " (SHAPES)"})));
  Reference("SHAPES.PAINT.CIRCLE");
  // One reference to the shared key hides both DRAWBXA and DRAWCTA, as they have a single entry.
  Reference("SHAPES.DRAWCTA.");
  EXPECT_EQ(WriteLog(true, false), DosLines(SectionHead()));
}

TEST_F(RunLogTest, LineAddedToTheIndexDuringTheRunIsListed) {
  ScanIndex("{2} 3-118 Paint Shapes Circle\r\n");
  Reference("SHAPES.PAINT.CIRCLE");
  // None of the added lines is in the tree, so their volume words decide. "4" passes for Grow; "B"
  // gives 18, "12" has two characters, and Spin has no unit. Paint is still found in the tree as
  // referenced.
  WriteIndex(
      "{2} 3-118 Paint Shapes Circle\r\n"
      "{4} 2-002 Grow Shapes Circle\r\n"
      "{B} 2-003 Shrink Shapes Circle\r\n"
      "{12} 2-004 Turn Shapes Circle\r\n"
      "{4} 2-005 Spin\r\n");
  EXPECT_EQ(WriteLog(true, false),
            DosLines(Join(SectionHead(), {"Circle.Grow" + std::string(29, ' ') + " (Shapes)"})));
}

TEST_F(RunLogTest, IndexFileGoneEndsTheRunWithTheRunTimeError) {
  ScanIndex("{2} 3-118 Paint Shapes Circle\r\n");
  files_.disk.files.erase("MANUAL.IDX");
  // The log has to be open, as the section's heading is written before the index file is opened.
  Files().LogFile.Create("TORVANEL.LOG");
  try {
    LogUnmatchedIndexItems();
    FAIL() << "no RunEnd";
  } catch (const RunEnd& end) {
    EXPECT_EQ(end.exit_code, 2);
  }
}

// One set of counters: `what` names the case in failure output, and `numbers` follow the order of
// Summary's labels.
struct SummaryCase {
  const char* what;
  RunTotals totals;
  std::vector<std::string> numbers;
};

TEST_F(RunLogTest, SummaryArithmetic) {
  // A next topic number of 100 means no method topics; 103 means 3.
  auto totals = [](uint16_t includes, uint16_t topics, int32_t items, uint16_t referenced,
                   uint16_t duplicates, int16_t next_topic) {
    RunTotals t;
    t.IncludeCount = includes;
    t.TopicCount = topics;
    t.IndexItemCount = items;
    t.ReferencedCount = referenced;
    t.DuplicateCount = duplicates;
    t.NextTopicNumber = next_topic;
    return t;
  };
  // Unused is items minus referenced in 32 bits: 2 - 5 is -3, and INT32_MIN - 1 wraps to
  // 2147483647. Method topics are the next number minus 100 in 16 bits: -32768 - 100 = -32868
  // wraps to 32668, while -32668 - 100 = -32768 is the lowest value that fits. The total is wider:
  // 65535 + 32667 + 65535 = 163737.
  const SummaryCase cases[] = {
      {"nothing at all", totals(0, 0, 0, 0, 0, 100), {"0", "0", "0", "0", "0", "0", "0", "0"}},
      {"duplicates", totals(3, 40, 25, 12, 7, 103), {"3", "40", "25", "13", "12", "3", "7", "22"}},
      {"an entry referenced more often than the index has items",
       totals(1, 5, 2, 5, 0, 100),
       {"1", "5", "2", "-3", "5", "0", "0", "5"}},
      {"counters at their widths",
       totals(65535, 65535, 2147483647, 65535, 65535, 32767),
       {"65535", "65535", "2147483647", "2147418112", "65535", "32667", "65535", "163737"}},
      {"item count wrapped past its signed range",
       totals(0, 0, INT32_MIN, 1, 0, 100),
       {"0", "0", "-2147483648", "2147483647", "1", "0", "0", "1"}},
      {"topic number past its signed range",
       totals(0, 0, 0, 0, 0, -32768),
       {"0", "0", "0", "0", "0", "32668", "0", "32668"}},
      {"topic number one further, as the final report shows it",
       totals(0, 0, 0, 0, 0, -32767),
       {"0", "0", "0", "0", "0", "32669", "0", "32669"}},
      {"more topics than the signed count holds",
       totals(0, 0, 0, 0, 0, -32668),
       {"0", "0", "0", "0", "0", "-32768", "0", "-32768"}},
  };
  for (const SummaryCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Replaces the whole struct, so no count carries over from the case before. With the item
    // section off, no index file is needed.
    Totals = c.totals;
    EXPECT_EQ(WriteLog(false, true), DosLines(Summary(c.numbers)));
  }
}

TEST_F(RunLogTest, StatusLinesAndClearedListAreaInWindowMode) {
  ScanIndex("{2} 3-118 Paint Shapes Circle\r\n{1} 7-004 Reset Shapes ----\r\n");
  // The same entry twice: the status line counts references, not entries, and shows 2.
  Reference("SHAPES.RESET");
  Reference("SHAPES.RESET");
  Options.EmulateMode = false;
  OpenStatusWindow();
  // Whole rows are filled, so that the cleared columns 4 to 76 (76 - 4 + 1 = 73 spaces) can be
  // told from the untouched ones beside them.
  for (int row = 10; row <= 15; ++row) {
    for (int column = 1; column <= 80; ++column) Screen().At(column, row) = Cell{'#', 0x1E};
  }
  WriteLog(true, false);
  bool action = false, remark = false;
  for (int row = 1; row <= kScreenRows; ++row) {
    // The test does not fix the rows of the two status lines, so it searches the whole screen.
    const std::string text = ScreenText(row, 1, kScreenColumns);
    action |= text.find("Logging to TORVANEL.LOG.") != std::string::npos;
    remark |= text.find("Cross referenced 2 topics.") != std::string::npos;
  }
  EXPECT_TRUE(action);
  EXPECT_TRUE(remark);
  for (int row = 10; row <= 15; ++row) {
    EXPECT_EQ(ScreenText(row, 4, 76), std::string(73, ' ')) << row;
    EXPECT_EQ(ScreenText(row, 1, 3), "###") << row;
    EXPECT_EQ(ScreenText(row, 77, 80), "####") << row;
  }
}

TEST_F(RunLogTest, EmulateModeShowsTheActionAndLeavesTheScreenAlone) {
  ScanIndex("{2} 3-118 Paint Shapes Circle\r\n");
  // Row 12, column 40 lies inside the region that window mode clears, so a scroll would wipe this
  // cell.
  Screen().At(40, 12) = Cell{'#', 0x07};
  WriteLog(true, false);
  EXPECT_NE(platform_.display.text.find("Logging to TORVANEL.LOG."), std::string::npos);
  EXPECT_EQ(Screen().At(40, 12).ch, '#');
}

}  // namespace
