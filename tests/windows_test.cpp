// The Windows program against the native one: run under Wine
// (make test-windows), each case runs both on copies of one tree and
// compares every file byte for byte, the exit code and the output.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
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

}  // namespace
