// Placeholder until this file is written; replaced by its owner.
#include "run/fatal_error.h"
#include "kit/run_end.h"
void FatalError(std::string_view) { EndRun(1); }
