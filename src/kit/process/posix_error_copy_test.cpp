/*
 * Runs the copy to standard error against real descriptors. The fixture makes one pipe for the
 * console's text and one for standard error, and each copying test points descriptor 2 at one of
 * them, calls CopyToStandardError and reads back what arrived. Descriptor 2 and the console output
 * belong to the whole process, so TearDown restores both for later tests.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "kit/process/error_copy.h"

namespace {

// The test still holds the write end, so a blocking read would wait forever once the pipe is
// empty; with O_NONBLOCK it fails and ends the loop.
std::string Drain(int fd) {
  fcntl(fd, F_SETFL, O_NONBLOCK);
  std::string got;
  char buffer[256];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0) got.append(buffer, n);
  return got;
}

// Standard error and the console's output as two pipes (or one), put back
// at the end.
class ErrorCopy : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(pipe(console_), 0);
    ASSERT_EQ(pipe(error_), 0);
    saved_stderr_ = dup(STDERR_FILENO);
  }
  void TearDown() override {
    dup2(saved_stderr_, STDERR_FILENO);
    close(saved_stderr_);
    SetConsoleOutput(STDOUT_FILENO);
    for (int fd : {console_[0], console_[1], error_[0], error_[1]}) close(fd);
  }
  int console_[2];
  int error_[2];
  int saved_stderr_ = -1;
};

TEST_F(ErrorCopy, StandardErrorElsewhereGetsTheLine) {
  SetConsoleOutput(console_[1]);
  dup2(error_[1], STDERR_FILENO);
  CopyToStandardError("Cause of Termination: Files not specified.");
  // Put back before the checks, so that a failure message does not land in the pipe.
  dup2(saved_stderr_, STDERR_FILENO);
  EXPECT_EQ(Drain(error_[0]), "TORVANEL: Cause of Termination: Files not specified.\n");
  EXPECT_EQ(Drain(console_[0]), "");
}

TEST_F(ErrorCopy, StandardErrorWhereTheConsoleWritesGetsNothing) {
  SetConsoleOutput(console_[1]);
  dup2(console_[1], STDERR_FILENO);  // 2>&1
  CopyToStandardError("Runtime error 101 (disk write error) writing \"ADDREFS$.$$$\".");
  dup2(saved_stderr_, STDERR_FILENO);
  EXPECT_EQ(Drain(console_[0]), "");
}

TEST_F(ErrorCopy, SameOutputTellsOpenFilesApart) {
  EXPECT_TRUE(SameOutput(console_[1], console_[1]));
  const int copy = dup(console_[1]);
  EXPECT_TRUE(SameOutput(copy, console_[1]));
  close(copy);
  EXPECT_TRUE(SameOutput(console_[0], console_[1])) << "the two ends of one pipe";
  EXPECT_FALSE(SameOutput(console_[1], error_[1]));
  const int null_a = open("/dev/null", O_WRONLY);
  const int null_b = open("/dev/null", O_WRONLY);
  // Two separate opens, yet the same device.
  EXPECT_TRUE(SameOutput(null_a, null_b));
  EXPECT_FALSE(SameOutput(null_a, console_[1]));
  close(null_a);
  close(null_b);
  EXPECT_FALSE(SameOutput(console_[1], 999)) << "a closed descriptor";
}

}  // namespace
