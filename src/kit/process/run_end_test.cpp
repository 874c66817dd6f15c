/*
 * Checks how a run is ended early and how failed file operations turn into DOS error numbers and
 * report text. The mapping tests feed tables of system error codes, each with a flag for reading
 * or writing, and compare the numbers that come back. The report tests fix the wording character
 * by character. The tests that end a run catch the thrown RunEnd and read its exit code, so the
 * test process itself goes on.
 */
#include "kit/process/run_end.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "test_support/platform_scope.h"

namespace {

int settled = 0;
// Handed over by address as a plain function that captures nothing, so its count has to live at
// namespace scope.
void CountSettle() {
  ++settled;
}

// What is to be settled before an early end is called each time, until the
// run's reset forgets it.
TEST(RunEndSettle, SettleBeforeRunEndCallsWhatWasSetUntilForgotten) {
  // Forgetting first makes the next call run with nothing set, whatever ran before in this
  // process; that call must then do nothing.
  ForgetSettleBeforeRunEnd();
  settled = 0;
  SettleBeforeRunEnd();
  EXPECT_EQ(settled, 0);
  SetSettleBeforeRunEnd(&CountSettle);
  SettleBeforeRunEnd();
  SettleBeforeRunEnd();
  EXPECT_EQ(settled, 2);
  ForgetSettleBeforeRunEnd();
  SettleBeforeRunEnd();
  EXPECT_EQ(settled, 2);
}

// The flag decides only for codes without a number of their own: EIO and EINVAL give 100 reading
// and 101 writing. ENOSPC stays 101 and EROFS stays 150 with either flag.
TEST(RunEndErrors, ErrnoMapsToTheNearestDosNumber) {
  struct Case {
    int err;
    bool writing;
    int dos;
  } cases[] = {
      {0, false, 0},           {ENOENT, false, 2},  {ENOENT, true, 2},    {ENOTDIR, false, 3},
      {ENAMETOOLONG, true, 3}, {EMFILE, false, 4},  {ENFILE, true, 4},    {EACCES, false, 5},
      {EPERM, true, 5},        {EISDIR, false, 5},  {EXDEV, true, 17},    {EIO, false, 100},
      {EIO, true, 101},        {ENOSPC, true, 101}, {ENOSPC, false, 101}, {EFBIG, true, 101},
      {EDQUOT, true, 101},     {EROFS, true, 150},  {EROFS, false, 150},  {EINVAL, false, 100},
      {EINVAL, true, 101},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DosErrorFromErrno(c.err, c.writing), c.dos) << "errno " << c.err << " " << c.writing;
  }
}

// Code 23 appears twice because its number depends on the flag: 100 when reading, 101 when
// writing. Code 39 expects 101 although its flag says reading.
TEST(RunEndErrors, Win32ErrorsMapToTheNearestDosNumber) {
  struct Case {
    uint32_t err;
    bool writing;
    int dos;
    const char* name;
  } cases[] = {
      {0, true, 0, "success"},
      {2, false, 2, "file not found"},
      {3, true, 3, "path not found"},
      {123, false, 3, "invalid name"},
      {15, false, 3, "invalid drive"},
      {4, true, 4, "too many open files"},
      {5, true, 5, "access denied"},
      {32, false, 5, "sharing violation"},
      {183, true, 5, "already exists"},
      {17, true, 17, "not same device"},
      {19, true, 150, "write-protected medium"},
      {112, true, 101, "disk full"},
      {39, false, 101, "handle disk full"},
      {109, true, 101, "broken pipe"},
      {30, false, 100, "read fault"},
      {23, false, 100, "data error while reading"},
      {23, true, 101, "data error while writing"},
      {87, true, 101, "invalid parameter while writing"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DosErrorFromWin32(c.err, c.writing), c.dos) << c.name;
  }
}

TEST(RunEndErrors, ReportNamesNumberMeaningOperationAndFile) {
  EXPECT_EQ(RunTimeErrorText(101, "writing", "ADDREFS$.$$$"),
            "Runtime error 101 (disk write error) writing \"ADDREFS$.$$$\".");
  EXPECT_EQ(RunTimeErrorText(2, "opening", "help\\shapes.txt"),
            "Runtime error 2 (file not found) opening \"help\\shapes.txt\".");
  EXPECT_EQ(RunTimeErrorText(17, "renaming", "ADDREFS$.$$$"),
            "Runtime error 17 (not same device) renaming \"ADDREFS$.$$$\".");
  // The empty fourth argument is the target, so no "to" part appears and the rewrite note follows
  // the file name directly, before the closing period.
  EXPECT_EQ(RunTimeErrorText(101, "writing", "ADDREFS$.$$$", {}, "help\\SHAPES.TXT"),
            "Runtime error 101 (disk write error) writing \"ADDREFS$.$$$\" (the rewrite of "
            "\"help\\SHAPES.TXT\").");
  // Checks only the frame around the meaning, whatever its wording. The rfind from position 0 can
  // match only at the very start, so it is a prefix test.
  for (int number : {2, 3, 4, 5, 17, 100, 101, 103, 104, 105, 150, 12}) {
    std::string text = RunTimeErrorText(number, "closing", "X");
    EXPECT_EQ(text.find('\n'), std::string::npos);
    EXPECT_EQ(text.rfind("Runtime error " + std::to_string(number) + " (", 0), 0u) << text;
    EXPECT_NE(text.find(") closing \"X\"."), std::string::npos) << text;
  }
}

TEST(RunEndErrors, FailFileOperationShowsTheReportAndEndsWithTheNumber) {
  PlatformScope platform;
  try {
    FailFileOperation(150, "creating", "TORVANEL.DUP");
    FAIL() << "returned";
  } catch (const RunEnd& end) {
    EXPECT_EQ(end.exit_code, 150);
  }
  // Still readable after the throw, because the report reaches the display before the run is
  // ended.
  EXPECT_EQ(platform.display.run_time_error,
            "Runtime error 150 (disk is write-protected) creating \"TORVANEL.DUP\".");
}

TEST(RunEndErrors, EndRunThrowsTheExitCode) {
  try {
    EndRun(1);
    FAIL() << "returned";
  } catch (const RunEnd& end) {
    EXPECT_EQ(end.exit_code, 1);
  }
}

}  // namespace
