/*
 * Runs the final report against a fake display and clock and compares the text it writes, blank
 * lines included. The fixture sets global options and totals to a known completed run; each test
 * then changes only what its form depends on. The tables cover the variable parts, the first line
 * with its duration and the duplicate count, and check the duration arithmetic by itself. The last
 * test reads screen cells instead of the text stream, because wrapping shows only there.
 */
#include "run/final_report.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "kit/screen/console.h"
#include "state/run_state.h"
#include "test_support/platform_scope.h"
#include "test_support/screen_probe.h"

namespace {

// Milliseconds since midnight: Ms(10, 2, 5, 34) is 36,125 seconds and 340 ms, so 36125340. The
// last time of a day, 86,399,990, still fits 32 bits.
constexpr int32_t Ms(int h, int m, int s, int hundredths) {
  return ((h * 60 + m) * 60 + s) * 1000 + hundredths * 10;
}

std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// Options, Totals and the console are global, so SetUp puts them back to defaults before it fills
// in the counts. Otherwise a switch set by one test would show up in the next.
class ScreenFinalReport : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetConsole();
    Options = RunOptions{};
    Totals = RunTotals{};
    // Larger than 16 bits can hold, so a narrowed count would show in the report.
    Totals.IndexItemCount = 70123;
    Totals.TopicCount = 65535;
    Totals.ReferencedCount = 812;
    // The duplicate count is expected to be this number less 100, here 17.
    Totals.NextTopicNumber = 117;
  }
  PlatformScope platform;
};

TEST_F(ScreenFinalReport, AbortedWithLogAndTime) {
  Totals.AbortRequested = true;
  Options.LogResults = true;
  Options.TimeExecution = true;
  ShowFinalReport();
  EXPECT_EQ(platform.display.text,
            Lines({"", " The process was aborted.", "", " Topics in Index File    : 70123",
                   " Topics Cross Referenced : 812 (prior to abort)", "",
                   " Request to log results was not processed.",
                   " Request to time execution was not processed.", ""}));
}

// Zero references alone would choose the nothing-referenced form; the abort must win over it. The
// two empty strings at the end are the blank line behind the counts and the one that closes every
// form.
TEST_F(ScreenFinalReport, AbortedWithoutSwitchesEvenWithNothingReferenced) {
  Totals.AbortRequested = true;
  Totals.ReferencedCount = 0;
  ShowFinalReport();
  EXPECT_EQ(platform.display.text,
            Lines({"", " The process was aborted.", "", " Topics in Index File    : 70123",
                   " Topics Cross Referenced : 0 (prior to abort)", "", ""}));
}

TEST_F(ScreenFinalReport, NothingReferencedIgnoresLogAndTime) {
  Totals.ReferencedCount = 0;
  Options.LogResults = true;
  Options.TimeExecution = true;
  ShowFinalReport();
  EXPECT_EQ(platform.display.text,
            Lines({"", " No topics were cross referenced.", "",
                   " Check: ", "   1) Specification of files", "   2) Structure of the index file",
                   "   3) Documentation", ""}));
}

TEST_F(ScreenFinalReport, CompleteWithoutSwitches) {
  ShowFinalReport();
  EXPECT_EQ(platform.display.text,
            Lines({"", " Cross referencing completed successfully.", "",
                   " Topics in Index File    : 70123", " Total !TOPICs Found     : 65535",
                   " Topics Cross Referenced : 812", " Duplicate Methods Found : 17", ""}));
}

// One row of switches, clock times and next topic number, with the first line and duplicate count
// they must give. The number is 16 bits wide, so rows can hold values that have wrapped to
// negative.
struct FirstLineCase {
  const char* name;
  bool time, log;
  int32_t start, now;
  int16_t next_topic;
  std::string first_line;
  std::string duplicates;
};

// The fixture already derives from testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would add a second Test base.
class ScreenFinalReportForms : public ScreenFinalReport,
                               public ::testing::WithParamInterface<FirstLineCase> {};

TEST_P(ScreenFinalReportForms, FirstLineAndDuplicateCount) {
  const FirstLineCase& c = GetParam();
  Options.TimeExecution = c.time;
  Options.LogResults = c.log;
  Totals.StartTime = c.start;
  platform.clock.now = c.now;
  Totals.NextTopicNumber = c.next_topic;
  ShowFinalReport();
  const std::string& text = platform.display.text;
  ASSERT_EQ(text.substr(0, 2), "\r\n");
  // The report opens with a blank line, so its first line of text starts at offset 2 and runs to
  // the next line end.
  EXPECT_EQ(text.substr(2, text.find("\r\n", 2) - 2), c.first_line);
  // The line ends on both sides pin the whole number: an expected "1" can't match a line that ends
  // in "17".
  EXPECT_NE(text.find("\r\n Duplicate Methods Found : " + c.duplicates + "\r\n\r\n"),
            std::string::npos)
      << text;
}

// GoogleTest finds this by argument-dependent lookup, so a failure shows the row's name; it must
// stay in the namespace of the struct.
void PrintTo(const FirstLineCase& c, std::ostream* os) {
  *os << c.name;
}

// The time_only row spans 125,340 ms, cut to 125 seconds, so 2 min, 5 sec. The expected duplicate
// counts are the next topic number less 100 in 16-bit arithmetic: -32768 gives -32868, which wraps
// to 32668, and -32668 gives exactly -32768. The no_time_no_clock row has a clock running
// backwards, which must leave no trace while timing is off.
INSTANTIATE_TEST_SUITE_P(
    ScreenTable, ScreenFinalReportForms,
    ::testing::Values(
        FirstLineCase{"log_only", false, true, 0, 0, 100,
                      " Cross referencing completed successfully, log created.", "0"},
        FirstLineCase{"time_only", true, false, Ms(10, 0, 0, 0), Ms(10, 2, 5, 34), 101,
                      " Cross referencing completed successfully in 2 min, 5 sec.", "1"},
        FirstLineCase{"time_and_log", true, true, Ms(9, 59, 59, 99), Ms(10, 0, 0, 0), 100,
                      " Cross referencing completed successfully in 0 min, 0 sec, log created.",
                      "0"},
        FirstLineCase{"past_midnight", true, false, Ms(23, 59, 50, 0), Ms(0, 0, 10, 0), 32767,
                      " Cross referencing completed successfully in -1439 min, -40 sec.", "32667"},
        FirstLineCase{"no_time_no_clock", false, false, Ms(1, 0, 0, 0), Ms(0, 0, 0, 0), 99,
                      " Cross referencing completed successfully.", "-1"},
        // Topic numbers past 32767 wrap to negative; the count goes on up to
        // 32767 topics, as in the log.
        FirstLineCase{"topic_numbers_wrapped", false, false, 0, 0, -32768,
                      " Cross referencing completed successfully.", "32668"},
        FirstLineCase{"topic_numbers_wrapped_further", false, false, 0, 0, -32767,
                      " Cross referencing completed successfully.", "32669"},
        FirstLineCase{"count_past_its_range", false, false, 0, 0, -32669,
                      " Cross referencing completed successfully.", "32767"},
        FirstLineCase{"count_wrapped", false, false, 0, 0, -32668,
                      " Cross referencing completed successfully.", "-32768"}),
    [](const auto& info) { return std::string(info.param.name); });

struct ElapsedCase {
  const char* name;
  int32_t start, now;
  int32_t minutes, seconds;
};

class ScreenElapsed : public ::testing::TestWithParam<ElapsedCase> {};

TEST_P(ScreenElapsed, WholeMinutesAndSecondsTowardsZero) {
  const ElapsedCase& c = GetParam();
  const Elapsed e = ElapsedBetween(c.start, c.now);
  EXPECT_EQ(e.minutes, c.minutes);
  EXPECT_EQ(e.seconds, c.seconds);
}

void PrintTo(const ElapsedCase& c, std::ostream* os) {
  *os << c.name;
}

// Cutting towards zero shows in the negative rows: -1500 ms becomes -1 second, not -2, and -61
// seconds becomes -1 minute and -1 second. In the two wrapping rows the 32-bit difference is -1 ms
// and 1 ms, and both give zero.
INSTANTIATE_TEST_SUITE_P(
    ScreenTable, ScreenElapsed,
    ::testing::Values(ElapsedCase{"none", 5000, 5000, 0, 0},
                      ElapsedCase{"under_a_second", 0, 990, 0, 0},
                      ElapsedCase{"two_min_five", Ms(12, 0, 0, 0), Ms(12, 2, 5, 34), 2, 5},
                      ElapsedCase{"fifty_nine_point_nine", 0, 59990, 0, 59},
                      ElapsedCase{"one_hour", Ms(1, 0, 0, 0), Ms(2, 0, 0, 0), 60, 0},
                      ElapsedCase{"whole_day_minus", 0, Ms(23, 59, 59, 99), 1439, 59},
                      ElapsedCase{"past_midnight", Ms(23, 59, 50, 0), Ms(0, 0, 10, 0), -1439, -40},
                      ElapsedCase{"clock_back_1500ms", 10000, 8500, 0, -1},
                      ElapsedCase{"clock_back_61s", 61000, 0, -1, -1},
                      ElapsedCase{"wraps_32_bits", INT32_MIN, INT32_MAX, 0, 0},
                      ElapsedCase{"wraps_the_other_way", INT32_MAX, INT32_MIN, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ScreenFinalReport, LongFirstLineWrapsInTheWindowInterior) {
  Options.TimeExecution = true;
  Options.LogResults = true;
  Totals.StartTime = 0;
  platform.clock.now = Ms(23, 59, 59, 0);
  // Columns 4 to 76 make the window 73 wide, two fewer than the 75-character first line, so its
  // last two characters wrap to the next row.
  Console().window = {4, 6, 76, 16};
  Console().attr = 0x1E;
  ClearTextWindow();
  ShowFinalReport();
  const std::string line =
      " Cross referencing completed successfully in 1439 min, 59 sec, log created.";
  // The split at 73 and the padding of 71 below rest on this length.
  ASSERT_EQ(line.size(), 75u);
  EXPECT_EQ(ScreenText(6, 4, 76), std::string(73, ' '));
  EXPECT_EQ(ScreenText(7, 4, 76), line.substr(0, 73));
  EXPECT_EQ(ScreenText(8, 4, 76), line.substr(73) + std::string(71, ' '));
  EXPECT_EQ(ScreenText(9, 4, 76), std::string(73, ' '));
  EXPECT_EQ(ScreenText(10, 4, 36), " Topics in Index File    : 70123 ");
  EXPECT_EQ(ScreenText(13, 4, 32), " Duplicate Methods Found : 17");
  // The report fills rows 6 to 14, with the wrapped line taking two of them, so the cursor ends at
  // the left edge of row 15. The window reaches row 16, so nothing has scrolled.
  EXPECT_EQ(Console().row, 15);
  EXPECT_EQ(Console().column, 4);
}

}  // namespace
