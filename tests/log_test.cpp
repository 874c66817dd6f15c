// End-to-end runs with /L: TORVANEL.LOG compared byte for byte, and the final
// report of real runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "kit/platform.h"
#include "kit/screen/keyboard.h"
#include "run/run_sequence.h"
#include "support/binary_run.h"
#include "test_support/platform_scope.h"

namespace {

// Both codes are strings of their own because a hex escape takes all the hex digits that follow
// it: in "\x05Circle" the C would become part of the number.
const std::string T = "\x02";  // begins a title line
const std::string E = "\x05";  // separates the words of a title line

/// One help topic: topic line, title line with the object, a text line and a
/// comment line.
std::vector<std::string> Topic(int number, const std::string& method, const std::string& object) {
  // An empty object leaves two separators side by side, so Reset without one gives
  // \x02Reset\x05\x05. The index line for such a topic has ---- or nothing in the object column.
  return {"!TOPIC " + std::to_string(number) + " " + method, T + method + E + object + E,
          "About " + method + ".", ";"};
}

std::vector<std::string> Concat(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::string Item(const std::string& name, const std::string& unit) {
  // Circle.Paint has 12 characters and gets 28 spaces before its unit. The size is tested first
  // because 40 minus a longer size would wrap round to a huge unsigned count; names of 40
  // characters or more get no padding.
  return name + std::string(name.size() < 40 ? 40 - name.size() : 0, ' ') + " (" + unit + ")";
}

/// The whole log: the head, the topic lines, the items and the summary numbers.
std::string Log(const std::vector<std::string>& topics, const std::vector<std::string>& items,
                const std::vector<std::string>& numbers) {
  const char* const labels[] = {
      "!INCLUDE directives           : ", "!TOPIC directives             : ",
      "Items found in index file     : ", "Index entrys with no !TOPIC   : ",
      "Page references added         : ", "Duplicate method topics added : ",
      "References to above added     : ", "Total new cross references    : ",
  };
  std::vector<std::string> lines = {"The following are topics which are not in the index.", ""};
  // With no topics this adds nothing, and the log then has two empty lines in a row: one after the
  // heading and one before the next. The item section works the same way.
  lines = Concat(lines, topics);
  lines = Concat(lines,
                 {"", "The following are items in the index for which a topic was not found.", ""});
  lines = Concat(lines, items);
  lines = Concat(lines, {"", "Summary:", ""});
  for (size_t i = 0; i < 8; ++i) lines.push_back(labels[i] + numbers.at(i));
  lines.push_back("");
  return DosLines(lines);
}

BinaryResult RunOver(const ScratchDir& dir, const std::vector<std::string>& switches) {
  std::vector<std::string> args{"TOP.TXT", "INDEX.TXT"};
  args.insert(args.end(), switches.begin(), switches.end());
  return RunBinary(dir, args);
}

bool EndsWith(const std::string& text, const std::string& tail) {
  // The length test guards the subtraction: with a text shorter than the tail it would wrap, and
  // compare would throw for a start past the end.
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

TEST(LogEndToEnd, EveryEntryReferenced) {
  ScratchDir dir;
  dir.Write("TOP.TXT", DosLines({"!INCLUDE SHAPES.TXT"}));
  dir.Write("INDEX.TXT",
            DosLines({"{2} 3-118 Paint Shapes Circle", "{1} 7-004 Reset Shapes ----"}));
  dir.Write("SHAPES.TXT", DosLines(Concat(Topic(10, "Paint", "Circle"), Topic(11, "Reset", ""))));
  BinaryResult r = RunOver(dir, {"/E", "/N", "/L"});
  ASSERT_EQ(r.exit_code, 0) << r.output;
  // One include, two topics and two items, both referenced. The fourth number is items minus page
  // references, here 2 - 2 = 0. The Reset entry with ---- matches the topic that has no object.
  EXPECT_EQ(dir.Read("TORVANEL.LOG"), Log({}, {}, {"1", "2", "2", "0", "2", "0", "0", "2"}));
}

TEST(LogEndToEnd, UnusedItemsAndMissingTopics) {
  ScratchDir dir;
  // The second include is in upper case with a backslash, but the file is written as
  // sub/Shapes.txt. Fill counts as referenced only if the program maps one name to the other.
  dir.Write("TOP.TXT", DosLines({"; top", "!INCLUDE SHAPES.TXT", "!INCLUDE SUB\\SHAPES.TXT"}));
  // The nine lines that begin with a brace, after blanks or a tab if there are some, count as
  // items. The free text and the line with a semicolon do not.
  dir.Write("INDEX.TXT", DosLines({
                             "Manual index, volumes 1 to 3",
                             "{2} 3-118 Paint Shapes Circle",
                             "{1} 7-004 Reset Shapes ----",
                             "; forty characters exactly:",
                             "{3} 1-001 Resize Shapes ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456",
                             "{3} 1-002 Orphan",
                             "{A} 1-003 Load Streams Stream",
                             "   {2} 4-000 Grow Shapes Circle",
                             "\t{2} 4-000 Grow Shapes Circle",
                             "{1} 2-000 Rotate Shapes Circle",
                             "{1} 2-001 Fill Shapes",
                         }));
  dir.Write("SHAPES.TXT",
            DosLines(Concat(Topic(20, "Rotate", "Circle"), Topic(21, "Spin", "Circle"))));
  dir.Write("sub/Shapes.txt", DosLines(Topic(22, "Fill", "")));
  BinaryResult r = RunOver(dir, {"/E", "/N", "/L"});
  ASSERT_EQ(r.exit_code, 0) << r.output;
  // Rotate and Fill are referenced, so the difference is 9 - 2 = 7, yet five items are listed:
  // Orphan and the {A} line are counted but not listed. Grow appears twice because its two index
  // lines stay separate entries. The Resize name has 33 + 1 + 6 = 40 characters, so a single space
  // precedes its unit.
  EXPECT_EQ(dir.Read("TORVANEL.LOG"),
            Log({"SHAPES.SPIN.CIRCLE"},
                {Item("Circle.Paint", "Shapes"), Item("Reset", "Shapes"),
                 "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456.Resize (Shapes)", Item("Circle.Grow", "Shapes"),
                 Item("Circle.Grow", "Shapes")},
                {"2", "3", "9", "7", "2", "0", "0", "2"}));
}

TEST(LogEndToEnd, EntryReferencedByTwoTopicsCanMakeTheDifferenceNegative) {
  ScratchDir dir;
  dir.Write("TOP.TXT", DosLines({"!INCLUDE SHAPES.TXT"}));
  dir.Write("INDEX.TXT", DosLines({"{2} 3-118 Paint Shapes Circle"}));
  dir.Write("SHAPES.TXT",
            DosLines(Concat(Concat(Topic(30, "Paint", "Circle"), Topic(31, "Paint", "Circle")),
                            Topic(32, "Paint", "Circle"))));
  BinaryResult r = RunOver(dir, {"/E", "/N", "/L"});
  ASSERT_EQ(r.exit_code, 0) << r.output;
  // Each of the three topics adds a reference to the same entry, so 1 item minus 3 references
  // gives -2. Topics that share both method and object do not count as duplicate methods.
  EXPECT_EQ(dir.Read("TORVANEL.LOG"), Log({}, {}, {"1", "3", "1", "-2", "3", "0", "0", "3"}));
}

TEST(LogEndToEnd, DuplicateMethodCounts) {
  ScratchDir dir;
  dir.Write("TOP.TXT", DosLines({"!INCLUDE SHAPES.TXT"}));
  // Paint occurs with two objects, which makes it a duplicate method. The total is then the sum of
  // three counts: 2 page references, 1 duplicate topic and 2 references for it, 5 in all. Reset
  // has no topic, hence 3 - 2 = 1.
  dir.Write("INDEX.TXT", DosLines({"{2} 3-118 Paint Shapes Circle", "{2} 3-120 Paint Shapes Square",
                                   "{1} 1-001 Reset Shapes Circle"}));
  dir.Write("SHAPES.TXT",
            DosLines(Concat(Topic(40, "Paint", "Circle"), Topic(41, "Paint", "Square"))));
  BinaryResult r = RunOver(dir, {"/E", "/N", "/L"});
  ASSERT_EQ(r.exit_code, 0) << r.output;
  // One generated topic for Paint, with two references to the objects.
  EXPECT_EQ(dir.Read("TORVANEL.LOG"),
            Log({}, {Item("Circle.Reset", "Shapes")}, {"1", "2", "3", "1", "2", "1", "2", "5"}));
}

// The complete final report, as the last lines of the run's output.
const std::string kCompleteCounts =
    "\n"
    " Topics in Index File    : 2\n"
    " Total !TOPICs Found     : 2\n"
    " Topics Cross Referenced : 2\n"
    " Duplicate Methods Found : 0\n"
    "\n";

TEST(FinalReportEndToEnd, CompleteForms) {
  struct Case {
    std::vector<std::string> switches;
    std::string first_line;  // a regular expression
  };
  // Seconds vary and are matched by a pattern, but the minutes are fixed at 0, so a timed run of a
  // minute or more fails here.
  const Case cases[] = {
      {{}, " Cross referencing completed successfully\\."},
      {{"/L"}, " Cross referencing completed successfully, log created\\."},
      {{"/T"}, " Cross referencing completed successfully in 0 min, [0-9]+ sec\\."},
      {{"/T", "/L"},
       " Cross referencing completed successfully in 0 min, [0-9]+ sec, log created\\."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.switches));
    // Each case needs a fresh directory: a log left by an earlier case would upset the check that
    // it exists exactly when /L is given.
    ScratchDir dir;
    dir.Write("TOP.TXT", DosLines({"!INCLUDE SHAPES.TXT"}));
    dir.Write("INDEX.TXT",
              DosLines({"{2} 3-118 Paint Shapes Circle", "{1} 7-004 Reset Shapes ----"}));
    dir.Write("SHAPES.TXT", DosLines(Concat(Topic(10, "Paint", "Circle"), Topic(11, "Reset", ""))));
    BinaryResult r = RunOver(dir, Concat({"/E", "/N"}, c.switches));
    ASSERT_EQ(r.exit_code, 0) << r.output;
    // The counts go into the expression unescaped, which works because they hold no character with
    // a special meaning there. A full stop added to them would need escaping, as in first_line.
    const std::regex report("\n\n" + c.first_line + "\n" + kCompleteCounts + "$");
    EXPECT_TRUE(std::regex_search(r.output, report)) << r.output;
    const bool logged = std::find(c.switches.begin(), c.switches.end(), "/L") != c.switches.end();
    EXPECT_EQ(dir.Exists("TORVANEL.LOG"), logged);
  }
}

TEST(FinalReportEndToEnd, NoTopicCrossReferencedEvenWithTimeAndLog) {
  ScratchDir dir;
  dir.Write("TOP.TXT", DosLines({"!INCLUDE SHAPES.TXT"}));
  dir.Write("INDEX.TXT", DosLines({"{2} 3-118 Paint Shapes Circle"}));
  dir.Write("SHAPES.TXT", DosLines(Topic(10, "Spin", "Circle")));
  BinaryResult r = RunOver(dir, {"/E", "/N", "/T", "/L"});
  // Finding nothing to reference is no error: the exit code is 0 and the log is still written in
  // full, although the report does not mention it.
  ASSERT_EQ(r.exit_code, 0) << r.output;
  EXPECT_TRUE(EndsWith(r.output,
                       "\n\n"
                       " No topics were cross referenced.\n"
                       "\n"
                       " Check: \n"
                       "   1) Specification of files\n"
                       "   2) Structure of the index file\n"
                       "   3) Documentation\n"
                       "\n"))
      << r.output;
  EXPECT_EQ(r.output.find(" min, "), std::string::npos);
  EXPECT_EQ(r.output.find("log created"), std::string::npos);
  EXPECT_EQ(dir.Read("TORVANEL.LOG"), Log({"SHAPES.SPIN.CIRCLE"}, {Item("Circle.Paint", "Shapes")},
                                          {"1", "1", "1", "1", "0", "0", "0", "0"}));
}

/// Offers no key while the run flushes the keyboard at start-up, then one key
/// at the first poll of the walk, and answers the suspend prompt with A.
class AbortingKeyboard : public Keyboard {
 public:
  bool KeyPressed() override {
    // Equality with 2 queues the keys just once; keys offered at the first poll would be lost to
    // the flush. Once x and A have been read, later polls return false again.
    if (++polls == 2) keys_ = {'x', 'A'};
    return !keys_.empty();
  }
  uint8_t ReadKey() override {
    // Calling front() on an empty deque is undefined, so a read with no key queued returns a fixed
    // value.
    if (keys_.empty()) return 13;
    const uint8_t key = keys_.front();
    keys_.pop_front();
    return key;
  }
  uint16_t ReadRawKey() override { return ReadKey(); }
  int polls = 0;

 private:
  std::deque<uint8_t> keys_;
};

/// Makes a scratch directory the current one while the run goes on in this
/// process, since the run's files live in the current directory.
class CurrentDirScope {
 public:
  explicit CurrentDirScope(const std::filesystem::path& dir)
      : saved_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
  }
  ~CurrentDirScope() {
    // The overload with an error code does not throw when the change fails; an exception leaving a
    // destructor would end the whole test program.
    std::error_code ec;
    std::filesystem::current_path(saved_, ec);
  }

 private:
  std::filesystem::path saved_;
};

TEST(LogEndToEnd, AbortedRunLogEndsAfterItsTopicLines) {
  ScratchDir dir;
  dir.Write("TOP.TXT", DosLines({"!INCLUDE FIRST.TXT", "!INCLUDE SECOND.TXT"}));
  dir.Write("INDEX.TXT", DosLines({"{2} 3-118 Paint Shapes Circle"}));
  dir.Write("FIRST.TXT", DosLines(Concat(Topic(1, "Spin", "Circle"), Topic(2, "Turn", "Square"))));
  dir.Write("SECOND.TXT", DosLines(Topic(3, "Roll", "Circle")));
  PlatformScope platform;
  AbortingKeyboard keyboard;
  Services().keyboard = &keyboard;
  int exit_code;
  {
    // The relative names in the arguments resolve in the scratch directory, and the end of this
    // block restores the old one before the checks.
    CurrentDirScope cwd(dir.path());
    exit_code = RunTorvanel({"TOP.TXT", "INDEX.TXT", "/E", "/N", "/L", "/T"});
  }
  EXPECT_EQ(exit_code, 0) << platform.display.text;
  // The abort falls between the two includes, so Roll has no line. The log stops there, without
  // the item section, the summary or a closing empty line.
  EXPECT_EQ(dir.Read("TORVANEL.LOG"),
            DosLines({"The following are topics which are not in the index.", "",
                      "FIRST.SPIN.CIRCLE", "FIRST.TURN.SQUARE"}));
  // This text comes straight from the display and keeps its carriage returns, while the reports of
  // the built program above are matched with plain line feeds.
  EXPECT_TRUE(EndsWith(platform.display.text,
                       "\r\n\r\n"
                       " The process was aborted.\r\n"
                       "\r\n"
                       " Topics in Index File    : 1\r\n"
                       " Topics Cross Referenced : 0 (prior to abort)\r\n"
                       "\r\n"
                       " Request to log results was not processed.\r\n"
                       " Request to time execution was not processed.\r\n"
                       "\r\n"))
      << platform.display.text;
  EXPECT_EQ(dir.Read("SECOND.TXT"), DosLines(Topic(3, "Roll", "Circle")));
  EXPECT_FALSE(dir.Exists("ADDREFS$.$$$"));
}

}  // namespace
