// The program in batch jobs and pipelines, with no terminal: why a run failed
// reaches a redirected standard error, and a closed pipe or a file-size limit
// ends the run with the run-time error report instead of a silent death.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <string>

#include "support/binary_run.h"
#include "support/help_tree.h"
#include "support/split_run.h"

namespace {

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

std::string Described(const SplitResult& r) {
  return r.signalled ? std::string("killed by ") + strsignal(r.signal)
                     : "exit code " + std::to_string(r.exit_code);
}

TEST(BatchRun, FatalCauseAlsoOnARedirectedStandardError) {
  ScratchDir dir;
  SplitResult r = RunSplit(dir, {"ONE"});
  ASSERT_FALSE(r.signalled);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "TORVANEL: Cause of Termination: Files not specified.\n");
  EXPECT_EQ(Count(r.out, " Cause of Termination: Files not specified.\n"), 1u) << r.out;
}

TEST(BatchRun, RunTimeErrorLineAlsoOnARedirectedStandardError) {
  ScratchDir dir;
  dir.Write("TOP.TXT", DosLines({"top"}));
  dir.Write("ADDREFS$.$$$/keep", "");  // the work file cannot be created
  SplitResult r = RunSplit(dir, {"TOP.TXT", "MANUAL.IDX", "/E", "/N"});
  ASSERT_FALSE(r.signalled);
  EXPECT_EQ(r.exit_code, 5);
  EXPECT_EQ(r.err.rfind("TORVANEL: Runtime error 5 ", 0), 0u) << r.err;
  EXPECT_NE(r.err.find("ADDREFS$.$$$"), std::string::npos) << r.err;
  EXPECT_EQ(Count(r.err, "\n"), 1u) << r.err;
  EXPECT_EQ(Count(r.out, "Runtime error 5 "), 1u) << r.out;
}

TEST(BatchRun, StandardErrorWithStandardOutputGetsTheReportOnce) {
  ScratchDir dir;
  SplitRunOptions together;
  together.stderr_apart = false;
  SplitResult r = RunSplit(dir, {"ONE"}, together);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(Count(r.out, "Cause of Termination"), 1u) << r.out;
  EXPECT_EQ(r.out.find("TORVANEL: "), std::string::npos) << r.out;
}

// Large enough that the program writes far more than a pipe holds.
HelpTree LargeTree() {
  HelpTreeShape shape;
  shape.files = 30;
  shape.topics_per_file = 300;
  return MakeHelpTree(shape);
}

TEST(BatchRun, ClosedPipeIsAFailedWriteNotADeath) {
  const HelpTree tree = LargeTree();
  for (int lines : {0, 3}) {
    SCOPED_TRACE("the reader closes after " + std::to_string(lines) + " lines");
    ScratchDir dir;
    WriteFiles(dir.path(), tree.files);
    SplitRunOptions head;
    head.close_stdout_after_lines = lines;
    SplitResult r = RunSplit(dir, {tree.top_name, tree.index_name, "/E", "/N"}, head);
    ASSERT_FALSE(r.signalled) << Described(r);
    // A console that cannot be written to ends the run with the run-time
    // error report (101) on standard error. A reader that goes after some
    // lines may have taken all the text there was by then: the run is done.
    if (lines == 0 || r.exit_code != 0) {
      EXPECT_EQ(r.exit_code, 101) << Described(r) << "\n" << r.err;
      EXPECT_EQ(r.err.rfind("TORVANEL: Runtime error 101 ", 0), 0u) << r.err;
    }
  }
}

TEST(BatchRun, FileSizeLimitEndsTheRunWithTheRunTimeErrorReport) {
  HelpTreeShape shape;
  shape.files = 2;
  shape.topics_per_file = 1500;  // each help source well over the limit
  const HelpTree tree = MakeHelpTree(shape);
  ScratchDir dir;
  WriteFiles(dir.path(), tree.files);
  SplitRunOptions limited;
  limited.file_size_limit = 64 * 1024;
  ASSERT_GT(tree.files.at(tree.sources[0]).size(), 2u * 64 * 1024);
  SplitResult r = RunSplit(dir, {tree.top_name, tree.index_name, "/E", "/N"}, limited);
  ASSERT_FALSE(r.signalled) << Described(r);
  EXPECT_EQ(r.exit_code, 101) << r.out;
  EXPECT_EQ(Count(r.out, "Runtime error 101 (disk write error) writing "), 1u) << r.out;
  EXPECT_EQ(r.err.rfind("TORVANEL: Runtime error 101 (disk write error) writing ", 0), 0u) << r.err;
  for (const std::string& source : tree.sources) {
    EXPECT_EQ(dir.Read(source), tree.files.at(source)) << source << " was replaced";
  }
}

}  // namespace
