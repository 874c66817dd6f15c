// The console's text without a terminal goes to standard output; a standard
// output that takes nothing ends the run like any failed output, with the
// run-time error report on standard error and its error number as the exit
// code.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/binary_run.h"
#include "support/fault_run.h"
#include "support/help_tree.h"
#include "support/split_run.h"

namespace fs = std::filesystem;

namespace {

const char kOutputFailed[] =
    "TORVANEL: Runtime error 101 (disk write error) writing the standard output.\n";

// Runs the program in `dir` with `out` as its standard output (and SIGPIPE
// ignored, so that a pipe without a reader fails the write), standard error
// captured.
SplitResult RunWithOutput(const ScratchDir& dir, const std::vector<std::string>& args, int out) {
  SplitRunOptions options;
  options.stdout_fd = out;
  options.ignore_sigpipe = true;
  return RunSplit(dir, args, options);
}

int FullDevice() {
  return open("/dev/full", O_WRONLY | O_CLOEXEC);
}

HelpTree ManyFiles(int files) {
  HelpTreeShape shape;
  shape.files = files;
  shape.topics_per_file = 2;
  shape.shared_methods = 10;
  return MakeHelpTree(shape);
}

std::vector<std::string> Args(const HelpTree& tree) {
  return {tree.top_name, tree.index_name, "/E", "/N"};
}

TEST(ConsoleOutput, AFullStandardOutputEndsACompleteRunWith101) {
  const HelpTree tree = ManyFiles(3);
  ScratchDir done;
  WriteFiles(done.path(), tree.files);
  ASSERT_EQ(RunProgram(done.path(), Args(tree)).exit_code, 0);

  ScratchDir dir;
  WriteFiles(dir.path(), tree.files);
  const int out = FullDevice();
  ASSERT_GE(out, 0);
  SplitResult r = RunWithOutput(dir, Args(tree), out);
  close(out);
  EXPECT_EQ(r.exit_code, 101) << r.err;
  EXPECT_EQ(r.err, kOutputFailed);
  // The console's text is written at the end: the files are complete.
  EXPECT_EQ(ReadFiles(dir.path()), ReadFiles(done.path()));
}

TEST(ConsoleOutput, APipeWithoutReaderEndsTheRunInTheMiddleOfTheWalk) {
  const HelpTree tree = ManyFiles(300);
  TreeExpectation expect;
  expect.original = tree.files;
  expect.rewritable.insert(tree.sources.begin(), tree.sources.end());
  expect.rewritable.insert(tree.top_name);
  {
    ScratchDir done;
    WriteFiles(done.path(), tree.files);
    ASSERT_EQ(RunProgram(done.path(), Args(tree)).exit_code, 0);
    expect.rewritten = ReadFiles(done.path());
  }
  ScratchDir dir;
  WriteFiles(dir.path(), tree.files);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  close(fds[0]);  // the reader is gone before the run starts
  SplitResult r = RunWithOutput(dir, Args(tree), fds[1]);
  close(fds[1]);
  EXPECT_EQ(r.exit_code, 101) << r.err;
  EXPECT_EQ(r.err, kOutputFailed);
  auto now = ReadFiles(dir.path());
  EXPECT_TRUE(TreeProblems(expect, now).empty());
  const int rewritten = CountRewritten(expect, now);
  EXPECT_GT(rewritten, 0);
  EXPECT_LT(rewritten, static_cast<int>(tree.sources.size()))
      << "a file name a line: the walk stops once the first console buffer fails";
}

TEST(ConsoleOutput, AFatalErrorThatCannotBeShownEndsWith101) {
  ScratchDir dir;
  const int out = FullDevice();
  ASSERT_GE(out, 0);
  SplitResult r = RunWithOutput(dir, {"MISSING.TXT", "I.IDX", "/E", "/N"}, out);
  close(out);
  EXPECT_EQ(r.exit_code, 101);
  // The cause still reaches standard error, then why the console failed.
  EXPECT_EQ(
      r.err,
      std::string("TORVANEL: Cause of Termination: Top-most file \"MISSING.TXT\" not found.\n") +
          kOutputFailed);
}

TEST(ConsoleOutput, ARunTimeErrorReportGoesToStandardErrorWithItsNumber) {
  const HelpTree tree = ManyFiles(2);
  ScratchDir dir;
  WriteFiles(dir.path(), tree.files);
  const fs::path source = dir.path() / tree.sources.front();
  fs::permissions(source, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  const int out = FullDevice();
  ASSERT_GE(out, 0);
  SplitResult r = RunWithOutput(dir, Args(tree), out);
  close(out);
  EXPECT_EQ(r.exit_code, 5) << r.err;
  EXPECT_EQ(r.err.rfind("TORVANEL: Runtime error 5 (file access denied) ", 0), 0u) << r.err;
  EXPECT_EQ(r.err.find(kOutputFailed), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("Runtime error 5", r.err.find("Runtime error 5") + 1), std::string::npos)
      << "the report reaches standard error once: " << r.err;
}

}  // namespace
