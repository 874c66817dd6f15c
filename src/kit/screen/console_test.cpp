/*
 * Drives the console calls against a real grid and a test display, then reads back cells, cursor
 * and the bytes the display was given. UseWindow narrows the text window first, so a test can tell
 * the window's edges from the screen's. The tests that fill the screen with a pattern copy the
 * grid beforehand and compare every cell outside the rectangle with that copy. Grid and console
 * are shared by the whole process, so SetUp resets both before each test. The parameterised scroll
 * tests at the end reuse this fixture and leave the text window alone.
 */
#include "kit/screen/console.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "kit/screen/screen_grid.h"
#include "test_support/platform_scope.h"
#include "test_support/screen_probe.h"

namespace {

// Left, top, right, bottom, all inclusive: 76 - 4 + 1 = 73 columns and 16 - 6 + 1 = 11 rows. The
// line lengths 72 and 73 used below depend on this width.
constexpr TextRect kInterior{4, 6, 76, 16};

class ScreenConsole : public ::testing::Test {
 protected:
  void SetUp() override { ResetConsole(); }
  /// A text window with the given rectangle and attribute, cursor top left.
  void UseWindow(TextRect window, uint8_t attr) {
    // Set directly, without a clear, so the cells already in the window stay for a test to
    // compare.
    Console().window = window;
    Console().attr = attr;
    Console().column = window.left;
    Console().row = window.top;
  }
  // A member, so it is in place before SetUp resets the console and stays until the test body has
  // ended.
  PlatformScope platform;
};

TEST_F(ScreenConsole, ResetGivesWholeScreenAndBlankGrid) {
  // Both the grid and the attribute are made dirty first; on a fresh screen the checks below would
  // pass even if the reset did nothing.
  Screen().At(10, 10) = Cell{'x', 0x4F};
  Console().attr = 0x1E;
  ResetConsole();
  EXPECT_EQ(Screen().At(10, 10), (Cell{' ', 0x07}));
  EXPECT_EQ(Console().window.right, 80);
  EXPECT_EQ(Console().window.bottom, 25);
  EXPECT_EQ(Console().column, 1);
  EXPECT_EQ(Console().row, 1);
  EXPECT_EQ(Console().attr, 0x07);
}

TEST_F(ScreenConsole, PrintableBytesGoToTheCursorAndToTheTextStream) {
  UseWindow(kInterior, 0x1E);
  // Byte 0x02 is a control code, yet it takes a cell like a letter: four bytes fill columns 4 to 7
  // and the cursor ends at 8.
  ConsoleWrite("Ab\x02\xCD");
  EXPECT_EQ(ScreenText(6, 4, 7), "Ab\x02\xCD");
  EXPECT_TRUE(ScreenAttrIs(6, 4, 7, 0x1E));
  EXPECT_EQ(Screen().At(8, 6), (Cell{' ', 0x07}));
  EXPECT_EQ(Console().column, 8);
  EXPECT_EQ(Console().row, 6);
  EXPECT_EQ(platform.display.text, "Ab\x02\xCD");
  EXPECT_GT(platform.display.changes, 0);
}

TEST_F(ScreenConsole, LineOfWindowWidthGivesAnExtraEmptyLine) {
  UseWindow(kInterior, 0x1E);
  // 72 bytes fill columns 4 to 75 and leave the cursor at 76, still on row 6, so the line end
  // leads to row 7. With 73 bytes the last one fills column 76 and wraps to row 8 at once; the
  // line end then moves on to row 9 and leaves row 8 empty.
  ConsoleWriteLine(std::string(72, 'a'));
  EXPECT_EQ(Console().row, 7);
  ConsoleWriteLine(std::string(73, 'b'));
  EXPECT_EQ(ScreenText(7, 4, 76), std::string(73, 'b'));
  EXPECT_EQ(Console().row, 9) << "the cursor had wrapped before the line end";
  EXPECT_EQ(Console().column, 4);
  ConsoleWrite("c");
  EXPECT_EQ(ScreenText(8, 4, 76), std::string(73, ' '));
  EXPECT_EQ(Screen().At(4, 9).ch, 'c');
  // The wrap itself adds nothing to the text stream: the only CR LF pairs are the two line ends.
  EXPECT_EQ(platform.display.text, std::string(72, 'a') + "\r\n" + std::string(73, 'b') + "\r\nc");
}

TEST_F(ScreenConsole, LongTextWrapsInsideTheWindow) {
  // Five columns wide, so twelve letters split into 5, 5 and 2 over rows 3 to 5, one row short of
  // the window's bottom; nothing scrolls.
  UseWindow({10, 3, 14, 6}, 0x1E);
  ConsoleWrite("abcdefghijkl");
  EXPECT_EQ(ScreenText(3, 10, 14), "abcde");
  EXPECT_EQ(ScreenText(4, 10, 14), "fghij");
  EXPECT_EQ(ScreenText(5, 10, 11), "kl");
  EXPECT_EQ(Screen().At(15, 3), (Cell{' ', 0x07})) << "nothing right of the window";
  EXPECT_EQ(Screen().At(9, 4), (Cell{' ', 0x07}));
}

TEST_F(ScreenConsole, LastLineScrollsTheWindowOnly) {
  FillScreenPattern();
  // A copy, since Screen() returns a reference to the grid the writes below change.
  const ScreenGrid before = Screen();
  UseWindow({10, 3, 14, 5}, 0x1E);
  ConsoleWriteLine("one");
  ConsoleWriteLine("two");
  ConsoleWrite("three");  // fills the last line; the wrap scrolls
  EXPECT_EQ(Console().row, 5);
  EXPECT_EQ(Console().column, 10);
  // "two" covered only columns 10 to 12 of row 4. The scroll must carry the old pattern cells in
  // columns 13 and 14 up to row 3 with it.
  std::string first = "two";
  first += static_cast<char>(before.At(13, 4).ch);
  first += static_cast<char>(before.At(14, 4).ch);
  EXPECT_EQ(ScreenText(3, 10, 14), first);
  EXPECT_EQ(ScreenText(4, 10, 14), "three");
  EXPECT_EQ(ScreenText(5, 10, 14), "     ");
  EXPECT_TRUE(ScreenAttrIs(5, 10, 14, 0x1E)) << "the new line is blank in the attribute";
  ConsoleWriteLine("x");
  EXPECT_EQ(ScreenText(3, 10, 14), "three");
  EXPECT_EQ(ScreenText(4, 10, 14), "x    ");
  for (int row = 1; row <= kScreenRows; ++row) {
    for (int column = 1; column <= kScreenColumns; ++column) {
      // The window's own cells were checked above; every other cell on the screen must be
      // untouched after both scrolls.
      if (column >= 10 && column <= 14 && row >= 3 && row <= 5) continue;
      ASSERT_EQ(Screen().At(column, row), before.At(column, row)) << column << "," << row;
    }
  }
}

TEST_F(ScreenConsole, CarriageReturnAndLineFeedActAlone) {
  UseWindow(kInterior, 0x1E);
  // CR returns to column 4, the window's left edge, and X replaces only the "a". The cursor is
  // then at column 5, which is where LF has to put the Y one row down.
  ConsoleWrite("abc\rX");
  EXPECT_EQ(ScreenText(6, 4, 6), "Xbc");
  ConsoleWrite("\nY");
  EXPECT_EQ(Screen().At(5, 7).ch, 'Y') << "LF keeps the column";
  EXPECT_EQ(Console().row, 7);
}

TEST_F(ScreenConsole, BackspaceStopsAtTheFirstColumn) {
  UseWindow(kInterior, 0x1E);
  ConsoleWrite("abc\bZ");
  EXPECT_EQ(ScreenText(6, 4, 6), "abZ");
  // The cursor stands at column 7 after the Z. Three backspaces bring it to column 4 and the other
  // three do nothing, so Q lands on the "a" and column 3 stays blank.
  ConsoleWrite("\b\b\b\b\b\bQ");
  EXPECT_EQ(ScreenText(6, 3, 6), std::string(1, ' ') + "QbZ");
  EXPECT_EQ(Console().row, 6);
}

TEST_F(ScreenConsole, BellIsPassedOnButNotStored) {
  UseWindow(kInterior, 0x1E);
  // The literal is split because "b" is a hex digit: written as one piece, the escape would take
  // it in and no bell would be sent.
  ConsoleWrite(
      "a\x07"
      "b");
  EXPECT_EQ(ScreenText(6, 4, 5), "ab");
  EXPECT_EQ(platform.display.text,
            "a\x07"
            "b");
}

TEST_F(ScreenConsole, ClearTextWindowBlanksTheWindowAndHomesTheCursor) {
  FillScreenPattern();
  const ScreenGrid before = Screen();
  UseWindow({10, 3, 14, 5}, 0x1E);
  // The cursor starts inside the window but away from its corner, so the homing can be seen.
  Console().column = 12;
  Console().row = 4;
  ClearTextWindow();
  EXPECT_EQ(Console().column, 10);
  EXPECT_EQ(Console().row, 3);
  for (int row = 1; row <= kScreenRows; ++row) {
    for (int column = 1; column <= kScreenColumns; ++column) {
      const bool inside = column >= 10 && column <= 14 && row >= 3 && row <= 5;
      const Cell want = inside ? Cell{' ', 0x1E} : before.At(column, row);
      ASSERT_EQ(Screen().At(column, row), want) << column << "," << row;
    }
  }
}

TEST_F(ScreenConsole, HeldWritesReachTheDisplayAsOneChangeWhenTheLastHoldEnds) {
  platform.display.keep_change_shots = true;
  {
    // Holds nest by scope. The scroll and the write both happen under the outer one, and only its
    // end may tell the display.
    ScreenChangeHold outer;
    ScrollRegionUp(4, 12, 75, 15, 1);
    {
      ScreenChangeHold inner;
      ConsoleWrite("new");
    }
    EXPECT_EQ(platform.display.changes, 0) << "an inner hold ends inside an outer one";
  }
  ASSERT_EQ(platform.display.changes, 1);
  EXPECT_EQ(platform.display.change_shots[0].At(1, 1).ch, 'n')
      << "the change comes after both writes";
  EXPECT_EQ(platform.display.text, "new") << "the console's text stream is not held";
  { ScreenChangeHold nothing_written; }
  EXPECT_EQ(platform.display.changes, 1) << "a hold without writes is no change";
  ConsoleWrite("x");
  EXPECT_EQ(platform.display.changes, 2) << "without a hold every write is a change";
}

struct ScrollCase {
  // Names the case in the test's name and in failure messages, so it must be unique and made of
  // letters, digits and underscores.
  const char* name;
  int top, bottom, lines;
  int moved;  // rows moved up by `lines`; 0 means the rectangle is blanked
};

class ScreenScrollRegion : public ScreenConsole,
                           public ::testing::WithParamInterface<ScrollCase> {};

TEST_P(ScreenScrollRegion, MovesOrBlanksTheRectangleOnly) {
  const ScrollCase& c = GetParam();
  FillScreenPattern();
  const ScreenGrid before = Screen();
  Console().attr = 0x1E;
  // The cursor is put outside the rectangle at a place no reset would give, to show that a scroll
  // leaves it alone.
  Console().column = 30;
  Console().row = 20;
  ScrollRegionUp(4, c.top, 75, c.bottom, c.lines);
  EXPECT_EQ(Console().column, 30);
  EXPECT_EQ(Console().row, 20);
  for (int row = 1; row <= kScreenRows; ++row) {
    for (int column = 1; column <= kScreenColumns; ++column) {
      Cell want = before.At(column, row);
      if (column >= 4 && column <= 75 && row >= c.top && row <= c.bottom) {
        // Rows with a source inside the rectangle take it from `lines` below. For rows 10 to 15
        // and 2 lines, row 10 takes row 12 and row 13 takes row 15, while 14 and 15 are blanked.
        if (c.moved > 0 && row <= c.bottom - c.lines) {
          want = before.At(column, row + c.lines);
        } else {
          want = Cell{' ', 0x1E};
        }
      }
      ASSERT_EQ(Screen().At(column, row), want) << c.name << " at " << column << "," << row;
    }
  }
}

// googletest finds this by the argument's type and prints the name in place of the struct's raw
// bytes.
void PrintTo(const ScrollCase& c, std::ostream* os) {
  *os << c.name;
}

// The edges of the line count: one less than the height still keeps a row (row 15 moves to 10),
// while zero, the full height and anything above it blank the whole rectangle.
INSTANTIATE_TEST_SUITE_P(ScreenTable, ScreenScrollRegion,
                         ::testing::Values(ScrollCase{"list_one", 12, 15, 1, 1},
                                           ScrollCase{"two_of_six", 10, 15, 2, 1},
                                           ScrollCase{"height_minus_one", 10, 15, 5, 1},
                                           ScrollCase{"zero_lines", 12, 15, 0, 0},
                                           ScrollCase{"lines_equal_height", 12, 15, 4, 0},
                                           ScrollCase{"lines_above_height", 10, 15, 9, 0},
                                           ScrollCase{"one_row", 12, 12, 1, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
