/*
 * Runs the status window against a scripted keyboard and a recording display, then compares screen
 * cells, colours, console text and status lines with what is expected. The keyboard saves the grid
 * at each read, which shows what stands on the screen while the run waits for a key. The fixture
 * resets the console, Options and Totals before a test, since they are process-wide, and closes a
 * window left open after it. The checks use screen coordinates: the interior starts at column 4,
 * row 6, so status row 2 is screen row 7 and status column 19 is screen column 22.
 */
#include "state/status_display.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "kit/platform.h"
#include "kit/process/run_end.h"
#include "kit/screen/console.h"
#include "state/fatal_error.h"
#include "state/run_state.h"
#include "test_support/platform_scope.h"
#include "test_support/screen_probe.h"

namespace {

/// Scripted keys that also note, at every read, the grid and how often the
/// display had been flushed.
class WatchingKeyboard : public FakeKeyboard {
 public:
  explicit WatchingKeyboard(RecordingDisplay& display) : display_(display) {}
  // The grid and the flush count are taken before the key is handed out, so they show the moment
  // of waiting. An extended key is read in two halves and so leaves two entries.
  uint8_t ReadKey() override {
    shots.push_back(Screen());
    flushes_before_read.push_back(display_.flushes);
    return FakeKeyboard::ReadKey();
  }
  std::vector<ScreenGrid> shots;
  std::vector<int> flushes_before_read;

 private:
  RecordingDisplay& display_;
};

// Needs a text of at most 45 characters: with a longer one the unsigned difference would wrap to a
// huge count.
std::string Padded(const std::string& text) {
  return text + std::string(45 - text.size(), ' ');
}

// Reads a saved grid with both end columns included: columns 4 to 24 give 21 characters.
std::string Row(const ScreenGrid& grid, int row, int left, int right) {
  std::string text;
  for (int column = left; column <= right; ++column)
    text += static_cast<char>(grid.At(column, row).ch);
  return text;
}

// Starts each test with default switches and totals and with no window opened by the fixture; a
// test calls Open itself once its own settings are in place.
class ScreenStatus : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetConsole();
    Options = RunOptions{};
    Totals = RunTotals{};
    Services().keyboard = &keyboard;
  }
  void TearDown() override {
    Services().display = &platform.display;  // a test's own display is gone by now
    if (StatusWindowOpen()) {
      // Closing must not ask for a key here, as the script may have none left.
      Options.AskForKey = false;
      CloseStatusWindow();
    }
  }
  void Open() {
    OpenStatusWindow();
    // Opening is not what the console text checks are about, so they start from an empty record.
    platform.display.text.clear();
  }
  // Declared before `keyboard`, which is built with a reference to this platform's display;
  // members are constructed in the order of declaration.
  PlatformScope platform;
  WatchingKeyboard keyboard{platform.display};
};

// Checks the open window cell by cell over a patterned screen, so that a wrongly overwritten cell
// outside the window would show.
TEST_F(ScreenStatus, WindowFrameHeadersAndLabels) {
  FillScreenPattern();
  const ScreenGrid before = Screen();
  Open();
  ASSERT_TRUE(StatusWindowOpen());
  EXPECT_EQ(platform.display.entered, 1);
  // The frame lies one cell outside the interior (columns 4 to 76, rows 6 to 16), which puts its
  // corners at columns 3 and 77, rows 5 and 17.
  EXPECT_EQ(Screen().At(3, 5), (Cell{0xD5, 0x1F}));
  EXPECT_EQ(Screen().At(77, 5), (Cell{0xB8, 0x1F}));
  EXPECT_EQ(Screen().At(3, 17), (Cell{0xD4, 0x1F}));
  EXPECT_EQ(Screen().At(77, 17), (Cell{0xBE, 0x1F}));
  // The top header is centred: 73 columns less 10 for the header leave 63, split into 31 on the
  // left and 32 on the right.
  EXPECT_EQ(ScreenText(5, 4, 34), std::string(31, '\xCD'));
  EXPECT_EQ(ScreenText(5, 35, 44), " Torvanel ");
  EXPECT_TRUE(ScreenAttrIs(5, 4, 76, 0x1F));
  EXPECT_EQ(ScreenText(5, 45, 76), std::string(32, '\xCD'));
  EXPECT_EQ(ScreenText(17, 4, 60), std::string(57, '\xCD'));
  // The bottom header has 16 characters and ends at column 76, flush with the right end of the
  // interior.
  EXPECT_EQ(ScreenText(17, 61, 76), " Version 1.06 \xCD\xCD");
  EXPECT_TRUE(ScreenAttrIs(17, 4, 76, 0x1F));
  for (int row = 6; row <= 16; ++row) {
    EXPECT_EQ(Screen().At(3, row), (Cell{0xB3, 0x1F})) << row;
    EXPECT_EQ(Screen().At(77, row), (Cell{0xB3, 0x1F})) << row;
  }
  // Label column 2 is screen column 5, so one blank, 16 label characters and 56 blanks fill the 73
  // columns.
  EXPECT_EQ(ScreenText(7, 4, 76), " Current Action :" + std::string(56, ' '));
  EXPECT_EQ(ScreenText(8, 4, 76), " Status Remark  :" + std::string(56, ' '));
  EXPECT_TRUE(ScreenAttrIs(7, 5, 20, 0x1B));
  EXPECT_TRUE(ScreenAttrIs(8, 5, 20, 0x1B));
  for (int row = 6; row <= 16; ++row) {
    if (row == 7 || row == 8) {
      EXPECT_TRUE(ScreenAttrIs(row, 21, 76, 0x1E)) << row;
    } else {
      EXPECT_EQ(ScreenText(row, 4, 76), std::string(73, ' ')) << row;
      EXPECT_TRUE(ScreenAttrIs(row, 4, 76, 0x1E)) << row;
    }
  }
  for (int row = 1; row <= kScreenRows; ++row) {
    for (int column = 1; column <= kScreenColumns; ++column) {
      if (column >= 3 && column <= 77 && row >= 5 && row <= 17) continue;
      // The shadow is two columns wide on the right and one row high below, shifted down and right
      // from the frame. It changes the attribute and leaves the character beneath.
      const bool shaded = (row >= 6 && row <= 17 && column >= 78 && column <= 79) ||
                          (row == 18 && column >= 5 && column <= 79);
      Cell want = before.At(column, row);
      if (shaded) want.attr = 0x0B;
      ASSERT_EQ(Screen().At(column, row), want) << column << "," << row;
    }
  }
  EXPECT_EQ(Console().window.left, 4);
  EXPECT_EQ(Console().window.top, 6);
  EXPECT_EQ(Console().window.right, 76);
  EXPECT_EQ(Console().window.bottom, 16);
  // The console takes over the interior's attribute and starts at its top left cell, which is
  // where a report written next would begin.
  EXPECT_EQ(Console().attr, 0x1E);
  EXPECT_EQ(Console().column, 4);
  EXPECT_EQ(Console().row, 6);
  // Each stage of the opening waits 8 ms, so the sum is a multiple of 8, and more than zero shows
  // that it was animated at all.
  EXPECT_EQ(platform.clock.delayed % 8, 0);
  EXPECT_GT(platform.clock.delayed, 0);
}

// Without colour the frame, interior, headers and shadow change their attributes, while labels and
// status texts keep theirs, because those are constants that do not depend on the display.
TEST_F(ScreenStatus, MonochromeAttributes) {
  platform.display.color = false;
  Open();
  EXPECT_EQ(Screen().At(3, 5), (Cell{0xD5, 0x0F}));
  EXPECT_EQ(Screen().At(3, 10).attr, 0x0F);
  EXPECT_TRUE(ScreenAttrIs(5, 35, 44, 0x70));
  EXPECT_TRUE(ScreenAttrIs(5, 4, 34, 0x0F));
  EXPECT_TRUE(ScreenAttrIs(17, 61, 76, 0x70));
  EXPECT_TRUE(ScreenAttrIs(16, 4, 76, 0x0F));
  EXPECT_TRUE(ScreenAttrIs(7, 5, 20, 0x1B)) << "labels keep their colour";
  EXPECT_TRUE(ScreenAttrIs(18, 5, 79, 0x0F));
  EXPECT_EQ(Screen().At(78, 6).attr, 0x0F);
  EXPECT_EQ(Console().attr, 0x0F);
  ShowStatus("Initializing.", kStatusAction);
  EXPECT_TRUE(ScreenAttrIs(7, 22, 66, 0x1E)) << "status texts are yellow on blue everywhere";
}

TEST_F(ScreenStatus, CloseWithoutAskRestoresEverythingAndReadsNoKey) {
  FillScreenPattern();
  // Attribute and cursor differ from their start values, so that the checks at the end can tell a
  // restored console from one that was merely reset.
  Console().attr = 0x4A;
  Console().column = 9;
  Console().row = 22;
  const ScreenGrid before = Screen();
  Options.AskForKey = false;
  // This key must stay unread: with AskForKey off, closing does not touch the keyboard.
  keyboard.Push('k');
  Open();
  ShowStatus("Initializing.", kStatusAction);
  ConsoleWriteLine(" report");
  CloseStatusWindow();
  EXPECT_FALSE(StatusWindowOpen());
  EXPECT_EQ(keyboard.reads, 0);
  EXPECT_EQ(platform.display.left, 1);
  EXPECT_EQ(platform.display.text.find("Please press a key"), std::string::npos);
  for (int row = 1; row <= kScreenRows; ++row) {
    for (int column = 1; column <= kScreenColumns; ++column) {
      ASSERT_EQ(Screen().At(column, row), before.At(column, row)) << column << "," << row;
    }
  }
  EXPECT_EQ(Console().window.right, 80);
  EXPECT_EQ(Console().attr, 0x4A);
  EXPECT_EQ(Console().column, 9);
  EXPECT_EQ(Console().row, 22);
}

TEST_F(ScreenStatus, CloseWithAskShowsThePromptAndReadsOneWholeKey) {
  const ScreenGrid before = Screen();
  Open();
  // Clearing puts the cursor on row 6; the blank line and the report line then take rows 6 and 7,
  // so the prompt lands on row 8.
  ClearTextWindow();
  ConsoleWriteLine();
  ConsoleWriteLine(" The process was aborted.");
  // An extended key answers the prompt as one key although it takes two reads; the 'x' behind it
  // must be left for whoever reads next.
  keyboard.PushExtended(kScanDown);
  keyboard.Push('x');
  CloseStatusWindow();
  EXPECT_EQ(platform.display.text, "\r\n The process was aborted.\r\n Please press a key. ");
  ASSERT_EQ(keyboard.shots.size(), 2u) << "both halves of the extended key";
  EXPECT_EQ(Row(keyboard.shots[0], 8, 4, 24), " Please press a key. ");
  EXPECT_EQ(keyboard.shots[0].At(3, 5).ch, 0xD5) << "the window is still open while waiting";
  EXPECT_GT(keyboard.flushes_before_read[0], 0);
  EXPECT_EQ(keyboard.Waiting(), 1u) << "the next key stays";
  EXPECT_FALSE(StatusWindowOpen());
  EXPECT_EQ(platform.display.left, 1);
  for (int row = 1; row <= kScreenRows; ++row) {
    for (int column = 1; column <= kScreenColumns; ++column) {
      ASSERT_EQ(Screen().At(column, row), before.At(column, row)) << column << "," << row;
    }
  }
}

TEST_F(ScreenStatus, StatusLinesArePaddedAndClipped) {
  Open();
  // Fills the whole padded width first, so that the shorter text can pass only if its padding
  // wipes the rest.
  ShowStatus(std::string(45, 'x'), kStatusAction);
  ShowStatus("Initializing.", kStatusAction);
  EXPECT_EQ(ScreenText(7, 22, 66), Padded("Initializing."));
  EXPECT_TRUE(ScreenAttrIs(7, 22, 66, 0x1E));

  // Fifty characters from column 22 reach column 71, five past the padded width, which ends at
  // column 66.
  const std::string fifty = "12345678901234567890123456789012345678901234567890";
  ShowStatus(fifty, kStatusRemark);
  EXPECT_EQ(ScreenText(8, 22, 71), fifty) << "not cut to 45";

  std::string sixty = fifty + "ABCDEFGHIJ";
  ShowStatus(sixty, kStatusFile);
  // Columns 22 to 76 hold 55 characters, so the last five of the sixty are cut off at the frame.
  EXPECT_EQ(ScreenText(10, 22, 76), sixty.substr(0, 55));
  EXPECT_EQ(Screen().At(77, 10), (Cell{0xB3, 0x1F})) << "the frame is not overwritten";

  ShowStatus("Request to abort pending!", kStatusHighlight + kStatusRemark);
  // The new text is padded to 45 and ends at column 66; characters 46 to 50 of the earlier text,
  // "67890", stay in columns 67 to 71.
  EXPECT_EQ(ScreenText(8, 22, 71), Padded("Request to abort pending!") + "67890");
  EXPECT_TRUE(ScreenAttrIs(8, 22, 66, 0x1F));
  EXPECT_EQ(Console().column, 4) << "status writes leave the cursor";
  EXPECT_EQ(Console().row, 6);
  EXPECT_EQ(platform.display.text, "") << "status lines are not console text";
}

// Five lines go into four rows, so "line1" has scrolled out and the newest stands on screen row
// 15.
TEST_F(ScreenStatus, ListLinesEnterAtTheBottomAndScrollUp) {
  Open();
  for (int i = 1; i <= 5; ++i) ShowStatus("line" + std::to_string(i), kStatusList);
  EXPECT_EQ(ScreenText(12, 5, 9), "line2");
  EXPECT_EQ(ScreenText(13, 5, 9), "line3");
  EXPECT_EQ(ScreenText(14, 5, 9), "line4");
  EXPECT_EQ(ScreenText(15, 5, 9), "line5");
  EXPECT_EQ(ScreenText(11, 4, 76), std::string(73, ' ')) << "row 11 is not part of the list";
  EXPECT_TRUE(ScreenAttrIs(15, 5, 9, 0x1E));

  ShowStatus(std::string(80, 'L'), kStatusHighlight + kStatusList);
  // The text starts at column 5 and the interior ends at column 76, so 72 of the 80 characters fit
  // and the frame at column 77 stays whole.
  EXPECT_EQ(ScreenText(15, 4, 77), " " + std::string(72, 'L') + "\xB3");
  EXPECT_TRUE(ScreenAttrIs(15, 5, 76, 0x1E)) << "code 10 ignores the highlight";
  EXPECT_EQ(ScreenText(14, 5, 9), "line5");
  EXPECT_EQ(ScreenText(14, 10, 20), std::string(11, ' ')) << "unpadded, nothing left over";
}

TEST_F(ScreenStatus, EachListLineIsOneChangeThatHoldsTheNewLine) {
  Open();
  // Makes the display save the grid at each change it is told of, which is how a scroll and a
  // write reported separately would be noticed.
  platform.display.keep_change_shots = true;
  for (int i = 1; i <= 6; ++i) {
    const std::string line = "line" + std::to_string(i);
    const int before = platform.display.changes;
    ShowStatus(line, kStatusList);
    // Exactly one change per line: two would mean that the scrolled list was shown before its new
    // line was written.
    ASSERT_EQ(platform.display.changes, before + 1) << line;
    const ScreenGrid& shot = platform.display.change_shots.back();
    EXPECT_EQ(Row(shot, 15, 5, 9), line) << "the display must never see the list scrolled "
                                            "without its newest line";
  }
  EXPECT_TRUE(platform.display.status_lines.empty()) << "list lines are no status lines";
}

/// Keeps a copy of the grid at every Flush.
class FlushShotDisplay : public RecordingDisplay {
 public:
  void Flush() override {
    RecordingDisplay::Flush();
    shots.push_back(Screen());
  }
  std::vector<ScreenGrid> shots;
};

/// Six list lines, the second one long enough to reach the interior's last
/// column (76), which the list's scroll leaves alone.
void ShowSixListLines() {
  for (const std::string& line :
       {std::string("first"), std::string(80, 'L'), std::string("third"), std::string("fourth"),
        std::string("fifth"), std::string("sixth")}) {
    ShowStatus(line, kStatusList);
  }
}

/// Why `grid` does not show what ShowSixListLines leaves; empty when it does.
std::string SixListLinesMissing(const ScreenGrid& grid) {
  const char* expected[] = {"third ", "fourth", "fifth ", "sixth "};
  std::string missing;
  for (int i = 0; i < 4; ++i) {
    const int row = 12 + i;
    // One blank, six characters and 65 blanks make 72, the width of the scrolled region from
    // column 4 to column 75. Column 76 lies outside it and is checked on its own.
    std::string want(1, ' ');
    want += expected[i];
    want.append(65, ' ');
    if (Row(grid, row, 4, 75) != want)
      missing += "row " + std::to_string(row) + ": '" + Row(grid, row, 4, 75) + "'\n";
  }
  if (grid.At(76, 15).ch != 'L') missing += "column 76 of row 15 lost the long line's cell\n";
  return missing;
}

// Uses the grids saved at key reads to see that list lines are on the screen whenever the run
// waits: at the suspending key, at the suspend prompt and at the closing prompt.
TEST_F(ScreenStatus, ListLinesShowAtEveryWaitForAKey) {
  Open();
  Totals.IndexItemCount = 3;
  ShowSixListLines();
  keyboard.Push('s');  // the key that suspends
  keyboard.Push('r');  // resumes
  SuspendRun();
  ASSERT_EQ(keyboard.shots.size(), 2u);
  EXPECT_EQ(SixListLinesMissing(keyboard.shots[0]), "") << "the key that suspends";
  EXPECT_EQ(SixListLinesMissing(keyboard.shots[1]), "") << "the suspend prompt";

  ShowStatus("seventh", kStatusList);
  Options.AskForKey = true;
  keyboard.Push('k');
  CloseStatusWindow();
  ASSERT_EQ(keyboard.shots.size(), 3u);
  const ScreenGrid& prompt = keyboard.shots[2];
  // The seventh line pushes out "third", so the list now runs from "fourth" on row 12 to "seventh"
  // on row 15. The closing prompt is written at the cursor, above the list.
  EXPECT_EQ(Row(prompt, 12, 5, 10), "fourth");
  EXPECT_EQ(Row(prompt, 15, 5, 11), "seventh");
  EXPECT_EQ(prompt.At(76, 15).ch, 'L');
}

TEST_F(ScreenStatus, ListLinesShowAtTheFlushesOfTheClosingAnimation) {
  // Lives shorter than the fixture and is put in place before the window opens, so that opening,
  // list lines and closing all go to the same display.
  FlushShotDisplay display;
  Services().display = &display;
  OpenStatusWindow();
  ShowSixListLines();
  display.Flush();
  ASSERT_EQ(SixListLinesMissing(display.shots.back()), "") << "a flush of its own";
  ShowSixListLines();
  // Marks where the closing begins: the shot with this index is the first one taken by
  // CloseStatusWindow. With AskForKey off there is no flush for a prompt, so it comes from the
  // animation.
  const size_t before_close = display.shots.size();
  Options.AskForKey = false;
  CloseStatusWindow();
  ASSERT_GT(display.shots.size(), before_close);
  EXPECT_EQ(SixListLinesMissing(display.shots[before_close]), "")
      << "the animation's first picture is the whole window as it stands";
  EXPECT_EQ(Screen().At(76, 15), (Cell{' ', 0x07})) << "the screen beneath comes back";
}

// Fills the list, lets the run fail and looks at the grid saved while the closing prompt waits.
// EndRun leaves FatalError by throwing RunEnd, which lets the test go on.
TEST_F(ScreenStatus, AFatalErrorClearsTheListBeforeItsReport) {
  Open();
  ShowSixListLines();
  Options.AskForKey = true;
  keyboard.Push('k');
  EXPECT_THROW(FatalError("Something failed."), RunEnd);
  ASSERT_EQ(keyboard.shots.size(), 1u);
  const ScreenGrid& report = keyboard.shots[0];
  EXPECT_EQ(Row(report, 7, 4, 50), " There was an error in processing your request.");
  // The list stood on rows 12 to 15. Rows 12 and 14 are blank lines of the report, so anything
  // left of the list would show there.
  for (int row : {12, 14}) {
    EXPECT_EQ(Row(report, row, 4, 76), std::string(73, ' ')) << "row " << row;
  }
  EXPECT_EQ(Row(report, 15, 4, 76), " Please press a key. " + std::string(52, ' '));
  EXPECT_EQ(Row(report, 13, 5, 57), "For syntax, please type TORVANEL at the command line.");
}

/// Notes the report the run hands over for after the window, and whether
/// the window was still up then.
class KeepingDisplay : public RecordingDisplay {
 public:
  void KeepReport(std::string_view text) override {
    kept.emplace_back(text);
    left_when_kept = left;
  }
  std::vector<std::string> kept;
  // Stays -1 until a report is kept; 0 then means that window mode had not yet been left.
  int left_when_kept = -1;
};

// Writes the same failure twice, first in emulate mode to get the expected text and then in window
// mode, where the kept report has to match it byte for byte.
TEST_F(ScreenStatus, TheFatalReportIsKeptForAfterTheWindowAsEmulateModeWritesIt) {
  Options.EmulateMode = true;
  EXPECT_THROW(FatalError("Something failed."), RunEnd);
  const std::string emulated = platform.display.text;
  ASSERT_NE(emulated.find(" Cause of Termination: Something failed.\r\n"), std::string::npos);

  ResetConsole();
  Options = RunOptions{};
  // No key is scripted, and the closing prompt would otherwise add a wait that this test is not
  // about.
  Options.AskForKey = false;
  KeepingDisplay display;
  Services().display = &display;
  OpenStatusWindow();
  EXPECT_THROW(FatalError("Something failed."), RunEnd);
  ASSERT_EQ(display.kept.size(), 1u);
  EXPECT_EQ(display.kept[0], emulated);
  EXPECT_EQ(display.left_when_kept, 0) << "kept while the window is up";
  EXPECT_EQ(display.left, 1);
}

// The display gets the texts without padding and without their codes, highlighted or not. The list
// line is missing from the expected texts, and the 300 characters arrive cut to 255.
TEST_F(ScreenStatus, StatusLinesGoToTheDisplayAsText) {
  Open();
  ShowStatus("Initializing.", kStatusAction);
  ShowStatus("There are 12 topics in the index.", kStatusRemark);
  ShowStatus("SHAPES.TXT", kStatusFile);
  ShowStatus("Request to abort pending!", kStatusHighlight + kStatusRemark);
  ShowStatus("a list line", kStatusList);
  ShowStatus(std::string(300, 's'), kStatusAction);
  const std::vector<std::string> expected = {"Initializing.", "There are 12 topics in the index.",
                                             "SHAPES.TXT", "Request to abort pending!",
                                             std::string(255, 's')};
  EXPECT_EQ(platform.display.status_lines, expected);
  EXPECT_EQ(platform.display.text, "") << "status lines are not console text";
}

TEST_F(ScreenStatus, SuspendPromptReachesTheDisplayAsStatusLines) {
  Open();
  // The count would show in the remark of a resumed run; here the answer is 'A', so the abort
  // remark takes its place in the expected list.
  Totals.IndexItemCount = 7;
  keyboard.Push('x');
  keyboard.Push('A');
  SuspendRun();
  const std::vector<std::string> expected = {
      "Process suspended.", "Press [A] to Abort, any other key to resume.",
      "Inserting page references.", "Request to abort pending!"};
  EXPECT_EQ(platform.display.status_lines, expected);
}

TEST_F(ScreenStatus, ReferenceAndDuplicateLabels) {
  Open();
  ShowReferenceLabels();
  EXPECT_EQ(ScreenText(10, 5, 20), "Current File   :");
  EXPECT_EQ(ScreenText(11, 5, 16), "Indexed Item");
  EXPECT_EQ(ScreenText(11, 54, 68), "Added Reference");
  EXPECT_TRUE(ScreenAttrIs(10, 5, 20, 0x1B));
  EXPECT_TRUE(ScreenAttrIs(11, 54, 68, 0x1B));
  // The region has six rows, 10 to 15, so scrolling by six blanks it; otherwise "Current File"
  // left by the first call would satisfy the check after the second.
  ScrollRegionUp(4, 10, 75, 15, 6);
  ShowDuplicateLabels();
  EXPECT_EQ(ScreenText(10, 5, 20), "Current File   :");
  EXPECT_EQ(ScreenText(11, 5, 21), "Duplicated Method");
  EXPECT_EQ(ScreenText(11, 54, 70), "Associated Object");
  EXPECT_TRUE(ScreenAttrIs(11, 5, 21, 0x1B));
}

// No window is opened. Codes 3, 103, 10 and 7 write nothing; 2, 5 and 102 each write a line, as
// 102 is reduced to 2 and its highlight has no effect on a console line.
TEST_F(ScreenStatus, EmulateModeWritesOnlyActionAndFileLines) {
  Options.EmulateMode = true;
  ShowStatus("Initializing.", kStatusAction);
  ShowStatus("There are 12 topics in the index.", kStatusRemark);
  ShowStatus("Request to abort pending!", kStatusHighlight + kStatusRemark);
  ShowStatus("SHAPES.TXT", kStatusList);
  // Longer than the padded width, so it is written whole, with neither padding nor cut.
  ShowStatus(std::string(50, 'f'), kStatusFile);
  ShowStatus("Sorting.", kStatusHighlight + kStatusAction);
  ShowStatus("other", 7);
  EXPECT_EQ(platform.display.text, Padded("Initializing.") + "\r\n" + std::string(50, 'f') +
                                       "\r\n" + Padded("Sorting.") + "\r\n");
  EXPECT_EQ(ScreenText(1, 1, 45), Padded("Initializing."));
  EXPECT_EQ(ScreenText(2, 1, 50), std::string(50, 'f'));
  // Three lines were written from row 1 on, which leaves the cursor on row 4.
  EXPECT_EQ(Console().row, 4);
}

TEST_F(ScreenStatus, FlushKeyboardDiscardsEveryWaitingKey) {
  keyboard.PushText("abc");
  // Puts a key of two halves among plain ones, so that a flush that dropped one half would leave
  // something waiting.
  keyboard.PushExtended(kScanF1);
  keyboard.Push('d');
  FlushKeyboard();
  EXPECT_FALSE(keyboard.KeyPressed());
  EXPECT_EQ(keyboard.Waiting(), 0u);
}

struct SuspendCase {
  const char* name;
  // Whether the key that suspends the run comes in two halves; both must be gone before the answer
  // is read.
  bool extended_trigger;
  // Pushed byte by byte, so an extended key is given as 0 followed by its scan code.
  std::vector<uint8_t> answer;  // one whole key
  bool aborts;
};

class ScreenSuspend : public ScreenStatus, public ::testing::WithParamInterface<SuspendCase> {};

TEST_P(ScreenSuspend, PromptsWaitsAndResumesOrAborts) {
  const SuspendCase& c = GetParam();
  Totals.IndexItemCount = 1234;
  Open();
  ShowStatus("Inserting page references.", kStatusAction);
  ShowStatus("There are 1234 topics in the index.", kStatusRemark);
  if (c.extended_trigger) {
    keyboard.PushExtended(kScanF1);
  } else {
    keyboard.Push('s');
  }
  for (uint8_t b : c.answer) keyboard.Push(b);
  SuspendRun();

  EXPECT_FALSE(keyboard.KeyPressed()) << "no half of a key is left to suspend again";
  // Counts the reads spent on the suspending key, which makes it the index of the first shot taken
  // for the answer. An extended trigger with F10 as the answer gives 2 + 2 = 4 shots, and shots[2]
  // shows the prompt.
  const size_t trigger_reads = c.extended_trigger ? 2 : 1;
  ASSERT_EQ(keyboard.shots.size(), trigger_reads + c.answer.size());
  const ScreenGrid& waiting = keyboard.shots[trigger_reads];
  EXPECT_EQ(Row(waiting, 7, 22, 66), Padded("Process suspended."));
  EXPECT_EQ(Row(waiting, 8, 22, 66), Padded("Press [A] to Abort, any other key to resume."));
  // A higher flush count than at the first read proves that the prompt was brought to the display
  // before the wait for the answer.
  EXPECT_GT(keyboard.flushes_before_read[trigger_reads], keyboard.flushes_before_read[0]);

  // The action line returns to its usual text in either case; the remark line tells whether an
  // abort is pending.
  EXPECT_EQ(ScreenText(7, 22, 66), Padded("Inserting page references."));
  EXPECT_EQ(Totals.AbortRequested, c.aborts);
  if (c.aborts) {
    EXPECT_EQ(ScreenText(8, 22, 66), Padded("Request to abort pending!"));
    EXPECT_TRUE(ScreenAttrIs(8, 22, 66, 0x1F));
  } else {
    EXPECT_EQ(ScreenText(8, 22, 66), Padded("There are 1234 topics in the index."));
    EXPECT_TRUE(ScreenAttrIs(8, 22, 66, 0x1E));
  }
}

// GoogleTest finds this overload through the parameter's namespace and prints the case by its
// name, not as raw bytes.
void PrintTo(const SuspendCase& c, std::ostream* os) {
  *os << c.name;
}

// The last case sends 0 and then 'A': the second half equals the letter but belongs to an extended
// key, so the run resumes. The lambda makes the test names from the case names, which must be
// unique and hold just letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    ScreenTable, ScreenSuspend,
    ::testing::Values(SuspendCase{"upper_a", false, {'A'}, true},
                      SuspendCase{"lower_a", false, {'a'}, true},
                      SuspendCase{"other_key", false, {'q'}, false},
                      SuspendCase{"enter", false, {13}, false},
                      SuspendCase{"cursor_key", false, {0, kScanUp}, false},
                      SuspendCase{"extended_trigger_then_a", true, {'a'}, true},
                      SuspendCase{"extended_trigger_then_f10", true, {0, kScanF10}, false},
                      SuspendCase{"scan_code_of_a_is_not_a", false, {0, 'A'}, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Remark lines are not written in emulate mode, so neither the key prompt nor the abort notice
// appears, and aborting and resuming give the same two lines. The flag in Totals is what tells
// them apart.
TEST_F(ScreenStatus, SuspendInEmulateModeWritesTwoLinesOnly) {
  Options.EmulateMode = true;
  Totals.IndexItemCount = 7;
  keyboard.Push(' ');
  keyboard.Push('a');
  SuspendRun();
  EXPECT_TRUE(Totals.AbortRequested);
  EXPECT_EQ(platform.display.text,
            Padded("Process suspended.") + "\r\n" + Padded("Inserting page references.") + "\r\n");
  ASSERT_EQ(keyboard.flushes_before_read.size(), 2u);
  EXPECT_GT(keyboard.flushes_before_read[1], 0) << "the line is shown before the wait";

  // The second round shares the fixture with the first, so the flag and the recorded text are
  // cleared by hand.
  Totals.AbortRequested = false;
  platform.display.text.clear();
  keyboard.Push(' ');
  keyboard.PushExtended(kScanLeft);
  SuspendRun();
  EXPECT_FALSE(Totals.AbortRequested);
  EXPECT_FALSE(keyboard.KeyPressed());
  EXPECT_EQ(platform.display.text,
            Padded("Process suspended.") + "\r\n" + Padded("Inserting page references.") + "\r\n");
}

TEST_F(ScreenStatus, ReopeningAfterAStaleWindowStartsFresh) {
  Open();
  ShowStatus("left open", kStatusAction);
  // Resets the console but not the status window, which still counts as open when the next Open
  // comes.
  ResetConsole();
  Open();
  EXPECT_TRUE(StatusWindowOpen());
  EXPECT_EQ(Console().window.left, 4);
  // These nine cells held "left open" in the first window; blanks show that the second was drawn
  // anew.
  EXPECT_EQ(ScreenText(7, 22, 30), std::string(9, ' '));
  Options.AskForKey = false;
  CloseStatusWindow();
  EXPECT_EQ(Console().window.left, 1) << "the console goes back to the state before this window";
  EXPECT_EQ(Screen().At(3, 5), (Cell{' ', 0x07}));
}

}  // namespace
