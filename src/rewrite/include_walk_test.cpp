/*
 * Checks the include walk at two levels: the line predicates alone, then a whole run over scratch
 * files that is aborted midway. That run takes its keys from a scripted keyboard, which also keeps
 * a copy of the screen at every second key it hands out, so one pass yields both file contents and
 * screen states to compare. The remaining helpers switch the working directory for the length of
 * the run and cut part of a screen row out as text.
 */
#include "rewrite/include_walk.h"

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include "kit/platform.h"
#include "kit/screen/keyboard.h"
#include "kit/screen/screen_grid.h"
#include "run/run_sequence.h"
#include "support/binary_run.h"
#include "test_support/platform_scope.h"

namespace {

TEST(RewriteLineKinds, IncludeLineOfTheWalk) {
  EXPECT_TRUE(IsWalkIncludeLine("!INCLUDE PART1.TXT"));
  EXPECT_TRUE(IsWalkIncludeLine("!include part1.txt"));
  EXPECT_TRUE(IsWalkIncludeLine("!InClUdEpart1.txt"));  // anything may follow directly
  EXPECT_TRUE(IsWalkIncludeLine("!INCLUDE"));
  EXPECT_FALSE(IsWalkIncludeLine(" !INCLUDE PART1.TXT"));
  EXPECT_FALSE(IsWalkIncludeLine("\t!INCLUDE PART1.TXT"));
  // At most eight characters are upper-cased and compared with the full word, so a shorter line
  // simply fails.
  EXPECT_FALSE(IsWalkIncludeLine("!INCLUD"));
  EXPECT_FALSE(IsWalkIncludeLine(""));
}

TEST(RewriteLineKinds, TopicLineIsUpperCaseAtPositionOne) {
  EXPECT_TRUE(IsTopicLine("!TOPIC 312 Paint"));
  // Only the six-character head is compared, so a longer word passes too.
  EXPECT_TRUE(IsTopicLine("!TOPICS"));
  EXPECT_TRUE(IsTopicLine("!TOPIC"));
  EXPECT_FALSE(IsTopicLine("!topic 312 Paint"));
  EXPECT_FALSE(IsTopicLine("!Topic 312 Paint"));
  EXPECT_FALSE(IsTopicLine(" !TOPIC 312 Paint"));
  EXPECT_FALSE(IsTopicLine("!TOPI"));
}

/// Keys that become available only after the start-up flush has polled once;
/// the screen is kept each time the program waits for an answer.
class LateKeyboard : public Keyboard {
 public:
  explicit LateKeyboard(const std::string& keys) : keys_(keys.begin(), keys.end()) {}
  // The increment stands first so that it runs on each call; the first call gives false even with
  // keys waiting.
  bool KeyPressed() override { return ++polls_ > 1 && !keys_.empty(); }
  uint8_t ReadKey() override {
    // An empty queue answers 13 at once, uncounted, so front() is not reached on an empty deque.
    if (keys_.empty()) return 13;
    // Reads 2, 4 and 6 keep the screen before their key is taken: each stop uses one key to
    // interrupt and one to answer.
    if (++reads_ % 2 == 0) screens.push_back(Screen());
    uint8_t c = keys_.front();
    keys_.pop_front();
    return c;
  }
  uint16_t ReadRawKey() override { return ReadKey(); }
  size_t Waiting() const { return keys_.size(); }
  std::vector<ScreenGrid> screens;

 private:
  std::deque<uint8_t> keys_;
  int polls_ = 0;
  int reads_ = 0;
};

class InDirectory {
 public:
  // The old directory is saved in the initialiser, before the switch, so the destructor can go
  // back to it.
  explicit InDirectory(const std::filesystem::path& dir) : saved_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
  }
  ~InDirectory() { std::filesystem::current_path(saved_); }

 private:
  std::filesystem::path saved_;
};

std::string Text(const ScreenGrid& grid, int row, int left, int right) {
  std::string text;
  for (int column = left; column <= right; ++column)
    text += static_cast<char>(grid.At(column, row).ch);
  return text;
}

// The keyboard is tested once per topic; an abort lets the file in progress
// be finished and replaced, and touches nothing after it.
TEST(RewriteWalkInProcess, AbortFinishesTheFileInProgressInWindowMode) {
  ScratchDir dir;
  std::string top = DosLines({"!INCLUDE SHAPES.TXT", "!INCLUDE SCREEN.TXT", "!INCLUDE MORE.TXT"});
  // The literal is split behind \x02 because D is a hex digit and would otherwise become part of
  // the escape.
  std::string more = DosLines({"!TOPIC 1 Done",
                               "\x02"
                               "Done",
                               ";"});
  dir.Write("TOP.TXT", top);
  // Entry {3} 0-007 comes out as "Volume 3, page -7", since PageLabel drops leading zeros, and {2}
  // 3-118 as "Volume 2, page 3-118".
  dir.Write("INDEX.TXT", DosLines({"{3} 0-007 Done Shapes ----", "{2} 3-118 Paint Shapes Circle",
                                   "{2} 3-120 Paint Shapes Square", "{1} 0-234 Init Screen ----",
                                   "{1} 0-007 Done More ----"}));
  dir.Write("SHAPES.TXT", DosLines({"!TOPIC 1 Done",
                                    "\x02"
                                    "Done",
                                    ";", "!TOPIC 2 Paint",
                                    "\x02Paint\x05"
                                    "Circle\x05",
                                    "text", ";"}));
  dir.Write("SCREEN.TXT", DosLines({"!TOPIC 1 Init", "\x02Init", ";", "!TOPIC 2 Other", "x", ";"}));
  dir.Write("MORE.TXT", more);

  PlatformScope platform;
  // Resume at the two topics of SHAPES.TXT, abort at the first of SCREEN.TXT.
  LateKeyboard keyboard("xyzwvA");
  Services().keyboard = &keyboard;
  int exit_code;
  {
    // The run gets bare file names, so the scratch directory must be current while it lasts.
    InDirectory in(dir.path());
    exit_code = RunTorvanel({"TOP.TXT", "INDEX.TXT", "/N"});
  }
  EXPECT_EQ(exit_code, 0);
  EXPECT_EQ(keyboard.Waiting(), 0u);
  EXPECT_EQ(dir.Read("SHAPES.TXT"),
            DosLines({"!TOPIC 1 Done",
                      "\x02"
                      "Done",
                      "", "Text Reference: \x02Volume 3, page -7\x02", ";", "!TOPIC 2 Paint",
                      "\x02Paint\x05"
                      "Circle\x05",
                      "text", "", "Text Reference: \x02Volume 2, page 3-118\x02", ";"}));
  // Other is not in the index, so its text is copied unchanged even though the file is finished
  // after the abort.
  EXPECT_EQ(dir.Read("SCREEN.TXT"), DosLines({"!TOPIC 1 Init", "\x02Init", "",
                                              "Text Reference: \x02Volume 1, page -234\x02", ";",
                                              "!TOPIC 2 Other", "x", ";"}));
  // The index does list Done of More, so unchanged text here shows that the walk stopped before
  // this file.
  EXPECT_EQ(dir.Read("MORE.TXT"), more);
  // The abort leaves WalkIncludes ahead of InsertTopInclude.
  EXPECT_EQ(dir.Read("TOP.TXT"), top);
  EXPECT_FALSE(dir.Exists("NEWXREFS.TXT"));
  EXPECT_FALSE(dir.Exists("ADDREFS$.$$$"));
  EXPECT_NE(platform.display.text.find(" The process was aborted."), std::string::npos);

  // Six keys at two per stop give three screens; the indexing below relies on that count.
  ASSERT_EQ(keyboard.screens.size(), 3u);
  // Topic 1 of SHAPES.TXT: the labels, the file's name, an empty detail area.
  const ScreenGrid& first = keyboard.screens[0];
  EXPECT_EQ(Text(first, 10, 5, 20), "Current File   :");
  EXPECT_EQ(Text(first, 10, 22, 31), "SHAPES.TXT");
  EXPECT_EQ(Text(first, 11, 5, 16), "Indexed Item");
  EXPECT_EQ(Text(first, 11, 54, 68), "Added Reference");
  for (int row = 12; row <= 15; ++row) EXPECT_EQ(Text(first, row, 4, 75), std::string(72, ' '));
  // Topic 2: the detail line of topic 1.
  EXPECT_EQ(Text(keyboard.screens[1], 15, 5, 70),
            "done" + std::string(43, ' ') + "  Volume 3, page -7");
  // The next file starts on an empty detail area.
  const ScreenGrid& third = keyboard.screens[2];
  EXPECT_EQ(Text(third, 10, 22, 31), "SCREEN.TXT");
  // RewriteIncludedFile scrolls these four rows by four lines when a file starts, which removes
  // the detail lines of SHAPES.TXT.
  for (int row = 12; row <= 15; ++row) EXPECT_EQ(Text(third, row, 4, 75), std::string(72, ' '));
}

}  // namespace
