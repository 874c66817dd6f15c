#pragma once

#include <cstdint>

struct Elapsed {
  int32_t minutes;
  int32_t seconds;
};

/// Minutes and seconds between `start_ms` and `now_ms` (negative across midnight).
Elapsed ElapsedBetween(int32_t start_ms, int32_t now_ms);

/// Writes the final report to the console.
void ShowFinalReport();
