/*
 * Pins down the record line from both sides: tables of literal cases for formatting and for
 * splitting, then one pass through both.
 */
#include "dups/duplicate_record.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(DupsRecordFormat, UpperCaseNamesAndDecimalTopic) {
  struct Case {
    std::string method, object;
    uint16_t topic;
    std::string record;
  };
  // Byte 81 must become 9A, so upper-casing reaches beyond ASCII; 65535 is the largest topic
  // number, and the 200-character names show that nothing is cut.
  const Case cases[] = {
      {"paint", "Circle", 312, "PAINT~CIRCLE~312"},
      {"paint", "", 65535, "PAINT~~65535"},
      {"initdefault", "Vi\x81w", 1, "INITDEFAULT~VI\x9aW~1"},
      {std::string(200, 'm'), std::string(200, 'o'), 7,
       std::string(200, 'M') + "~" + std::string(200, 'O') + "~7"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatDuplicateRecord(c.method, c.object, c.topic), c.record) << c.record;
  }
}

TEST(DupsRecordFields, SplitAtTildesOnly) {
  struct Case {
    std::string record, method, object, topic;
  };
  // Blanks stay inside a field, and a leading tilde is skipped like a doubled one.
  const Case cases[] = {
      {"INIT~VIEWER~312", "INIT", "VIEWER", "312"},
      {"INIT~~312", "INIT", "312", ""},
      {"INIT~MY VIEWER~7", "INIT", "MY VIEWER", "7"},
      {"INIT~VIEWER~", "INIT", "VIEWER", ""},
      {"~INIT~A~1", "INIT", "A", "1"},
  };
  for (const Case& c : cases) {
    DuplicateFields f = SplitRecord(c.record);
    EXPECT_EQ(f.method, c.method) << c.record;
    EXPECT_EQ(f.object, c.object) << c.record;
    EXPECT_EQ(f.topic, c.topic) << c.record;
  }
}

// The names come back in upper case, not as they were passed in.
TEST(DupsRecordFields, SplitGivesBackWhatWasFormatted) {
  const DuplicateFields f = SplitRecord(FormatDuplicateRecord("draw", "Window", 100));
  EXPECT_EQ(f.method, "DRAW");
  EXPECT_EQ(f.object, "WINDOW");
  EXPECT_EQ(f.topic, "100");
}

}  // namespace
