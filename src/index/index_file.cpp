#include "index/index_file.h"

#include <algorithm>
#include <cstdint>

#include "index/key_table.h"
#include "index/multi_object_keys.h"
#include "kit/files/dos_file.h"
#include "kit/files/dos_name.h"
#include "kit/text/text.h"
#include "run/fatal_error.h"
#include "run/run_state.h"
#include "run/status_display.h"

namespace {

bool EqualsUpperCase(std::string_view text, std::string_view upper) {
  if (text.size() != upper.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    if (UpperChar(static_cast<unsigned char>(text[i])) != static_cast<unsigned char>(upper[i])) {
      return false;
    }
  }
  return true;
}

}  // namespace

void ParseIndexEntryLine(std::string_view trimmed, ParsedIndexLine& parsed) {
  const IndexFields fields = SplitIndexLine(trimmed);
  parsed.method.assign(fields.method);
  parsed.key = IndexFieldsKey(fields);
  parsed.bad_volume = fields.volume_word.size() > 1;
  parsed.volume =
      fields.volume_word.empty() ? 0 : static_cast<uint8_t>(fields.volume_word[0] - '0');
  parsed.page = fields.page;
}

void TakeIndexLine(const ParsedIndexLine& parsed, IndexScan& scan) {
  if (scan.has_previous && EqualsUpperCase(parsed.method, scan.previous_method)) {
    AddMultiObjectKey(parsed.method);
  }
  scan.previous_method.assign(parsed.method);
  MakeUpperCase(scan.previous_method);
  scan.has_previous = true;

  if (parsed.bad_volume) FatalError("Found volume > 9 in index.");
  Totals.IndexItemCount = static_cast<int32_t>(static_cast<uint32_t>(Totals.IndexItemCount) + 1);
  InsertIndexEntry(parsed.key, parsed.volume, parsed.page);
}

void ProcessIndexLine(std::string_view trimmed, IndexScan& scan) {
  ParsedIndexLine parsed;
  ParseIndexEntryLine(trimmed, parsed);
  TakeIndexLine(parsed, scan);
}

void OpenIndexFile(TextReader& reader) {
  const std::string& name = Files().IndexFileName;
  if (!reader.OpenIfRegular(name)) FatalError("Index file \"" + name + "\" is not a regular file.");
}

void ScanIndexFile() {
  ShowStatus("Scanning index file.", kStatusAction);
  const std::string name = Files().IndexFileName;
  if (!FileExists(name)) FatalError("Index file \"" + name + "\" not found.");

  TextReader reader(kLargeBufferSize);
  OpenIndexFile(reader);
  // Room for as many entries as the file could hold lines of the shortest
  // usual length, so that the table never grows (and moves) on the way.
  constexpr uint64_t kShortIndexLine = 20;
  ReserveIndexEntries(
      static_cast<size_t>(std::min<uint64_t>(reader.SizeHint() / kShortIndexLine, SIZE_MAX)));
  IndexScan scan;
  // Lines are parsed a few ahead of being taken, so that the memory has the
  // table's slots at hand by the time each line is taken, in file order.
  constexpr size_t kAhead = 16;
  ParsedIndexLine ahead[kAhead];
  size_t first = 0;
  size_t waiting = 0;
  std::string_view line;
  while (reader.NextLine(&line)) {
    const std::string_view trimmed = StripEndsView(line);
    if (!IsIndexLine(trimmed)) continue;
    if (waiting == kAhead) {
      TakeIndexLine(ahead[first], scan);
      first = (first + 1) % kAhead;
      --waiting;
    }
    ParsedIndexLine& parsed = ahead[(first + waiting) % kAhead];
    ParseIndexEntryLine(trimmed, parsed);
    PrefetchIndexEntry(parsed.key);
    ++waiting;
  }
  for (; waiting > 0; --waiting, first = (first + 1) % kAhead) TakeIndexLine(ahead[first], scan);
  reader.Close();

  ShowStatus("There are " + FormatNumber(Totals.IndexItemCount) + " topics in the index.",
             kStatusRemark);
}
