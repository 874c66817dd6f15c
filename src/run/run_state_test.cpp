#include "run/run_state.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "kit/files/dos_name.h"
#include "kit/run_end.h"
#include "kit/screen/console.h"
#include "run/run_sequence.h"
#include "run/status_display.h"
#include "test_support/dups_test_support.h"
#include "test_support/memory_files_scope.h"
#include "test_support/platform_scope.h"

namespace {

// A run that ends on a run-time error leaves its window up: nothing on the
// way to main closes it. The next run in the process starts from a clean
// state all the same.
TEST(RunStateTest, ResetAfterARunEndedByARunTimeErrorForgetsItsWindow) {
  PlatformScope platform;
  MemoryFilesScope files;
  files.disk.files["TOP.TXT"] = "!INCLUDE HELP.TXT\r\n";
  files.disk.files["MANUAL.IDX"] = "{1} 3-118 Paint Shapes Circle\r\n";
  files.disk.directories.push_back("ADDREFS$.$$$");  // the work file cannot be made

  EXPECT_EQ(RunTorvanel({"TOP.TXT", "MANUAL.IDX", "/N"}), 5) << platform.display.text;
  ASSERT_TRUE(StatusWindowOpen());
  ASSERT_NE(Console().window.left, 1);

  ResetRunState();
  EXPECT_FALSE(StatusWindowOpen());
  const ConsoleState fresh;
  EXPECT_EQ(Console().window.left, fresh.window.left);
  EXPECT_EQ(Console().window.top, fresh.window.top);
  EXPECT_EQ(Console().window.right, fresh.window.right);
  EXPECT_EQ(Console().window.bottom, fresh.window.bottom);
  EXPECT_EQ(Console().column, 1);
  EXPECT_EQ(Console().row, 1);
}

// The duty that a replacement left for an early end is run state: the reset
// forgets it.
TEST(RunStateTest, ResetForgetsWhatAnEarlyEndSettles) {
  PlatformScope platform;
  static int settled = 0;
  settled = 0;
  SetSettleBeforeRunEnd([] { ++settled; });
  SettleBeforeRunEnd();
  ASSERT_EQ(settled, 1);
  ResetRunState();
  SettleBeforeRunEnd();
  EXPECT_EQ(settled, 1);
}

// The run's own files in the current directory, found by what they are:
// under any letter case, through a hard or symbolic link either way, also
// when an earlier run left them. The answers are the same with the current
// directory kept, as a run keeps it.
TEST(RunStateTest, IsRunFileKnowsTheOwnFilesByWhatTheyAre) {
  PlatformScope platform;
  ScratchCurrentDir cwd;
  const ScratchDir& dir = cwd.dir;
  namespace fs = std::filesystem;
  dir.Write("A.TXT", "a");
  dir.Write("B.TXT", "b");
  dir.Write("C.TXT", "c");
  dir.Write("TORVANEL.DUP", "");
  dir.Write("torvanel.arr", "an earlier run's spill");  // in another letter case
  dir.Write("NEWXREFS.$$$", "an earlier run's work file");
  fs::create_hard_link(dir.path() / "torvanel.arr", dir.path() / "LINK.TXT");
  fs::create_hard_link(dir.path() / "B.TXT", dir.path() / "HARD.TXT");
  fs::create_symlink("C.TXT", dir.path() / "TORVANEL.LOG");
  fs::create_symlink("TORVANEL.DUP", dir.path() / "SYM.TXT");
  fs::create_symlink("NONE.TXT", dir.path() / "TORVANEL.$$$");
  struct Case {
    const char* name;
    bool own;
  } cases[] = {
      {"A.TXT", false},
      {"hard.txt", false},  // a hard link between two help sources
      {"TORVANEL.DUP", true},
      {".\\Torvanel.Dup", true},
      {"SYM.TXT", true},  // a link to an own file
      {"C.TXT", true},    // an own name that links to it
      {"TORVANEL.ARR", true},
      {"LINK.TXT", true},  // a hard link to an own file in another letter case
      {"newxrefs.$$$", true},
      {"ADDREFS$.$$$", false},  // none of the names that exist leads to it
      {"TORVANEL.$$$", false},  // a link that leads nowhere
      {"NONE.TXT", false},
      {"", false},
  };
  for (bool kept : {false, true}) {
    ForgetDirectoryListings();
    std::optional<CurrentDirectoryKept> keep;
    if (kept) keep.emplace();
    for (const Case& c : cases) EXPECT_EQ(IsRunFile(c.name), c.own) << c.name << " kept " << kept;
  }
  ForgetDirectoryListings();
}

}  // namespace
