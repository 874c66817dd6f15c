#include "rewrite/include_walk.h"

#include "dups/sort_duplicates.h"
#include "index/index_file.h"
#include "index/key_table.h"
#include "kit/files/dos_name.h"
#include "kit/platform.h"
#include "kit/screen/console.h"
#include "kit/screen/keyboard.h"
#include "kit/text/text.h"
#include "rewrite/page_reference.h"
#include "rewrite/top_include.h"
#include "state/fatal_error.h"
#include "state/run_file_names.h"
#include "state/run_state.h"
#include "state/status_display.h"

namespace {

bool StartsWith(std::string_view text, std::string_view head) {
  return text.substr(0, head.size()) == head;
}

/// Creates the next work file. Its writer keeps the large buffer it was made
/// with (RunFiles) for the whole run of included files.
void CreateWorkFile() {
  RunFiles& files = Files();
  files.WorkFile.Create(files.WorkFileName, FileAccess::kPrivate);
}

}  // namespace

bool IsWalkIncludeLine(std::string_view line) {
  return StartsWith(UpperText(line.substr(0, 8)), "!INCLUDE");
}

void WalkIncludes() {
  RunFiles& files = Files();
  WalkState& walk = Walk();
  MarkIndexHeap();
  ScanIndexFile();
  if (!Options.EmulateMode) ShowReferenceLabels();
  ShowStatus("Inserting page references.", kStatusAction);
  do {
    std::string line = files.TopFile.ReadLine();
    if (!IsWalkIncludeLine(line)) continue;
    walk.IncludeName = NthWord(2, line, " ");
    if (UpperText(walk.IncludeName) == kNewTopicsFileName) continue;
    ++Totals.IncludeCount;
    if (!FileFound(walk.IncludeName)) {
      FatalError("Can't include " + walk.IncludeName + ", not found.");
    }
    if (IsRunFile(walk.IncludeName)) {
      FatalError("Can't include " + walk.IncludeName + ", it is one of Torvanel's own files.");
    }
    RewriteIncludedFile();
    if (Totals.AbortRequested) return;
  } while (!files.TopFile.AtEnd());
  // Every help source is replaced before anything else is written: an
  // include that is another name of NEWXREFS.TXT, or a failed replacement of
  // the last help source, then ends or goes on as in a run that syncs at once.
  SettleAllReplacements();
  files.TopFile.Close();
  files.DuplicateFile.Close();
  if (!Options.LogResults) ReleaseIndexHeap();
  if (Totals.DuplicateRecordsWritten > 0) {
    SortDuplicates();
    InsertTopInclude();
  }
}

void RewriteIncludedFile() {
  RunFiles& files = Files();
  WalkState& walk = Walk();
  walk.HasPendingTopicLine = false;
  walk.PendingTopicLine.clear();
  if (!walk.IncludedFile.OpenIfRegular(walk.IncludeName)) {
    FatalError("Can't include " + walk.IncludeName + ", not a regular file.");
  }
  if (!walk.IncludedFile.HoldForRewrite()) {
    FatalError("Can't include " + walk.IncludeName + ", another run of TORVANEL is rewriting it.");
  }
  files.WorkFile.SetRewriteOf(walk.IncludeName);
  ShowStatus(walk.IncludeName, kStatusFile);
  if (!Options.EmulateMode) ScrollRegionUp(4, 12, 75, 15, 4);
  // The file's base name (at most 64 bytes) and ".", in upper case.
  const std::string base_name = UpperText(BaseName(walk.IncludeName)) + '.';
  while (!walk.IncludedFile.AtEnd()) {
    const std::string_view name = ReadNextTopic();
    if (Services().keyboard->KeyPressed()) SuspendRun();
    // The file's base name, ".", the topic name; cut to 255 bytes, in upper case.
    std::string& lookup = walk.LookupName;
    lookup.assign(base_name);
    AppendUpperText(lookup, name.substr(0, kMaxText - base_name.size()));
    if (name != kEndMark) InsertPageReference();
  }
  walk.IncludedFile.CopyTail(files.WorkFile);
  // The old text stays in place until the new one is complete, closed and
  // on stable storage; one rename then puts the new text under the old name.
  // The sync may go on while the next file is read.
  files.WorkFile.CloseAndReplace(walk.IncludeName, walk.IncludedFile);
  CreateWorkFile();
}

std::string_view ReadNextTopic() {
  WalkState& walk = Walk();
  TextReader& in = walk.IncludedFile;
  std::string& read_line = walk.TopicLine;
  const std::string* line = &read_line;
  read_line.clear();
  if (walk.HasPendingTopicLine) {
    line = &walk.PendingTopicLine;
    walk.HasPendingTopicLine = false;
  } else {
    in.CopyLinesThrough(Files().WorkFile, TopicLineStops(), read_line);
  }
  if (in.AtEnd()) return kEndMark;
  const std::string_view number_word = NthWordView(2, *line, ' ');
  ParsedNumber number = ParseUnsigned(number_word);
  walk.CurrentTopicNumber = number.value;
  if (number.ok) ++Totals.TopicCount;
  // The name, the third word: the first behind the second (none without one).
  if (number_word.empty()) return {};
  const size_t behind = static_cast<size_t>(number_word.data() - line->data()) + number_word.size();
  return NthWordView(1, std::string_view(*line).substr(behind), ' ');
}
