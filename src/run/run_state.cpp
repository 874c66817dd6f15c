#include "run/run_state.h"

#include <memory>

#include "index/index_file.h"
#include "index/index_tree.h"
#include "kit/dos_name.h"
#include "kit/file_system.h"
#include "kit/platform.h"
#include "rewrite/include_walk.h"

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
  static const char* const kRunFileNames[] = {
      "ADDREFS$.$$$", "TORVANEL.$$$", "TORVANEL.DUP",
      "TORVANEL.LOG", "TORVANEL.ARR", "NEWXREFS.$$$",
  };
  FileSystem& files = *Services().files;
  const std::string path = ResolveDosName(files, dos_name);
  for (const char* own : kRunFileNames) {
    if (files.SameFile(path, ResolveDosName(files, own))) return true;
  }
  return false;
}

int16_t DuplicateMethodTopics() {
  return static_cast<int16_t>(Totals.NextTopicNumber - 100);
}

void ResetRunState() {
  Options = RunOptions{};
  Totals = RunTotals{};
  FilesSlot() = std::make_unique<RunFiles>();
  ResetWalkState();
  ClearMultiObjectKeys();
  ReleaseIndexHeap();
  ForgetDirectoryListings();
  ForgetChangedDirectories();
}
