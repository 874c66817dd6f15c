// The manual index in memory, keyed by TopicKey, in one arena given back in
// one step.
#pragma once

#include <cstdint>
#include <string_view>

struct IndexEntry {
  uint8_t key_length;
  char key[7];
  uint8_t Volume;  // 0-9 as read; 128 added once referenced
  uint16_t Page;
  std::string_view Key() const { return {key, key_length}; }
};

/// Adds an entry unless one with an equal key is there ("Out of memory." when
/// the arena cannot grow).
void InsertIndexEntry(std::string_view key, uint8_t volume, uint16_t page);
/// The entry with the key (first 7 bytes count), or nullptr.
IndexEntry* FindIndexEntry(std::string_view key);
/// Number of entries held.
size_t IndexEntryCount();
/// Takes the heap mark: the tree is empty and its arena ready.
void MarkIndexHeap();
/// Returns the heap to the mark: every entry given back at once.
void ReleaseIndexHeap();
