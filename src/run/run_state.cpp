/*
 * Holds the switches, counters and files of a run as process-wide objects, resets them between
 * runs, and tells whether a name leads to one of the run's own files.
 */
#include "run/run_state.h"

#include <memory>

#include "dups/sort_duplicates.h"
#include "index/index_file.h"
#include "index/index_preread.h"
#include "index/key_table.h"
#include "index/multi_object_keys.h"
#include "kit/files/dos_file.h"
#include "kit/files/dos_name.h"
#include "kit/files/file_system.h"
#include "kit/platform.h"
#include "kit/run_end.h"
#include "kit/screen/console.h"
#include "rewrite/include_walk.h"
#include "run/status_display.h"

RunOptions Options;
RunTotals Totals;

namespace {
// Built at first use. The pointer itself is returned by reference so that ResetRunState can swap
// in a new object.
std::unique_ptr<RunFiles>& FilesSlot() {
  static std::unique_ptr<RunFiles> files = std::make_unique<RunFiles>();
  return files;
}
}  // namespace

RunFiles& Files() {
  return *FilesSlot();
}

bool IsRunFile(std::string_view dos_name) {
  static constexpr std::string_view kRunFileNames[] = {
      kWorkFileName, kTopWorkFileName, kDuplicateFileName,
      kLogFileName,  kSpillFileName,   kNewTopicsWorkFileName,
  };
  FileSystem& files = *Services().files;
  const FileIdentity file = IdentifyDosName(files, dos_name);
  // A name that cannot be identified, such as an empty one, counts as not the run's own.
  if (!file.known) return false;
  for (std::string_view own : kRunFileNames) {
    if (SameFile(file, IdentifyDosName(files, own))) return true;
  }
  return false;
}

int16_t DuplicateMethodTopics() {
  // Topic numbers start at 100, so a NextTopicNumber of 103 gives 3.
  return static_cast<int16_t>(Totals.NextTopicNumber - 100);
}

void ResetRunState() {
  DropIndexPreread();  // first: it may still be calling the file system
  ForgetReplacements();
  ForgetSettleBeforeRunEnd();
  Services().files->CloseReplacedFiles();
  Options = RunOptions{};
  Totals = RunTotals{};
  // The old object is destroyed here, so a reference taken from Files() before a reset must not be
  // used after it.
  FilesSlot() = std::make_unique<RunFiles>();
  ResetWalkState();
  ClearMultiObjectKeys();
  ReleaseIndexHeap();
  ForgetDirectoryListings();
  DuplicateRecordCount = 0;
  ForgetStatusWindow();
  ResetConsole();
}
