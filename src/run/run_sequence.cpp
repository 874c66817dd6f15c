// Placeholder until this file is written; replaced by its owner.
#include "run/run_sequence.h"
#include "kit/run_end.h"
int RunTorvanel(const std::vector<std::string>&) { return 1; }
void StartRun(const std::vector<std::string>&) {}
void FinishRun() {}
void ShowUsage() { EndRun(1); }
