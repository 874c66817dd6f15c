// Placeholder until this file is written; replaced by its owner.
#include "log/run_log.h"
void LogUnmatchedIndexItems() {}
void WriteLogSummary() {}
