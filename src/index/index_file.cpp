#include "index/index_file.h"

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

void ProcessIndexLine(std::string_view trimmed, IndexScan& scan) {
  const IndexFields fields = SplitIndexLine(trimmed);

  if (scan.has_previous && EqualsUpperCase(fields.method, scan.previous_method)) {
    AddMultiObjectKey(fields.method);
  }
  scan.previous_method.assign(fields.method);
  MakeUpperCase(scan.previous_method);
  scan.has_previous = true;

  const std::string key = IndexFieldsKey(fields);
  if (fields.volume_word.size() > 1) FatalError("Found volume > 9 in index.");
  const uint8_t volume =
      fields.volume_word.empty() ? 0 : static_cast<uint8_t>(fields.volume_word[0] - '0');
  Totals.IndexItemCount = static_cast<int32_t>(static_cast<uint32_t>(Totals.IndexItemCount) + 1);
  InsertIndexEntry(key, volume, fields.page);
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
