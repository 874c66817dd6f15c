// The console's text without a terminal goes to standard output; a standard
// output that takes nothing ends the run at that write like any failed
// output, with the run-time error report on standard error and its error
// number as the exit code.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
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

// A standard output that takes nothing, as the run finds it.
struct DeadOutputCase {
  const char* name;
  int (*open_output)();  // the write end; the case closes it
};

int ClosedPipe() {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return -1;
  close(fds[0]);  // the reader is gone before the run starts
  return fds[1];
}

class ConsoleOutputTakesNothing : public testing::TestWithParam<DeadOutputCase> {};

// With /E the first console line is written before any file is opened: the
// run ends at that line and leaves the directory exactly as it was.
TEST_P(ConsoleOutputTakesNothing, TheRunEndsAtTheFirstLineBeforeAnyFileIsTouched) {
  const HelpTree tree = ManyFiles(6);
  ScratchDir dir;
  WriteFiles(dir.path(), tree.files);
  const int out = GetParam().open_output();
  ASSERT_GE(out, 0);
  SplitResult r = RunWithOutput(dir, Args(tree), out);
  close(out);
  EXPECT_EQ(r.exit_code, 101) << r.err;
  EXPECT_EQ(r.err, kOutputFailed);
  EXPECT_EQ(ReadFiles(dir.path()), tree.files) << "no help source replaced, no file made";
}

// A fatal error found before the first console line still tells its cause,
// then why the console failed.
TEST_P(ConsoleOutputTakesNothing, AFatalErrorBeforeTheFirstLineTellsItsCauseThen101) {
  ScratchDir dir;
  const int out = GetParam().open_output();
  ASSERT_GE(out, 0);
  SplitResult r = RunWithOutput(dir, {"MISSING.TXT", "I.IDX", "/X"}, out);
  close(out);
  EXPECT_EQ(r.exit_code, 101);
  EXPECT_EQ(r.err, std::string("TORVANEL: Cause of Termination: Invalid parameter \"/X\"\n") +
                       kOutputFailed);
  EXPECT_EQ(ReadFiles(dir.path()), (std::map<std::string, std::string>{}));
}

INSTANTIATE_TEST_SUITE_P(Outputs, ConsoleOutputTakesNothing,
                         testing::Values(DeadOutputCase{"FullDevice", FullDevice},
                                         DeadOutputCase{"ClosedPipe", ClosedPipe}),
                         [](const testing::TestParamInfo<DeadOutputCase>& info) {
                           return std::string(info.param.name);
                         });

// Without /E nothing goes to the console before the final report: the walk
// is complete, and the report's first line ends the run.
TEST(ConsoleOutput, AFullOutputInWindowModeEndsAtTheFinalReport) {
  const HelpTree tree = ManyFiles(3);
  ScratchDir done;
  WriteFiles(done.path(), tree.files);
  ASSERT_EQ(RunProgram(done.path(), {tree.top_name, tree.index_name, "/N"}).exit_code, 0);

  ScratchDir dir;
  WriteFiles(dir.path(), tree.files);
  const int out = FullDevice();
  ASSERT_GE(out, 0);
  SplitResult r = RunWithOutput(dir, {tree.top_name, tree.index_name, "/N"}, out);
  close(out);
  EXPECT_EQ(r.exit_code, 101) << r.err;
  EXPECT_EQ(r.err, kOutputFailed);
  std::map<std::string, std::string> left = ReadFiles(dir.path());
  EXPECT_EQ(left.erase("ADDREFS$.$$$"), 1u) << "the run's end deletes nothing";
  EXPECT_EQ(left, ReadFiles(done.path()));
}

// A stream to the program's standard output, whose reader takes three lines
// and goes, as `| head -3` does. The stream holds little, so the run is
// never far ahead of the reader: `ahead` bytes (a page of a pipe) or
// `ahead_lines` lines (a socket's smallest buffer, which counts each line
// written with its overhead).
struct ShortReaderCase {
  const char* name;
  bool socket;
  size_t ahead;
  int ahead_lines;
};

class ConsoleOutputShortReader : public testing::TestWithParam<ShortReaderCase> {};

TEST_P(ConsoleOutputShortReader, AReaderThatGoesAfterThreeLinesEndsTheRunAtTheNextLine) {
  const ShortReaderCase& c = GetParam();
  const HelpTree tree = ManyFiles(200);
  TreeExpectation expect;
  expect.original = tree.files;
  expect.rewritable.insert(tree.sources.begin(), tree.sources.end());
  expect.rewritable.insert(tree.top_name);
  std::string complete_text;
  {
    ScratchDir done;
    WriteFiles(done.path(), tree.files);
    SplitResult complete = RunSplit(done, Args(tree));
    ASSERT_EQ(complete.exit_code, 0);
    complete_text = complete.out;
    expect.rewritten = ReadFiles(done.path());
  }
  ASSERT_GT(complete_text.size(), 2 * c.ahead);

  ScratchDir dir;
  WriteFiles(dir.path(), tree.files);
  int fds[2];  // the reader's end, the program's end
  if (c.socket) {
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    const int smallest = 1;  // the system raises it to its least buffer
    ASSERT_EQ(setsockopt(fds[1], SOL_SOCKET, SO_SNDBUF, &smallest, sizeof smallest), 0);
  } else {
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    ASSERT_EQ(fcntl(fds[1], F_SETPIPE_SZ, static_cast<int>(c.ahead)), static_cast<int>(c.ahead));
  }
  std::string read;
  std::thread reader([&] {
    char ch;
    int lines = 0;
    while (lines < 3 && ::read(fds[0], &ch, 1) == 1) {
      read += ch;
      if (ch == '\n') ++lines;
    }
    close(fds[0]);
  });
  SplitResult r = RunWithOutput(dir, Args(tree), fds[1]);
  reader.join();
  close(fds[1]);
  EXPECT_EQ(r.exit_code, 101) << r.err;
  EXPECT_EQ(r.err, kOutputFailed);
  EXPECT_EQ(read, complete_text.substr(0, read.size()));
  EXPECT_EQ(std::count(read.begin(), read.end(), '\n'), 3);

  const auto now = ReadFiles(dir.path());
  EXPECT_TRUE(TreeProblems(expect, now).empty()) << Joined(TreeProblems(expect, now));
  EXPECT_EQ(dir.Read(tree.top_name), tree.files.at(tree.top_name));
  // A help source is walked after its name's line is written: the lines the
  // run could write before its write failed name every source it may have
  // replaced.
  size_t end = read.size() + c.ahead;
  for (int i = 0; i < c.ahead_lines && end != std::string::npos; ++i) {
    end = complete_text.find('\n', end + 1);
  }
  auto upper = [](std::string text) {
    for (char& ch : text) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    return text;
  };
  const std::string written = upper(complete_text.substr(0, end));
  int named = 0;
  for (const std::string& source : tree.sources) {
    std::string named_line(1, '\n');
    named_line += upper(source);
    named_line += ' ';
    if (written.find(named_line) != std::string::npos) ++named;
  }
  ASSERT_LT(named, static_cast<int>(tree.sources.size()));
  EXPECT_LE(CountRewritten(expect, now), named)
      << "a source was replaced after the console's write failed";
}

INSTANTIATE_TEST_SUITE_P(Streams, ConsoleOutputShortReader,
                         testing::Values(ShortReaderCase{"PipeOfOnePage", false, 4096, 0},
                                         ShortReaderCase{"SocketOfLeastBuffer", true, 0, 20}),
                         [](const testing::TestParamInfo<ShortReaderCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(ConsoleOutput, ARunTimeErrorReportGoesToStandardErrorWithItsNumber) {
  const HelpTree tree = ManyFiles(2);
  ScratchDir dir;
  WriteFiles(dir.path(), tree.files);
  const fs::path source = dir.path() / tree.sources.front();
  fs::permissions(source, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  const int out = FullDevice();
  ASSERT_GE(out, 0);
  // Without /E the console has written nothing when the help source fails.
  SplitResult r = RunWithOutput(dir, {tree.top_name, tree.index_name, "/N"}, out);
  close(out);
  EXPECT_EQ(r.exit_code, 5) << r.err;
  EXPECT_EQ(r.err.rfind("TORVANEL: Runtime error 5 (file access denied) ", 0), 0u) << r.err;
  EXPECT_EQ(r.err.find(kOutputFailed), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("Runtime error 5", r.err.find("Runtime error 5") + 1), std::string::npos)
      << "the report reaches standard error once: " << r.err;
}

}  // namespace
