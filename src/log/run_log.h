#pragma once

/// Lists the index items that no topic used (reads the index file again).
void LogUnmatchedIndexItems();
/// Writes the summary's count lines.
void WriteLogSummary();
