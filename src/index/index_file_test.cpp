/*
 * Runs index lines and whole index files through the scan and checks what is left: the table's
 * entries, the totals, the multi-object keys and the shown text. One fixture feeds lines straight
 * to the record step or scans a real file in a scratch directory. The other runs the same text
 * through a line-by-line scan kept here as the reference and through ScanIndexFile, with and
 * without workers, and compares the two outcomes. Totals, options, the key table and the services
 * are shared by the whole process, so each run starts from a reset, and a run that ends early
 * arrives as a RunEnd exception.
 */
#include "index/index_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "index/index_pipeline.h"
#include "index/key_table.h"
#include "index/multi_object_keys.h"
#include "index/topic_key.h"
#include "kit/files/dos_file.h"
#include "kit/files/dos_name.h"
#include "kit/process/run_end.h"
#include "kit/text/text.h"
#include "run/run_reset.h"
#include "state/fatal_error.h"
#include "state/run_state.h"
#include "state/status_display.h"
#include "support/binary_run.h"
#include "test_support/faulty_file_system.h"
#include "test_support/index_texts.h"
#include "test_support/memory_files_scope.h"
#include "test_support/platform_scope.h"
#include "test_support/screen_probe.h"
#include "test_support/test_limits.h"

namespace {

/// What the line-by-line scan remembers from one index line to the next.
struct IndexScan {
  // Tells "no line yet" from a previous line whose method is empty; without it a first line such
  // as "{}" would be compared with the empty string below.
  bool has_previous = false;
  // A copy and not a view: ScanLineByLine destroys each line as soon as it has been processed,
  // before the next one is compared with it.
  std::string previous_method;  // as written
};

/// Takes one trimmed index line as the line-by-line scan does: the
/// repeated-method test, the count and the table entry.
void ProcessIndexLine(std::string_view trimmed, IndexScan& scan) {
  std::string_view method;
  IndexRecord record = MakeIndexRecord(trimmed, &method);
  // Only the index line directly before counts, and it is the later line's record that gets the
  // mark. This has to come before TakeIndexRecord, which acts on the record's flags.
  if (scan.has_previous && SameMethod(method, scan.previous_method)) {
    MarkRepeatedMethod(record, method);
  }
  scan.previous_method.assign(method);
  scan.has_previous = true;
  TakeIndexRecord(record);
}

class IndexFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The console too: a test before may have left its cursor anywhere.
    ResetRunState();
    // In emulate mode the status lines can be read back from platform_.display.text; tests that
    // look at screen rows switch it off through UseWindow.
    Options.EmulateMode = true;
  }
  void TearDown() override {
    Options.AskForKey = false;
    CloseStatusWindow();
    // The table and the multi-object keys live outside the fixture, so they are emptied here;
    // otherwise the next test could find this one's entries.
    ReleaseIndexHeap();
    ClearMultiObjectKeys();
  }

  /// Writes the index file and makes it the run's index file.
  void WriteIndex(const std::string& bytes) {
    dir_.Write("MANUAL.IDX", bytes);
    Files().IndexFileName = (dir_.path() / "MANUAL.IDX").string();
  }

  /// Runs the scan; gives the exit code of a run that ended, or -1.
  int Scan() {
    try {
      ScanIndexFile();
    } catch (const RunEnd& end) {
      return end.exit_code;
    }
    return -1;
  }

  /// Feeds trimmed index lines through one scan; gives the exit code of a run
  /// that ended, or -1.
  int Process(const std::vector<std::string>& lines) {
    // One scan state for the whole list, so a repeated method is noticed across its lines. A
    // second call starts with no previous line, but adds to the same totals and table.
    IndexScan scan;
    try {
      // The lines go in directly, without the index-line test, the trimming and the wait of 16
      // lines that a file's lines pass through.
      for (const std::string& line : lines) ProcessIndexLine(line, scan);
    } catch (const RunEnd& end) {
      return end.exit_code;
    }
    return -1;
  }

  /// Shows the status window; the scan's status lines then land on the screen.
  void UseWindow() {
    // The mode is changed before the window opens, and both must be done before Scan for its lines
    // to have a screen row.
    Options.EmulateMode = false;
    OpenStatusWindow();
  }

  /// The screen row that shows `text`, or 0.
  static int RowShowing(const std::string& text) {
    // Rows count from 1, which leaves 0 free to mean "not shown"; the topmost match wins.
    for (int row = 1; row <= kScreenRows; ++row) {
      if (ScreenText(row, 1, kScreenColumns).find(text) != std::string::npos) return row;
    }
    return 0;
  }

  // Takes the name as OBJECT.METHOD.REST in upper case, the order of the key and not of the line:
  // "Paint Shapes Circle" is looked up as "SHAPES.PAINT.CIRCLE". Gives nullptr when there is no
  // such entry, so check before reading its fields.
  const IndexEntry* Entry(const std::string& dotted_name) {
    return FindIndexEntry(TopicKey(dotted_name));
  }

  PlatformScope platform_;
  ScratchDir dir_;
};

// The page joins chapter and number: 3-118 becomes 3 * 1000 + 118 = 3118. A third word of dashes
// gives the key "SHAPES.RESET", while a line with no third word gives "SHAPES.RESET." with its
// dot, so the two Reset lines are separate entries.
TEST_F(IndexFileTest, LineEntersTheTreeWithItsVolumeAndPage) {
  ASSERT_EQ(Process({"{2} 3-118 Paint Shapes Circle", "{1} 7-004 Reset Shapes ----",
                     "{1} 7-005 Reset Shapes"}),
            -1);
  EXPECT_EQ(Totals.IndexItemCount, 3);
  const IndexEntry* paint = Entry("SHAPES.PAINT.CIRCLE");
  ASSERT_NE(paint, nullptr);
  EXPECT_EQ(paint->Volume, 2);
  EXPECT_EQ(paint->Page, 3118);
  ASSERT_NE(Entry("SHAPES.RESET"), nullptr);
  EXPECT_EQ(Entry("SHAPES.RESET")->Page, 7004);
  ASSERT_NE(Entry("SHAPES.RESET."), nullptr);
  EXPECT_EQ(Entry("SHAPES.RESET.")->Page, 7005);
}

TEST_F(IndexFileTest, KeyIsTakenFromTheUpperCaseName) {
  ASSERT_EQ(Process({"{2} 3-118 paint shapes circle"}), -1);
  EXPECT_NE(Entry("SHAPES.PAINT.CIRCLE"), nullptr);
}

// TakeIndexRecord raises the count before it inserts, so a duplicate is counted although the table
// keeps the first line's 2/3118 and drops 3/4001.
TEST_F(IndexFileTest, SameDottedNameTwiceCountsTwiceKeepsTheFirst) {
  ASSERT_EQ(Process({"{2} 3-118 Paint Shapes Circle", "{3} 4-001 Paint Shapes Circle"}), -1);
  EXPECT_EQ(Totals.IndexItemCount, 2);
  EXPECT_EQ(IndexEntryCountForTesting(), 1u);
  EXPECT_EQ(Entry("SHAPES.PAINT.CIRCLE")->Volume, 2);
  EXPECT_EQ(Entry("SHAPES.PAINT.CIRCLE")->Page, 3118);
}

// A one-character volume is its distance from '0', so 'A' gives 65 - 48 = 17 and is let through
// although it is above 9. "{}" has three empty names, which the two dots of ".." join.
TEST_F(IndexFileTest, VolumeRules) {
  ASSERT_EQ(Process({"{A} 1-001 Load Streams Stream", "{0} 1-002 Store Streams Stream",
                     "{9} 1-003 Get Streams Stream", "{}"}),
            -1);
  EXPECT_EQ(Entry("STREAMS.LOAD.STREAM")->Volume, 17);
  EXPECT_EQ(Entry("STREAMS.STORE.STREAM")->Volume, 0);
  EXPECT_EQ(Entry("STREAMS.GET.STREAM")->Volume, 9);
  ASSERT_NE(Entry(".."), nullptr);  // no volume word at all: volume 0
  EXPECT_EQ(Entry("..")->Volume, 0);
  EXPECT_EQ(Totals.IndexItemCount, 4);
}

// The run ends before the bad line is counted or inserted, so the total stays at 1 and the third
// line is never reached.
TEST_F(IndexFileTest, TwoCharacterVolumeEndsTheRun) {
  EXPECT_EQ(Process({"{2} 3-118 Paint Shapes Circle", "{12} 1-001 Load Streams Stream",
                     "{3} 1-001 Store Streams Stream"}),
            1);
  EXPECT_NE(platform_.display.text.find("Cause of Termination: Found volume > 9 in index."),
            std::string::npos)
      << platform_.display.text;
  EXPECT_EQ(Totals.IndexItemCount, 1);
  EXPECT_EQ(Entry("STREAMS.LOAD.STREAM"), nullptr);
  EXPECT_EQ(Entry("STREAMS.STORE.STREAM"), nullptr);
}

struct RepeatCase {
  const char* what;
  std::vector<std::string> lines;
  uint16_t multi_key_count;
  std::vector<std::string> held;  // method names whose key is held
  std::vector<std::string> not_held;
};

// The key is made of the part before the first dot, so "Draw.Border" also answers to
// "DRAW.Anything" but not to "Border". A method repeated on three lines adds one key. In the case
// with two methods the last Paint line follows a Reset line and adds nothing, so the count stays
// 2.
TEST_F(IndexFileTest, MethodsOnConsecutiveLinesAreMultiObjectKeys) {
  const RepeatCase cases[] = {
      {"same method, any case",
       {"{1} 1-001 Init Base Root", "{1} 1-002 INIT Base Node", "{1} 1-003 init Base Leaf"},
       1,
       {"Init", "INIT"},
       {}},
      {"not consecutive",
       {"{1} 1-001 Init Base Root", "{1} 1-002 Done Base Root", "{1} 1-003 Init Base Leaf"},
       0,
       {},
       {"Init", "Done"}},
      {"dotted method",
       {"{1} 1-001 Draw.Border Frames Window", "{1} 1-002 Draw.Border Frames Dialog"},
       1,
       {"Draw", "DRAW.Anything"},
       {"Border"}},
      {"two methods",
       {"{1} 1-001 Paint Shapes Circle", "{1} 1-002 Paint Shapes Square",
        "{1} 1-003 Reset Shapes Circle", "{1} 1-004 Reset Shapes Square",
        "{1} 1-005 Paint Shapes Line"},
       2,
       {"Paint", "Reset"},
       {"Line"}},
      {"first line alone", {"{1} 1-001 Paint Shapes Circle"}, 0, {}, {"Paint"}},
  };
  for (const RepeatCase& c : cases) {
    SCOPED_TRACE(c.what);
    // SetUp runs once for all the cases, so the count and the keys are cleared by hand. The table
    // entries of earlier cases remain, which these checks do not look at.
    Totals = {};
    ClearMultiObjectKeys();
    ASSERT_EQ(Process(c.lines), -1);
    EXPECT_EQ(Totals.MultiKeyCount, c.multi_key_count);
    for (const std::string& m : c.held) EXPECT_TRUE(HasMultiObjectKey(MethodKey(m))) << m;
    for (const std::string& m : c.not_held) EXPECT_FALSE(HasMultiObjectKey(MethodKey(m))) << m;
  }
}

// The text mixes CR LF, LF alone, CR alone and a last line with no line end. Five of its nine
// lines are index lines. The comment between the two Paint lines does not part them, because only
// index lines count as neighbours, so Paint and Draw make two keys.
TEST_F(IndexFileTest, ScanReadsTheFileAndShowsItsCount) {
  UseWindow();
  WriteIndex(
      "Manual index, volumes 1 to 3\r\n"
      "\r\n"
      "{2} 3-118 Paint Shapes Circle\r\n"
      "; a comment between two entries\r\n"
      "  \t{2} 3-120 Paint Shapes Square   \r\n"
      "{1} 7-004 Reset Shapes ----\n"
      "not {an} index line\r"
      "\t{3} 1-001 Draw.Border Frames Window\r\n"
      "{3} 1-002 Draw.Border Frames Dialog");
  EXPECT_EQ(Scan(), -1);
  EXPECT_EQ(Totals.IndexItemCount, 5);
  EXPECT_EQ(IndexEntryCountForTesting(), 5u);
  EXPECT_EQ(Totals.MultiKeyCount, 2);
  EXPECT_TRUE(HasMultiObjectKey(MethodKey("Paint")));
  EXPECT_TRUE(HasMultiObjectKey(MethodKey("Draw")));
  EXPECT_FALSE(HasMultiObjectKey(MethodKey("Reset")));
  ASSERT_NE(Entry("SHAPES.PAINT.SQUARE"), nullptr);
  EXPECT_EQ(Entry("SHAPES.PAINT.SQUARE")->Page, 3120);
  ASSERT_NE(Entry("FRAMES.DRAW.BORDER.DIALOG"), nullptr);
  const int action_row = RowShowing("Scanning index file.");
  const int remark_row = RowShowing("There are 5 topics in the index.");
  EXPECT_NE(action_row, 0);
  // The remark must land directly below the action, so nothing else may be shown between them.
  EXPECT_EQ(remark_row, action_row + 1);
}

TEST_F(IndexFileTest, ScanShowsItsActionAsAPlainLineInEmulateMode) {
  WriteIndex("{2} 3-118 Paint Shapes Circle\r\n");
  EXPECT_EQ(Scan(), -1);
  EXPECT_NE(platform_.display.text.find("Scanning index file."), std::string::npos);
}

// The second entry is well formed and stands right after the 0x1A byte, so only the end of the
// text can keep it out.
TEST_F(IndexFileTest, ScanStopsAtEndOfTextByte) {
  WriteIndex("{2} 3-118 Paint Shapes Circle\r\n\x1A{2} 3-120 Paint Shapes Square\r\n");
  EXPECT_EQ(Scan(), -1);
  EXPECT_EQ(Totals.IndexItemCount, 1);
  EXPECT_EQ(Entry("SHAPES.PAINT.SQUARE"), nullptr);
}

TEST_F(IndexFileTest, LongLineIsLookedAtAsItsFirst255Bytes) {
  // The object name runs past byte 255; the next line is read normally.
  const std::string head = "{2} 3-118 Paint Shapes ";
  const std::string object(300, 'X');
  WriteIndex(head + object + "\r\n{1} 7-004 Reset Shapes ----\r\n");
  EXPECT_EQ(Scan(), -1);
  EXPECT_EQ(Totals.IndexItemCount, 2);
  // `head` is 23 bytes long, so 255 - 23 = 232 of the 300 X's make up the name. The other 68 must
  // be passed over and not be taken for a line of their own.
  EXPECT_NE(Entry("SHAPES.PAINT." + std::string(255 - head.size(), 'X')), nullptr);
  EXPECT_NE(Entry("SHAPES.RESET"), nullptr);
}

// A line that begins with ";" is no index line even with a volume word further on. Finding no
// topics is not an error: the remark is still shown, with 0.
TEST_F(IndexFileTest, FileWithoutIndexLinesHasNoTopics) {
  UseWindow();
  WriteIndex("just text\r\n\r\n; {1} 1-001 Not Counted Here\r\n");
  EXPECT_EQ(Scan(), -1);
  EXPECT_EQ(Totals.IndexItemCount, 0);
  EXPECT_EQ(IndexEntryCountForTesting(), 0u);
  EXPECT_NE(RowShowing("There are 0 topics in the index."), 0);
}

TEST_F(IndexFileTest, MissingFileEndsTheRunNamingIt) {
  Files().IndexFileName = (dir_.path() / "NOINDEX.TXT").string();
  EXPECT_EQ(Scan(), 1);
  const std::string cause =
      "Cause of Termination: Index file \"" + Files().IndexFileName + "\" not found.";
  EXPECT_NE(platform_.display.text.find(cause), std::string::npos) << platform_.display.text;
  EXPECT_EQ(platform_.display.text.find("topics in the index."), std::string::npos);
}

// With only two index lines both records are still waiting when the text ends, so the bad volume
// is met in the loop that empties the wait, before the remark.
TEST_F(IndexFileTest, VolumeAboveNineInTheFileEndsTheRun) {
  WriteIndex("{2} 3-118 Paint Shapes Circle\r\n{10} 1-001 Load Streams Stream\r\n");
  EXPECT_EQ(Scan(), 1);
  EXPECT_NE(platform_.display.text.find("Found volume > 9 in index."), std::string::npos);
  EXPECT_EQ(platform_.display.text.find("topics in the index."), std::string::npos);
}

// The scan as the reader's loop made it: each line read by NextLine and
// taken 16 index lines later.
void ScanLineByLine(std::vector<std::string>* index_lines) {
  ShowStatus("Scanning index file.", kStatusAction);
  const std::string name = Files().IndexFileName;
  if (!FileExists(name)) FatalError("Index file \"" + name + "\" not found.");
  TextReader reader(kLargeBufferSize);
  OpenIndexFile(reader);
  ReserveIndexEntries(static_cast<size_t>(reader.SizeHint() / 20));
  IndexScan scan;
  std::deque<std::string> ahead;
  std::string_view line;
  while (reader.NextLine(&line)) {
    const std::string_view trimmed = StripEndsView(line);
    // Other lines are dropped before the queue, so the distance of 16 is counted in index lines
    // only.
    if (!IsIndexLine(trimmed)) continue;
    // The oldest line is taken when the seventeenth arrives. If a read fails after 40 index lines,
    // NextLine throws with 16 still queued, so just 24 have been counted; the scan in blocks has
    // to end with the same number.
    if (ahead.size() == 16) {
      ProcessIndexLine(ahead.front(), scan);
      ahead.pop_front();
    }
    // Stored as a string of its own, since `trimmed` points at text that the next NextLine may
    // replace.
    ahead.emplace_back(trimmed);
    index_lines->emplace_back(trimmed);
  }
  // The last lines, 16 at most, are taken before the close, so a fatal line among them is reported
  // ahead of a close that would fail.
  for (; !ahead.empty(); ahead.pop_front()) ProcessIndexLine(ahead.front(), scan);
  reader.Close();
  ShowStatus("There are " + FormatNumber(Totals.IndexItemCount) + " topics in the index.",
             kStatusRemark);
}

/// All that a scan leaves to be seen.
struct ScanOutcome {
  int exit_code = -1;  // -1: the scan went through
  std::string shown;
  std::string run_time_error;
  int32_t items = 0;
  uint16_t multi_keys = 0;
  size_t entries = 0;
  // One text for each line: "2/3118" for volume and page, "-" for no entry, with " m" added when
  // its method is a multi-object key.
  std::vector<std::string> lookups;  // of every index line's key and method
  std::vector<std::pair<size_t, int>> reads;
};

/// The outcomes are the same, but that a scan in blocks that a line ended
/// may have read ahead of that line.
::testing::AssertionResult SameOutcome(const ScanOutcome& got, const ScanOutcome& want) {
  // After exit code 1 the wanted reads need only be the start of the reads made; any other outcome
  // needs the very same list. The size is compared first because std::equal would otherwise run
  // past the end of a shorter got.reads.
  const bool same_reads =
      want.exit_code == 1 ? got.reads.size() >= want.reads.size() &&
                                std::equal(want.reads.begin(), want.reads.end(), got.reads.begin())
                          : got.reads == want.reads;
  if (got.exit_code == want.exit_code && got.shown == want.shown &&
      got.run_time_error == want.run_time_error && got.items == want.items &&
      got.multi_keys == want.multi_keys && got.entries == want.entries &&
      got.lookups == want.lookups && same_reads) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << ::testing::PrintToString(got) << "\n  instead of\n"
                                       << ::testing::PrintToString(want);
}

// googletest finds this by its name and signature when PrintToString is called. It leaves out the
// lookups and the sizes of the reads, so two texts that look alike point to a difference there.
void PrintTo(const ScanOutcome& o, std::ostream* out) {
  *out << "exit " << o.exit_code << ", items " << o.items << ", multi-object keys " << o.multi_keys
       << ", entries " << o.entries << ", " << o.reads.size() << " reads, shown [" << o.shown
       << "] [" << o.run_time_error << "]";
}

class IndexScanOrderTest : public ::testing::Test {
 protected:
  // The worker count that InBlocks sets outlasts the fixture, so it is put back for the tests that
  // follow.
  void TearDown() override { SetIndexWorkersForTesting(-1); }

  /// Runs `scan` over `text` with operation `fail_at` failing (0: none).
  template <typename Scan>
  ScanOutcome Run(const std::string& text, long fail_at, Scan scan) {
    // One name for one text: the memory files keep what a name held when it
    // was first opened, and the reports name the file.
    std::string& name = names_[text];
    // The lookup above has already inserted the text, so the size counts it and the first name is
    // I1.IDX.
    if (name.empty()) name = "I" + std::to_string(names_.size()) + ".IDX";
    memory_.files[name] = text;
    PlatformScope platform;
    // Set before the faulty files are put in place, so that the failures and the log apply to
    // reads of memory_.
    Services().files = &memory_;
    FaultyFilesScope faults;
    faults.files.FailOperation(fail_at, kDosReadFault);
    ResetRunState();
    Options.EmulateMode = true;
    Files().IndexFileName = name;
    ScanOutcome o;
    try {
      scan();
    } catch (const RunEnd& end) {
      o.exit_code = end.exit_code;
    }
    o.shown = platform.display.text;
    o.run_time_error = platform.display.run_time_error;
    o.items = Totals.IndexItemCount;
    o.multi_keys = Totals.MultiKeyCount;
    o.entries = IndexEntryCountForTesting();
    // Walks the lines of the reference scan and not the table, so a line that was never taken
    // shows up as "-" in both outcomes.
    for (const std::string& line : index_lines_) {
      const IndexLine fields = ParseIndexLine(line);
      const IndexEntry* entry = FindIndexEntry(IndexLineKey(fields));
      o.lookups.push_back(entry == nullptr
                              ? "-"
                              : std::to_string(entry->Volume) + "/" + std::to_string(entry->Page));
      if (HasMultiObjectKey(MethodKey(fields.MethodName))) o.lookups.back() += " m";
    }
    for (const FileOpRecord& r : faults.files.Log()) {
      if (r.op == FileOp::kRead) o.reads.emplace_back(r.size, r.result);
    }
    operations_ = faults.files.Operations();
    // Must stay after the copying into `o`, which reads this run's totals, table and keys.
    ResetRunState();
    return o;
  }

  ScanOutcome LineByLine(const std::string& text, long fail_at) {
    index_lines_.clear();
    std::vector<std::string> lines;
    ScanOutcome o = Run(text, fail_at, [&lines] { ScanLineByLine(&lines); });
    if (fail_at == 0) {
      // The lines of the whole text, so that both scans are looked at the
      // same way.
      index_lines_ = lines;
      // The first run had no lines to look up, so it is repeated now that they are known. This run
      // appends to `lines` again, which leaves the copy in index_lines_ as it was.
      o = Run(text, fail_at, [&lines] { ScanLineByLine(&lines); });
    }
    return o;
  }

  ScanOutcome InBlocks(const std::string& text, long fail_at, int workers) {
    SetIndexWorkersForTesting(workers);
    return Run(text, fail_at, [] { ScanIndexFile(); });
  }

  MemoryFileSystem memory_;
  std::map<std::string, std::string> names_;
  long operations_ = 0;
  std::vector<std::string> index_lines_;
};

// The scan in blocks, with and without workers, ends as the reader's loop
// does: the same entries, counts, reads and screen, and, when a file
// operation fails or a line ends the run, the same report after as many
// lines taken.
TEST_F(IndexScanOrderTest, BlocksEndTheScanWhereTheReadersLoopEndsIt) {
  for (const IndexTextCase& c : IndexTextCases()) {
    SCOPED_TRACE(c.what);
    const ScanOutcome want = LineByLine(c.text, 0);
    // Copied at once, because each later run overwrites operations_.
    const long operations = operations_;
    EXPECT_TRUE(SameOutcome(InBlocks(c.text, 0, 0), want)) << "without workers";
    EXPECT_TRUE(SameOutcome(InBlocks(c.text, 0, 3), want)) << "with workers";
    // Counts from the open, through the reads, to the close. The reference is run again for each
    // n, since every failure point leaves a different number of lines taken.
    for (long n = 1; n <= operations; ++n) {
      SCOPED_TRACE("operation " + std::to_string(n) + " failing");
      const ScanOutcome failed = LineByLine(c.text, n);
      EXPECT_TRUE(SameOutcome(InBlocks(c.text, n, 3), failed));
    }
  }
}

// Running out of room in the table ends the run at the same line.
TEST_F(IndexScanOrderTest, OutOfMemoryComesAtTheSameLine) {
  const std::string text = IndexFiller(3 * kIndexBlockBytes);
  for (const size_t limit : {size_t{300000}, size_t{600000}, size_t{700000}}) {
    SCOPED_TRACE("arena limit " + std::to_string(limit));
    const ScopedIndexArenaLimit arena(limit);
    const ScanOutcome want = LineByLine(text, 0);
    // Makes sure the limit is really hit. With too short a text both scans would go through and
    // compare as equal without testing anything.
    EXPECT_NE(want.shown.find("Out of memory."), std::string::npos);
    EXPECT_TRUE(SameOutcome(InBlocks(text, 0, 3), want));
    EXPECT_TRUE(SameOutcome(InBlocks(text, 0, 0), want));
  }
}

}  // namespace
