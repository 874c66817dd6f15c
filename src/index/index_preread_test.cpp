#include "index/index_preread.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "index/index_file.h"
#include "index/key_table.h"
#include "index/multi_object_keys.h"
#include "kit/files/dos_file.h"
#include "kit/process/run_end.h"
#include "kit/text/text.h"
#include "run/run_reset.h"
#include "run/run_sequence.h"
#include "state/run_state.h"
#include "support/binary_run.h"
#include "test_support/dups_test_support.h"
#include "test_support/index_texts.h"
#include "test_support/memory_files_scope.h"
#include "test_support/platform_scope.h"
#include "test_support/test_limits.h"

namespace {

/// The trimmed index lines of the file, as the scan looks at them.
std::vector<std::string> IndexLinesOf(const std::string& path) {
  std::vector<std::string> lines;
  TextReader reader(kLargeBufferSize);
  reader.Open(path);
  std::string_view line;
  while (reader.NextLine(&line)) {
    const std::string_view trimmed = StripEndsView(line);
    if (IsIndexLine(trimmed)) lines.emplace_back(trimmed);
  }
  reader.Close();
  return lines;
}

/// The run's counts, and what its tables hold for each of `lines`.
std::vector<std::string> RunTables(const std::vector<std::string>& lines) {
  std::vector<std::string> held = {std::to_string(Totals.IndexItemCount),
                                   std::to_string(Totals.MultiKeyCount),
                                   std::to_string(IndexEntryCountForTesting())};
  for (const std::string& line : lines) {
    const IndexLine fields = ParseIndexLine(line);
    const IndexEntry* entry = FindIndexEntry(IndexLineKey(fields));
    held.push_back(
        entry == nullptr ? "-" : std::to_string(entry->Volume) + "/" + std::to_string(entry->Page));
    if (HasMultiObjectKey(MethodKey(fields.MethodName))) held.back() += " m";
  }
  return held;
}

class IndexPrereadTest : public ::testing::Test {
 protected:
  void SetUp() override { Fresh(); }
  void TearDown() override { ResetRunState(); }

  static void Fresh() {
    ResetRunState();
    Options.EmulateMode = true;
  }

  std::string Write(const std::string& name, const std::string& text) {
    dir_.Write(name, text);
    return (dir_.path() / name).string();
  }

  /// Runs the scan of `path`; the exit code of a run it ended, or -1.
  static int Scan(const std::string& path) {
    Files().IndexFileName = path;
    try {
      ScanIndexFile();
    } catch (const RunEnd& end) {
      return end.exit_code;
    }
    return -1;
  }

  PlatformScope platform_;
  ScratchDir dir_;
};

// A pre-read that read the file through gives the run the entries,
// multi-object keys and counts that the scan makes; a file with a line that
// ends the run is left to the scan.
TEST_F(IndexPrereadTest, WhatIsAdoptedIsWhatTheScanMakes) {
  for (const IndexTextCase& c : IndexTextCases()) {
    SCOPED_TRACE(c.what);
    const std::string path = Write("I.IDX", c.text);
    const std::vector<std::string> lines = IndexLinesOf(path);
    Fresh();
    const int scanned = Scan(path);
    const std::vector<std::string> want = RunTables(lines);
    Fresh();
    StartIndexPreread(path);
    if (scanned != -1) {
      EXPECT_FALSE(AdoptIndexPreread(path));
      continue;
    }
    ASSERT_TRUE(AdoptIndexPreread(path));
    EXPECT_EQ(RunTables(lines), want);
  }
}

// Whatever keeps a pre-read from reading the file through drops it, and the
// scan then ends the run as it does without one.
TEST_F(IndexPrereadTest, TroubleLeavesTheFileToTheScan) {
  const std::string entries = IndexFiller(3 * kIndexBlockBytes);
  struct Case {
    const char* what;
    std::function<std::string()> index;  // makes the index, gives its name
    const char* cause;                   // of the scan's end, "" when it goes through
  };
  ScratchCurrentDir cwd;
  const std::string fifo = (cwd.dir.path() / "PIPE.IDX").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const Case cases[] = {
      {"a volume above 9",
       [&] { return Write("BAD.IDX", entries + "{10} 1-001 Load Streams Stream\r\n"); },
       "Found volume > 9 in index."},
      {"a named pipe", [&] { return fifo; }, "is not a regular file."},
      {"no such file", [&] { return (dir_.path() / "NONE.IDX").string(); }, "not found."},
      {"one of the run's own files",
       [&] {
         cwd.dir.Write("TORVANEL.DUP", entries);
         return std::string("TORVANEL.DUP");
       },
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fresh();
    const std::string name = c.index();
    StartIndexPreread(name);
    EXPECT_FALSE(AdoptIndexPreread(name));
    Fresh();
    StartIndexPreread(name);
    const int exit_code = Scan(name);
    EXPECT_EQ(exit_code, *c.cause == '\0' ? -1 : 1);
    EXPECT_NE(platform_.display.text.find(c.cause), std::string::npos) << platform_.display.text;
  }
  {
    SCOPED_TRACE("no room in the table's arena");
    const std::string path = Write("BIG.IDX", entries);
    const ScopedIndexArenaLimit arena(300000);
    Fresh();
    StartIndexPreread(path);
    EXPECT_FALSE(AdoptIndexPreread(path));
    StartIndexPreread(path);
    EXPECT_EQ(Scan(path), 1);
    EXPECT_NE(platform_.display.text.find("Out of memory."), std::string::npos);
  }
  {
    SCOPED_TRACE("the test file systems are used from one thread only");
    MemoryFilesScope memory;
    memory.disk.files["M.IDX"] = entries;
    Fresh();
    StartIndexPreread("M.IDX");
    EXPECT_FALSE(AdoptIndexPreread("M.IDX"));
  }
}

// A window-mode run reads its index ahead and rewrites the files as an /E run
// does; a run that ends before its scan leaves no pre-read behind.
TEST_F(IndexPrereadTest, WindowRunsUseItAndLeaveNothingBehind) {
  ScratchCurrentDir cwd;
  const std::string index = IndexFiller(2 * kIndexBlockBytes);
  const std::string help =
      "!TOPIC 1 Method1001\r\n\x02Method1001\x05Unit\x05\r\nText.\r\n;\r\n"
      "!TOPIC 2 Method1002\r\n\x02Method1002\r\nText.\r\n;\r\n";
  const auto tree = [&] {
    cwd.dir.Write("TOP.TXT", "!INCLUDE A.TXT\r\n");
    cwd.dir.Write("A.TXT", help);
    cwd.dir.Write("MANUAL.IDX", index);
  };
  const auto read = [&](const char* name) {
    TextReader reader(kLargeBufferSize);
    reader.Open(name);
    std::string all;
    while (!reader.AtEnd()) all += reader.ReadLine() + "\n";
    reader.Close();
    return all;
  };
  tree();
  ASSERT_EQ(RunTorvanel({"TOP.TXT", "MANUAL.IDX", "/E", "/N", "/L"}), 0) << platform_.display.text;
  const std::string want_help = read("A.TXT");
  const std::string want_log = read("TORVANEL.LOG");
  tree();
  ASSERT_EQ(RunTorvanel({"TOP.TXT", "MANUAL.IDX", "/N", "/L"}), 0) << platform_.display.text;
  EXPECT_EQ(read("A.TXT"), want_help);
  EXPECT_EQ(read("TORVANEL.LOG"), want_log);
  EXPECT_FALSE(AdoptIndexPreread("MANUAL.IDX")) << "the run took its pre-read";
  // The start of a window-mode run reads the index ahead; one in /E does not.
  tree();
  StartRun({"TOP.TXT", "MANUAL.IDX", "/N"});
  EXPECT_TRUE(AdoptIndexPreread("MANUAL.IDX"));
  ResetRunState();
  StartRun({"TOP.TXT", "MANUAL.IDX", "/E", "/N"});
  EXPECT_FALSE(AdoptIndexPreread("MANUAL.IDX"));
  ResetRunState();

  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"MISSING.TXT", "MANUAL.IDX", "/N"},
        std::vector<std::string>{"TOP.TXT", "MANUAL.IDX", "/N", "/X"}}) {
    SCOPED_TRACE(args[0] + " " + args.back());
    EXPECT_EQ(RunTorvanel(args), 1);
    EXPECT_FALSE(AdoptIndexPreread("MANUAL.IDX"));
  }
}

}  // namespace
