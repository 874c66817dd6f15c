#include "rewrite/page_reference.h"

#include <algorithm>
#include <charconv>

#include "dups/duplicate_record.h"
#include "index/key_table.h"
#include "index/multi_object_keys.h"
#include "index/topic_key.h"
#include "kit/files/dos_file.h"
#include "kit/text/text.h"
#include "rewrite/walk_state.h"
#include "state/run_state.h"
#include "state/status_display.h"

namespace {

constexpr char kTitleMark = '\x02';
constexpr std::string_view kReferenceHead = "Text Reference: \x02";
constexpr std::string_view kNewerNote = "This item is newer than the manuals. Check update listing";
constexpr std::string_view kNewerDetail = "Check update listing";
constexpr uint8_t kReferencedMark = 128;

bool IsTitleLine(std::string_view line) {
  return !line.empty() && line[0] == kTitleMark;
}

bool IsCommentLine(std::string_view line) {
  return !line.empty() && line[0] == ';';
}

bool IsTopicOrTitleLine(std::string_view line) {
  return IsTopicLine(line) || IsTitleLine(line);
}

/// The lines the placement scan stops at: an old reference line (dropped), a
/// comment line or a topic line (the reference goes in front of either).
bool IsPlacementStop(std::string_view line) {
  return IsCommentLine(line) || IsTopicLine(line) || IsOldReferenceLine(line);
}

const LineStops kTitleStops(IsTopicOrTitleLine, {"!\x02", 2});
const LineStops kPlacementStops(IsPlacementStop, ";!T");

/// Hands a topic line that is already in the work file to the next
/// ReadNextTopic.
void HandBackTopicLine(const std::string& line) {
  WalkState& walk = Walk();
  walk.PendingTopicLine = line;
  walk.HasPendingTopicLine = true;
}

/// Copies the topic up to its title line. Gives false when the next topic
/// line came first (it is written and handed back); otherwise `title` is the
/// title line, or the last line read when the file ended before one.
bool FindTitleLine(std::string& title) {
  TextReader& in = Walk().IncludedFile;
  TextWriter& out = Files().WorkFile;
  CopiedLines copied;
  if (!in.CopyLinesThrough(out, kTitleStops, title, &copied)) {
    title = std::move(copied.last_head);
    return true;
  }
  if (IsTopicLine(title)) {
    HandBackTopicLine(title);
    return false;
  }
  return true;
}

/// Writes the reference line in front of the first comment line behind the
/// title, dropping old reference lines on the way; at the end of the file it
/// is appended.
void PlaceReferenceLine(std::string_view reference) {
  WalkState& walk = Walk();
  TextReader& in = walk.IncludedFile;
  TextWriter& out = Files().WorkFile;
  std::string& line = walk.PlacementLine;
  // The title line counts as the line written before: a comment line right
  // behind it also gets the empty line in front of the reference.
  bool empty_before = false;
  for (;;) {
    CopiedLines copied;
    const bool found = in.CopyLinesUntil(out, kPlacementStops, line, &copied);
    if (copied.any) empty_before = copied.last_empty;
    if (!found) break;
    if (IsOldReferenceLine(line)) continue;
    if (!empty_before) out.WriteLine("");
    out.WriteLine(reference);
    CopyLine(in, line, out);
    // A topic with no comment line ends here: its reference stays in it and
    // the next topic is processed from its handed-back topic line.
    if (IsTopicLine(line)) HandBackTopicLine(line);
    return;
  }
  out.WriteLine("");
  out.WriteLine(reference);
}

/// The page label of `page`, written at the end of `room`.
std::string_view PageLabelIn(uint16_t page, char (&room)[6]) {
  char* const end = room + sizeof room;
  char* at = end;
  unsigned rest = page;
  for (int i = 0; i < 3; ++i) {
    *--at = static_cast<char>('0' + rest % 10);
    rest /= 10;
    if (rest == 0) break;
  }
  *--at = '-';
  for (; rest != 0; rest /= 10) *--at = static_cast<char>('0' + rest % 10);
  return {at, static_cast<size_t>(end - at)};
}

/// Appends "Volume v, page p", or `newer` when the page label is "-0".
void AppendReference(uint8_t volume, std::string_view page_label, std::string_view newer,
                     std::string& line) {
  if (page_label == "-0") {
    line += newer;
    return;
  }
  constexpr std::string_view kVolume = "Volume ";
  constexpr std::string_view kPage = ", page ";
  const size_t start = line.size();
  line.resize(start + kVolume.size() + 3 + kPage.size() + page_label.size());
  char* out = line.data() + start;
  out = std::copy(kVolume.begin(), kVolume.end(), out);
  out = std::to_chars(out, out + 3, volume).ptr;
  out = std::copy(kPage.begin(), kPage.end(), out);
  out = std::copy(page_label.begin(), page_label.end(), out);
  line.resize(static_cast<size_t>(out - line.data()));
}

/// ReferenceLine into `line`.
void BuildReferenceLine(uint8_t volume, std::string_view page_label, std::string& line) {
  line.assign(kReferenceHead);
  AppendReference(volume, page_label, kNewerNote, line);
  line += kTitleMark;
}

/// DetailLine of the display name that `line` holds, into `line`.
void FinishDetailLine(uint8_t volume, std::string_view page_label, std::string& line) {
  constexpr size_t kNameWidth = 47;
  if (line.size() < kNameWidth) line.append(kNameWidth - line.size(), ' ');
  line += "  ";
  AppendReference(volume, page_label, kNewerDetail, line);
  if (line.size() > kMaxText) line.resize(kMaxText);
}

/// The duplicate record of the method (in any case) and the object.
void WriteDuplicateRecord(std::string_view method, std::string_view object) {
  // The record is kept whole, however long its method and object names are.
  Files().DuplicateFile.WriteLine(FormatDuplicateRecord(method, object, Walk().CurrentTopicNumber));
  ++Totals.DuplicateCount;
  ++Totals.DuplicateRecordsWritten;
}

}  // namespace

bool IsOldReferenceLine(std::string_view line) {
  return line.substr(0, kReferenceHead.size()) == kReferenceHead;
}

std::string PageLabel(uint16_t page) {
  char room[6];
  return std::string(PageLabelIn(page, room));
}

std::string ReferenceLine(uint8_t volume, std::string_view page_label) {
  std::string line;
  BuildReferenceLine(volume, page_label, line);
  return line;
}

std::string DetailLine(std::string_view display_name, uint8_t volume, std::string_view page_label) {
  std::string line(display_name);
  FinishDetailLine(volume, page_label, line);
  return line;
}

void InsertPageReference() {
  WalkState& walk = Walk();
  // The lookups change nothing, so they wait until the title line is read;
  // meanwhile the memory fetches what they look at.
  const ShortKey key = ShortTopicKey(walk.LookupName);
  PrefetchIndexEntry(key.View());
  walk.HasPendingTopicLine = false;
  walk.PendingTopicLine.clear();

  std::string& title = walk.TitleLine;
  if (!FindTitleLine(title)) return;
  const std::string_view object = NthWordView(2, title, '\x05');

  // The lookup name, ".", the object; cut to 255 bytes, in upper case: the
  // second name, looked up when the first is not in the index.
  std::string& second = walk.SecondName;
  second.assign(walk.LookupName);  // in upper case already
  if (second.size() < kMaxText) {
    second += '.';
    AppendUpperText(second, object.substr(0, kMaxText - second.size()));
  }
  const ShortKey second_key = ShortTopicKey(second);
  PrefetchIndexEntry(second_key.View());
  // The scan for the reference's place reads and writes nothing, so it
  // comes before the lookups, which by then find their slots in the cache.
  // Without a reference the topic's rest is copied up to the next topic
  // line, a stop of the placement scan too, so the scan serves that copy.
  walk.IncludedFile.LookAhead(kPlacementStops, &TopicLineStops());

  IndexEntry* entry = FindIndexEntry(key.View());
  if (entry == nullptr) {
    walk.LookupName.assign(second);
    entry = FindIndexEntry(second_key.View());
    if (entry == nullptr && Options.LogResults) Files().LogFile.WriteLine(second);
  }
  if (entry == nullptr) return;

  if (entry->Volume > 9) entry->Volume -= kReferencedMark;
  char label_room[6];
  const std::string_view label = PageLabelIn(entry->Page, label_room);
  // The method as the lookup name holds it, in upper case.
  const std::string_view method = NthWordView(2, walk.LookupName, '.');
  if (HasMultiObjectKey(UpperMethodKey(method).View())) WriteDuplicateRecord(method, object);

  std::string& reference = walk.Reference;
  BuildReferenceLine(entry->Volume, label, reference);
  // The detail line shows nothing in emulate mode: it is not even made there.
  if (!Options.EmulateMode) {
    // The display name: the object and "." (when there is an object), the
    // method in lower case; cut to 255 bytes.
    std::string& detail = walk.Detail;
    detail.assign(object);
    if (!object.empty()) detail += '.';
    AppendLowerText(detail, method);
    if (detail.size() > kMaxText) detail.resize(kMaxText);
    FinishDetailLine(entry->Volume, label, detail);
    ShowStatus(detail, kStatusList);
  }

  entry->Volume += kReferencedMark;
  ++Totals.ReferencedCount;
  PlaceReferenceLine(reference);
}

void RecordDuplicate(std::string_view method, std::string_view object) {
  if (HasMultiObjectKey(MethodKey(method))) WriteDuplicateRecord(method, object);
}

ShortKey UpperMethodKey(std::string_view method) {
  ShortKey key = ShortTopicKey(NthWordView(1, method, ' '));
  std::fill(key.bytes + key.size, key.bytes + sizeof key.bytes, ' ');
  key.size = sizeof key.bytes;
  return key;
}
