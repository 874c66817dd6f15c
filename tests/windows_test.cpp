// The Windows program against the native one: run under Wine
// (make test-windows), each case runs both on copies of one tree and
// compares every file byte for byte, the exit code and the output.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/binary_run.h"
#include "support/help_tree.h"

namespace {

namespace fs = std::filesystem;

class WindowsProgram : public testing::Test {
 protected:
  void SetUp() override {
    if (!TestingWindowsProgram()) GTEST_SKIP() << "runs with the Windows program under test";
  }
};

BinaryResult RunNative(const ScratchDir& dir, const std::vector<std::string>& args) {
  std::vector<std::string> argv{TORVANEL_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunCommand(argv, dir.path().string());
}

void CopyDemoTree(const ScratchDir& dir) {
  fs::copy(fs::path(TORVANEL_SOURCE_DIR) / "examples", dir.path(), fs::copy_options::recursive);
}

TEST_F(WindowsProgram, DemoTreeGivesTheSameFilesAsTheNativeProgram) {
  const std::vector<std::vector<std::string>> runs = {
      {"DEMO.TXT", "MANUAL.IDX", "/L", "/D", "/N"},
      {"DEMO.TXT", "MANUAL.IDX", "/E"},  // and once more over the rewritten tree
  };
  ScratchDir native;
  ScratchDir windows;
  CopyDemoTree(native);
  CopyDemoTree(windows);
  for (const auto& args : runs) {
    SCOPED_TRACE(args.back());
    BinaryResult expected = RunNative(native, args);
    BinaryResult got = RunBinary(windows, args);
    ASSERT_EQ(expected.exit_code, 0) << expected.output;
    EXPECT_EQ(got.exit_code, expected.exit_code);
    EXPECT_EQ(got.output, expected.output);
    EXPECT_EQ(ReadFiles(windows.path()), ReadFiles(native.path()));
  }
  EXPECT_TRUE(windows.Exists("NEWXREFS.TXT"));
}

TEST_F(WindowsProgram, GeneratedTreeWithSubdirectoryGivesTheSameFiles) {
  HelpTreeShape shape;
  shape.files = 6;
  shape.topics_per_file = 30;
  shape.subdirectory = true;  // help sources named HELP\NAME.TXT
  shape.long_line_every = 7;
  const HelpTree tree = MakeHelpTree(shape);
  ScratchDir native;
  ScratchDir windows;
  WriteFiles(native.path(), tree.files);
  WriteFiles(windows.path(), tree.files);
  const std::vector<std::string> args = {tree.top_name, tree.index_name, "/L", "/D"};
  BinaryResult expected = RunNative(native, args);
  BinaryResult got = RunBinary(windows, args);
  ASSERT_EQ(expected.exit_code, 0) << expected.output;
  EXPECT_EQ(got.exit_code, 0) << got.output;
  EXPECT_EQ(got.output, expected.output);
  EXPECT_EQ(ReadFiles(windows.path()), ReadFiles(native.path()));
}

// Windows resolves a drive and an absolute name itself; Wine maps the root
// of this machine to drive Z:.
TEST_F(WindowsProgram, DriveAndAbsoluteNamesFindTheFiles) {
  ScratchDir native;
  CopyDemoTree(native);
  ASSERT_EQ(RunNative(native, {"DEMO.TXT", "MANUAL.IDX", "/N"}).exit_code, 0);
  std::string windows_dir;
  for (const std::string& name : {std::string("absolute"), std::string("drive")}) {
    SCOPED_TRACE(name);
    ScratchDir windows;
    CopyDemoTree(windows);
    std::string path = windows.path().string();
    if (name == "drive") {
      std::replace(path.begin(), path.end(), '/', '\\');
      path = "Z:" + path;
    }
    const std::string separator = name == "drive" ? "\\" : "/";
    BinaryResult r =
        RunBinary(windows, {path + separator + "demo.txt", path + separator + "MANUAL.IDX", "/N"});
    EXPECT_EQ(r.exit_code, 0) << r.output;
    EXPECT_EQ(ReadFiles(windows.path()), ReadFiles(native.path()));
  }
}

// A help source whose full name is longer than the 260 characters of a
// classic Windows name, in a directory nested that deep below the current
// one (an include line is looked at as its first 255 characters). Wine starts
// no program in a current directory that long.
TEST_F(WindowsProgram, NamesLongerThan260CharactersWork) {
  std::string nested;  // with "!INCLUDE " and "SHAPES.TXT" a line of 250 characters
  for (char c = 'A'; c <= 'C'; ++c) nested += std::string(76, c) + "/";
  std::vector<std::map<std::string, std::string>> trees;
  std::vector<BinaryResult> results;
  for (const std::string& program : {std::string(TORVANEL_BINARY), ProgramUnderTest()}) {
    ScratchDir dir;
    CopyDemoTree(dir);
    fs::create_directories(dir.path() / nested);
    fs::rename(dir.path() / "SHAPES.TXT", dir.path() / nested / "SHAPES.TXT");
    ASSERT_GT((dir.path() / nested / "SHAPES.TXT").string().size() + 2, 260u);  // and "Z:"
    std::string top = dir.Read("DEMO.TXT");
    const std::string line = "!INCLUDE SHAPES.TXT";
    const size_t at = top.find(line);
    ASSERT_NE(at, std::string::npos);
    top.replace(at, line.size(), "!INCLUDE " + nested + "SHAPES.TXT");
    dir.Write("DEMO.TXT", top);
    results.push_back(RunCommand({program, "DEMO.TXT", "MANUAL.IDX", "/L", "/D"}, dir.path()));
    trees.push_back(ReadFiles(dir.path()));
  }
  ASSERT_EQ(results[0].exit_code, 0) << results[0].output;
  EXPECT_EQ(results[1].exit_code, 0) << results[1].output;
  EXPECT_EQ(results[1].output, results[0].output);
  EXPECT_EQ(trees[1], trees[0]);
}

}  // namespace
