// Placeholder until this file is written; replaced by its owner.
#include "index/index_tree.h"
void InsertIndexEntry(std::string_view, uint8_t, uint16_t) {}
IndexEntry* FindIndexEntry(std::string_view) { return nullptr; }
size_t IndexEntryCount() { return 0; }
void MarkIndexHeap() {}
void ReleaseIndexHeap() {}
