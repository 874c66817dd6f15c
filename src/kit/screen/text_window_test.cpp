#include "kit/screen/text_window.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit/platform.h"
#include "kit/screen/console.h"
#include "test_support/platform_scope.h"
#include "test_support/screen_probe.h"

namespace {

/// Keeps a copy of the grid at every Flush, so the animation's stages can be read.
class SnapshotDisplay : public RecordingDisplay {
 public:
  void Flush() override {
    RecordingDisplay::Flush();
    shots.push_back(Screen());
  }
  // One copy for each pause: five while opening, since the full-size stage has none, and six while
  // closing, where the full window is shown first.
  std::vector<ScreenGrid> shots;
};

/// The bounding box of the cells holding frame corner `corner` in `grid`.
struct Box {
  // These defaults form an inverted box, so a frame that was not found fails the left < right
  // checks.
  int left = 99, top = 99, right = 0, bottom = 0;
};

Box FindCorners(const ScreenGrid& grid, const FrameChars& f) {
  Box box;
  for (int row = 1; row <= kScreenRows; ++row) {
    for (int column = 1; column <= kScreenColumns; ++column) {
      // The last match in the scan wins, so the result is meaningful only with a single frame on
      // the grid.
      if (grid.At(column, row).ch == f.top_left) {
        box.left = column;
        box.top = row;
      }
      if (grid.At(column, row).ch == f.bottom_right) {
        box.right = column;
        box.bottom = row;
      }
    }
  }
  return box;
}

WindowLayout SmallLayout() {
  WindowLayout layout;
  layout.interior = {11, 6, 30, 12};                    // frame 10..31, 5..13
  layout.frame = {0xDA, 0xBF, 0xC0, 0xD9, 0xC4, 0xB3};  // not among FillScreenPattern's bytes
  // The five attributes of this layout all differ, so a cell's attribute tells which part drew it.
  layout.interior_attr = 0x1E;
  layout.frame_attr = 0x1F;
  layout.top_header = " Top ";
  layout.top_header_attr = 0x70;
  layout.bottom_header = " Bottom==";
  layout.bottom_header_attr = 0x71;
  layout.shadow = true;
  layout.shadow_attr = 0x0B;
  layout.stage_delay_ms = 8;
  return layout;
}

class ScreenTextWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetConsole();
    FillScreenPattern();
    // The window code reaches the display through the services, so the recording one has to be in
    // place before a window opens.
    Services().display = &display;
  }
  PlatformScope platform;
  SnapshotDisplay display;
  FramedWindow window;
};

TEST_F(ScreenTextWindow, DrawsFrameHeadersAndInterior) {
  // A copy by value, as the reference returned by Screen() would follow later drawing.
  const ScreenGrid before = Screen();
  const WindowLayout layout = SmallLayout();
  OpenFramedWindow(window, layout);
  ASSERT_TRUE(window.open);
  EXPECT_EQ(Screen().At(10, 5), (Cell{0xDA, 0x1F}));
  EXPECT_EQ(Screen().At(31, 5), (Cell{0xBF, 0x1F}));
  EXPECT_EQ(Screen().At(10, 13), (Cell{0xC0, 0x1F}));
  EXPECT_EQ(Screen().At(31, 13), (Cell{0xD9, 0x1F}));
  // Inner width 20, header of 5: first column 10 + (20 - 5) / 2 + 1 = 18.
  EXPECT_EQ(ScreenText(5, 11, 30), std::string(7, '\xC4') + " Top " + std::string(8, '\xC4'));
  EXPECT_TRUE(ScreenAttrIs(5, 18, 22, 0x70));
  EXPECT_TRUE(ScreenAttrIs(5, 11, 17, 0x1F));
  // Width 22, header of 9: first column 10 + (22 - 9 - 1) = 22, ending beside the corner.
  EXPECT_EQ(ScreenText(13, 11, 30), std::string(11, '\xC4') + " Bottom==");
  EXPECT_TRUE(ScreenAttrIs(13, 22, 30, 0x71));
  for (int row = 6; row <= 12; ++row) {
    EXPECT_EQ(Screen().At(10, row), (Cell{0xB3, 0x1F}));
    EXPECT_EQ(Screen().At(31, row), (Cell{0xB3, 0x1F}));
    EXPECT_EQ(ScreenText(row, 11, 30), std::string(20, ' '));
    EXPECT_TRUE(ScreenAttrIs(row, 11, 30, 0x1E));
  }
  // Shadow: columns 32 and 33 from row 6 to 13, row 14 from column 12 to 33.
  for (int row = 1; row <= kScreenRows; ++row) {
    for (int column = 1; column <= kScreenColumns; ++column) {
      const bool in_frame = column >= 10 && column <= 31 && row >= 5 && row <= 13;
      if (in_frame) continue;
      const bool shaded = (row >= 6 && row <= 13 && (column == 32 || column == 33)) ||
                          (row == 14 && column >= 12 && column <= 33);
      // Starting from the old cell and replacing only the attribute also checks that the shadow
      // keeps the characters beneath.
      Cell want = before.At(column, row);
      if (shaded) want.attr = 0x0B;
      ASSERT_EQ(Screen().At(column, row), want) << column << "," << row;
    }
  }
}

TEST_F(ScreenTextWindow, InteriorBecomesTheConsoleWindow) {
  // Differs from the interior's attribute, so the 0x1E expected below can only come from opening
  // the window.
  Console().attr = 0x07;
  OpenFramedWindow(window, SmallLayout());
  EXPECT_EQ(Console().window.left, 11);
  EXPECT_EQ(Console().window.top, 6);
  EXPECT_EQ(Console().window.right, 30);
  EXPECT_EQ(Console().window.bottom, 12);
  EXPECT_EQ(Console().attr, 0x1E);
  EXPECT_EQ(Console().column, 11);
  EXPECT_EQ(Console().row, 6);
  // The interior is 20 columns wide, so 20 characters fill row 6 and the other five go to row 7,
  // columns 11 to 15.
  ConsoleWriteLine(std::string(25, 'w'));
  EXPECT_EQ(ScreenText(7, 11, 15), "wwwww") << "wraps at the interior's edge";
  EXPECT_EQ(Screen().At(31, 6).ch, 0xB3);
}

TEST_F(ScreenTextWindow, OpeningGrowsFromTheCentreInStages) {
  const WindowLayout layout = SmallLayout();
  OpenFramedWindow(window, layout);
  ASSERT_GE(display.shots.size(), 2u);
  EXPECT_LE(display.shots.size(), 5u) << "pauses while opening";
  EXPECT_EQ(platform.clock.delayed, 8 * static_cast<long>(display.shots.size()));
  Box last{};
  for (size_t i = 0; i < display.shots.size(); ++i) {
    const ScreenGrid& shot = display.shots[i];
    const Box box = FindCorners(shot, layout.frame);
    ASSERT_LT(box.left, box.right) << "stage " << i;
    ASSERT_LT(box.top, box.bottom) << "stage " << i;
    EXPECT_GE(box.left, 10);
    EXPECT_LE(box.right, 31);
    EXPECT_GE(box.top, 5);
    EXPECT_LE(box.bottom, 13);
    EXPECT_LE(std::abs((box.left + box.right) - (10 + 31)), 1) << "centred, stage " << i;
    if (i > 0) {
      EXPECT_TRUE(box.left < last.left || box.top < last.top) << "grows, stage " << i;
    }
    EXPECT_EQ(shot.At(box.left, box.top).attr, 0x1F);
    EXPECT_EQ(shot.At(box.right, box.bottom - 1).ch, 0xB3);
    for (int row = box.top + 1; row < box.bottom; ++row) {
      for (int column = box.left + 1; column < box.right; ++column) {
        ASSERT_EQ(shot.At(column, row), (Cell{' ', 0x1E})) << "stage " << i;
      }
    }
    last = box;
  }
  EXPECT_FALSE(last.left == 10 && last.top == 5 && last.right == 31 && last.bottom == 13)
      << "the pauses come between stages, the full window is the last stage";
}

TEST_F(ScreenTextWindow, ClosingShrinksAndRestoresScreenAndConsole) {
  Console().window = {2, 2, 60, 20};
  Console().attr = 0x4A;
  Console().column = 17;
  Console().row = 19;
  const ScreenGrid before = Screen();
  const ConsoleState console_before = Console();
  const WindowLayout layout = SmallLayout();
  OpenFramedWindow(window, layout);
  ConsoleWriteLine("inside");
  display.shots.clear();
  platform.clock.delayed = 0;
  CloseFramedWindow(window);
  EXPECT_FALSE(window.open);
  ASSERT_GE(display.shots.size(), 2u);
  EXPECT_LE(display.shots.size(), 5u) << "pauses while closing";
  EXPECT_EQ(platform.clock.delayed, 8 * static_cast<long>(display.shots.size()));
  int last_width = 99;
  for (size_t i = 1; i < display.shots.size(); ++i) {
    const Box box = FindCorners(display.shots[i], layout.frame);
    ASSERT_LT(box.left, box.right);
    EXPECT_LT(box.right - box.left, last_width) << "shrinks, stage " << i;
    last_width = box.right - box.left;
    EXPECT_EQ(display.shots[i].At(32, 13), before.At(32, 13)) << "the shadow is gone";
  }
  for (int row = 1; row <= kScreenRows; ++row) {
    for (int column = 1; column <= kScreenColumns; ++column) {
      ASSERT_EQ(Screen().At(column, row), before.At(column, row)) << column << "," << row;
    }
  }
  EXPECT_EQ(Console().window.left, console_before.window.left);
  EXPECT_EQ(Console().window.bottom, console_before.window.bottom);
  EXPECT_EQ(Console().attr, console_before.attr);
  EXPECT_EQ(Console().column, console_before.column);
  EXPECT_EQ(Console().row, console_before.row);
  CloseFramedWindow(window);  // a second close changes nothing
  EXPECT_EQ(Screen().At(10, 5), before.At(10, 5));
}

TEST_F(ScreenTextWindow, ShadowIsClippedAtTheScreenEdge) {
  WindowLayout layout = SmallLayout();
  layout.interior = {70, 20, 78, 24};  // frame 69..79, 19..25; shadow off screen but column 80
  const ScreenGrid before = Screen();
  OpenFramedWindow(window, layout);
  // The shadow starts one row below the frame's top at 19. Its second column, 81, and its bottom
  // row, 26, are off the screen.
  for (int row = 20; row <= 25; ++row) {
    Cell want = before.At(80, row);
    want.attr = 0x0B;
    EXPECT_EQ(Screen().At(80, row), want);
  }
  // The saved area is clipped to 69..80 by 19..25; had saving and restoring clipped differently,
  // cells would come back in the wrong places.
  CloseFramedWindow(window);
  for (int row = 1; row <= kScreenRows; ++row) {
    for (int column = 1; column <= kScreenColumns; ++column) {
      ASSERT_EQ(Screen().At(column, row), before.At(column, row)) << column << "," << row;
    }
  }
}

TEST_F(ScreenTextWindow, WriteInWindowIsClippedAndLeavesTheCursor) {
  OpenFramedWindow(window, SmallLayout());
  const ScreenGrid opened = Screen();
  // Column 15 is screen column 25, which leaves six columns up to 30 for the ten characters.
  WriteInWindow(window, 2, 15, "abcdefghij", 0x1B);
  EXPECT_EQ(ScreenText(7, 25, 30), "abcdef");
  EXPECT_TRUE(ScreenAttrIs(7, 25, 30, 0x1B));
  EXPECT_EQ(Screen().At(31, 7), opened.At(31, 7)) << "the frame is not written";
  // Column -1 is screen column 9, so x and y fall on 9 and 10 and are cut; the frame character at
  // 10 survives and z lands on 11.
  WriteInWindow(window, 3, -1, "xyzw", 0x1B);
  EXPECT_EQ(ScreenText(8, 10, 12), "\xB3zw");
  // The interior has rows 1 to 7 and columns 1 to 20, so each of these three writes starts just
  // outside it.
  WriteInWindow(window, 0, 1, "row0", 0x1B);
  WriteInWindow(window, 8, 1, "row8", 0x1B);
  WriteInWindow(window, 1, 21, "col21", 0x1B);
  // Unclipped, row 0 would land on screen row 5, row 8 on 13, and column 21 of row 1 on the frame
  // in row 6.
  for (int row : {5, 6, 13}) {
    for (int column = 1; column <= kScreenColumns; ++column) {
      ASSERT_EQ(Screen().At(column, row), opened.At(column, row)) << column << "," << row;
    }
  }
  // The cursor is still where opening put it, at the interior's top-left corner.
  EXPECT_EQ(Console().column, 11);
  EXPECT_EQ(Console().row, 6);
}

// A start past the screen's right edge must not even reach for a cell there.
TEST_F(ScreenTextWindow, WriteStartingPastTheScreenEdgeTouchesNothing) {
  OpenFramedWindow(window, SmallLayout());
  const ScreenGrid opened = Screen();
  // Column 21 is the frame at screen column 31, 70 is the screen's last column, 80, and 71 is the
  // first one past it.
  for (int column : {21, 70, 71, 78, 200}) WriteInWindow(window, 2, column, "far", 0x1B);
  for (int column = 1; column <= kScreenColumns; ++column) {
    ASSERT_EQ(Screen().At(column, 7), opened.At(column, 7)) << column;
  }
}

}  // namespace
