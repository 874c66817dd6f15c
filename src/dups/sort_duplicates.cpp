// Reading back, sorting and listing the duplicate records.
#include "dups/sort_duplicates.h"

#include <algorithm>
#include <cstring>

#include "dups/duplicate_topics.h"
#include "kit/files/dos_file.h"
#include "kit/screen/console.h"
#include "kit/sort/sort_engine.h"
#include "kit/text/text.h"
#include "state/fatal_error.h"
#include "state/run_state.h"
#include "state/status_display.h"

size_t DuplicateRecordCount = 0;

LargeArray& DuplicateArray() {
  static LargeArray* const array = new LargeArray;
  return *array;
}

bool RecordLess(std::string_view a, std::string_view b) {
  size_t common = std::min(a.size(), b.size());
  // An empty view may carry a null data pointer, which memcmp does not accept even for a length of
  // 0, so an empty common part goes straight to the comparison of lengths.
  if (common > 0) {
    int order = std::memcmp(a.data(), b.data(), common);  // compares unsigned bytes
    if (order != 0) return order < 0;
  }
  // INIT~A against INIT~A~1 ties over 6 bytes, and 6 < 8 puts it first. Equal records give false
  // both ways, as a sort comparison must.
  return a.size() < b.size();
}

void FeedRecords() {
  std::string record;
  for (size_t k = 1; k <= DuplicateRecordCount; ++k) {
    DuplicateArray().Fetch(k, record);
    if (!SortEngine::Submit(record)) ConsoleWriteLine("no put");
  }
}

void CollectRecords() {
  std::string record;
  for (size_t k = 1; k <= DuplicateRecordCount; ++k) {
    if (!SortEngine::Retrieve(record)) break;
    DuplicateArray().Store(k, record);
  }
}

namespace {

/// Appends `text` padded with blanks to `width`, as PadRight pads it.
void AppendPadded(std::string_view text, size_t width, std::string& out) {
  out += text;
  // The width only adds blanks and never cuts: a 23-character object in the 20-wide column pushes
  // the method 3 places to the right.
  const size_t target = std::min(width, kMaxText);
  if (text.size() < target) out.append(target - text.size(), ' ');
}

}  // namespace

void WriteDuplicateListing() {
  TextWriter listing(kLargeBufferSize);
  listing.Create(kDuplicateFileName);
  listing.WriteLine("The following are methods which exist in multiple objects.");
  listing.WriteLine("");
  listing.WriteLine("Object              Method                        Topic Number");
  std::string record;
  std::string line;
  for (size_t k = 1; k <= DuplicateRecordCount; ++k) {
    DuplicateArray().Fetch(k, record);
    const DuplicateFieldViews fields = SplitRecordViews(record);
    line.clear();
    AppendPadded(fields.object, 20, line);
    AppendPadded(fields.method, 30, line);
    AppendPadded(fields.topic, 10, line);
    listing.WriteLine(line);
  }
  listing.Close();
}

void SortDuplicates() {
  ShowStatus("Sorting duplicate method references.", kStatusAction);
  ShowStatus(FormatNumber(Totals.DuplicateCount) + " of out " +
                 FormatNumber(Totals.ReferencedCount) + " are duplicate methods.",
             kStatusRemark);
  if (!Options.EmulateMode) ScrollRegionUp(4, 10, 75, 15, 6);

  TextReader records(kLargeBufferSize);
  records.Open(kDuplicateFileName);
  DuplicateArray().Create(static_cast<size_t>(Totals.DuplicateRecordsWritten), 1, kSpillFileName,
                          ArrayMemoryAllowance());
  size_t k = 0;
  std::string line;
  while (!records.AtEnd()) {
    records.ReadWholeLine(line);
    ++k;
    DuplicateArray().Store(k, line);
  }
  records.Close();
  // Counts the lines read, not a total kept by the walk, and must be set before the sort, as
  // FeedRecords and CollectRecords loop up to it.
  DuplicateRecordCount = k;

  // With no records the engine is not started and the run goes on to the writers, which then put
  // out their fixed texts without entries.
  if (k > 0 && SortEngine::Run(k, FeedRecords, RecordLess, CollectRecords, true) ==
                   SortEngine::kSortNoRoom) {
    FatalError("Out of memory (No room to sort).");
  }
  if (Options.ListDuplicates) {
    // Reuses the name of the file just read, so it may run only once the records are in the array
    // and the reader is closed.
    WriteDuplicateListing();
  } else {
    DeleteFile(kDuplicateFileName);
  }
  WriteDuplicateTopics();
  DuplicateArray().Release();
}
