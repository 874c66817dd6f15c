/*
 * Keeps the switches, counters and long-lived files as process-wide state that one call sets back
 * to its start values, and tells whether a name leads to one of the run's own files by comparing
 * file identities, not spellings.
 */
#include "state/run_state.h"

#include <memory>

#include "kit/files/dos_file.h"
#include "kit/files/dos_name.h"
#include "kit/files/file_system.h"
#include "kit/platform.h"

RunOptions Options;
RunTotals Totals;

namespace {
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
  if (!file.known) return false;
  for (std::string_view own : kRunFileNames) {
    if (SameFile(file, IdentifyDosName(files, own))) return true;
  }
  return false;
}

int16_t DuplicateMethodTopics() {
  return static_cast<int16_t>(Totals.NextTopicNumber - 100);
}

void ResetRunRecords() {
  Options = RunOptions{};
  Totals = RunTotals{};
  // Builds a new object, so a reference taken from Files() before the reset must not be used after
  // it.
  FilesSlot() = std::make_unique<RunFiles>();
}
