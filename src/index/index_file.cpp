#include "index/index_file.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>
#include <vector>

#include "index/key_table.h"
#include "index/topic_key.h"
#include "kit/files/dos_file.h"
#include "kit/files/dos_name.h"
#include "kit/text/text.h"
#include "run/fatal_error.h"
#include "run/run_state.h"
#include "run/status_display.h"

namespace {

/// The held method keys, each packed into one word: its 7 bytes and a high
/// byte of 1, so that no key packs to 0, the mark of a free slot. An
/// open-addressing table (linear probing, at most half full).
struct MethodKeySet {
  std::vector<uint64_t> slots;  // a power of two in size, or empty
  int shift = 64;               // 64 - log2(slots.size())
  size_t count = 0;
};

MethodKeySet& MultiObjectKeys() {
  static MethodKeySet keys;
  return keys;
}

uint64_t PackMethodKey(std::string_view key) {
  uint64_t packed = 0;
  std::memcpy(&packed, key.data(), 7);
  return packed | (uint64_t{1} << 56);
}

size_t HomeSlot(const MethodKeySet& set, uint64_t packed) {
  return static_cast<size_t>((packed * 0x9E3779B97F4A7C15ULL) >> set.shift);
}

/// The slot holding `packed`, or the free slot where it would go.
size_t FindSlot(const MethodKeySet& set, uint64_t packed) {
  const size_t mask = set.slots.size() - 1;
  size_t slot = HomeSlot(set, packed);
  while (set.slots[slot] != 0 && set.slots[slot] != packed) slot = (slot + 1) & mask;
  return slot;
}

bool HoldsKey(const MethodKeySet& set, uint64_t packed) {
  return !set.slots.empty() && set.slots[FindSlot(set, packed)] == packed;
}

/// Adds a key that is not held; may throw std::bad_alloc.
void AddKey(MethodKeySet& set, uint64_t packed) {
  if ((set.count + 1) * 2 > set.slots.size()) {
    const size_t size = set.slots.empty() ? 64 : set.slots.size() * 2;
    MethodKeySet grown;
    grown.slots.assign(size, 0);
    grown.shift = 64 - std::countr_zero(size);
    for (uint64_t held : set.slots) {
      if (held != 0) grown.slots[FindSlot(grown, held)] = held;
    }
    grown.count = set.count;
    set = std::move(grown);
  }
  set.slots[FindSlot(set, packed)] = packed;
  ++set.count;
}

}  // namespace

bool IsIndexLine(std::string_view trimmed) {
  return !trimmed.empty() && trimmed.front() == '{';
}

namespace {

/// The words of an index line as views into it: ParseIndexLine without the
/// copies.
struct IndexFields {
  std::string_view volume_word;
  std::string_view method;
  std::string_view unit;
  std::string_view object;
  uint16_t page = 0;
};

IndexFields SplitIndexLine(std::string_view trimmed) {
  IndexFields fields;
  fields.volume_word = NthWordView(1, trimmed, " {}");
  // The page: the second and third words between blanks and "-", run together
  // and cut to 255 bytes.
  std::string_view major = NthWordView(2, trimmed, " -");
  std::string_view minor = NthWordView(3, trimmed, " -");
  char digits[kMaxText];
  const size_t major_size = std::min(major.size(), kMaxText);
  const size_t minor_size = std::min(minor.size(), kMaxText - major_size);
  if (major_size > 0) std::memcpy(digits, major.data(), major_size);
  if (minor_size > 0) std::memcpy(digits + major_size, minor.data(), minor_size);
  const ParsedNumber page = ParseUnsigned(std::string_view(digits, major_size + minor_size));
  fields.page = page.ok ? page.value : 0;
  // Method, unit and object: the third to fifth words between blanks.
  std::string_view rest = trimmed;
  std::string_view* targets[] = {nullptr, nullptr, &fields.method, &fields.unit, &fields.object};
  for (std::string_view* target : targets) {
    size_t begin = rest.find_first_not_of(' ');
    if (begin == std::string_view::npos) break;
    rest.remove_prefix(begin);
    const size_t end = std::min(rest.find(' '), rest.size());
    if (target != nullptr) *target = rest.substr(0, end);
    rest.remove_prefix(end);
  }
  return fields;
}

/// "." + object, "" for an object holding "----", "." for no object.
std::string_view ObjectPartOf(std::string_view object, std::string& buffer) {
  if (object.empty()) return ".";
  if (object.find("----") != std::string_view::npos) return {};
  buffer.assign(1, '.');
  buffer.append(object);
  return buffer;
}

/// Unit + "." + method + object part, cut to 255 bytes, into `out`.
void BuildDottedName(const IndexFields& fields, std::string_view object_part, std::string& out) {
  out.assign(fields.unit);
  out += '.';
  out.append(fields.method);
  out.append(object_part);
  if (out.size() > kMaxText) out.resize(kMaxText);
}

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

IndexLine ParseIndexLine(std::string_view trimmed) {
  const IndexFields fields = SplitIndexLine(trimmed);
  IndexLine line;
  line.VolumeWord = std::string(fields.volume_word);
  line.Page = fields.page;
  line.MethodName = std::string(fields.method);
  line.UnitName = std::string(fields.unit);
  line.ObjectName = std::string(fields.object);
  std::string buffer;
  line.ObjectPart = std::string(ObjectPartOf(fields.object, buffer));
  BuildDottedName(fields, line.ObjectPart, line.DottedName);
  return line;
}

std::string IndexLineKey(const IndexLine& line) {
  return TopicKey(UpperText(line.DottedName));
}

void ProcessIndexLine(std::string_view trimmed, IndexScan& scan) {
  const IndexFields fields = SplitIndexLine(trimmed);

  if (scan.has_previous && EqualsUpperCase(fields.method, scan.previous_method)) {
    AddMultiObjectKey(fields.method);
  }
  scan.previous_method.assign(fields.method);
  MakeUpperCase(scan.previous_method);
  scan.has_previous = true;

  // Reused from line to line: the scan makes no allocation for a line.
  static std::string object_part_buffer;
  static std::string dotted;
  BuildDottedName(fields, ObjectPartOf(fields.object, object_part_buffer), dotted);
  MakeUpperCase(dotted);
  const std::string key = TopicKey(dotted);
  if (fields.volume_word.size() > 1) FatalError("Found volume > 9 in index.");
  const uint8_t volume =
      fields.volume_word.empty() ? 0 : static_cast<uint8_t>(fields.volume_word[0] - '0');
  Totals.IndexItemCount = static_cast<int32_t>(static_cast<uint32_t>(Totals.IndexItemCount) + 1);
  InsertIndexEntry(key, volume, fields.page);
}

void ScanIndexFile() {
  ShowStatus("Scanning index file.", kStatusAction);
  const std::string name = Files().IndexFileName;
  if (!FileExists(name)) FatalError("Index file \"" + name + "\" not found.");

  TextReader reader(kTextBufferSize);
  reader.Open(name);
  IndexScan scan;
  std::string line;
  while (!reader.AtEnd()) {
    reader.ReadLine(line);
    const std::string_view trimmed = StripEndsView(line);
    if (IsIndexLine(trimmed)) ProcessIndexLine(trimmed, scan);
  }
  reader.Close();

  ShowStatus("There are " + FormatNumber(Totals.IndexItemCount) + " topics in the index.",
             kStatusRemark);
}

std::string MethodKey(std::string_view text) {
  // TopicKey(UpperText(word)) without copying the word: only its first 255
  // bytes count.
  const std::string_view word = NthWordView(1, text, " .");
  char upper[kMaxText];
  const size_t size = std::min(word.size(), kMaxText);
  for (size_t i = 0; i < size; ++i) {
    upper[i] = static_cast<char>(UpperChar(static_cast<unsigned char>(word[i])));
  }
  std::string key = TopicKey(std::string_view(upper, size));
  key.resize(7, ' ');  // TopicKey gives at most 7 bytes
  return key;
}

void AddMultiObjectKey(std::string_view text) {
  const uint64_t packed = PackMethodKey(MethodKey(text));
  MethodKeySet& keys = MultiObjectKeys();
  if (HoldsKey(keys, packed)) return;
  try {
    AddKey(keys, packed);
  } catch (const std::bad_alloc&) {
    FatalError("Out of memory.");
  }
  ++Totals.MultiKeyCount;
}

bool HasMultiObjectKey(std::string_view key) {
  if (key.size() < 7) return false;
  return HoldsKey(MultiObjectKeys(), PackMethodKey(key));
}

void ClearMultiObjectKeys() {
  MultiObjectKeys() = MethodKeySet{};
}
