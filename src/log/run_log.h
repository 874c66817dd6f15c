// The closing sections of TORVANEL.LOG: the index items that no topic used
// and the summary of the run's counts.
#pragma once

#include <string>

struct IndexLine;

/// Lists the index items that no topic used (reads the index file again).
/// An index line whose key is not in the tree (the file changed during the
/// run) is listed like an unused item when it has a unit name and a
/// one-digit volume.
void LogUnmatchedIndexItems();
/// Writes the summary's count lines.
void WriteLogSummary();

/// The log's line for an unused index line: the item name padded to 40
/// (never cut), " (", the unit name, ")".
std::string UnmatchedItemLine(const IndexLine& line);
