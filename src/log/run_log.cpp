#include "log/run_log.h"

#include <cstdint>

#include "index/index_file.h"
#include "index/key_table.h"
#include "kit/files/dos_file.h"
#include "kit/screen/console.h"
#include "kit/text/text.h"
#include "state/run_state.h"
#include "state/status_display.h"

namespace {

constexpr size_t kItemNameWidth = 40;
// Use by a topic shows in Volume: the tests mark an entry by adding 128, so volume 2 becomes 130
// and is past this limit.
constexpr uint8_t kReferencedVolume = 10;

/// True when the log lists the index line as an item no topic used.
bool IsUnmatchedItem(const IndexLine& line) {
  if (line.UnitName.empty()) return false;
  // Lines with one key share an entry and so its mark. Without an entry the volume word decides:
  // "4" passes, while "B" gives 18 and "12" is too long.
  if (const IndexEntry* entry = FindIndexEntry(IndexLineKey(line))) {
    return entry->Volume < kReferencedVolume;
  }
  // Not read by this run's scan: no topic can have used it.
  return line.VolumeWord.size() == 1 &&
         static_cast<uint8_t>(static_cast<unsigned char>(line.VolumeWord[0]) - '0') <
             kReferencedVolume;
}

void WriteCount(TextWriter& log, const char* label, int32_t value) {
  log.WriteLine(std::string(label) + FormatNumber(value));
}

}  // namespace

std::string UnmatchedItemLine(const IndexLine& line) {
  // ObjectPart decides the form but ObjectName is printed: `----` gives "Reset", while a line
  // without an object word gives ".Reset".
  const std::string name =
      line.ObjectPart.empty() ? line.MethodName : line.ObjectName + "." + line.MethodName;
  return PadRight(name, kItemNameWidth) + " (" + line.UnitName + ")";
}

void LogUnmatchedIndexItems() {
  ShowStatus("Logging to TORVANEL.LOG.", kStatusAction);
  ShowStatus("Cross referenced " + FormatNumber(Totals.ReferencedCount) + " topics.",
             kStatusRemark);
  // Six rows up in a region of six rows (10 to 15) empties it.
  if (!Options.EmulateMode) ScrollRegionUp(4, 10, 76, 15, 6);

  TextWriter& log = Files().LogFile;
  log.WriteLine("");
  log.WriteLine("The following are items in the index for which a topic was not found.");
  log.WriteLine("");

  TextReader index(kLargeBufferSize);
  OpenIndexFile(index);
  while (!index.AtEnd()) {
    const std::string trimmed = StripEnds(index.ReadLine());
    if (!IsIndexLine(trimmed)) continue;
    const IndexLine line = ParseIndexLine(trimmed);
    if (IsUnmatchedItem(line)) log.WriteLine(UnmatchedItemLine(line));
  }
  index.Close();
}

void WriteLogSummary() {
  TextWriter& log = Files().LogFile;
  const int32_t referenced = Totals.ReferencedCount;
  const int32_t method_topics = DuplicateMethodTopics();
  const int32_t duplicates = Totals.DuplicateCount;
  log.WriteLine("");
  log.WriteLine("Summary:");
  log.WriteLine("");
  WriteCount(log, "!INCLUDE directives           : ", Totals.IncludeCount);
  WriteCount(log, "!TOPIC directives             : ", Totals.TopicCount);
  WriteCount(log, "Items found in index file     : ", Totals.IndexItemCount);
  // The item count may have wrapped: the difference wraps as well.
  const int32_t unreferenced = static_cast<int32_t>(static_cast<uint32_t>(Totals.IndexItemCount) -
                                                    static_cast<uint32_t>(referenced));
  WriteCount(log, "Index entrys with no !TOPIC   : ", unreferenced);
  WriteCount(log, "Page references added         : ", referenced);
  WriteCount(log, "Duplicate method topics added : ", method_topics);
  WriteCount(log, "References to above added     : ", duplicates);
  // With 12 referenced, 3 method topics and 7 duplicates the total is 22.
  WriteCount(log, "Total new cross references    : ", referenced + method_topics + duplicates);
  log.WriteLine("");
}
