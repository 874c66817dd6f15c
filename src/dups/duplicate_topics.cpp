// Placeholder until this file is written; replaced by its owner.
#include "dups/duplicate_topics.h"
void WriteDuplicateTopics() {}
