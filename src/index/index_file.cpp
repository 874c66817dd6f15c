#include "index/index_file.h"

#include <cstring>
#include <new>
#include <unordered_set>

#include "index/index_tree.h"
#include "index/topic_key.h"
#include "kit/dos_file.h"
#include "kit/dos_name.h"
#include "kit/text.h"
#include "run/fatal_error.h"
#include "run/run_state.h"
#include "run/status_display.h"

namespace {

/// The held method keys, each packed into one word (7 bytes, high byte 0).
std::unordered_set<uint64_t>& MultiObjectKeys() {
  static std::unordered_set<uint64_t> keys;
  return keys;
}

uint64_t PackMethodKey(std::string_view key) {
  uint64_t packed = 0;
  std::memcpy(&packed, key.data(), 7);
  return packed;
}

}  // namespace

bool IsIndexLine(std::string_view trimmed) {
  return !trimmed.empty() && trimmed.front() == '{';
}

IndexLine ParseIndexLine(std::string_view trimmed) {
  IndexLine line;
  line.VolumeWord = NthWord(1, trimmed, " {}");
  const ParsedNumber page =
      ParseUnsigned(Fit(NthWord(2, trimmed, " -") + NthWord(3, trimmed, " -")));
  line.Page = page.ok ? page.value : 0;
  line.MethodName = NthWord(3, trimmed, " ");
  line.UnitName = NthWord(4, trimmed, " ");
  line.ObjectName = NthWord(5, trimmed, " ");
  if (line.ObjectName.empty()) {
    line.ObjectPart = ".";
  } else if (line.ObjectName.find("----") != std::string::npos) {
    line.ObjectPart = "";
  } else {
    line.ObjectPart = "." + line.ObjectName;
  }
  line.DottedName = Fit(line.UnitName + "." + line.MethodName + line.ObjectPart);
  return line;
}

std::string IndexLineKey(const IndexLine& line) {
  return TopicKey(UpperText(line.DottedName));
}

void ProcessIndexLine(std::string_view trimmed, IndexScan& scan) {
  const IndexLine line = ParseIndexLine(trimmed);

  std::string method = UpperText(line.MethodName);
  if (scan.has_previous && method == scan.previous_method) AddMultiObjectKey(line.MethodName);
  scan.previous_method = std::move(method);
  scan.has_previous = true;

  const std::string key = IndexLineKey(line);
  if (line.VolumeWord.size() > 1) FatalError("Found volume > 9 in index.");
  const uint8_t volume =
      line.VolumeWord.empty() ? 0 : static_cast<uint8_t>(line.VolumeWord[0] - '0');
  Totals.IndexItemCount = static_cast<int32_t>(static_cast<uint32_t>(Totals.IndexItemCount) + 1);
  InsertIndexEntry(key, volume, line.Page);
}

void ScanIndexFile() {
  ShowStatus("Scanning index file.", kStatusAction);
  const std::string name = Files().IndexFileName;
  if (!FileExists(name)) FatalError("Index file \"" + name + "\" not found.");

  TextReader reader(kTextBufferSize);
  reader.Open(name);
  IndexScan scan;
  while (!reader.AtEnd()) {
    const std::string line = StripEnds(reader.ReadLine());
    if (IsIndexLine(line)) ProcessIndexLine(line, scan);
  }
  reader.Close();

  ShowStatus("There are " + FormatNumber(Totals.IndexItemCount) + " topics in the index.",
             kStatusRemark);
}

std::string MethodKey(std::string_view text) {
  return PadRight(TopicKey(UpperText(NthWord(1, text, " ."))), 7);
}

void AddMultiObjectKey(std::string_view text) {
  const std::string key = MethodKey(text);
  if (HasMultiObjectKey(key)) return;
  try {
    MultiObjectKeys().insert(PackMethodKey(key));
  } catch (const std::bad_alloc&) {
    FatalError("Out of memory.");
  }
  ++Totals.MultiKeyCount;
}

bool HasMultiObjectKey(std::string_view key) {
  if (key.size() < 7) return false;
  return MultiObjectKeys().count(PackMethodKey(key)) != 0;
}

void ClearMultiObjectKeys() {
  MultiObjectKeys().clear();
}
