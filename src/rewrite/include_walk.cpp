// Placeholder until this file is written; replaced by its owner.
#include "rewrite/include_walk.h"
WalkState& Walk() { static WalkState w; return w; }
void ResetWalkState() {}
void WalkIncludes() {}
void RewriteIncludedFile() {}
std::string ReadNextTopic() { return kEndMark; }
