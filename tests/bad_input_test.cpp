// Inputs that are not clean text, through the built program: NUL bytes, lone
// CRs, a 0x1A with more bytes behind it, lines of several megabytes, names of 300
// characters, empty files and a directory where a file is named.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/binary_run.h"

namespace {

// The fields are volume, page, method, unit and object. The unit has to match the help source's
// name without its extension, so a source under another name needs its own index.
const std::string kIndex = DosLines({
    "{1} 2-014 Init Shapes Circle",
    "{1} 2-020 Init Shapes Square",
    "{2} 4-101 Paint Shapes ----",
});

// What the program adds for the Circle entry of kIndex: {1} gives the volume and 2-014 the page.
const std::string kReference = "Text Reference: \x02Volume 1, page 2-014\x02";

// The line end is part of the match, so a search for this fails when the reported cause goes on
// after the expected text.
std::string Fatal(const std::string& cause) {
  return " Cause of Termination: " + cause + "\n";
}

struct ShapesRun {
  ScratchDir dir;
  BinaryResult result;
};

// Runs TOP.TXT (including SHAPES.TXT) with `shapes` as the help source.
void RunShapes(ShapesRun& run, const std::string& shapes, const std::string& index = kIndex) {
  // All three files are written anew on each call, so a test that wants another TOP.TXT must write
  // it afterwards and start the program itself. /N keeps the run from waiting for a key.
  run.dir.Write("TOP.TXT", DosLines({"!INCLUDE SHAPES.TXT"}));
  run.dir.Write("SHAPES.TXT", shapes);
  run.dir.Write("MANUAL.IDX", index);
  run.result = RunBinary(run.dir, {"TOP.TXT", "MANUAL.IDX", "/E", "/N"});
}

// The reference goes in front of the ";" that ends the topic, behind an added empty line. The NULs
// before that point must neither cut a line nor vanish.
TEST(BadInput, NulBytesAreCarriedThrough) {
  ShapesRun run;
  // Added as a string of length one, since a NUL inside a literal would end the text when the
  // literal is turned into a std::string.
  const std::string nul(1, '\0');
  // The literal is split after \x05 because a hex escape takes in all hex digits that follow, and
  // the C of Circle is one.
  RunShapes(run, "; a NUL " + nul +
                     " in a comment\r\n!TOPIC 1 Init\r\n\x02Init\x05"
                     "Circle\x05\r\n" +
                     nul + nul + "text" + nul + "\r\n;\r\n");
  ASSERT_EQ(run.result.exit_code, 0) << run.result.output;
  EXPECT_EQ(run.dir.Read("SHAPES.TXT"), "; a NUL " + nul +
                                            " in a comment\r\n!TOPIC 1 Init\r\n\x02Init\x05"
                                            "Circle\x05\r\n" +
                                            nul + nul + "text" + nul + "\r\n\r\n" + kReference +
                                            "\r\n;\r\n");
}

// Had the NUL ended the line, the topic would match the entry and get a reference; the unchanged
// file shows that it did not. The index is built with an explicit length, as the constructor would
// otherwise stop at the NUL.
TEST(BadInput, NulBytesInTheIndexAreNoLineEnd) {
  ShapesRun run;
  RunShapes(run,
            "!TOPIC 1 Init\r\n\x02Init\x05"
            "Circle\x05\r\n;\r\n",
            std::string("{1} 2-014 Init Shapes Circle\0 more\r\n", 37));
  ASSERT_EQ(run.result.exit_code, 0) << run.result.output;
  // The NUL is part of the object word, so the entry is Shapes.Init.Circle<NUL>.
  EXPECT_EQ(run.dir.Read("SHAPES.TXT"),
            "!TOPIC 1 Init\r\n\x02Init\x05"
            "Circle\x05\r\n;\r\n");
}

// The word "last" has no line end in the source but comes back as a full line, behind the ";" that
// closes the topic.
TEST(BadInput, LoneCrsEndLines) {
  ShapesRun run;
  RunShapes(run,
            "; old Mac line ends\r!TOPIC 1 Init\r\x02Init\x05"
            "Circle\x05\rtext\r;\rlast");
  ASSERT_EQ(run.result.exit_code, 0) << run.result.output;
  EXPECT_EQ(run.dir.Read("SHAPES.TXT"), DosLines({"; old Mac line ends", "!TOPIC 1 Init",
                                                  "\x02Init\x05"
                                                  "Circle\x05",
                                                  "text", "", kReference, ";", "last"}));
}

// The empty line from LF CR already stands before the ";", so the reference follows it directly
// and no second empty line is added.
TEST(BadInput, MixedLineEndsAndCrCrLf) {
  ShapesRun run;
  RunShapes(run,
            "!TOPIC 1 Init\n\x02Init\x05"
            "Circle\x05\r\r\ntext\n\r;\r\n");
  ASSERT_EQ(run.result.exit_code, 0) << run.result.output;
  // CR, then CR LF: one empty line between; LF, then CR: an empty line too.
  EXPECT_EQ(run.dir.Read("SHAPES.TXT"), DosLines({"!TOPIC 1 Init",
                                                  "\x02Init\x05"
                                                  "Circle\x05",
                                                  "", "text", "", kReference, ";"}));
}

// The text ends at a 0x1A; the 0x1A and every byte after it come back
// unchanged behind the rewritten text, and a 0x1A as the last byte is dropped.
TEST(BadInput, BytesAfterTheEndOfTextComeBackUnchanged) {
  const std::string topic =
      "!TOPIC 1 Init\r\n\x02Init\x05"
      "Circle\x05\r\n";
  const std::string rewritten = topic + "text\r\n\r\n" + kReference + "\r\n;\r\n";
  // The 13-byte piece mixes 0x1A, NUL, CR, LF and 0xFF. 241979 pieces make 3145727 bytes, one
  // short of 3 << 20, so the loop ends with 241980 pieces, or 3145740 bytes.
  std::string large;
  while (large.size() < (3u << 20)) large += std::string("\x1A\0\rbinary\n\r\n\xFF", 13);
  // In the first case no ";" comes before the 0x1A, so the end of the text closes the topic and
  // the reference is added there. In the case after a CR, that CR is a line end by itself, and the
  // LF behind the 0x1A belongs to the kept bytes. With the 0x1A in front there is no text at all,
  // so the file stays as it was.
  struct Case {
    const char* name;
    std::string source;
    std::string expected;
  } cases[] = {
      {"in the middle of a line", topic + "text\x1A hidden\r\n;\r\n!TOPIC 2 X\r\n",
       topic + "text\r\n\r\n" + kReference + "\r\n\x1A hidden\r\n;\r\n!TOPIC 2 X\r\n"},
      {"at a line start", topic + "text\r\n;\r\n\x1A\x1A" + "old\rbytes\n",
       rewritten + "\x1A\x1A" + "old\rbytes\n"},
      {"after a last line without line end", topic + "text\r\n;\x1A" + "tail",
       rewritten + "\x1A" + "tail"},
      {"after a CR", topic + "text\r\n;\r\x1A\n", rewritten + "\x1A\n"},
      {"as the last byte", topic + "text\r\n;\r\n\x1A", rewritten},
      {"alone as the last byte of a line", topic + "text\r\n;\x1A", rewritten},
      {"before any text", "\x1A" + topic, "\x1A" + topic},
      {"with megabytes behind it", topic + "text\r\n;\r\n" + large, rewritten + large},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ShapesRun run;
    RunShapes(run, c.source);
    ASSERT_EQ(run.result.exit_code, 0) << run.result.output;
    // Compared inside EXPECT_TRUE, because EXPECT_EQ would print both strings in full and one case
    // holds megabytes. A failure shows the first 300 bytes.
    EXPECT_TRUE(run.dir.Read("SHAPES.TXT") == c.expected)
        << testing::PrintToString(run.dir.Read("SHAPES.TXT").substr(0, 300));
  }
}

// The first run adds the reference; the second must find it in place and leave SHAPES.TXT as it
// is, without adding another.
TEST(BadInput, BytesAfterTheEndOfTextSurviveASecondRunAndTheTopFileRewrite) {
  ShapesRun run;
  // There is no GONE.TXT in the directory. If the line behind the 0x1A were read as an include,
  // the run would end with "Can't include" and a non-zero exit code.
  const std::string top_tail = "\x1A!INCLUDE GONE.TXT\r";
  RunShapes(run,
            "!TOPIC 1 Init\r\n\x02Init\x05"
            "Circle\x05\r\ntext\r\n;\r\n\x1Ahidden\r\n");
  ASSERT_EQ(run.result.exit_code, 0) << run.result.output;
  const std::string once = run.dir.Read("SHAPES.TXT");
  // Written afresh with the tail, so the second run starts from a top-most file without the block
  // and has to insert it.
  run.dir.Write("TOP.TXT", DosLines({"!INCLUDE SHAPES.TXT"}) + top_tail);
  run.result = RunBinary(run.dir, {"TOP.TXT", "MANUAL.IDX", "/E", "/N"});
  ASSERT_EQ(run.result.exit_code, 0) << run.result.output;
  EXPECT_EQ(run.dir.Read("SHAPES.TXT"), once);
  // One byte for the 0x1A, six for "hidden" and two for CR LF make the 9 bytes compared.
  EXPECT_EQ(once.substr(once.size() - 9), "\x1Ahidden\r\n");
  // The method Init is in two objects, so the top-most file gets its block.
  EXPECT_EQ(run.dir.Read("TOP.TXT"),
            DosLines({"!INCLUDE NEWXREFS.TXT", "; The preceeding line was generated by Torvanel. ",
                      "; This include must come BEFORE all other includes.", ";",
                      "!INCLUDE SHAPES.TXT"}) +
                top_tail);
}

// The Square topic would get its own page if the reader went on past the 0x1A, so its unchanged
// text shows where the index ended.
TEST(BadInput, EndOfTextByteInTheIndexEndsTheIndex) {
  ShapesRun run;
  const std::string circle =
      "!TOPIC 1 Init\r\n\x02Init\x05"
      "Circle\x05\r\n";
  const std::string square =
      "!TOPIC 2 Init\r\n\x02Init\x05"
      "Square\x05\r\n;\r\n";
  RunShapes(run, circle + ";\r\n" + square,
            "{1} 2-014 Init Shapes Circle\r\n\x1A{1} 2-020 Init Shapes Square\r\n");
  ASSERT_EQ(run.result.exit_code, 0) << run.result.output;
  EXPECT_EQ(run.dir.Read("SHAPES.TXT"), circle + "\r\n" + kReference + "\r\n;\r\n" + square);
}

// The index entry has a word of 4 MiB behind its object, which must not keep it from matching.
// Paint has no entry in this index, so its topic comes back without a reference.
TEST(BadInput, LinesOfSeveralMegabytesAreCarriedWhole) {
  ShapesRun run;
  const std::string huge(5 << 20, 'x');
  const std::string huge_topic = "!TOPIC 2 Paint " + std::string(3 << 20, 'p');
  RunShapes(run,
            DosLines({"!TOPIC 1 Init",
                      "\x02Init\x05"
                      "Circle\x05",
                      huge, ";", huge_topic, "\x02Paint", huge, ";"}),
            "{1} 2-014 Init Shapes Circle " + std::string(4 << 20, 'i') + "\r\n");
  ASSERT_EQ(run.result.exit_code, 0) << run.result.output;
  EXPECT_EQ(run.dir.Read("SHAPES.TXT"),
            DosLines({"!TOPIC 1 Init",
                      "\x02Init\x05"
                      "Circle\x05",
                      huge, "", kReference, ";", huge_topic, "\x02Paint", huge, ";"}));
}

// Init belongs to both Circle and Square, which makes the program rewrite the top-most file. The
// block goes directly before the include, so the long comment ahead of it stays first.
TEST(BadInput, LongLinesInTheTopFileSurviveItsRewrite) {
  ScratchDir dir;
  const std::string huge = "; " + std::string(3 << 20, 't');
  dir.Write("TOP.TXT", DosLines({huge, "!INCLUDE A.TXT", huge}));
  dir.Write("A.TXT", DosLines({"!TOPIC 1 Init",
                               "\x02Init\x05"
                               "Circle\x05",
                               ";", "!TOPIC 2 Init",
                               "\x02Init\x05"
                               "Square\x05",
                               ";"}));
  dir.Write("I.IDX", DosLines({"{1} 2-014 Init A Circle", "{1} 2-020 Init A Square"}));
  BinaryResult r = RunBinary(dir, {"TOP.TXT", "I.IDX", "/E", "/N"});
  ASSERT_EQ(r.exit_code, 0) << r.output;
  EXPECT_EQ(dir.Read("TOP.TXT"), DosLines({huge, "!INCLUDE NEWXREFS.TXT",
                                           "; The preceeding line was generated by Torvanel. ",
                                           "; This include must come BEFORE all other includes.",
                                           ";", "!INCLUDE A.TXT", huge}));
}

TEST(BadInput, IncludeNameOf300CharactersIsNotFound) {
  ScratchDir dir;
  // A path of 300 characters; only the first 255 characters of the line count.
  std::string name;
  while (name.size() < 290) name += "DIRECTORY\\";
  // 29 times 10 characters give 290, and these 5 make 295. With the 9 of "!INCLUDE " the line has
  // 304, of which 255 count, leaving 246 characters of the name.
  name += "A.TXT";
  dir.Write("TOP.TXT", "!INCLUDE " + name + "\r\n");
  dir.Write("I.IDX", kIndex);
  BinaryResult r = RunBinary(dir, {"TOP.TXT", "I.IDX", "/E", "/N"});
  EXPECT_EQ(r.exit_code, 1) << r.output;
  const std::string seen = std::string("!INCLUDE " + name).substr(9, 255 - 9);
  // The cause, like every cause, is cut to 255 characters.
  const std::string cause = ("Can't include " + seen + ", not found.").substr(0, 255);
  // "Can't include " takes 14 characters, so the cut leaves 241 of the name and nothing of ", not
  // found.".
  EXPECT_NE(r.output.find(Fatal(cause)), std::string::npos) << r.output;
  EXPECT_EQ(dir.Read("TOP.TXT"), "!INCLUDE " + name + "\r\n");
}

TEST(BadInput, TopicNameOf300CharactersIsLookedUpByItsStart) {
  ScratchDir dir;
  const std::string name(300, 'N');
  const std::string shapes = DosLines({"!TOPIC 1 " + name, "\x02" + name, "text", ";"});
  dir.Write("TOP.TXT", DosLines({"!INCLUDE SHAPES.TXT"}));
  dir.Write("SHAPES.TXT", shapes);
  // 10 characters come before the name here, so the first 255 hold 245 N's and do not reach
  // "Shapes". /L is needed because the failed lookup is reported in the log.
  dir.Write("I.IDX", "{1} 1-001 " + name + " Shapes ----\r\n");
  BinaryResult r = RunBinary(dir, {"TOP.TXT", "I.IDX", "/E", "/N", "/L"});
  ASSERT_EQ(r.exit_code, 0) << r.output;
  // The topic line is looked at as its first 255 bytes, so the name looked up
  // is SHAPES. and 246 N's; the index line keeps no unit in its first 255.
  EXPECT_EQ(dir.Read("SHAPES.TXT"), shapes);
  // The line ends on both sides make this match a whole log line; the dot at its end stands before
  // an empty object name.
  EXPECT_NE(dir.Read("TORVANEL.LOG").find("\r\nSHAPES." + std::string(246, 'N') + ".\r\n"),
            std::string::npos);
}

TEST(BadInput, TopFileArgumentOf300Characters) {
  ScratchDir dir;
  const std::string name(300, 'T');
  BinaryResult r = RunBinary(dir, {name, "I.IDX", "/E", "/N"});
  EXPECT_EQ(r.exit_code, 1) << r.output;
  // 15 characters stand before the name, so the second cut leaves 240 T's, and the closing quote
  // and "not found." fall away.
  const std::string cause =
      ("Top-most file \"" + name.substr(0, 255) + "\" not found.").substr(0, 255);
  EXPECT_NE(r.output.find(Fatal(cause)), std::string::npos) << r.output;
  EXPECT_TRUE(dir.List().empty());
}

TEST(BadInput, EmptyFiles) {
  {
    ScratchDir dir;  // an empty top-most file: nothing to do
    dir.Write("TOP.TXT", "");
    dir.Write("I.IDX", kIndex);
    BinaryResult r = RunBinary(dir, {"TOP.TXT", "I.IDX", "/E", "/N"});
    EXPECT_EQ(r.exit_code, 0) << r.output;
    EXPECT_EQ(dir.Read("TOP.TXT"), "");
    EXPECT_EQ(dir.List(), (std::vector<std::string>{"I.IDX", "TOP.TXT", "TORVANEL.DUP"}));
  }
  {
    ShapesRun run;  // an empty help source stays empty; an empty index lists nothing
    RunShapes(run, "", "");
    EXPECT_EQ(run.result.exit_code, 0) << run.result.output;
    EXPECT_EQ(run.dir.Read("SHAPES.TXT"), "");
  }
  {
    ShapesRun run;  // an empty index: the help source is still rewritten, with no reference
    // LF line ends and a missing last one make the rewrite visible. No empty line is added, as
    // that comes with a reference.
    RunShapes(run,
              "!TOPIC 1 Init\n\x02Init\x05"
              "Circle\x05\n;",
              "");
    EXPECT_EQ(run.result.exit_code, 0) << run.result.output;
    EXPECT_EQ(run.dir.Read("SHAPES.TXT"), DosLines({"!TOPIC 1 Init",
                                                    "\x02Init\x05"
                                                    "Circle\x05",
                                                    ";"}));
  }
}

struct DirectoryCase {
  const char* name;
  std::vector<std::string> args;
  std::string cause;
};

void PrintTo(const DirectoryCase& c, std::ostream* os) {
  *os << c.name;
}

class BadInputDirectory : public testing::TestWithParam<DirectoryCase> {};

// B.TXT is named behind SUBDIR, so its old text shows that the failed include stopped the walk
// before it. A.TXT comes ahead of SUBDIR and is not compared.
TEST_P(BadInputDirectory, ADirectoryNamedAsAFileIsNotFound) {
  const DirectoryCase& c = GetParam();
  ScratchDir dir;
  std::filesystem::create_directories(dir.path() / "SUBDIR");
  dir.Write("TOP.TXT", DosLines({"!INCLUDE A.TXT", "!INCLUDE SUBDIR", "!INCLUDE B.TXT"}));
  dir.Write("A.TXT",
            "!TOPIC 1 Init\r\n\x02Init\x05"
            "Circle\x05\r\n;\r\n");
  dir.Write("B.TXT",
            "!TOPIC 2 Init\r\n\x02Init\x05"
            "Square\x05\r\n;\r\n");
  dir.Write("I.IDX", DosLines({"{1} 2-014 Init A Circle", "{1} 2-020 Init B Square"}));
  BinaryResult r = RunBinary(dir, c.args);
  EXPECT_EQ(r.exit_code, 1) << r.output;
  EXPECT_NE(r.output.find(Fatal(c.cause)), std::string::npos) << r.output;
  EXPECT_EQ(dir.Read("B.TXT"),
            "!TOPIC 2 Init\r\n\x02Init\x05"
            "Square\x05\r\n;\r\n");
  EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "SUBDIR"));
}

INSTANTIATE_TEST_SUITE_P(BadInput, BadInputDirectory,
                         testing::Values(DirectoryCase{"Include",
                                                       {"TOP.TXT", "I.IDX", "/E", "/N"},
                                                       "Can't include SUBDIR, not found."},
                                         DirectoryCase{"Index",
                                                       {"TOP.TXT", "SUBDIR", "/E", "/N"},
                                                       "Index file \"SUBDIR\" not found."},
                                         DirectoryCase{"TopFile",
                                                       {"SUBDIR", "I.IDX", "/E", "/N"},
                                                       "Top-most file \"SUBDIR\" not found."}),
                         [](const testing::TestParamInfo<DirectoryCase>& info) {
                           // Becomes the last part of the test's name, so it must be unique and
                           // made of letters, digits and underscores.
                           return std::string(info.param.name);
                         });

}  // namespace
