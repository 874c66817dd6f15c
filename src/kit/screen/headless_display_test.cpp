/*
 * Tests the plain-line display against real descriptors, and the filter that turns console text
 * into plain lines. One fixture lets the display write into a temporary file and reads back what
 * arrived; the other gives it an output that refuses every write and a second file for the failure
 * report. Calls that end the run are seen as a caught RunEnd, so a test can go on using the
 * display afterwards and check that nothing is reported twice.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <ostream>
#include <string>

#include "kit/platform.h"
#include "kit/process/run_end.h"
#include "kit/screen/console.h"
#include "kit/screen/display.h"
#include "test_support/platform_scope.h"

namespace {

/// A display writing into an unnamed temporary file, and what reached it.
class ScreenHeadless : public ::testing::Test {
 protected:
  void SetUp() override {
    file_ = std::tmpfile();
    ASSERT_NE(file_, nullptr);
    // The display borrows the descriptor and does not close it; the FILE stays the owner.
    display_ = NewPlainTextDisplay(fileno(file_));
  }
  void TearDown() override {
    // The display goes first because its destructor writes out what is still buffered, which needs
    // an open descriptor. The null check below matters because TearDown also runs after a failed
    // assertion in SetUp.
    display_.reset();
    if (file_ != nullptr) std::fclose(file_);
  }
  std::string Written() {
    std::string out;
    char buffer[4096];
    ssize_t n;
    off_t at = 0;
    // pread takes its own offset and leaves the file position alone, which the display's writes
    // share. The whole file can thus be read between two writes without shifting where the next
    // one lands. The loop stops at the end of the file and also on a read error.
    while ((n = pread(fileno(file_), buffer, sizeof buffer, at)) > 0) {
      out.append(buffer, static_cast<size_t>(n));
      at += n;
    }
    return out;
  }
  Display& display() { return *display_; }

 private:
  std::FILE* file_ = nullptr;
  std::unique_ptr<Display> display_;
};

struct LineEndCase {
  const char* name;
  std::vector<std::string> pieces;
  std::string plain;
};

class ScreenPlainText : public ::testing::TestWithParam<LineEndCase> {};

TEST_P(ScreenPlainText, OneNewlinePerLineEnd) {
  PlainTextFilter filter;
  std::string out;
  // One filter takes all the pieces, so its memory of a trailing CR carries over from one to the
  // next.
  for (const std::string& piece : GetParam().pieces) filter.Append(piece, out);
  EXPECT_EQ(out, GetParam().plain);
}

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// type.
void PrintTo(const LineEndCase& c, std::ostream* os) {
  *os << c.name;
}

// Only an LF straight after a CR is swallowed. In cr_cr_lf both CRs give a newline and the LF is
// dropped, which makes two; in lf_cr the LF comes first, so the two bytes are no pair and also
// make two. In pair_split the newline is already out after the first piece, and the second piece
// loses its LF.
INSTANTIATE_TEST_SUITE_P(ScreenTable, ScreenPlainText,
                         ::testing::Values(LineEndCase{"crlf", {"ab\r\ncd\r\n"}, "ab\ncd\n"},
                                           LineEndCase{"bare_lf", {"ab\ncd\n"}, "ab\ncd\n"},
                                           LineEndCase{"bare_cr", {"ab\rcd"}, "ab\ncd"},
                                           LineEndCase{"pair_split", {"ab\r", "\ncd"}, "ab\ncd"},
                                           LineEndCase{"cr_cr_lf", {"\r\r\n"}, "\n\n"},
                                           LineEndCase{"lf_cr", {"\n\r"}, "\n\n"},
                                           LineEndCase{"empty_lines", {"\r\n", "\r\n"}, "\n\n"},
                                           LineEndCase{"bell_dropped",
                                                       {"a\x07"
                                                        "b\r\n"},
                                                       "ab\n"},
                                           LineEndCase{
                                               "bytes_kept", {"\x02\xCD\b\x1A"}, "\x02\xCD\b\x1A"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ScreenHeadless, WritesEachPieceAtOnce) {
  display().ConsoleText("Initializing.\r\n");
  EXPECT_EQ(Written(), "Initializing.\n");
  display().ConsoleText(" Please press a key. ");
  EXPECT_EQ(Written(), "Initializing.\n Please press a key. ");
  // The buffer is empty after each piece, so neither Flush nor Restore may write the text again.
  display().Flush();
  display().Restore();
  EXPECT_EQ(Written(), "Initializing.\n Please press a key. ");
}

TEST_F(ScreenHeadless, RunTimeErrorComesAfterEarlierText) {
  display().ConsoleText("Initializing.\r\n");
  // The report is passed without a line end; the display adds the newline itself.
  display().ShowRunTimeError("Runtime error 101 writing ADDREFS$.$$$");
  EXPECT_EQ(Written(), "Initializing.\nRuntime error 101 writing ADDREFS$.$$$\n");
}

TEST_F(ScreenHeadless, IsColorAndWindowModeShowsNothing) {
  EXPECT_TRUE(display().IsColor());
  display().EnterWindowMode();
  display().ScreenChanged();
  display().LeaveWindowMode();
  display().Flush();
  EXPECT_EQ(Written(), "");
}

TEST_F(ScreenHeadless, ConsoleLinesArriveAsPlainLines) {
  PlatformScope platform;
  ResetConsole();
  // The console driver reaches its display through Services(), so this line brings the text of the
  // calls below into the fixture's file. ResetConsole above starts the shared cursor and grid from
  // a known state.
  Services().display = &display();
  ConsoleWriteLine();
  ConsoleWriteLine("Initializing.");
  ConsoleWrite(" Please press a key. ");
  display().Flush();
  EXPECT_EQ(Written(), "\nInitializing.\n Please press a key. ");
}

// An output that takes nothing: /dev/full, a pipe whose reader is gone
// (SIGPIPE ignored, as the program has it), a descriptor open for reading.
struct BrokenOutputCase {
  const char* name;
  // A plain function pointer is enough because the lambdas in the table capture nothing.
  int (*open_output)();  // gives the descriptor; the case closes it
};

class ScreenBrokenOutput : public ::testing::TestWithParam<BrokenOutputCase> {
 protected:
  void SetUp() override {
    // With the default action, writing to a pipe without a reader would kill the test process;
    // ignored, the write fails with EPIPE and the display can handle it. TearDown puts the
    // previous handler back.
    previous_ = signal(SIGPIPE, SIG_IGN);
    report_ = std::tmpfile();
    ASSERT_NE(report_, nullptr);
    output_ = GetParam().open_output();
    // An opener that fails gives -1, which stops the test here, before a display is made.
    ASSERT_GE(output_, 0);
    display_ = NewPlainTextDisplay(output_, fileno(report_));
  }
  void TearDown() override {
    display_.reset();
    if (output_ >= 0) close(output_);
    if (report_ != nullptr) std::fclose(report_);
    signal(SIGPIPE, previous_);
  }
  std::string Reported() {
    std::string out;
    char buffer[4096];
    ssize_t n;
    off_t at = 0;
    while ((n = pread(fileno(report_), buffer, sizeof buffer, at)) > 0) {
      out.append(buffer, static_cast<size_t>(n));
      at += n;
    }
    return out;
  }
  // The exit code a call ended the run with, -1 when it returned.
  template <typename Call>
  int EndCodeOf(Call&& call) {
    // Catches RunEnd alone; any other exception goes on to googletest and fails the test.
    try {
      call();
    } catch (const RunEnd& end) {
      return end.exit_code;
    }
    return -1;
  }
  Display& display() { return *display_; }

 private:
  void (*previous_)(int) = SIG_DFL;
  std::FILE* report_ = nullptr;
  int output_ = -1;
  std::unique_ptr<Display> display_;
};

// OutputErrorText ends at the period; the leading name and the line end come from
// StandardErrorLine.
const char kOutputFailed[] =
    "TORVANEL: Runtime error 101 (disk write error) writing the standard output.\n";

TEST_P(ScreenBrokenOutput, TheFirstFailedWriteEndsTheRunOnceWithTheReportOnTheOtherOutput) {
  // The CR LF becomes one newline, which is enough to cause a write; text that filtered down to
  // nothing, such as a lone bell, would cause none and leave the failure unseen.
  EXPECT_EQ(EndCodeOf([&] { display().ConsoleText("\r\n"); }), kDosWriteFault);
  EXPECT_EQ(Reported(), kOutputFailed);
  // The run is ending: more text and flushes are dropped without a word.
  EXPECT_EQ(EndCodeOf([&] {
              // Returns at once because the failure is remembered, and the Flush after it finds
              // the failure already reported, so neither throws.
              display().ConsoleText("the report of the end\r\n");
              display().Flush();
              display().Restore();
            }),
            -1);
  EXPECT_EQ(Reported(), kOutputFailed);
}

TEST_P(ScreenBrokenOutput, ARunTimeErrorReportGoesToTheOtherOutput) {
  const std::string report = "Runtime error 5 (file access denied) creating \"TORVANEL.DUP\".";
  // Returns -1 because ShowRunTimeError does not end the run itself; that is left to its caller.
  // It marks the failure as reported, which keeps the later Flush from throwing 101 over the error
  // 5 being reported.
  EXPECT_EQ(EndCodeOf([&] { display().ShowRunTimeError(report); }), -1);
  EXPECT_EQ(Reported(), "TORVANEL: " + report + "\n");
  // The run ends with that report's error, not with the console's.
  EXPECT_EQ(EndCodeOf([&] { display().Flush(); }), -1);
  EXPECT_EQ(Reported(), "TORVANEL: " + report + "\n");
}

void PrintTo(const BrokenOutputCase& c, std::ostream* os) {
  *os << c.name;
}

// The three outputs refuse a write with different errors: ENOSPC, EPIPE and EBADF.
// DosErrorFromErrno gives 101 for each when writing, the last one through its default case, so one
// expected text serves all.
INSTANTIATE_TEST_SUITE_P(
    ScreenTable, ScreenBrokenOutput,
    ::testing::Values(BrokenOutputCase{"full_disk", [] { return open("/dev/full", O_WRONLY); }},
                      BrokenOutputCase{"closed_pipe",
                                       [] {
                                         int fds[2];
                                         if (pipe(fds) != 0) return -1;
                                         // Closing the read end before anything is written leaves
                                         // the pipe without a reader from the start. The write end
                                         // is handed on, and TearDown closes it.
                                         close(fds[0]);
                                         return fds[1];
                                       }},
                      BrokenOutputCase{"read_only_descriptor",
                                       [] { return open("/dev/null", O_RDONLY); }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
