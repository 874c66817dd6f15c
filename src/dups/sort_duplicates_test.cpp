/*
 * Runs SortDuplicates on a TORVANEL.DUP written to a scratch directory and compares the topics
 * file, the /D listing, the counters and the screen with expected texts. Helper functions spell
 * out the fixed parts of those texts without calling the code under test, so a change of format
 * shows up as a difference. The fixture's Sort writes the records, sets the counter and starts the
 * run; tests of odd file contents or failures take these steps themselves. Run state and options
 * are global, so the fixture resets them before each test, and loops that need a fresh start reset
 * them again.
 */
#include "dups/sort_duplicates.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "dups/duplicate_topics.h"
#include "kit/process/run_end.h"
#include "kit/screen/console.h"
#include "kit/sort/sort_engine.h"
#include "run/run_reset.h"
#include "state/run_state.h"
#include "state/status_display.h"
#include "test_support/dups_test_support.h"
#include "test_support/faulty_file_system.h"
#include "test_support/platform_scope.h"
#include "test_support/screen_probe.h"
#include "test_support/test_limits.h"

namespace {

const std::string kCrLf = "\r\n";

std::string Lines(const std::vector<std::string>& lines) {
  return DosLines(lines);
}

// The fixed text before the first topic, ending in a blank line. It is expected even when there
// are no records and so no topics.
std::string HeadBlock() {
  return Lines({
      "; This file was created by TORVANEL.",
      "; It is included from your topmost file and prohibits the system",
      "; from assuming the object which goes with the method passed to it.",
      "; For instance, 'Init' will no longer just pick the first object",
      "; where an init method is defined; instead, you will be presented",
      "; with a choice of objects all linked as required.",
      "; Please see the comments about biasing at the end of this file.",
      "; These comments may be removed if desired.",
      "",
  });
}

// `bias` is the same number the topic heads carry, 100 plus MultiKeyCount in 16 bits; it is passed
// as text so that a test states the expected digits outright.
std::string TailBlock(const std::string& bias) {
  return Lines({
      "!BIAS " + bias,
      "; This bias is minimal and will not waste space in the resulting",
      "; compiled help file. It is placed here by TORVANEL to ensure that",
      "; the topics are not overwritten by any of the opro topics or",
      "; topics you may have added.",
  });
}

// A link entry written out by hand: three blanks, ^D, five digits, ^E, the
// object, ^E, blanks up to 35.
std::string Link(const std::string& digits, const std::string& object) {
  // The parts around the object take 3 + 1 + 5 + 1 + 1 = 11 characters, so an object of 24 fills
  // the 35 exactly and a longer one gets no blanks.
  std::string entry = "   \x04" + digits + "\x05" + object + "\x05";
  if (entry.size() < 35) entry += std::string(35 - entry.size(), ' ');
  return entry;
}

// `number` is the value expected in print, so a counter that has wrapped is passed as the negative
// number it shows, such as -32768.
std::string TopicHead(int number, const std::string& method, const std::string& bias) {
  return Lines({"!TOPIC " + std::to_string(number) + " " + method, "!NOINDEX", "!BIAS " + bias, "",
                "The " + method + " method is defined in these objects;", ""});
}

// Lines 9 to 12 of a topic block.
const std::string kTopicEnd =
    Lines({"!BIAS 0", "", ";----------------------------------------------------------", ""});

std::string ListingHead() {
  return Lines({"The following are methods which exist in multiple objects.", "",
                "Object              Method                        Topic Number"});
}

class DupsSort : public testing::Test {
 protected:
  void SetUp() override {
    ResetRunState();
    ResetConsole();
    // In this mode the status texts reach the display as plain lines, which the tests can compare,
    // and SortDuplicates leaves out the scrolling of the window.
    Options.EmulateMode = true;
    Options.AskForKey = false;
  }

  // Writes the records to TORVANEL.DUP as the walk leaves it and sorts them.
  void Sort(const std::vector<std::string>& records) {
    cwd.dir.Write("TORVANEL.DUP", Lines(records));
    // The cast keeps the low 16 bits, so 70000 records leave 4464 here. The loops do not depend on
    // it, as they follow the lines read from the file.
    Totals.DuplicateCount = static_cast<uint16_t>(records.size());
    SortDuplicates();
  }
  std::string File(const std::string& name) { return cwd.dir.Read(name); }

  PlatformScope platform;
  ScratchCurrentDir cwd;
};

// In the first pair the fifth byte decides: "D" is 0x44 and "~" is 0x7E, so INITDEFAULT comes
// before the shorter INIT. The generated topics follow the same order.
TEST(DupsRecordLess, OrdersByUnsignedBytesShorterPrefixFirst) {
  struct Case {
    std::string a, b;
    bool less;
  };
  // The 0x8E pairs would turn round if bytes were compared as signed, where 0x8E is -114 and lies
  // below "Z". The last pair passes its length of 3, since a plain literal would end at the zero
  // byte.
  const Case cases[] = {
      {"INITDEFAULT~A~7", "INIT~B~5", true},  // "~" lies above every letter
      {"INIT~B~5", "INITDEFAULT~A~7", false},
      {"INIT~A~10", "INIT~A~9", true},  // topic numbers compare as text
      {"INIT~A~9", "INIT~A~10", false},
      {"INIT~A", "INIT~A~1", true},  // the beginning of the other sorts first
      {"INIT~A~1", "INIT~A", false},
      {"", "A", true},
      {"INIT~Z~1", "INIT~\x8E~1", true},  // bytes from 0x80 up lie above ASCII
      {"INIT~\x8E~1", "INIT~Z~1", false},
      {"INIT~A~5", "INIT~A~5", false},
      {std::string("A\0B", 3), std::string("A\0C", 3), true},  // every byte counts
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RecordLess(c.a, c.b), c.less) << c.a << " < " << c.b;
  }
}

TEST(DupsLinkEntry, FiveDigitTopicNumbers) {
  struct Case {
    std::string topic, digits;
  };
  // The empty topic becomes five blanks, of which the first four turn into zeros and the fifth
  // stays. "1 2" is padded to two blanks and "1 2", and the blank inside it is replaced as well.
  // Six digits are not cut.
  for (const Case& c : {Case{"312", "00312"}, Case{"7", "00007"}, Case{"", "0000 "},
                        Case{"65535", "65535"}, Case{"1 2", "00102"}, Case{"123456", "123456"}}) {
    EXPECT_EQ(FiveDigitTopic(c.topic), c.digits) << c.topic;
  }
  // EDITOR makes 17 characters, which leaves 18 blanks. The literal is split after \x04 because a
  // hex escape takes in all the hex digits that follow it, here those of the topic number.
  EXPECT_EQ(LinkEntry("7", "EDITOR"),
            "   \x04"
            "00007\x05"
            "EDITOR\x05" +
                std::string(18, ' '));
  EXPECT_EQ(LinkEntry("1", std::string(24, 'O')).size(), 35u);
  // With 30 characters the entry is 41 long and ends at its ^E, with neither a blank nor a cut.
  EXPECT_EQ(LinkEntry("1", std::string(30, 'O')),
            "   \x04"
            "00001\x05" +
                std::string(30, 'O') + "\x05");
}

// The records of the worked example, in the order the walk met them.
TEST_F(DupsSort, WorkedExampleGivesTwoTopics) {
  // Gives the bias 100 + 2 = 102 expected in both topic heads and in the tail.
  Totals.MultiKeyCount = 2;
  // Sorting puts DONE first and EDITOR before VIEWER, so DONE becomes topic 100, INIT becomes 101,
  // and the next free number is 102.
  Sort({"INIT~VIEWER~312", "INIT~EDITOR~7", "DONE~VIEWER~40"});
  const std::string expected =
      HeadBlock() +  //
      Lines({"!TOPIC 100 DONE", "!NOINDEX", "!BIAS 102", "",
             "The DONE method is defined in these objects;", ""}) +
      "   \x04"
      "00040\x05"
      "VIEWER\x05" +
      std::string(18, ' ') + kCrLf +
      Lines({"!BIAS 0", "", ";----------------------------------------------------------", ""}) +
      Lines({"!TOPIC 101 INIT", "!NOINDEX", "!BIAS 102", "",
             "The INIT method is defined in these objects;", ""}) +
      "   \x04"
      "00007\x05"
      "EDITOR\x05" +
      std::string(18, ' ') +
      "   \x04"
      "00312\x05"
      "VIEWER\x05" +
      std::string(18, ' ') + kCrLf + kCrLf +
      Lines({"!BIAS 0", "", ";----------------------------------------------------------", ""}) +
      Lines({"!BIAS 102", "; This bias is minimal and will not waste space in the resulting",
             "; compiled help file. It is placed here by TORVANEL to ensure that",
             "; the topics are not overwritten by any of the opro topics or",
             "; topics you may have added."});
  EXPECT_EQ(File("NEWXREFS.TXT"), expected);
  EXPECT_EQ(Totals.NextTopicNumber, 102);
  EXPECT_FALSE(cwd.dir.Exists("TORVANEL.DUP"));  // no /D
  EXPECT_FALSE(cwd.dir.Exists("TORVANEL.ARR"));
  // The remark with the two counts is not among the lines in this mode. The texts are padded with
  // blanks: the first has 36 characters and 9 blanks, 45 in all.
  EXPECT_EQ(platform.display.text,
            "Sorting duplicate method references.         \r\n"
            "Writing duplicate method references.         \r\n"
            "\"NEWXREFS.TXT\"                               \r\n");
}

// Entries stand two to a row: a line end follows each second entry, and one more closes the list.
// One entry thus gives one line end, two give a line end and a blank line, and three give a full
// row and a row of one. A break kept only between rows would fail the group of two.
TEST_F(DupsSort, GroupsOfOneTwoAndThreeEntries) {
  Sort({"CLOSE~C2~3", "APPEND~A~1", "CLOSE~C3~30", "BIND~B1~10", "CLOSE~C1~300", "BIND~B2~20"});
  const std::string expected = HeadBlock() +  //
                               TopicHead(100, "APPEND", "100") + Link("00001", "A") + kCrLf +
                               kTopicEnd + TopicHead(101, "BIND", "100") + Link("00010", "B1") +
                               Link("00020", "B2") + kCrLf + kCrLf + kTopicEnd +  //
                               TopicHead(102, "CLOSE", "100") + Link("00300", "C1") +
                               Link("00003", "C2") + kCrLf + Link("00030", "C3") + kCrLf +
                               kTopicEnd +  //
                               TailBlock("100");
  EXPECT_EQ(File("NEWXREFS.TXT"), expected);
  EXPECT_EQ(Totals.NextTopicNumber, 103);
}

TEST_F(DupsSort, ObjectsOfTwentyFourAndThirtyCharacters) {
  const std::string o24(24, 'P');
  const std::string o30(30, 'Q');
  // "P" sorts before "Q", so the 24-character object leads, and the two equal objects follow in
  // the order of their topics, 2 and 3.
  Sort({"DRAW~" + o30 + "~2", "DRAW~" + o24 + "~1", "DRAW~" + o30 + "~3"});
  const std::string entry24 =
      "   \x04"
      "00001\x05" +
      o24 + "\x05";
  const std::string entry30a =
      "   \x04"
      "00002\x05" +
      o30 + "\x05";
  const std::string entry30b =
      "   \x04"
      "00003\x05" +
      o30 + "\x05";
  // Checks the hand-written text itself: at exactly 35 characters no blank is due, and only the
  // three leading blanks of the next entry separate the two.
  ASSERT_EQ(entry24.size(), 35u);
  EXPECT_EQ(File("NEWXREFS.TXT"), HeadBlock() + TopicHead(100, "DRAW", "100") + entry24 + entry30a +
                                      kCrLf + entry30b + kCrLf + kTopicEnd + TailBlock("100"));
}

TEST_F(DupsSort, BiasAndTopicNumberWidths) {
  struct Case {
    uint16_t multi_keys;
    int16_t first_topic;
    std::string bias, first, second;
    int16_t next;
  };
  // 65500 + 100 is 65600, which is 64 in 16 unsigned bits. The topic number is signed: 32767 is
  // followed by -32768, and the counter ends at -32767. That third case also shows that the bias
  // starts from a fixed 100 and not from the first topic number.
  for (const Case& c : {Case{25, 100, "125", "100", "101", 102},
                        Case{65500, 100, "64", "100", "101", 102},  // 16-bit unsigned sum
                        Case{0, 32767, "100", "32767", "-32768", -32767}}) {
    SCOPED_TRACE(c.bias);
    // Both totals are set in each round because no reset comes between rounds and the round before
    // has moved NextTopicNumber on.
    Totals.MultiKeyCount = c.multi_keys;
    Totals.NextTopicNumber = c.first_topic;
    Sort({"A~X~1", "B~Y~2"});
    EXPECT_EQ(File("NEWXREFS.TXT"), HeadBlock() + TopicHead(std::stoi(c.first), "A", c.bias) +
                                        Link("00001", "X") + kCrLf + kTopicEnd +
                                        TopicHead(std::stoi(c.second), "B", c.bias) +
                                        Link("00002", "Y") + kCrLf + kTopicEnd + TailBlock(c.bias));
    EXPECT_EQ(Totals.NextTopicNumber, c.next);
  }
}

TEST_F(DupsSort, ListingOfASingleRecord) {
  Options.ListDuplicates = true;
  Sort({"INIT~VIEWER~312"});
  // The option keeps the file name but replaces the records by the listing. A row is 20 + 30 + 10
  // = 60 characters, and its trailing blanks are written too.
  EXPECT_EQ(File("TORVANEL.DUP"),
            ListingHead() + "VIEWER              INIT                          312       \r\n");
  EXPECT_EQ(File("NEWXREFS.TXT"), HeadBlock() + TopicHead(100, "INIT", "100") +
                                      Link("00312", "VIEWER") + kCrLf + kTopicEnd +
                                      TailBlock("100"));
}

TEST_F(DupsSort, ListingColumnsAndOddRecords) {
  Options.ListDuplicates = true;
  const std::string long_object(23, 'L');
  // The two "~" of INIT~~312 act as one separator, so 312 becomes the object and the topic stays
  // empty. The 23-character object overruns its column by 3, so the method follows it without a
  // gap.
  Sort({"INIT~B~5", "INITDEFAULT~A~7", "INIT~~312", "INIT~B~5", "INIT~" + long_object + "~10"});
  const std::string listing = File("TORVANEL.DUP");
  const std::string header = "Object              Method                        Topic Number";
  // The headings must start where the rows' columns do: the method after 20 characters, the topic
  // after 20 + 30 = 50.
  EXPECT_EQ(header.find("Method"), 20u);
  EXPECT_EQ(header.find("Topic Number"), 50u);
  // "~" sorts above every letter, so the record with the empty object comes last.
  EXPECT_EQ(listing, ListingHead() +  //
                         "A                   INITDEFAULT                   7         \r\n"
                         "B                   INIT                          5         \r\n"
                         "B                   INIT                          5         \r\n" +
                         long_object + "INIT                          10        \r\n" +
                         "312                 INIT                                    \r\n");
  // Both identical records are linked too.
  const std::string topics = File("NEWXREFS.TXT");
  EXPECT_EQ(topics, HeadBlock() + TopicHead(100, "INITDEFAULT", "100") + Link("00007", "A") +
                        kCrLf + kTopicEnd + TopicHead(101, "INIT", "100") + Link("00005", "B") +
                        Link("00005", "B") + kCrLf + Link("00010", long_object) +
                        Link("0000 ", "312") + kCrLf + kCrLf + kTopicEnd + TailBlock("100"));
}

TEST_F(DupsSort, LongRecordsStayWhole) {
  // The object names push these records far past 60 bytes, one past 255.
  Options.ListDuplicates = true;
  const std::string method(25, 'M');
  const std::string object40(40, 'O');
  const std::string object250(250, 'P');
  // The records are 282 and 70 characters long. They share a method, and "O" sorts before "P", so
  // the one given second comes out first.
  Sort({method + "~" + object250 + "~65535", method + "~" + object40 + "~312"});
  const std::string entry40 =
      "   \x04"
      "00312\x05" +
      object40 + "\x05";
  const std::string entry250 =
      "   \x04"
      "65535\x05" +
      object250 + "\x05";
  EXPECT_EQ(File("NEWXREFS.TXT"), HeadBlock() + TopicHead(100, method, "100") + entry40 + entry250 +
                                      kCrLf + kCrLf + kTopicEnd + TailBlock("100"));
  // Only the object column grows: the 25-character method still gets 5 blanks up to 30 and the
  // topic is still filled to 10, which makes rows of 80 and 290 characters.
  EXPECT_EQ(File("TORVANEL.DUP"), ListingHead() + object40 + method + "     312       \r\n" +
                                      object250 + method + "     65535     \r\n");
}

TEST_F(DupsSort, DuplicateFileLineEndsAndEndOfText) {
  // Bare LF and CR line ends, no line end at the last record, and 0x1A ending
  // the text; every record comes back once.
  Options.ListDuplicates = true;
  // Written directly because Lines would end each record the same way. The literal is split after
  // \x1A since the "D" behind it is a hex digit and would become part of the escape. D~W~4 lies
  // past the end of the text and must not appear.
  cwd.dir.Write("TORVANEL.DUP",
                "B~Y~2\nA~X~1\rC~Z~3\x1A"
                "D~W~4\r\n");
  Totals.DuplicateCount = 3;
  SortDuplicates();
  EXPECT_EQ(File("TORVANEL.DUP"),
            ListingHead() +
                "X                   A                             1         \r\n"
                "Y                   B                             2         \r\n"
                "Z                   C                             3         \r\n");
}

// The spill file changes nothing of what the run writes.
TEST_F(DupsSort, SpillFileGivesTheSameOutput) {
  std::vector<std::string> records;
  for (int k = 0; k < 3000; ++k) {
    // 7919 leaves 112 modulo 211 and shares no factor with it, so 211 method names come round in
    // scattered order, about 14 records to each. The object lengths vary as well, by up to 49
    // characters.
    records.push_back("METHOD" + std::to_string(k * 7919 % 211) + "~OBJECT" +
                      std::to_string(k % 37) + std::string(k % 50, 'X') + "~" +
                      std::to_string(k * 31 % 65536));
  }
  Options.ListDuplicates = true;
  Sort(records);
  const std::string topics = File("NEWXREFS.TXT");
  const std::string listing = File("TORVANEL.DUP");
  // Each link holds one ^D, so this count shows that no record was dropped or linked twice before
  // the output serves as the reference.
  EXPECT_EQ(std::count(topics.begin(), topics.end(), '\x04'), 3000);

  // The records come to more than 120,000 bytes, so none of these allowances can hold them all in
  // memory.
  for (size_t allowance : {size_t{0}, size_t{1000}, size_t{50000}}) {
    SCOPED_TRACE(allowance);
    ScratchCurrentDir other;
    // Puts the topic counter back to its start, without which the topics would carry other numbers
    // than the reference. The options are reset too and have to be set again.
    ResetRunState();
    Options.EmulateMode = true;
    Options.ListDuplicates = true;
    const ScopedArrayAllowance allowance_scope(allowance);
    FaultyFilesScope faulty;  // records what happens to the spill file
    other.dir.Write("TORVANEL.DUP", Lines(records));
    Totals.DuplicateCount = static_cast<uint16_t>(records.size());
    SortDuplicates();
    EXPECT_EQ(other.dir.Read("NEWXREFS.TXT"), topics);
    EXPECT_EQ(other.dir.Read("TORVANEL.DUP"), listing);
    EXPECT_FALSE(other.dir.Exists("TORVANEL.ARR"));
    long created = 0, removed = 0;
    for (const FileOpRecord& r : faulty.files.Log()) {
      if (r.path.ends_with("TORVANEL.ARR") && r.op == FileOp::kCreateForWrite) ++created;
      if (r.path.ends_with("TORVANEL.ARR") && r.op == FileOp::kRemove) ++removed;
    }
    // Equal output alone would also pass if nothing had been spilled; one creation and one removal
    // prove that the file was used and cleared away.
    EXPECT_EQ(created, 1);
    EXPECT_EQ(removed, 1);
  }
}

TEST_F(DupsSort, MoreRecordsThanTheSixteenBitCounter) {
  const size_t count = 70000;
  std::vector<std::string> records;
  records.reserve(count);
  for (size_t k = 0; k < count; ++k) {
    std::string record(1, 'M');
    // There are 900 methods, M0 to M899, while the object holds the full k and so identifies its
    // record.
    record += std::to_string(k % 900);
    record += "~O";
    record += std::to_string(k);
    record += '~';
    record += std::to_string(k % 65536);
    records.push_back(std::move(record));
  }
  Options.ListDuplicates = true;
  Sort(records);  // DuplicateCount holds 70000 modulo 65536
  EXPECT_EQ(Totals.DuplicateCount, 4464);
  const std::string topics = File("NEWXREFS.TXT");
  EXPECT_EQ(std::count(topics.begin(), topics.end(), '\x04'), static_cast<long>(count));
  // One topic per method, however many records it has: 100 + 900.
  EXPECT_EQ(Totals.NextTopicNumber, 100 + 900);
  std::vector<std::string> expected_rows;
  // std::string also compares by unsigned bytes with the shorter prefix first, so this gives the
  // order of RecordLess without using it.
  std::sort(records.begin(), records.end());
  const std::string listing = File("TORVANEL.DUP");
  const std::string head = ListingHead();
  ASSERT_EQ(listing.compare(0, head.size(), head), 0);
  std::vector<std::string> rows;
  for (size_t at = head.size(); at < listing.size();) {
    size_t end = listing.find("\r\n", at);
    rows.push_back(listing.substr(at, end - at));
    at = end + 2;
  }
  ASSERT_EQ(rows.size(), count);
  // Every record once, in sorted order: the object column names the record.
  for (size_t k = 0; k < count; k += 997) {
    DuplicateFields f = SplitRecord(records[k]);
    // The blank after the object is compared too, so that O7 does not match a row of O70.
    EXPECT_EQ(rows[k].substr(0, f.object.size() + 1), f.object + " ") << k;
  }
  std::vector<std::string> objects;
  for (const std::string& row : rows) objects.push_back(row.substr(0, row.find(' ')));
  std::sort(objects.begin(), objects.end());
  // Equal names would be neighbours after the sort. With none found and the row count already
  // checked, no record is missing or repeated.
  EXPECT_EQ(std::adjacent_find(objects.begin(), objects.end()), objects.end());
}

TEST_F(DupsSort, TheLoopsFollowTheRecordsThatExist) {
  // The counter says 2 but the file holds none: nothing past the records is
  // fetched, and the file gets its head and tail.
  Options.ListDuplicates = true;
  // Sort would set the counter to 0 along with the empty file, so the two are made to disagree by
  // hand.
  cwd.dir.Write("TORVANEL.DUP", "");
  Totals.DuplicateCount = 2;
  SortDuplicates();
  EXPECT_EQ(File("NEWXREFS.TXT"), HeadBlock() + TailBlock("100"));
  EXPECT_EQ(File("TORVANEL.DUP"), ListingHead());
  EXPECT_EQ(Totals.NextTopicNumber, 100);
}

TEST_F(DupsSort, NoRoomToSort) {
  struct Case {
    size_t capacity;
    int no_puts;
  };
  // Setup takes 16 bytes per record; then room for the first two records only;
  // then not even the setup.
  for (Case c : {Case{4 * 16 + 16, 2}, Case{10, 0}}) {
    SCOPED_TRACE(c.capacity);
    ScratchCurrentDir other;
    ResetRunState();
    ResetConsole();
    // The display is shared by both rounds; the two "no put" lines of the first would otherwise be
    // counted in the second, which expects none.
    platform.display.text.clear();
    Options.EmulateMode = true;
    const ScopedSortCapacity capacity(c.capacity);
    const std::string records = Lines({"INIT~B~5", "INIT~A~7", "DONE~C~9", "DONE~D~1"});
    other.dir.Write("TORVANEL.DUP", records);
    Totals.DuplicateCount = 4;
    try {
      SortDuplicates();
      ADD_FAILURE() << "the run went on";
    } catch (const RunEnd& end) {
      // The fatal error reaches the test as a RunEnd exception; a normal return would arrive at
      // the failure above.
      EXPECT_EQ(end.exit_code, 1);
    }
    const std::string& text = platform.display.text;
    size_t no_puts = 0;
    for (size_t at = text.find("no put\r\n"); at != std::string::npos;
         at = text.find("no put\r\n", at + 1)) {
      ++no_puts;
    }
    EXPECT_EQ(no_puts, static_cast<size_t>(c.no_puts)) << text;
    EXPECT_NE(text.find(" Cause of Termination: Out of memory (No room to sort)."),
              std::string::npos)
        << text;
    // The file is replaced or deleted only after the sort, so a run that ends there leaves its
    // records as they were.
    EXPECT_EQ(other.dir.Read("TORVANEL.DUP"), records);
    EXPECT_FALSE(other.dir.Exists("NEWXREFS.TXT"));
  }
}

TEST_F(DupsSort, DuplicateFileFailureEndsTheRun) {
  FaultyFilesScope faulty;
  cwd.dir.Write("TORVANEL.DUP", Lines({"A~X~1"}));
  Totals.DuplicateCount = 1;
  // The first operation that can fail is the opening of TORVANEL.DUP.
  faulty.files.FailOperation(1, kDosAccessDenied);
  try {
    SortDuplicates();
    ADD_FAILURE() << "the run went on";
  } catch (const RunEnd& end) {
    // A file error ends the run with the DOS error code itself, unlike the sort's lack of room,
    // which gives 1.
    EXPECT_EQ(end.exit_code, kDosAccessDenied);
  }
  EXPECT_NE(platform.display.run_time_error.find("TORVANEL.DUP"), std::string::npos);
  ASSERT_FALSE(faulty.files.Log().empty());
  EXPECT_FALSE(cwd.dir.Exists("NEWXREFS.TXT"));
}

TEST_F(DupsSort, WindowModeShowsCountsLabelsAndProgress) {
  Options.EmulateMode = false;
  OpenStatusWindow();
  ShowReferenceLabels();
  ShowStatus("SHAPES.TXT", kStatusFile);
  // Leaves a line in the list area, so that the blank rows checked below show that SortDuplicates
  // cleared it.
  ShowStatus("left over from the walk", kStatusList);
  Totals.ReferencedCount = 340;
  // "D" sorts before "I", so the 80-character method is the first entry and its progress line the
  // upper one. INIT with EDITOR follows, and VIEWER, the last entry, gets no line.
  Sort({"INIT~VIEWER~312", "INIT~EDITOR~7", std::string(80, 'D') + "~VIEWER~40"});
  EXPECT_EQ(ScreenText(8, 22, 56), "3 of out 340 are duplicate methods.");
  EXPECT_EQ(ScreenText(7, 22, 57), "Writing duplicate method references.");
  EXPECT_EQ(ScreenText(10, 5, 35), "Current File   : \"NEWXREFS.TXT\"");
  EXPECT_EQ(ScreenText(11, 5, 21), "Duplicated Method");
  EXPECT_EQ(ScreenText(11, 54, 70), "Associated Object");
  // Progress after every entry but the last: the long method's line cut to 72,
  // then the first INIT entry; the walk's list line is gone. The list scrolls
  // over columns 4 to 75 only.
  EXPECT_EQ(ScreenText(12, 5, 75), std::string(71, ' '));
  EXPECT_EQ(ScreenText(13, 5, 75), std::string(71, ' '));
  EXPECT_EQ(ScreenText(14, 5, 75), std::string(71, 'd'));
  // The object starts 49 characters into the text, at column 5 + 49 = 54, right under its label.
  // Names appear in lower case here, though the records hold capitals.
  EXPECT_EQ(ScreenText(15, 5, 75),
            "init" + std::string(43, ' ') + "  editor" + std::string(16, ' '));
  CloseStatusWindow();
}

}  // namespace
