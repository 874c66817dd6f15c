// The index-line grammar and ScanIndexFile on arbitrary bytes: every entry
// line is counted and can be found again with the volume and page of the
// first line of its key, the repeated methods are the multi-object keys, and
// only a volume word of several characters ends the scan.
#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "fuzz_support.h"
#include "index/index_file.h"
#include "index/key_table.h"
#include "index/multi_object_keys.h"
#include "index/topic_key.h"
#include "kit/process/run_end.h"
#include "kit/screen/console.h"
#include "kit/text/text.h"
#include "run/run_reset.h"
#include "state/run_state.h"

namespace {

// Checks what must hold for any line IsIndexLine accepts, whatever its bytes. The main function
// calls it before the scan, so a broken parse is reported on its own and not as a wrong table.
void CheckLineGrammar(const std::string& trimmed) {
  const IndexLine line = ParseIndexLine(trimmed);
  for (const std::string* word : {&line.MethodName, &line.UnitName, &line.ObjectName}) {
    FUZZ_CHECK(word->find(' ') == std::string::npos, "a field holds a blank");
  }
  FUZZ_CHECK(line.VolumeWord.find_first_of(" {}") == std::string::npos,
             "the volume word holds a delimiter");
  // There are three cases. With unit U and method M, no object gives U.M. with a closing dot, an
  // object containing four dashes gives U.M, and the object CIRCLE gives U.M.CIRCLE.
  std::string part = line.ObjectName.empty()                             ? "."
                     : line.ObjectName.find("----") != std::string::npos ? ""
                                                                         : "." + line.ObjectName;
  FUZZ_CHECK(line.ObjectPart == part, "object part");
  // Fit is applied on this side as well, so a name it alters still compares equal.
  FUZZ_CHECK(line.DottedName == Fit(line.UnitName + "." + line.MethodName + part), "dotted name");
  const std::string key = IndexLineKey(line);
  FUZZ_CHECK(key.size() <= 7, "key longer than 7 bytes");
  FUZZ_CHECK(key == TopicKey(UpperText(line.DottedName)), "key of the dotted name");
}

struct Expected {
  uint8_t volume;
  uint16_t page;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> entries;  // the trimmed entry lines, as looked at
  for (const std::string& line : DosTextLines(input)) {
    std::string trimmed = StripEnds(Fit(line));
    if (!IsIndexLine(trimmed)) continue;
    CheckLineGrammar(trimmed);
    entries.push_back(trimmed);
  }

  FuzzPlatform platform;
  platform.files.files["I.IDX"] = input;
  ResetConsole();
  ResetRunState();
  Options.EmulateMode = true;
  Files().IndexFileName = "I.IDX";
  // Paired with ReleaseIndexHeap at the end of the input; the scan and the lookups have to lie
  // between the two.
  MarkIndexHeap();
  int exit_code = 0;
  try {
    ScanIndexFile();
  } catch (const RunEnd& end) {
    exit_code = end.exit_code;
  }

  // The model: the first volume word of several characters ends the scan.
  std::map<std::string, Expected> first_of_key;
  // A set of keys, not of names: two repeated methods that share a MethodKey count once.
  std::set<std::string> repeated;
  std::string previous;
  int32_t counted = 0;
  bool ended = false;
  for (size_t i = 0; i < entries.size(); ++i) {
    const IndexLine line = ParseIndexLine(entries[i]);
    std::string method = UpperText(line.MethodName);
    // Only neighbouring lines are compared, in upper case: Init, INIT is a repeat, while INIT,
    // DONE, INIT is not. The test on i keeps a first line with an empty method from matching the
    // empty starting value.
    if (i > 0 && method == previous) repeated.insert(MethodKey(line.MethodName));
    previous = method;
    // This comes after the comparison above, so the line that ends the scan can still make its
    // method a repeated one, but it is neither counted nor entered.
    if (line.VolumeWord.size() > 1) {
      ended = true;
      break;
    }
    ++counted;
    // The single character need not be a digit. 3 gives volume 3, A gives 17, and a slash, one
    // below 0, wraps to 255; no volume word gives 0.
    uint8_t volume = line.VolumeWord.empty() ? 0 : static_cast<uint8_t>(line.VolumeWord[0] - '0');
    // emplace leaves an existing key alone, so the volume and page of the first line stay.
    first_of_key.emplace(IndexLineKey(line), Expected{volume, line.Page});
  }
  if (ended) {
    FUZZ_CHECK(exit_code == 1, "a long volume word must end the run with exit code 1");
    FUZZ_CHECK(platform.display.text.find("Found volume > 9 in index.") != std::string::npos,
               "the fatal error names its cause");
  } else {
    FUZZ_CHECK(exit_code == 0, "the scan must complete");
  }
  FUZZ_CHECK(Totals.IndexItemCount == counted, "every entry line is counted");
  FUZZ_CHECK(IndexEntryCountForTesting() == first_of_key.size(), "one tree entry per distinct key");
  for (const auto& [key, expected] : first_of_key) {
    const IndexEntry* entry = FindIndexEntry(key);
    // Has to come before the checks that follow, which read through the pointer.
    FUZZ_CHECK(entry != nullptr, "an entry line's key is found");
    FUZZ_CHECK(entry->Key() == key, "the entry found has the key looked up");
    FUZZ_CHECK(entry->Volume == expected.volume && entry->Page == expected.page,
               "the first line of a key gives the entry's volume and page");
  }
  FUZZ_CHECK(Totals.MultiKeyCount == static_cast<uint16_t>(repeated.size()),
             "one multi-object key per repeated method");
  for (const std::string& key : repeated) {
    FUZZ_CHECK(HasMultiObjectKey(key), "a repeated method is a multi-object key");
  }
  // Only after the last lookup, since the entries found above belong to the index being released.
  ReleaseIndexHeap();
  return 0;
}
