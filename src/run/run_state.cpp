#include "run/run_state.h"

#include <memory>

#include "dups/sort_duplicates.h"
#include "index/key_table.h"
#include "index/multi_object_keys.h"
#include "kit/files/dos_name.h"
#include "kit/screen/console.h"
#include "rewrite/include_walk.h"
#include "run/status_display.h"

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
  DuplicateRecordCount = 0;
  ForgetStatusWindow();
  ResetConsole();
}
