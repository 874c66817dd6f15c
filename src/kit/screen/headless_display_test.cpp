#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <ostream>
#include <string>

#include "kit/platform.h"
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
    display_ = NewPlainTextDisplay(fileno(file_));
  }
  void TearDown() override {
    display_.reset();
    if (file_ != nullptr) std::fclose(file_);
  }
  std::string Written() {
    std::string out;
    char buffer[4096];
    ssize_t n;
    off_t at = 0;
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
  for (const std::string& piece : GetParam().pieces) filter.Append(piece, out);
  EXPECT_EQ(out, GetParam().plain);
}

void PrintTo(const LineEndCase& c, std::ostream* os) {
  *os << c.name;
}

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

TEST_F(ScreenHeadless, HoldsTextUntilFlush) {
  display().ConsoleText("Initializing.\r\n");
  EXPECT_EQ(Written(), "");
  display().Flush();
  EXPECT_EQ(Written(), "Initializing.\n");
  display().ConsoleText("more\r\n");
  display().Restore();
  EXPECT_EQ(Written(), "Initializing.\nmore\n");
}

TEST_F(ScreenHeadless, WritesWhenTheBufferFills) {
  const std::string line(99, 'x');
  for (int i = 0; i < 100; ++i) display().ConsoleText(line + "\r\n");
  const std::string early = Written();
  EXPECT_FALSE(early.empty());
  display().Flush();
  std::string all;
  for (int i = 0; i < 100; ++i) all += line + "\n";
  EXPECT_EQ(Written(), all);
}

TEST_F(ScreenHeadless, RunTimeErrorComesAfterEarlierText) {
  display().ConsoleText("Initializing.\r\n");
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
  Services().display = &display();
  ConsoleWriteLine();
  ConsoleWriteLine("Initializing.");
  ConsoleWrite(" Please press a key. ");
  display().Flush();
  EXPECT_EQ(Written(), "\nInitializing.\n Please press a key. ");
}

}  // namespace
