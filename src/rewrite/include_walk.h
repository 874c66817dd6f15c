// The main pass: the manual index read, every include of the top-most file
// rewritten topic by topic, then the duplicate topics and the top include.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "kit/files/dos_file.h"

/// State of the include walk that the page-reference insertion shares.
struct WalkState {
  /// The file name of the current include line, as written.
  std::string IncludeName;
  /// Open on IncludeName only while that file is rewritten.
  TextReader IncludedFile{kLargeBufferSize};
  /// Number of the topic in progress, from its topic line.
  uint16_t CurrentTopicNumber = 0;
  /// Upper case: file base name, ".", topic name (and maybe ".", object).
  std::string LookupName;
  /// A topic line already written to the work file that the next
  /// ReadNextTopic takes instead of reading one.
  bool HasPendingTopicLine = false;
  std::string PendingTopicLine;

  // The line buffers, which keep their capacity from topic to topic.
  /// The topic line ReadNextTopic read; the name it gives points into it.
  std::string TopicLine;
  /// InsertPageReference's: the title line, the second lookup name, the
  /// reference line, the detail line and the line the placement stopped at.
  std::string TitleLine;
  std::string SecondName;
  std::string Reference;
  std::string Detail;
  std::string PlacementLine;
};

/// The walk's state; recreated by ResetWalkState (run start).
WalkState& Walk();
void ResetWalkState();

/// Reads the index, rewrites every included file, then sorts the duplicates
/// and inserts the top include.
void WalkIncludes();
/// Rewrites the file named by IncludeName through the work file and replaces
/// it; on return a new, empty work file is open.
void RewriteIncludedFile();
/// Copies up to the next topic line; gives its topic name or kEndMark, a
/// view that holds until the next ReadNextTopic or InsertPageReference.
std::string_view ReadNextTopic();

/// The lines ReadNextTopic's copy stops at: topic lines.
const LineStops& TopicLineStops();

/// What ReadNextTopic gives when the included file has ended.
inline const std::string kEndMark(1, '\0');

/// "!INCLUDE" at position 1 in any letter case.
bool IsWalkIncludeLine(std::string_view line);
/// "!TOPIC" at position 1, upper case exactly.
bool IsTopicLine(std::string_view line);
