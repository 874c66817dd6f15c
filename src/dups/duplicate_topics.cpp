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

std::string BiasLine() {
  return "!BIAS " + FormatNumber(static_cast<uint16_t>(Totals.MultiKeyCount + 100));
}

}  // namespace

std::string FiveDigitTopic(std::string_view topic) {
  std::string digits = PadLeft(topic, 5);
  for (size_t i = 0; i < 4 && i < digits.size(); ++i) {
    if (digits[i] == ' ') digits[i] = '0';
  }
  return digits;
}

std::string LinkEntry(std::string_view topic, std::string_view object) {
  std::string entry = "   \x04";
  entry += FiveDigitTopic(topic);
  entry += '\x05';
  entry += object;
  entry += '\x05';
  return PadRight(entry, 35);
}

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
  std::string record;
  size_t i = 1;
  while (i <= count) {
    DuplicateArray().Fetch(i, record);
    DuplicateFields fields = SplitRecord(record);
    const std::string method = fields.method;

    out.WriteLine("!TOPIC " + FormatNumber(Totals.NextTopicNumber) + " " + method);
    Totals.NextTopicNumber = static_cast<int16_t>(Totals.NextTopicNumber + 1);
    out.WriteLine("!NOINDEX");
    out.WriteLine(BiasLine());
    out.WriteLine("");
    out.WriteLine("The " + method + " method is defined in these objects;");
    out.WriteLine("");

    size_t entry = 0;
    for (;;) {
      out.Write(LinkEntry(fields.topic, fields.object));
      ++entry;
      if (entry % 2 == 0) out.WriteLine("");
      ++i;
      if (i > count) break;
      std::string progress = PadRight(LowerText(method), 47) + "  " + LowerText(fields.object);
      ShowStatus(std::string_view(progress).substr(0, 72), kStatusList);
      DuplicateArray().Fetch(i, record);
      fields = SplitRecord(record);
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
  ReplaceFile(work_path, kNewTopicsFileName, OldLink::kRefuse);
}
