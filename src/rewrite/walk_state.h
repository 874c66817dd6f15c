// What the include walk shares with the page references of its topics: the
// walk's state and the test for topic lines. The walk (rewrite/include_walk)
// keeps them; the page references read them through this header alone, so
// that no include leads back from them to the walk.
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
  TextReader IncludedFile{kSourceBufferSize};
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

/// The lines ReadNextTopic's copy stops at: topic lines.
const LineStops& TopicLineStops();

/// "!TOPIC" at position 1, upper case exactly.
bool IsTopicLine(std::string_view line);
