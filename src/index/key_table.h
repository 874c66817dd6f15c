// The manual index in memory, keyed by TopicKey, in one arena given back in
// one step.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "index/packed_key_table.h"

struct IndexEntry {
  uint8_t key_length;
  char key[7];
  uint8_t Volume;  // 0-9 as read; 128 added once referenced
  uint16_t Page;
  std::string_view Key() const { return {key, key_length}; }
};

/// Adds an entry for the key packed by PackKey unless one with an equal key
/// is there ("Out of memory." when the arena cannot grow).
void InsertPackedIndexEntry(uint64_t packed, uint8_t volume, uint16_t page);
/// The entry with the key (first 7 bytes count), or nullptr.
IndexEntry* FindIndexEntry(std::string_view key);
/// Asks the memory ahead for what a FindIndexEntry or an insertion of `key`
/// looks at first; changes nothing.
void PrefetchIndexEntry(std::string_view key);
/// PrefetchIndexEntry of the key packed by PackKey.
void PrefetchPackedIndexEntry(uint64_t packed);
/// Makes room in the lookup table for `count` entries in all, so that they go
/// in without the table growing; does nothing where that room cannot be had
/// (the table then grows as entries come, as it would anyway).
void ReserveIndexEntries(size_t count);

/// The entries to make room for before an index file of `bytes` is read: as
/// many as it could hold lines of the shortest usual length, so that the
/// table never grows (and moves) on the way.
inline size_t IndexEntriesRoomFor(uint64_t bytes) {
  constexpr uint64_t kShortIndexLine = 20;
  return static_cast<size_t>(std::min<uint64_t>(bytes / kShortIndexLine, SIZE_MAX));
}
/// Takes the heap mark: the tree is empty and its arena ready.
void MarkIndexHeap();
/// Returns the heap to the mark: every entry given back at once.
void ReleaseIndexHeap();

/// A key table with its arena: the run's, or one filled apart from it (on
/// any thread, through the Try calls) and then made the run's.
struct IndexTable {
  IndexEntry** blocks = nullptr;  // directory of entry blocks
  size_t block_capacity = 0;
  size_t block_count = 0;
  size_t count = 0;
  PackedKeyTable table;  // of entry numbers
  size_t used_bytes = 0;
  size_t limit = SIZE_MAX;
};

/// An empty table apart from the run's, its arena capped as the run's is.
IndexTable NewIndexTable();
/// InsertPackedIndexEntry into `table`; false when its arena cannot grow.
bool TryInsertIndexEntry(IndexTable& table, uint64_t packed, uint8_t volume, uint16_t page);
/// ReserveIndexEntries for `table`.
void ReserveIndexEntriesIn(IndexTable& table, size_t count);
/// Gives the memory of `table` back; it is empty again.
void FreeIndexTable(IndexTable& table);
/// The run's table is given back and `table` takes its place (its cap stays
/// the run's); `table` is left empty.
void AdoptIndexTable(IndexTable& table);

/// Caps the bytes the arena may hold (entries and lookup table together);
/// SIZE_MAX lifts the cap. For tests of the out-of-memory path.
void SetIndexArenaLimitForTesting(size_t bytes);
/// The number of entries held.
size_t IndexEntryCountForTesting();
/// The slots of the lookup table.
size_t IndexTableCapacityForTesting();
/// The longest probe sequence any held key needs to be found (1 when each
/// key sits in its home slot, 0 when the index is empty).
size_t IndexMaxProbeLengthForTesting();
