#include "run/run_state.h"

#include <memory>

#include "index/key_table.h"
#include "index/multi_object_keys.h"
#include "kit/files/dos_name.h"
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

void ResetRunState() {
  Options = RunOptions{};
  Totals = RunTotals{};
  FilesSlot() = std::make_unique<RunFiles>();
  ResetWalkState();
  ClearMultiObjectKeys();
  ReleaseIndexHeap();
  ForgetDirectoryListings();
}
