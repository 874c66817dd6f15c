/*
 * Compares the scroll ring with the plain way of doing the same work: each list of steps is run
 * twice, once through ScrollLineIn and once as a scroll followed by single cell writes. The grids
 * taken along the way and at the end must be equal in every cell. Reading the grid writes the
 * waiting lines into it, so the places where a case reads or writes a cell decide how many lines
 * are waiting at once. Two further tests look at the ring itself: which reads leave lines waiting,
 * and what the display sees at each change.
 */
#include "kit/screen/scroll_ring.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "kit/platform.h"
#include "kit/screen/console.h"
#include "kit/screen/screen_grid.h"
#include "test_support/platform_scope.h"
#include "test_support/screen_probe.h"

namespace {

// One step of a case: a line scrolled in, or something else done to the
// screen between lines.
struct Step {
  // The kind decides which fields count: a line uses all but `column` and `row`, a console
  // attribute only `attr`, a read none, and a cell write `column`, `row`, `attr` and the first
  // byte of `text`.
  enum Kind { kLine, kConsoleAttr, kReadGrid, kWriteCell } kind = kLine;
  // Four rows of 72 columns. The right clip below is 76, one column beside the region, so text
  // from column 5 that is at least 72 bytes long also writes a cell that no scroll of this region
  // moves.
  TextRect region{4, 12, 75, 15};
  int first_column = 5;
  int clip_left = 4;
  int clip_right = 76;
  std::string text;
  uint8_t attr = 0x1E;      // of the line, the console or the cell
  int column = 0, row = 0;  // of the cell
};

Step Line(std::string text, uint8_t attr = 0x1E) {
  Step s;
  s.text = std::move(text);
  s.attr = attr;
  return s;
}

Step LineAt(TextRect region, int first, int clip_left, int clip_right, std::string text) {
  // An attribute that the other helpers do not use, so these lines stand out in a failure message.
  Step s = Line(std::move(text), 0x4A);
  s.region = region;
  s.first_column = first;
  s.clip_left = clip_left;
  s.clip_right = clip_right;
  return s;
}

Step ConsoleAttr(uint8_t attr) {
  Step s;
  s.kind = Step::kConsoleAttr;
  s.attr = attr;
  return s;
}

Step ReadGrid() {
  Step s;
  s.kind = Step::kReadGrid;
  return s;
}

Step WriteCell(int column, int row, char ch) {
  Step s;
  s.kind = Step::kWriteCell;
  s.column = column;
  s.row = row;
  s.text = std::string(1, ch);
  s.attr = 0x5C;
  return s;
}

/// `count` lines "name1", "name2", ... of `width` bytes each (at least the name).
std::vector<Step> Lines(const std::string& name, int count, size_t width = 0) {
  std::vector<Step> steps;
  for (int i = 1; i <= count; ++i) {
    std::string text = name + std::to_string(i);
    // Taking the larger size means the name is never cut; the filler letter changes with the line
    // number, so wide lines differ along their whole width.
    text.resize(std::max(width, text.size()), static_cast<char>('a' + i % 26));
    // Each line has its own attribute, so a line on the wrong row is noticed even where the
    // characters agree.
    steps.push_back(Line(text, static_cast<uint8_t>(0x10 + i)));
  }
  return steps;
}

std::vector<Step> Join(std::vector<std::vector<Step>> parts) {
  std::vector<Step> steps;
  // Appends the parts in order; the order of steps is what a case tests.
  for (auto& part : parts) steps.insert(steps.end(), part.begin(), part.end());
  return steps;
}

/// What a line does done at once: the scroll, then the cells written one by one.
void ScrollAndWriteAtOnce(const Step& s) {
  // Joins the scroll and the cell writes into one change for the display, as ScrollLineIn promises
  // for a line.
  ScreenChangeHold one_change;
  ScrollRegionUp(s.region.left, s.region.top, s.region.right, s.region.bottom, 1);
  const int row = s.region.bottom;
  // The scroll is still done for a region whose bottom row is off the screen; only the text has no
  // row to go to.
  if (row < 1 || row > kScreenRows) return;
  // Starts at the first column that is in the text, in the clip and on the screen. With a first
  // column of -5 that is column 1, which takes byte 1 - (-5) = 6 of the text.
  for (int column = std::max({s.first_column, s.clip_left, 1});
       column <= std::min(s.clip_right, kScreenColumns); ++column) {
    const size_t i = static_cast<size_t>(column - s.first_column);
    if (i >= s.text.size()) break;
    Screen().At(column, row) = Cell{static_cast<uint8_t>(s.text[i]), s.attr};
  }
}

/// Runs the steps, lines through the ring or at once; gives the grid at
/// every kReadGrid step and at the end.
std::vector<ScreenGrid> RunSteps(const std::vector<Step>& steps, bool through_ring) {
  // Both runs need the same start. The attribute is set again too, because a step of the run
  // before may have changed it.
  FillScreenPattern();
  Console().attr = 0x1E;
  std::vector<ScreenGrid> shots;
  for (const Step& s : steps) {
    switch (s.kind) {
      case Step::kLine:
        if (through_ring) {
          ScrollLineIn(s.region, s.first_column, s.clip_left, s.clip_right, s.text, s.attr);
        } else {
          ScrollAndWriteAtOnce(s);
        }
        break;
      case Step::kConsoleAttr:
        Console().attr = s.attr;
        break;
      case Step::kReadGrid:
        // Stores a copy. The call also empties the ring, so the lines after this step start a new
        // batch.
        shots.push_back(Screen());
        break;
      case Step::kWriteCell:
        // Screen() writes the waiting lines first, so the cell lands on top of them and moves up
        // with later scrolls if it is inside the region.
        Screen().At(s.column, s.row) = Cell{static_cast<uint8_t>(s.text[0]), s.attr};
        break;
    }
  }
  // Besides giving the final grid, this leaves no line waiting that could run into the next run.
  shots.push_back(Screen());
  return shots;
}

/// The first cell where two grids differ, for the failure message.
std::string FirstDifference(const ScreenGrid& got, const ScreenGrid& want) {
  for (int row = 1; row <= kScreenRows; ++row) {
    for (int column = 1; column <= kScreenColumns; ++column) {
      const Cell& a = got.At(column, row);
      const Cell& b = want.At(column, row);
      if (!(a == b)) {
        // Characters are shown as they are and attributes in decimal: 0x1E appears as 30.
        return "column " + std::to_string(column) + " row " + std::to_string(row) + ": got '" +
               std::string(1, static_cast<char>(a.ch)) + "'/" + std::to_string(a.attr) +
               ", want '" + std::string(1, static_cast<char>(b.ch)) + "'/" + std::to_string(b.attr);
      }
    }
  }
  return "none";
}

class ScreenScrollRing : public ::testing::Test {
 protected:
  void SetUp() override { ResetConsole(); }
  // The grid, console and ring outlive the test, so they are reset on the way out as well.
  void TearDown() override { ResetConsole(); }
  PlatformScope platform;
};

TEST_F(ScreenScrollRing, GridIsWhatTheScrollsAndWritesOneByOneMake) {
  const TextRect list{4, 12, 75, 15};
  // Longer than the room for it: from column 5 to the clip at 76 only the first 72 bytes are
  // written.
  const std::string long_line(100, 'X');
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  // The region has four rows, so the ring is full after four lines and a fifth pushes the oldest
  // out. That is when a long line's cell in column 76 has to be saved, as in the two cases about
  // cells beside the region. A clip from 80 to 1 leaves no columns, yet the line still scrolls. A
  // change of region writes the waiting lines before the ring is used again. Of the regions
  // reaching off the screen, the first has no visible bottom row for its text, while the second
  // ends on row 3 and shows it.
  const std::vector<Case> cases = {
      {"no line", {}},
      {"one line", Lines("one", 1)},
      {"fewer lines than rows: the old rows move up", Lines("few", 3)},
      {"as many lines as rows", Lines("four", 4)},
      {"many more lines than rows", Lines("many", 37)},
      {"lines as wide as the region and wider", Lines("wide", 9, 90)},
      // Column 76 lies beside the region: a long line's last cell there stays
      // until another long line comes, however many short ones scroll by.
      {"a long line's cell beside the region outlives its row",
       Join({{Line(long_line)}, Lines("short", 7)})},
      {"a later long line takes the cell beside the region",
       Join({{Line(long_line)}, Lines("short", 5), {Line(std::string(72, 'Y'))}, Lines("s", 2)})},
      {"a line starting left of the region", {LineAt(list, 2, 1, 76, "left of it"), Line("next")}},
      {"an empty line and a line with no columns to write",
       {Line("kept"), Line(""), LineAt(list, 5, 80, 1, "nowhere"), Line("last")}},
      {"the console's attribute at each scroll blanks its row", Join({{ConsoleAttr(0x2F)},
                                                                      Lines("green", 2),
                                                                      {ConsoleAttr(0x4E)},
                                                                      Lines("red", 1),
                                                                      {ConsoleAttr(0x07)}})},
      {"the grid read between lines",
       Join({Lines("before", 3), {ReadGrid()}, Lines("after", 2), {ReadGrid()}, Lines("end", 6)})},
      {"a cell written between lines, inside and beside the region",
       Join({Lines("a", 2),
             {WriteCell(10, 15, '#'), WriteCell(76, 15, '%')},
             Lines("b", 1),
             {WriteCell(20, 13, '@')},
             Lines("c", 2)})},
      {"another region in between", Join({Lines("list", 3),
                                          {LineAt({10, 5, 40, 9}, 12, 11, 40, "elsewhere")},
                                          Lines("back", 2),
                                          {LineAt({4, 10, 75, 15}, 5, 4, 76, "taller")},
                                          Lines("again", 3)})},
      {"a region of one row",
       {LineAt({20, 3, 60, 3}, 22, 20, 60, "first"), LineAt({20, 3, 60, 3}, 22, 20, 60, "second")}},
      {"the whole screen, text past its right edge",
       {LineAt({1, 1, 80, 25}, 1, 1, 99, std::string(120, 'W')),
        LineAt({1, 1, 80, 25}, -5, -9, 99, "starts off the screen")}},
      {"a region reaching off the screen is done at once",
       Join({Lines("on", 2),
             {LineAt({70, 20, 90, 30}, 72, 70, 95, "off the edge")},
             Lines("x", 1),
             {LineAt({5, 0, 9, 3}, 5, 5, 9, "top")}})},
  };
  for (const Case& c : cases) {
    // The ring's run comes first and ends with its lines written, so the plain run starts with
    // nothing waiting.
    const std::vector<ScreenGrid> ring = RunSteps(c.steps, true);
    const std::vector<ScreenGrid> at_once = RunSteps(c.steps, false);
    // Every read step gives one grid in both runs; the indexing below relies on the equal sizes.
    ASSERT_EQ(ring.size(), at_once.size()) << c.name;
    for (size_t i = 0; i < ring.size(); ++i) {
      EXPECT_TRUE(ring[i].cells == at_once[i].cells)
          << c.name << ", grid " << i + 1 << " of " << ring.size() << ", first difference at "
          << FirstDifference(ring[i], at_once[i]);
    }
  }
}

TEST_F(ScreenScrollRing, RowsOutsideTheRegionAreReadWithoutWritingTheLines) {
  FillScreenPattern();
  // Index 10 is row 11, just above the region. It is copied so that it cannot change along with
  // the grid.
  const ScreenRowCells row_11 = Screen().cells[10];
  ScrollLineIn({4, 12, 75, 15}, 5, 4, 76, "waiting", 0x1E);
  ASSERT_TRUE(ScrollRingPending());
  // Row 11 lies outside rows 12 to 15, so the ring has no reason to write its line for this read.
  EXPECT_TRUE(ScreenRow(11) == row_11);
  EXPECT_TRUE(ScreenRow(16) == Screen().cells[15]) << "Screen() itself writes the lines";
  EXPECT_FALSE(ScrollRingPending());

  // Filled again, because the Screen() call above has emptied the ring.
  ScrollLineIn({4, 12, 75, 15}, 5, 4, 76, "waiting", 0x1E);
  ScreenRow(7);
  ScreenRow(16);
  EXPECT_TRUE(ScrollRingPending()) << "rows outside the region leave the lines waiting";
  // Row 15 is the region's bottom row, where the line belongs. Indexes count from 0, so index 4 is
  // column 5 with the "w" and index 10 is column 11 with the final "g".
  const ScreenRowCells& bottom = ScreenRow(15);
  EXPECT_FALSE(ScrollRingPending()) << "a row of the region writes them";
  EXPECT_EQ(bottom[4].ch, 'w');
  EXPECT_EQ(bottom[10].ch, 'g');
}

TEST_F(ScreenScrollRing, EachLineIsOneChangeThatShowsIt) {
  platform.display.keep_change_shots = true;
  // Six lines in a four-row region, so the check goes on after the first lines have scrolled out.
  for (int i = 1; i <= 6; ++i) {
    const std::string line = "line" + std::to_string(i);
    const int before = platform.display.changes;
    ScrollLineIn({4, 12, 75, 15}, 5, 4, 76, line, 0x1E);
    ASSERT_EQ(platform.display.changes, before + 1) << line;
    // The line has to be in the ring before the change is announced; otherwise a grid read at that
    // moment would still show the line before it.
    const ScreenGrid& shot = platform.display.change_shots.back();
    std::string shown;
    // Columns 5 to 9 hold exactly the five characters of "line1" to "line6".
    for (int column = 5; column <= 9; ++column) shown += static_cast<char>(shot.At(column, 15).ch);
    EXPECT_EQ(shown, line) << "a display that reads the grid at the change sees the new line";
  }
}

}  // namespace
