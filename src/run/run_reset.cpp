/*
 * Clears the run's state by calling the reset of each subsystem that owns a part of it, so a
 * second run in the process does not inherit the first one's.
 */
#include "run/run_reset.h"

#include "dups/sort_duplicates.h"
#include "index/index_preread.h"
#include "index/key_table.h"
#include "index/multi_object_keys.h"
#include "kit/files/dos_name.h"
#include "kit/files/file_system.h"
#include "kit/files/replacement.h"
#include "kit/platform.h"
#include "kit/process/run_end.h"
#include "kit/screen/console.h"
#include "rewrite/walk_state.h"
#include "state/run_state.h"
#include "state/status_display.h"

void ResetRunState() {
  DropIndexPreread();  // first: it may still be calling the file system
  ForgetReplacements();
  // Otherwise a duty left by an earlier run would be carried out when the next run calls
  // SettleBeforeRunEnd.
  ForgetSettleBeforeRunEnd();
  Services().files->CloseReplacedFiles();
  ResetRunRecords();
  ResetWalkState();
  ClearMultiObjectKeys();
  ReleaseIndexHeap();
  ForgetDirectoryListings();
  DuplicateRecordCount = 0;
  ForgetStatusWindow();
  ResetConsole();
}
