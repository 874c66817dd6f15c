/*
 * Holds the single walk state on the heap, made on first use, and recognizes topic lines.
 */
#include "rewrite/walk_state.h"

#include <memory>

namespace {

std::unique_ptr<WalkState>& WalkSlot() {
  static std::unique_ptr<WalkState> walk = std::make_unique<WalkState>();
  return walk;
}

}  // namespace

WalkState& Walk() {
  return *WalkSlot();
}

// References taken from Walk() before this call dangle after it.
void ResetWalkState() {
  WalkSlot() = std::make_unique<WalkState>();
}

const LineStops& TopicLineStops() {
  static const LineStops stops(IsTopicLine, "!");
  return stops;
}

bool IsTopicLine(std::string_view line) {
  return line.substr(0, 6) == "!TOPIC";
}
