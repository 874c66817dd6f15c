// The report at the end of a run.
#pragma once

#include <cstdint>

struct Elapsed {
  int32_t minutes;
  int32_t seconds;
};

/// Minutes and seconds between `start_ms` and `now_ms`: 32-bit signed
/// difference, whole seconds, divisions cut towards zero (negative across
/// midnight).
Elapsed ElapsedBetween(int32_t start_ms, int32_t now_ms);

/// Writes the final report to the console at the cursor: the aborted form, the
/// nothing-referenced form or the complete form with the counts and, with
/// TimeExecution, the duration since Totals.StartTime.
void ShowFinalReport();
