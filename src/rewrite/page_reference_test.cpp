/*
 * Checks the text builders of the page references as pure functions, and the duplicate record
 * through global run state. The pure tests compare whole strings, since an old reference line is
 * recognized later by its exact head. The record tests need a set order: add the multi-object
 * keys, create the duplicate file, set the walk's topic number, record, close, then read the file
 * back from the in-memory disk.
 */
#include "rewrite/page_reference.h"

#include <gtest/gtest.h>

#include <string>

#include "index/multi_object_keys.h"
#include "kit/text/text.h"
#include "rewrite/include_walk.h"
#include "run/run_reset.h"
#include "state/run_state.h"
#include "test_support/index_tables.h"
#include "test_support/memory_files_scope.h"
#include "test_support/platform_scope.h"

namespace {

// Leading zeros appear only behind a thousands part: 1000 gives three zeros, then "-" and "1",
// while 7 stops after one digit. 65535 gives the longest label, six characters, which is just what
// the label buffer holds.
TEST(RewritePageLabel, DashStandsInFrontOfTheLastThreeDigits) {
  struct Case {
    uint16_t page;
    const char* label;
  } cases[] = {
      {0, "-0"},         {7, "-7"},         {42, "-42"},       {234, "-234"},
      {1000, "1-000"},   {3118, "3-118"},   {7004, "7-004"},   {4464, "4-464"},
      {10000, "10-000"}, {12345, "12-345"}, {65535, "65-535"},
  };
  for (const Case& c : cases) EXPECT_EQ(PageLabel(c.page), c.label) << c.page;
}

TEST(RewriteReferenceLine, NormalFormAndNewerNote) {
  EXPECT_EQ(ReferenceLine(2, "3-118"), "Text Reference: \x02Volume 2, page 3-118\x02");
  EXPECT_EQ(ReferenceLine(0, "-7"), "Text Reference: \x02Volume 0, page -7\x02");
  std::string newer = ReferenceLine(4, "-0");
  EXPECT_EQ(newer,
            "Text Reference: \x02This item is newer than the manuals. Check update listing\x02");
  // 17 bytes of head with its title byte, 57 of note and the closing title byte.
  EXPECT_EQ(newer.size(), 75u);
}

TEST(RewriteDetailLine, NamePaddedTo47ThenTwoBlanksThenReferenceText) {
  EXPECT_EQ(DetailLine("Circle.paint", 2, "3-118"),
            "Circle.paint" + std::string(35, ' ') + "  Volume 2, page 3-118");
  EXPECT_EQ(DetailLine("done", 3, "-0"), "done" + std::string(43, ' ') + "  Check update listing");
  // A name wider than 47 is neither cut nor padded, so the reference text moves right instead of
  // standing in its column.
  std::string long_name(60, 'n');
  EXPECT_EQ(DetailLine(long_name, 9, "-234"), long_name + "  Volume 9, page -234");
}

TEST(RewriteReferenceLine, OldReferenceLineNeedsTheTitleByte) {
  EXPECT_TRUE(IsOldReferenceLine("Text Reference: \x02Volume 1, page -1\x02"));
  EXPECT_TRUE(IsOldReferenceLine("Text Reference: \x02"));
  EXPECT_FALSE(IsOldReferenceLine("Text Reference: Volume 1"));
  EXPECT_FALSE(IsOldReferenceLine(" Text Reference: \x02"));
  EXPECT_FALSE(IsOldReferenceLine("text reference: \x02"));
}

// The key of a method as the lookup name holds it against MethodKey of the
// same method in lower case, as the record is made from it.
TEST(RewriteUpperMethodKey, IsMethodKeyOfTheMethod) {
  // The sources must be in upper case and without a ".", as UpperMethodKey does not convert case
  // itself. The length given with the last entry keeps the bytes behind its NUL.
  const std::string methods[] = {
      "",
      "PAINT",
      "INITDEF",   // 7 bytes: its own key
      "INITDEFA",  // 8 bytes: folded
      "TWO WORDS",
      "  LEAD",
      "TRAIL  ",
      "\x8E\x99\x9A\x80\x90\xA5\x92\x8F",
      std::string(300, 'M'),
      std::string(254, 'Q') + " R",
      std::string("A\0B", 3),
  };
  for (const std::string& method : methods) {
    EXPECT_EQ(UpperMethodKey(method).View(), MethodKey(LowerText(method)))
        << "method of " << method.size() << " bytes";
  }
}

// The run state is global, so it is reset on both sides of each test. The scopes are members and
// outlive TearDown, so the second reset still runs on the test platform and the memory files.
class RewriteRecordDuplicate : public ::testing::Test {
 protected:
  void SetUp() override { ResetRunState(); }
  void TearDown() override { ResetRunState(); }
  std::string Read(const std::string& name) { return files_.disk.files[name]; }
  PlatformScope platform_;
  MemoryFilesScope files_;
};

TEST_F(RewriteRecordDuplicate, WritesOnlyMethodsOfSeveralObjects) {
  // The keys are added in mixed case and still match the lower-case names recorded below.
  AddMultiObjectKey("Paint");
  AddMultiObjectKey("InitDefault");
  Files().DuplicateFile.Create("TORVANEL.DUP");
  Walk().CurrentTopicNumber = 312;
  RecordDuplicate("paint", "Circle");
  RecordDuplicate("reset", "Circle");  // a method of one object: no record
  Walk().CurrentTopicNumber = 65535;
  RecordDuplicate("paint", "");
  Walk().CurrentTopicNumber = 1;
  // The object is put in upper case beyond ASCII too: byte 0x81 comes out as 0x9A.
  RecordDuplicate("initdefault", "Vi\x81w");
  RecordDuplicate("init", "Viewer");  // INIT is not INITDEFAULT
  Files().DuplicateFile.Close();
  EXPECT_EQ(Read("TORVANEL.DUP"), "PAINT~CIRCLE~312\r\nPAINT~~65535\r\nINITDEFAULT~VI\x9aW~1\r\n");
  EXPECT_EQ(Totals.DuplicateCount, 3);
  EXPECT_EQ(Totals.DuplicateRecordsWritten, 3u);
}

// The record is 403 bytes with its line end, well past the 255-byte limit that lookup names and
// detail lines are cut to.
TEST_F(RewriteRecordDuplicate, LongRecordIsWrittenWhole) {
  std::string method(200, 'm');
  std::string object(200, 'o');
  AddMultiObjectKey(method);
  Files().DuplicateFile.Create("TORVANEL.DUP");
  Walk().CurrentTopicNumber = 7;
  RecordDuplicate(method, object);
  Files().DuplicateFile.Close();
  EXPECT_EQ(Read("TORVANEL.DUP"), std::string(200, 'M') + "~" + std::string(200, 'O') + "~7\r\n");
}

}  // namespace
