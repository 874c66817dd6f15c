// The run's process-wide state. The switches, the counters and the long-lived
// files are held here; every other piece belongs to its subsystem. The run's
// one reset, ResetRunState in run/run_reset.h, resets each of them:
//   Options, Totals, Files()     state/run_state.h           ResetRunRecords
//   Walk()                       rewrite/walk_state.h        ResetWalkState
//   the key table and its arena  index/key_table.h           ReleaseIndexHeap
//   the multi-object key set     index/multi_object_keys.h   ClearMultiObjectKeys
//   the index read ahead         index/index_preread.h       DropIndexPreread
//   DuplicateRecordCount         dups/sort_duplicates.h      set to 0
//   the status window            state/status_display.h      ForgetStatusWindow
//   Console() and Screen()       kit/screen/console.h        ResetConsole
//   the directory listings       kit/files/dos_name.h        ForgetDirectoryListings
//   the replacement under way,   kit/files/replacement.h     ForgetReplacements
//     the directories to sync
//   the replaced files kept open kit/files/file_system.h     CloseReplacedFiles
//   what an early end settles    kit/process/run_end.h       ForgetSettleBeforeRunEnd
//     first (set by the replacement under way)
// Two pieces reset themselves: DuplicateArray() is emptied by its Create, and
// the sort engine is idle again whenever its Run returns or unwinds.
// The limits that stand in for the machine's memory (the key table's arena
// limit, the sort capacity, the large array's allowance) are no run state:
// they keep their values from run to run, and tests change them only through
// the scoped objects of test_support/test_limits.h.
// This folder sits below the subsystems: what is here includes only the kit
// and this folder, so that every subsystem may read it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "kit/files/dos_file.h"
#include "state/run_file_names.h"

/// The switches /D, /E, /L, /N and /T.
struct RunOptions {
  bool ListDuplicates = false;  // /D
  bool EmulateMode = false;     // /E
  bool LogResults = false;      // /L
  bool AskForKey = true;        // /N sets it false
  bool TimeExecution = false;   // /T
};

/// The run's counters and flags, with the widths the program shows and writes.
struct RunTotals {
  uint16_t IncludeCount = 0;
  uint16_t TopicCount = 0;
  int32_t IndexItemCount = 0;
  uint16_t ReferencedCount = 0;
  uint16_t DuplicateCount = 0;
  /// Every record written to TORVANEL.DUP, counted in full: DuplicateCount
  /// keeps only the low 16 bits and so cannot tell whether there are any.
  uint64_t DuplicateRecordsWritten = 0;
  int16_t NextTopicNumber = 100;
  uint16_t MultiKeyCount = 0;
  bool AbortRequested = false;
  int32_t StartTime = 0;
};

/// The names and the files opened at start-up.
struct RunFiles {
  std::string TopFileName;
  std::string IndexFileName;
  std::string WorkFileName{kWorkFileName};
  TextReader TopFile{kLargeBufferSize};
  TextWriter WorkFile{kWorkBufferSize};
  TextWriter LogFile{kLargeBufferSize};
  TextWriter DuplicateFile{kLargeBufferSize};
};

extern RunOptions Options;
extern RunTotals Totals;
/// Recreated by ResetRunRecords.
RunFiles& Files();

/// True when `dos_name` is one of the files that the run writes in the
/// current directory (ADDREFS$.$$$, TORVANEL.$$$, TORVANEL.DUP, TORVANEL.LOG,
/// TORVANEL.ARR, NEWXREFS.$$$) under any spelling, path or link: the same
/// file as one of them that exists.
bool IsRunFile(std::string_view dos_name);

/// The number of topics written to NEWXREFS.TXT, as the final report and the
/// log show it: NextTopicNumber - 100 in signed 16-bit arithmetic, so that
/// topic numbers past 32767 (which wrap to negative) still count up to 32767
/// topics.
int16_t DuplicateMethodTopics();

/// Sets Options, Totals and Files() to their start values; the rest of the
/// run's reset is ResetRunState's. Closes nothing: the handles of an earlier
/// run in the same process are dropped unchecked.
void ResetRunRecords();
