#include "run/run_reset.h"

#include <gtest/gtest.h>

#include "kit/process/run_end.h"
#include "kit/screen/console.h"
#include "run/run_sequence.h"
#include "state/status_display.h"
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

}  // namespace
