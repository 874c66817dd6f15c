// The main pass: the manual index read, every include of the top-most file
// rewritten topic by topic, then the duplicate topics and the top include.
#pragma once

#include <cstdint>
#include <string>

#include "kit/dos_file.h"

/// State of the include walk that the page-reference insertion shares.
struct WalkState {
  std::string IncludeName;
  TextReader IncludedFile;
  uint16_t CurrentTopicNumber = 0;
  std::string LookupName;
  bool HasPendingTopicLine = false;
  std::string PendingTopicLine;
};

/// The walk's state; reset at run start.
WalkState& Walk();
void ResetWalkState();

void WalkIncludes();
void RewriteIncludedFile();
/// Copies up to the next topic line; gives its topic name or kEndMark.
std::string ReadNextTopic();

/// What ReadNextTopic gives when the included file has ended.
inline const std::string kEndMark(1, '\0');
