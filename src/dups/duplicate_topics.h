#pragma once

/// Writes NEWXREFS.TXT from the sorted duplicate array.
void WriteDuplicateTopics();
