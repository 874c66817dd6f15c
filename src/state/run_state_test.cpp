#include "state/run_state.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "kit/files/dos_name.h"
#include "test_support/dups_test_support.h"
#include "test_support/platform_scope.h"

namespace {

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
