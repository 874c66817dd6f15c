// The main pass: the manual index read, every include of the top-most file
// rewritten topic by topic, then the duplicate topics and the top include.
#pragma once

#include <string>
#include <string_view>

#include "kit/files/dos_file.h"
#include "rewrite/walk_state.h"

/// Reads the index, rewrites every included file, then sorts the duplicates
/// and inserts the top include.
void WalkIncludes();
/// Rewrites the file named by IncludeName through the work file and replaces
/// it; on return a new, empty work file is open.
void RewriteIncludedFile();
/// Copies up to the next topic line; gives its topic name or kEndMark, a
/// view that holds until the next ReadNextTopic or InsertPageReference.
std::string_view ReadNextTopic();

/// What ReadNextTopic gives when the included file has ended.
inline const std::string kEndMark(1, '\0');

/// "!INCLUDE" at position 1 in any letter case.
bool IsWalkIncludeLine(std::string_view line);
