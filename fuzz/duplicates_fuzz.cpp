// Duplicate records of arbitrary bytes through the sort, the /D listing and
// NEWXREFS.TXT: every record comes out exactly once, in ascending byte order,
// as one link entry of its method's topic; every line ends with CR LF. Both
// files are compared byte for byte with the files the records must give
// (records are kept whole, however long).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "dups/sort_duplicates.h"
#include "fuzz_support.h"
#include "kit/process/run_end.h"
#include "kit/screen/console.h"
#include "kit/sort/large_array.h"
#include "kit/text/text.h"
#include "run/run_reset.h"
#include "state/run_state.h"
#include "test_support/test_limits.h"

namespace {

// This text is separate from the writer's own kHeadBlock, so a wording changed on one side alone
// breaks the comparison. The empty last string becomes the blank line before the first topic.
const std::vector<std::string> kHead = {
    "; This file was created by TORVANEL.",
    "; It is included from your topmost file and prohibits the system",
    "; from assuming the object which goes with the method passed to it.",
    "; For instance, 'Init' will no longer just pick the first object",
    "; where an init method is defined; instead, you will be presented",
    "; with a choice of objects all linked as required.",
    "; Please see the comments about biasing at the end of this file.",
    "; These comments may be removed if desired.",
    "",
};

// Empty fields are skipped, not counted: PAINT~~7 gives 7 as field 2 and an empty field 3.
std::string Field(int n, const std::string& record) {
  return NthWord(n, record, "~");
}

// Pads on the left to five characters, then turns blanks among the first four into zeros: 312
// gives 00312. The fifth character is left alone, so an empty topic gives four zeros and a blank.
std::string FiveDigits(const std::string& topic) {
  std::string t = PadLeft(topic, 5);
  for (size_t i = 0; i < 4; ++i) {
    if (t[i] == ' ') t[i] = '0';
  }
  return t;
}

// Groups neighbouring records only, as the writer does. A method can therefore get two topics:
// A~X, B~Y and ~A~Z are in byte order, and the first and last both have the method A, with B
// between them.
std::string ExpectedTopics(const std::vector<std::string>& sorted, uint16_t multi_keys) {
  // The sum is cut to 16 bits like the writer's: 65500 keys give a bias of 64.
  const std::string bias = "!BIAS " + std::to_string(static_cast<uint16_t>(multi_keys + 100));
  std::string out = DosText(kHead);
  int16_t number = 100;
  size_t i = 0;
  while (i < sorted.size()) {
    const std::string method = Field(1, sorted[i]);
    out += DosText({"!TOPIC " + std::to_string(number) + " " + method, "!NOINDEX", bias, "",
                    "The " + method + " method is defined in these objects;", ""});
    number = static_cast<int16_t>(number + 1);
    size_t entries = 0;
    // The body runs before the test, so a topic takes at least one record and the outer loop moves
    // on even when the method is empty.
    do {
      std::string entry =
          "   \x04" + FiveDigits(Field(3, sorted[i])) + "\x05" + Field(2, sorted[i]) + "\x05";
      out += PadRight(entry, 35);
      if (++entries % 2 == 0) out += "\r\n";
      ++i;
    } while (i < sorted.size() && Field(1, sorted[i]) == method);
    // After an odd number of entries this ends the open line; after an even number the line has
    // already ended, and this adds a blank one.
    out += "\r\n";
    out +=
        DosText({"!BIAS 0", "", ";----------------------------------------------------------", ""});
  }
  out += DosText({bias, "; This bias is minimal and will not waste space in the resulting",
                  "; compiled help file. It is placed here by TORVANEL to ensure that",
                  "; the topics are not overwritten by any of the opro topics or",
                  "; topics you may have added."});
  return out;
}

// The columns are object, method, topic, while the record itself starts with the method; hence
// fields 2, 1, 3.
std::string ExpectedListing(const std::vector<std::string>& sorted) {
  std::vector<std::string> lines = {
      "The following are methods which exist in multiple objects.", "",
      "Object              Method                        Topic Number"};
  for (const std::string& r : sorted) {
    lines.push_back(PadRight(Field(2, r), 20) + PadRight(Field(1, r), 30) +
                    PadRight(Field(3, r), 10));
  }
  return DosText(lines);
}

}  // namespace

// The first byte holds the switches, bit 0 for the /D listing and bit 1 for the small array
// allowance; the remaining bytes are the record file. A first byte of 3 turns both on.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool listing = data[0] & 1;
  const bool spill = data[0] & 2;
  const std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::vector<std::string> records = DosTextLines(input);
  if (records.empty()) return 0;  // the walk sorts only when it wrote a record

  FuzzPlatform platform;
  platform.files.files["TORVANEL.DUP"] = input;
  ResetConsole();
  ResetRunState();
  Options.EmulateMode = true;
  Options.ListDuplicates = listing;
  Totals.DuplicateCount = static_cast<uint16_t>(records.size());
  // Derived from the input size so that the bias lines vary between inputs: 10 bytes give 70 keys
  // and a bias of 170.
  Totals.MultiKeyCount = static_cast<uint16_t>(size * 7);
  int exit_code = 0;
  {
    // The guard lives in this inner block only, so the allowance of 64 ends with the sort and does
    // not reach the checks or the next input.
    const ScopedArrayAllowance allowance(spill ? 64 : ArrayMemoryAllowance());
    // A run that ends early arrives here as a RunEnd exception. Catching it lets the check below
    // report the exit code along with the console text.
    try {
      SortDuplicates();
    } catch (const RunEnd& end) {
      exit_code = end.exit_code;
    }
  }
  FUZZ_CHECK(exit_code == 0, "the sort and the writer complete");

  // The model sorts its own copy. Equal records stay in it as often as they occur, so a lost or
  // doubled record shows up in the byte comparison.
  std::vector<std::string> sorted = records;
  std::sort(sorted.begin(), sorted.end());  // std::string compares unsigned bytes
  const std::string& topics = platform.files.files["NEWXREFS.TXT"];
  FUZZ_CHECK(CrLfThroughout(topics), "NEWXREFS.TXT: CR LF throughout");
  FUZZ_CHECK(platform.files.files.count("TORVANEL.ARR") == 0, "the spill file is deleted");
  FUZZ_CHECK(platform.files.files.count("TORVANEL.DUP") == (listing ? 1u : 0u),
             "TORVANEL.DUP is kept as the listing with /D only");
  if (listing) {
    FUZZ_CHECK(CrLfThroughout(platform.files.files["TORVANEL.DUP"]), "listing: CR LF throughout");
  }
  // Topic numbers start at 100 and each topic uses up at least one record, so three records move
  // the next number to 103 at most.
  FUZZ_CHECK(Totals.NextTopicNumber - 100 <= static_cast<int>(records.size()),
             "at most one topic per record");
  FUZZ_CHECK(topics == ExpectedTopics(sorted, Totals.MultiKeyCount),
             "NEWXREFS.TXT holds the sorted records' topics");
  if (listing) {
    FUZZ_CHECK(platform.files.files["TORVANEL.DUP"] == ExpectedListing(sorted),
               "the listing holds the sorted records");
  }
  FUZZ_CHECK(platform.files.OpenHandles() == 0, "every file is closed");
  return 0;
}
