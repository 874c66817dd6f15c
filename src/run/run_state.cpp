// Placeholder until this file is written; replaced by its owner.
#include "run/run_state.h"
RunOptions Options;
RunTotals Totals;
RunFiles& Files() { static RunFiles f; return f; }
void ResetRunState() {}
