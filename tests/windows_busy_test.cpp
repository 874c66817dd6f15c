// The Windows program against files and directories that others hold, under
// Wine: a help source that another program keeps open for a moment, and a
// directory that another user's run holds. The holder is a small Windows
// program of the tests (TORVANEL_TEST_HOLD, which scripts/test-windows.sh
// sets), run under Wine beside the program.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/binary_run.h"
#include "support/help_tree.h"

namespace {

namespace fs = std::filesystem;

constexpr char kBusyCause[] = "Another run of TORVANEL is using this directory.";

class WindowsBusy : public testing::Test {
 protected:
  void SetUp() override {
    const char* hold = std::getenv("TORVANEL_TEST_HOLD");
    if (!TestingWindowsProgram() || hold == nullptr || *hold == '\0') {
      GTEST_SKIP() << "runs with the Windows program and its holder (TORVANEL_TEST_HOLD)";
    }
    hold_ = hold;
  }
  std::string hold_;
};

// The name of a host path as Wine shows it to a Windows program.
std::string WindowsName(const fs::path& path) {
  std::string name = "Z:" + path.string();
  std::replace(name.begin(), name.end(), '/', '\\');
  return name;
}

// Starts the holder with `args` and waits until it holds what it was asked
// to; pclose waits for its end.
FILE* StartHolder(const std::string& hold, const std::vector<std::string>& args) {
  std::string command = "'" + hold + "'";
  for (const std::string& arg : args) command += " '" + arg + "'";
  FILE* holder = popen((command + " </dev/null").c_str(), "r");
  if (holder == nullptr) return nullptr;
  char line[64] = {};
  // The C runtime of a Windows program ends its lines with CR LF.
  if (std::fgets(line, sizeof line, holder) == nullptr || std::string(line) != "held\r\n") {
    pclose(holder);
    return nullptr;
  }
  return holder;
}

// A help source held open by another program from before the run until a
// while after the run has started is waited for: held for less than about a
// second it is read, or replaced, as if it were free; held longer, the run
// ends with error 5 at the rename and the file keeps its text.
TEST_F(WindowsBusy, AHelpSourceHeldOpenByAnotherProgramIsWaitedForAboutASecond) {
  struct Case {
    const char* name;
    const char* share;  // what the holder lets others do with the file
    const char* hold_ms;
    int exit_code;
  };
  const Case cases[] = {
      {"sharing nothing for a moment", "none", "300", 0},
      {"sharing reading for a moment", "read", "300", 0},
      {"sharing reading for three seconds", "read", "3000", 5},
  };
  ScratchDir native;
  fs::copy(fs::path(TORVANEL_SOURCE_DIR) / "examples", native.path(), fs::copy_options::recursive);
  const std::vector<std::string> args = {"DEMO.TXT", "MANUAL.IDX", "/L", "/D"};
  std::vector<std::string> native_run = {TORVANEL_BINARY};
  native_run.insert(native_run.end(), args.begin(), args.end());
  ASSERT_EQ(RunCommand(native_run, native.path().string()).exit_code, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    fs::copy(fs::path(TORVANEL_SOURCE_DIR) / "examples", dir.path(), fs::copy_options::recursive);
    const std::string original = dir.Read("SHAPES.TXT");
    FILE* holder = StartHolder(hold_, {"file", WindowsName(dir.path() / "SHAPES.TXT"), c.share,
                                       WindowsName(dir.path()), c.hold_ms});
    ASSERT_NE(holder, nullptr);
    BinaryResult r = RunBinary(dir, args);
    EXPECT_EQ(pclose(holder), 0);
    EXPECT_EQ(r.exit_code, c.exit_code) << r.output;
    if (c.exit_code == 0) {
      EXPECT_EQ(ReadFiles(dir.path()), ReadFiles(native.path()));
    } else {
      EXPECT_NE(r.output.find("Runtime error 5 (file access denied) renaming \"ADDREFS$.$$$\" to "
                              "\"SHAPES.TXT\"."),
                std::string::npos)
          << r.output;
      EXPECT_EQ(dir.Read("SHAPES.TXT"), original);
    }
  }
}

// Another user's run holds the directory: its mutex exists, and this user may
// not open it. The run ends at once as for a run of the same user.
TEST_F(WindowsBusy, ADirectoryThatAnotherUsersRunHoldsIsBusy) {
  ScratchDir dir;
  fs::copy(fs::path(TORVANEL_SOURCE_DIR) / "examples", dir.path(), fs::copy_options::recursive);
  const auto before = ReadFiles(dir.path());
  FILE* holder = StartHolder(hold_, {"mutex", WindowsName(dir.path()), "3000"});
  ASSERT_NE(holder, nullptr);
  BinaryResult r = RunBinary(dir, {"DEMO.TXT", "MANUAL.IDX", "/L", "/D"});
  EXPECT_EQ(r.exit_code, 1) << r.output;
  EXPECT_NE(r.output.find(kBusyCause), std::string::npos) << r.output;
  EXPECT_EQ(ReadFiles(dir.path()), before);
  pclose(holder);
}

}  // namespace
