#include "kit/text/text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string Bytes(std::initializer_list<int> codes) {
  std::string s;
  for (int c : codes) s.push_back(static_cast<char>(c));
  return s;
}

TEST(TextOps, FitKeepsTheFirst255Bytes) {
  EXPECT_EQ(Fit(std::string(300, 'a')), std::string(255, 'a'));
  EXPECT_EQ(Fit("abc"), "abc");
  EXPECT_EQ(Fit(""), "");
}

TEST(TextOps, StripEndsDropsControlAndBlankBytesAtBothEnds) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"", ""},
      {"   ", ""},
      {"  abc  ", "abc"},
      {Bytes({0x00, 0x09, 'a', ' ', 'b', 0x0D, 0x0A, 0x20}), "a b"},
      {Bytes({0x21, 0x20}), "!"},
      {Bytes({0x80, 0x20}), Bytes({0x80})},  // bytes above 0x7F are text
      {Bytes({0x01, 0x1F}), ""},
  };
  for (const auto& c : cases) EXPECT_EQ(StripEnds(c.in), c.out) << c.in;
}

TEST(TextOps, PadRightAndPadLeftPadButNeverCut) {
  struct Case {
    std::string in;
    size_t length;
    std::string right, left;
  } cases[] = {
      {"ab", 5, "ab   ", "   ab"},
      {"abcde", 5, "abcde", "abcde"},
      {"abcdef", 3, "abcdef", "abcdef"},
      {"", 0, "", ""},
      {"", 2, "  ", "  "},
      {"x", 400, "x" + std::string(254, ' '), std::string(254, ' ') + "x"},
      {std::string(300, 'q'), 400, std::string(300, 'q'), std::string(300, 'q')},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PadRight(c.in, c.length), c.right) << c.in << "/" << c.length;
    EXPECT_EQ(PadLeft(c.in, c.length), c.left) << c.in << "/" << c.length;
  }
}

TEST(TextOps, NthWordCountsRunsOfNonDelimiters) {
  struct Case {
    int n;
    std::string text, delimiters, word;
  } cases[] = {
      {1, "!TOPIC 12 Done", " ", "!TOPIC"},
      {2, "!TOPIC 12 Done", " ", "12"},
      {3, "!TOPIC 12 Done", " ", "Done"},
      {4, "!TOPIC 12 Done", " ", ""},
      {0, "!TOPIC 12 Done", " ", ""},
      {-1, "a b", " ", ""},
      {1, "   lead", " ", "lead"},  // leading delimiters separate nothing
      {2, "a    b", " ", "b"},      // repeated delimiters separate nothing
      {2, "a  b  ", " ", "b"},
      {3, "a  b  ", " ", ""},
      {2, "!INCLUDE\tpart1.txt", " ", ""},  // a tab is no blank here
      {1, "", " ", ""},
      {1, "   ", " ", ""},
      {2, "x.y,z", ".,", "y"},
      {3, "x.y,z", ".,", "z"},
      {1, "abc", "", "abc"},  // no delimiters: one word
      {1, std::string("a\0b", 3), "", std::string("a\0b", 3)},
      {2,
       "Init\x05"
       "Circle\x05",
       "\x05", "Circle"},
      {2,
       "a\xFF\xFF"
       "b\x80"
       "c",
       "\xFF",
       "b\x80"
       "c"},  // bytes above 0x7F as delimiters
      {2,
       "a\xFF"
       "b\x80"
       "c",
       "\x80\xFF", "b"},
      {2, std::string("a\0b", 3), std::string(1, '\0'), "b"},
      {3, "{1} 2-014 Init", " -", "014"},
      {1, "{{1}}", " {}", "1"},
      {4, "a;b,,c.d e", " ,.;", "d"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NthWord(c.n, c.text, c.delimiters), c.word) << c.n << " " << c.text;
    std::string_view view = NthWordView(c.n, c.text, c.delimiters);
    EXPECT_EQ(view, c.word) << c.n << " " << c.text;
    if (!view.empty()) {  // a view into the text itself
      EXPECT_GE(view.data(), c.text.data());
      EXPECT_LE(view.data() + view.size(), c.text.data() + c.text.size());
    }
  }
}

TEST(TextOps, UpperCharMapsAsciiAndCodePage437Letters) {
  const std::vector<std::pair<int, int>> pairs = {
      {'a', 'A'},   {'z', 'Z'},   {0x81, 0x9A}, {0x82, 0x90}, {0x84, 0x8E},
      {0x86, 0x8F}, {0x87, 0x80}, {0x91, 0x92}, {0x94, 0x99}, {0xA4, 0xA5},
  };
  for (int c = 0; c < 256; ++c) {
    int expected = c;
    if (c >= 'a' && c <= 'z') expected = c - 'a' + 'A';
    for (const auto& [lower, upper] : pairs) {
      if (lower == c) expected = upper;
    }
    EXPECT_EQ(UpperChar(static_cast<unsigned char>(c)), expected) << "byte " << c;
  }
}

// The words of `text` between runs of `delimiter`, split as the rule says.
std::vector<std::string> WordsByTheRule(const std::string& text, char delimiter) {
  std::vector<std::string> words;
  std::string word;
  for (char c : text) {
    if (c != delimiter) {
      word += c;
    } else if (!word.empty()) {
      words.push_back(word);
      word.clear();
    }
  }
  if (!word.empty()) words.push_back(word);
  return words;
}

// The one-byte split looks at many bytes at a time, and at texts of up to 64
// bytes as one set of bits: random texts of every length up to 140 made of
// the delimiter, the bytes next to it, 0x00, 0x80, 0xFF and letters, so that
// delimiters fall on and beside every place of a group, against the rule for
// each n.
TEST(TextOps, OneByteWordSplitMatchesTheRule) {
  uint32_t seed = 2024;
  auto next = [&seed](uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % n;
  };
  for (char delimiter : {' ', '.', '\x05', '\0', '\x01', '\x7F', '\x80', '\xFF'}) {
    const char pieces[] = {delimiter,
                           delimiter,
                           static_cast<char>(delimiter + 1),
                           static_cast<char>(delimiter - 1),
                           '\0',
                           '\x80',
                           '\xFF',
                           'a',
                           'Z'};
    for (int trial = 0; trial < 400; ++trial) {
      std::string text;
      const uint32_t size = next(141);
      for (uint32_t i = 0; i < size; ++i) text += pieces[next(sizeof pieces)];
      const std::vector<std::string> words = WordsByTheRule(text, delimiter);
      for (int n = 0; n <= static_cast<int>(words.size()) + 1; ++n) {
        const std::string expected =
            n >= 1 && n <= static_cast<int>(words.size()) ? words[n - 1] : "";
        const std::string_view got = NthWordView(n, text, delimiter);
        ASSERT_EQ(got, expected) << "n " << n << ", delimiter " << int{delimiter} << ", text of "
                                 << text.size() << " bytes";
        EXPECT_EQ(NthWordView(n, text, std::string_view(&delimiter, 1)), expected);
      }
    }
  }
}

TEST(TextOps, LowerTextChangesExactlyTheListedBytes) {
  const std::vector<std::pair<int, int>> pairs = {
      {'A', 'a'},   {'Z', 'z'},   {0x80, 0x87}, {0x8E, 0x84}, {0x8F, 0x86},
      {0x90, 0x82}, {0x92, 0x91}, {0x99, 0x94}, {0x9A, 0x81}, {0xA5, 0xA4},
  };
  for (int c = 0; c < 256; ++c) {
    int expected = c;
    if (c >= 'A' && c <= 'Z') expected = c - 'A' + 'a';
    for (const auto& [upper, lower] : pairs) {
      if (upper == c) expected = lower;
    }
    std::string in(1, static_cast<char>(c));
    EXPECT_EQ(static_cast<unsigned char>(LowerText(in)[0]), expected) << "byte " << c;
    std::string appended = "Ab";
    AppendLowerText(appended, in);
    EXPECT_EQ(appended, "Ab" + LowerText(in)) << "byte " << c;
  }
}

TEST(TextOps, UpperAndLowerTextKeepLengthAndNulBytes) {
  std::string in = Bytes({'a', 0x00, 'B', 0x84, 0x8E, '.'}) + std::string(300, 'x');
  std::string up = UpperText(in);
  ASSERT_EQ(up.size(), in.size());
  EXPECT_EQ(up.substr(0, 6), Bytes({'A', 0x00, 'B', 0x8E, 0x8E, '.'}));
  EXPECT_EQ(up.substr(6), std::string(300, 'X'));
  EXPECT_EQ(LowerText(up).substr(0, 6), Bytes({'a', 0x00, 'b', 0x84, 0x84, '.'}));
  EXPECT_EQ(UpperText("Shapes.Done"), "SHAPES.DONE");
}

// MakeUpperCase and AppendUpperText go sixteen bytes at a time where they
// can: against UpperChar byte by byte, on texts of every length up to 70
// whose bytes are letters, other ASCII and bytes above 0x7F at random places,
// from every start.
TEST(TextOps, MakeUpperCaseIsUpperCharOfEveryByteFromItsStart) {
  uint32_t seed = 4242;
  auto next = [&seed](uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % n;
  };
  for (size_t size = 0; size <= 70; ++size) {
    for (int trial = 0; trial < 20; ++trial) {
      std::string text(size, ' ');
      for (char& c : text) {
        const uint32_t kind = next(10);
        c = static_cast<char>(kind < 6 ? 'a' + next(26) : kind < 9 ? next(128) : 128 + next(128));
      }
      const size_t from = trial % 4 == 0 ? 0 : next(static_cast<uint32_t>(size) + 2);
      std::string expected = text;
      for (size_t i = from; i < expected.size(); ++i) {
        expected[i] = static_cast<char>(UpperChar(static_cast<unsigned char>(expected[i])));
      }
      // AppendUpperText writes the same bytes behind a text of its own.
      std::string appended = "pre";
      AppendUpperText(appended, std::string_view(text).substr(std::min(from, size)));
      ASSERT_EQ(appended, "pre" + expected.substr(std::min(from, size)))
          << "size " << size << ", from " << from;
      MakeUpperCase(text, from);
      ASSERT_EQ(text, expected) << "size " << size << ", from " << from;
    }
  }
}

// Failure positions are 1-based positions in the text as given (leading
// blanks counted). Where the text ends too early ("-", "$", "+") the position
// is the one just past the end, where a digit was missing. An overflow stops
// at the digit that takes the value beyond the signed 32-bit range; a
// hexadecimal number counts as positive, so $80000000 is beyond it.
TEST(TextOps, ParseUnsignedTable) {
  struct Case {
    std::string text;
    bool ok;
    uint16_t value;
  } cases[] = {
      {"12", true, 12},
      {"12   ", true, 12},
      {"   12", true, 12},
      {"  +7 ", true, 7},
      {"0", true, 0},
      {"00012", true, 12},
      {"65535", true, 65535},
      {"65536", true, 0},
      {"70000", true, 70000 % 65536},
      {"-1", true, 65535},
      {"-65536", true, 0},
      {"2147483647", true, 65535},
      {"-2147483648", true, 0},
      {"$FF", true, 255},
      {"$ff", true, 255},
      {"$1A2b", true, 0x1A2B},
      {"$10000", true, 0},
      {"$7FFFFFFF", true, 0xFFFF},
      {"", false, 1},
      {"     ", false, 1},  // blanks only: nothing is left
      {"3x", false, 2},
      {"abc", false, 1},
      {"  x", false, 3},
      {"-", false, 2},
      {"+", false, 2},
      {"$", false, 2},
      {"  -", false, 4},
      {"--1", false, 2},
      {"+-1", false, 2},
      {"-$1", false, 2},
      {"$-1", false, 2},
      {"$G", false, 2},
      {"12 3", false, 3},
      {"12\t", false, 3},  // only blanks are dropped at the end
      {"\t12", false, 1},
      {"1.5", false, 2},
      {"0x10", false, 2},
      {"2147483648", false, 10},
      {"-2147483649", false, 11},
      {"99999999999", false, 10},
      {"  2147483648", false, 12},
      {"$80000000", false, 9},
      {"$123456789", false, 10},
  };
  for (const auto& c : cases) {
    ParsedNumber r = ParseUnsigned(c.text);
    EXPECT_EQ(r.ok, c.ok) << '"' << c.text << '"';
    EXPECT_EQ(r.value, c.value) << '"' << c.text << '"';
  }
}

TEST(TextOps, FormatNumberTable) {
  struct Case {
    int32_t value;
    std::string text;
  } cases[] = {
      {0, "0"},
      {7, "7"},
      {-7, "-7"},
      {100, "100"},
      {2147483647, "2147483647"},
      {-2147483647 - 1, "-2147483648"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatNumber(c.value), c.text);
}

TEST(TextOps, BaseNameTable) {
  struct Case {
    std::string path, base;
  } cases[] = {
      {"C:\\HELP\\SHAPES.TXT", "SHAPES"},
      {"shapes.txt", "shapes"},
      {"SHAPES", "SHAPES"},
      {"C:SHAPES.TXT", "SHAPES"},
      {"help\\part.one.txt", "part"},
      {"help/shapes.txt", "shapes"},  // a slash separates directories too
      {"dir.x\\name", "name"},
      {"dir\\", ""},
      {".hidden", ""},
      {"", ""},
      {std::string(70, 'n') + ".txt", std::string(64, 'n')},
      {"d\\" + std::string(70, 'n'), std::string(64, 'n')},
  };
  for (const auto& c : cases) EXPECT_EQ(BaseName(c.path), c.base) << c.path;
}

}  // namespace
