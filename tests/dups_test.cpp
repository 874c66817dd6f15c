// End-to-end runs of the duplicate methods: the fixture tree of
// tests/fixtures/dups run through the whole program, every file of the result
// compared byte for byte with the expected tree.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "kit/sort/large_array.h"
#include "run/run_sequence.h"
#include "support/binary_run.h"
#include "test_support/dups_test_support.h"
#include "test_support/faulty_file_system.h"
#include "test_support/platform_scope.h"
#include "test_support/test_limits.h"

namespace {

namespace fs = std::filesystem;

const fs::path kFixture = fs::path(TORVANEL_SOURCE_DIR) / "tests" / "fixtures" / "dups";

std::map<std::string, std::string> ReadTree(const fs::path& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(dir)) {
    std::ifstream in(entry.path(), std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    files[entry.path().filename().string()] = bytes.str();
  }
  return files;
}

void CopyInput(const ScratchDir& dir) {
  for (const auto& [name, bytes] : ReadTree(kFixture / "input")) dir.Write(name, bytes);
}

// Compares file by file, so that a failure names the file that differs.
void ExpectTree(const ScratchDir& dir, std::map<std::string, std::string> expected) {
  std::map<std::string, std::string> actual = ReadTree(dir.path());
  std::vector<std::string> actual_names, expected_names;
  for (const auto& [name, bytes] : actual) actual_names.push_back(name);
  for (const auto& [name, bytes] : expected) expected_names.push_back(name);
  EXPECT_EQ(actual_names, expected_names);
  for (const auto& [name, bytes] : expected) {
    if (actual.count(name)) {
      EXPECT_EQ(actual[name], bytes) << name;
    }
  }
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(DupsEndToEnd, FixtureTreeByteForByteAndASecondRunChangesNothing) {
  const std::map<std::string, std::string> expected = ReadTree(kFixture / "expected");
  // With and without the plain lines of /E the files come out the same.
  for (const std::vector<std::string>& switches :
       {std::vector<std::string>{"/E", "/N", "/D"}, std::vector<std::string>{"/N", "/D"}}) {
    SCOPED_TRACE(switches[0]);
    ScratchDir dir;
    CopyInput(dir);
    std::vector<std::string> args = {"HELP.TXT", "MANUAL.IDX"};
    args.insert(args.end(), switches.begin(), switches.end());
    BinaryResult first = RunBinary(dir, args);
    ASSERT_EQ(first.exit_code, 0) << first.output;
    ExpectTree(dir, expected);

    // Over its own output the program finds the include in place, replaces the
    // reference lines and writes the same topics again.
    BinaryResult second = RunBinary(dir, args);
    ASSERT_EQ(second.exit_code, 0) << second.output;
    ExpectTree(dir, expected);
    EXPECT_EQ(Count(dir.Read("HELP.TXT"), "!INCLUDE NEWXREFS.TXT"), 1u);
  }
}

TEST(DupsEndToEnd, WithoutListingTheDuplicateFileIsGone) {
  ScratchDir dir;
  CopyInput(dir);
  BinaryResult r = RunBinary(dir, {"HELP.TXT", "MANUAL.IDX", "/E", "/N"});
  ASSERT_EQ(r.exit_code, 0) << r.output;
  std::map<std::string, std::string> expected = ReadTree(kFixture / "expected");
  expected.erase("TORVANEL.DUP");
  ExpectTree(dir, expected);
}

TEST(DupsEndToEnd, NoDuplicatesLeaveAnEmptyDuplicateFile) {
  ScratchDir dir;
  CopyInput(dir);
  // Every method on one entry line only: nothing is defined in two objects.
  const std::string index =
      DosLines({"{1} 1-010 Init Windows Window", "{1} 1-030 Draw Windows Window",
                "{1} 1-020 Init Windows Frame"});
  dir.Write("MANUAL.IDX", index);
  dir.Write("NEWXREFS.TXT", "left alone");
  const std::string top = dir.Read("HELP.TXT");
  BinaryResult r = RunBinary(dir, {"HELP.TXT", "MANUAL.IDX", "/E", "/N", "/D"});
  ASSERT_EQ(r.exit_code, 0) << r.output;
  EXPECT_EQ(dir.Read("TORVANEL.DUP"), "");
  EXPECT_EQ(dir.Read("NEWXREFS.TXT"), "left alone");
  EXPECT_EQ(dir.Read("HELP.TXT"), top);
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"HELP.TXT", "MANUAL.IDX", "MENUS.TXT",
                                                  "NEWXREFS.TXT", "TORVANEL.DUP", "WINDOWS.TXT"}));
}

// The whole run in this process with the array forced onto its spill file:
// the same files, and TORVANEL.ARR made and removed.
TEST(DupsEndToEnd, SpillFileForcedGivesTheSameTree) {
  PlatformScope platform;
  ScratchCurrentDir cwd;
  CopyInput(cwd.dir);
  int exit_code = -1;
  long created = 0, removed = 0;
  {
    const ScopedArrayAllowance allowance(16);
    FaultyFilesScope faulty;
    exit_code = RunTorvanel({"HELP.TXT", "MANUAL.IDX", "/E", "/N", "/D"});
    for (const FileOpRecord& r : faulty.files.Log()) {
      if (!r.path.ends_with("TORVANEL.ARR")) continue;
      if (r.op == FileOp::kCreateForWrite) ++created;
      if (r.op == FileOp::kRemove) ++removed;
    }
  }
  ASSERT_EQ(exit_code, 0) << platform.display.text;
  EXPECT_EQ(created, 1);
  EXPECT_EQ(removed, 1);
  ExpectTree(cwd.dir, ReadTree(kFixture / "expected"));
}

// 65536 records leave the 16-bit DuplicateCount at 0; the records are sorted
// and linked all the same.
TEST(DupsEndToEnd, RecordsAreSortedWhenTheirCountWrapsToZero) {
  ScratchDir dir;
  const int kTopics = 65536;
  std::string help;
  help.reserve(kTopics * 32);
  for (int i = 0; i < kTopics; ++i) {
    const char* object = i % 2 ? "Circle" : "Square";
    help +=
        "!TOPIC " + std::to_string(i % 60000) + " Init\r\n\x02Init\x05" + object + "\x05\r\n;\r\n";
  }
  dir.Write("SHAPES.TXT", help);
  dir.Write("TOP.TXT", "!INCLUDE SHAPES.TXT\r\n");
  dir.Write("INDEX.IDX", "{1} 1-001 Init Shapes Circle\r\n{1} 1-002 Init Shapes Square\r\n");
  BinaryResult r = RunBinary(dir, {"TOP.TXT", "INDEX.IDX", "/E", "/N"});
  ASSERT_EQ(r.exit_code, 0) << r.output;
  std::string topics = dir.Read("NEWXREFS.TXT");
  EXPECT_EQ(Count(topics, "!TOPIC "), 1u);
  EXPECT_EQ(Count(topics,
                  "\x05"
                  "CIRCLE\x05"),
            size_t{kTopics / 2});
  EXPECT_EQ(Count(topics,
                  "\x05"
                  "SQUARE\x05"),
            size_t{kTopics / 2});
  EXPECT_EQ(dir.Read("TOP.TXT").rfind("!INCLUDE NEWXREFS.TXT\r\n", 0), 0u);
  EXPECT_FALSE(dir.Exists("TORVANEL.DUP"));
}

}  // namespace
