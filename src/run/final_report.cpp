// Placeholder until this file is written; replaced by its owner.
#include "run/final_report.h"
Elapsed ElapsedBetween(int32_t, int32_t) { return {0, 0}; }
void ShowFinalReport() {}
