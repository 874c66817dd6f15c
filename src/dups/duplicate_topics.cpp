// The writer of NEWXREFS.TXT.
#include "dups/duplicate_topics.h"

#include <cstddef>
#include <cstdint>

#include "dups/sort_duplicates.h"
#include "kit/files/dos_file.h"
#include "kit/text/text.h"
#include "state/run_state.h"
#include "state/status_display.h"

namespace {

constexpr std::string_view kHeadBlock[] = {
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

constexpr std::string_view kTailComments[] = {
    "; This bias is minimal and will not waste space in the resulting",
    "; compiled help file. It is placed here by TORVANEL to ensure that",
    "; the topics are not overwritten by any of the opro topics or",
    "; topics you may have added.",
};

constexpr std::string_view kRule = ";----------------------------------------------------------";

// Three multi-object keys give !BIAS 103. The sum is kept in 16 bits, and the same line stands in
// each topic and before the closing comments.
std::string BiasLine() {
  return "!BIAS " + FormatNumber(static_cast<uint16_t>(Totals.MultiKeyCount + 100));
}

}  // namespace

std::string FiveDigitTopic(std::string_view topic) {
  std::string digits = PadLeft(topic, 5);
  // The last position is left out: 7 becomes 00007, but an empty topic keeps a blank as its fifth
  // character.
  for (size_t i = 0; i < 4 && i < digits.size(); ++i) {
    if (digits[i] == ' ') digits[i] = '0';
  }
  return digits;
}

std::string LinkEntry(std::string_view topic, std::string_view object) {
  std::string entry;
  AppendLinkEntry(topic, object, entry);
  return entry;
}

// Adds to what `out` already holds, so the width is measured from `start`. The fixed parts take 11
// bytes: CIRCLE makes 17 and gets 18 blanks, while an object of 24 bytes or more gets none and is
// not cut.
void AppendLinkEntry(std::string_view topic, std::string_view object, std::string& out) {
  constexpr size_t kEntryWidth = 35;
  const size_t start = out.size();
  out += "   \x04";
  out += FiveDigitTopic(topic);
  out += '\x05';
  out += object;
  out += '\x05';
  const size_t size = out.size() - start;
  if (size < kEntryWidth) out.append(kEntryWidth - size, ' ');
}

// Goes through the sorted DuplicateArray once and starts a new topic whenever the method changes,
// so the records must be in order and DuplicateRecordCount set beforehand. With no records only
// the head and the closing comments are written.
void WriteDuplicateTopics() {
  ShowStatus("Writing duplicate method references.", kStatusAction);
  if (!Options.EmulateMode) ShowDuplicateLabels();
  std::string quoted_name = "\"";
  quoted_name.append(kNewTopicsFileName).append("\"");
  ShowStatus(quoted_name, kStatusFile);

  TextWriter out(kLargeBufferSize);
  out.Create(kNewTopicsWorkFileName, FileAccess::kPrivate);
  for (std::string_view line : kHeadBlock) out.WriteLine(line);

  const size_t count = DuplicateRecordCount;
  // The record, the method of the topic being written, a link entry and a
  // progress line: made in place, record after record.
  std::string record;
  std::string method;
  std::string entry;
  std::string progress;
  // Records are numbered from 1, so `count` itself is the last valid index.
  size_t i = 1;
  while (i <= count) {
    DuplicateArray().Fetch(i, record);
    DuplicateFieldViews fields = SplitRecordViews(record);
    // A copy is needed here: `fields` only points into `record`, which the next Fetch fills anew,
    // and the method must outlive that for the comparison below.
    method.assign(fields.method);

    out.WriteLine("!TOPIC " + FormatNumber(Totals.NextTopicNumber) + " " + method);
    // The number lives in Totals, so after the last topic it is the next free one.
    Totals.NextTopicNumber = static_cast<int16_t>(Totals.NextTopicNumber + 1);
    out.WriteLine("!NOINDEX");
    out.WriteLine(BiasLine());
    out.WriteLine("");
    out.WriteLine("The " + method + " method is defined in these objects;");
    out.WriteLine("");

    size_t entries = 0;
    for (;;) {
      entry.clear();
      AppendLinkEntry(fields.topic, fields.object, entry);
      out.Write(entry);
      ++entries;
      // Two entries share a line. With three, the third stands alone and the WriteLine after the
      // loop ends its line; with two, that WriteLine leaves a blank line.
      if (entries % 2 == 0) out.WriteLine("");
      ++i;
      if (i > count) break;
      // The list line shows nothing in emulate mode: it is not even made there.
      if (!Options.EmulateMode) {
        // The method fills 47 columns and two blanks follow, which leaves 23 of the 72 shown for
        // the object. This must run before the Fetch below, because `fields.object` still points
        // into the record just written.
        constexpr size_t kMethodWidth = 47;
        progress.clear();
        AppendLowerText(progress, method);
        if (progress.size() < kMethodWidth) progress.append(kMethodWidth - progress.size(), ' ');
        progress += "  ";
        AppendLowerText(progress, fields.object);
        ShowStatus(std::string_view(progress).substr(0, 72), kStatusList);
      }
      DuplicateArray().Fetch(i, record);
      fields = SplitRecordViews(record);
      // The record just fetched belongs to the next topic. `i` already stands on it, so the outer
      // loop fetches it again and nothing is skipped.
      if (fields.method != method) break;
    }

    out.WriteLine("");
    out.WriteLine("!BIAS 0");
    out.WriteLine("");
    out.WriteLine(kRule);
    out.WriteLine("");
  }

  out.WriteLine(BiasLine());
  for (std::string_view line : kTailComments) out.WriteLine(line);
  // The old NEWXREFS.TXT stays until the new one is complete; a link planted
  // under the name is refused, never written through.
  std::string work_path = out.Name();
  out.CloseForReplacing(kNewTopicsFileName, OldLink::kRefuse);
  // Runs after the close and uses the path taken from the writer while it was still open.
  ReplaceFile(work_path, kNewTopicsFileName, OldLink::kRefuse);
}
