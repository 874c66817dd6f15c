#include "index/index_line.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>

#include "index/topic_key.h"
#include "kit/text/text.h"

namespace {

TEST(IndexLineTest, OnlyTrimmedLinesStartingWithABraceAreIndexLines) {
  EXPECT_TRUE(IsIndexLine("{2} 3-118 Paint Shapes Circle"));
  // The opening brace alone decides; neither a closing brace nor any word is needed.
  EXPECT_TRUE(IsIndexLine("{"));
  EXPECT_FALSE(IsIndexLine(""));
  // The caller must trim first: a leading blank is not skipped here.
  EXPECT_FALSE(IsIndexLine(" {2} 3-118 Paint Shapes Circle"));
  EXPECT_FALSE(IsIndexLine("; {2} 3-118 Paint Shapes Circle"));
  EXPECT_FALSE(IsIndexLine("}"));
}

struct LineCase {
  std::string line;
  std::string volume_word, method, unit, object;
  uint16_t page;
  std::string object_part, dotted_name;
};

TEST(IndexLineTest, Grammar) {
  // The page joins the digits around the dash: "3-118" gives 3118. It is kept in 16 bits, so
  // "70-000" gives 70000 - 65536 = 4464. Four dashes anywhere in the object drop the object part,
  // while three are an ordinary name. A missing object still leaves the final dot.
  const LineCase cases[] = {
      {"{2} 3-118 Paint Shapes Circle", "2", "Paint", "Shapes", "Circle", 3118, ".Circle",
       "Shapes.Paint.Circle"},
      {"{1} 7-004 Reset Shapes ----", "1", "Reset", "Shapes", "----", 7004, "", "Shapes.Reset"},
      {"{1} 7-004 Reset Shapes", "1", "Reset", "Shapes", "", 7004, ".", "Shapes.Reset."},
      {"{3} 1-020 Done Base x----y", "3", "Done", "Base", "x----y", 1020, "", "Base.Done"},
      {"{3} 1-020 Done Base ---", "3", "Done", "Base", "---", 1020, ".---", "Base.Done.---"},
      {"{4} 70-000 Init Base Root", "4", "Init", "Base", "Root", 4464, ".Root", "Base.Init.Root"},
      {"{2} 3118 Paint Shapes Circle", "2", "Paint", "Shapes", "Circle", 0, ".Circle",
       "Shapes.Paint.Circle"},
      {"{2} 3-118 Paint Shapes Circle and more words", "2", "Paint", "Shapes", "Circle", 3118,
       ".Circle", "Shapes.Paint.Circle"},
      {"{2}   3-118  Paint   Shapes  Circle", "2", "Paint", "Shapes", "Circle", 3118, ".Circle",
       "Shapes.Paint.Circle"},
      {"{5} 2-010 Draw.Border Frames Window", "5", "Draw.Border", "Frames", "Window", 2010,
       ".Window", "Frames.Draw.Border.Window"},
      {"{2} 3-118 Paint", "2", "Paint", "", "", 3118, ".", ".Paint."},
      {"{A} 1-001 Load Streams Stream", "A", "Load", "Streams", "Stream", 1001, ".Stream",
       "Streams.Load.Stream"},
      {"{12} 1-001 Load Streams Stream", "12", "Load", "Streams", "Stream", 1001, ".Stream",
       "Streams.Load.Stream"},
      {"{}", "", "", "", "", 0, ".", ".."},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.line);
    const IndexLine got = ParseIndexLine(c.line);
    EXPECT_EQ(got.VolumeWord, c.volume_word);
    EXPECT_EQ(got.MethodName, c.method);
    EXPECT_EQ(got.UnitName, c.unit);
    EXPECT_EQ(got.ObjectName, c.object);
    EXPECT_EQ(got.Page, c.page);
    EXPECT_EQ(got.ObjectPart, c.object_part);
    EXPECT_EQ(got.DottedName, c.dotted_name);
  }
}

TEST(IndexLineTest, KeyOfTheWorkedExample) {
  EXPECT_EQ(IndexLineKey(ParseIndexLine("{2} 3-118 Paint Shapes Circle")),
            std::string("\x13\x53\xF7\x06\xFA\xE3\x96", 7));
  // An object of "----" adds nothing, so the key is that of unit and method alone, in upper case.
  EXPECT_EQ(IndexLineKey(ParseIndexLine("{1} 7-004 Reset Shapes ----")), TopicKey("SHAPES.RESET"));
}

// The grammar as its words are defined, word by word through NthWordView.
IndexFields SplitByWords(std::string_view trimmed) {
  // The words are views into the caller's line, which must outlive them.
  IndexFields fields;
  fields.volume_word = NthWordView(1, trimmed, " {}");
  // Without a dash the third word is the method: "3118 Paint" joins to "3118Paint", which is no
  // number, so the page is 0.
  const std::string digits =
      Fit(std::string(NthWordView(2, trimmed, " -")).append(NthWordView(3, trimmed, " -")));
  const ParsedNumber page = ParseUnsigned(digits);
  fields.page = page.ok ? page.value : 0;
  // Only blanks separate here, so "3-118" counts as one word and the method is the third.
  fields.method = NthWordView(3, trimmed, " ");
  fields.unit = NthWordView(4, trimmed, " ");
  fields.object = NthWordView(5, trimmed, " ");
  return fields;
}

TEST(IndexLineTest, SplitFindsTheWordsThatTheirDelimitersDefine) {
  // Lines made of the bytes the splits look at, and a few others.
  const std::string bytes = " -{}$+0123456789aBx.\t";
  std::mt19937 random(7);
  for (int round = 0; round < 20000; ++round) {
    std::string line = "{";
    const size_t size = random() % 4 == 0 ? random() % 300 : random() % 24;
    for (size_t i = 0; i < size; ++i) line += bytes[random() % bytes.size()];
    SCOPED_TRACE(line);
    const IndexFields got = SplitIndexLine(line);
    const IndexFields want = SplitByWords(line);
    ASSERT_EQ(got.volume_word, want.volume_word);
    ASSERT_EQ(got.page, want.page);
    ASSERT_EQ(got.method, want.method);
    ASSERT_EQ(got.unit, want.unit);
    ASSERT_EQ(got.object, want.object);
    std::string name(want.unit);
    name += '.';
    name += want.method;
    if (want.object.empty()) {
      name += '.';
    } else if (want.object.find("----") == std::string_view::npos) {
      name += '.';
      name += want.object;
    }
    ASSERT_EQ(IndexFieldsKey(got), TopicKey(UpperText(Fit(name))));
  }
}

}  // namespace
