// The run's process-wide records: the switches, the counters and the
// long-lived files.
#pragma once

#include <cstdint>
#include <string>

#include "kit/files/dos_file.h"
#include "run/run_file_names.h"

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
  TextReader TopFile{128};
  TextWriter WorkFile{128};
  TextWriter LogFile{128};
  TextWriter DuplicateFile{128};
};

extern RunOptions Options;
extern RunTotals Totals;
/// Recreated by ResetRunState.
RunFiles& Files();

/// Sets every switch, counter and name to its start value, closes nothing
/// (handles of an earlier run in the same process are dropped unchecked) and
/// empties the index tree and the multi-object keys, and forgets the kept
/// directory listings.
void ResetRunState();
