// The entries sit in fixed-size blocks of one arena; a packed-key table of
// entry numbers, doubled as it fills, finds them by their key. The run's
// table is one IndexTable; another one is filled apart and may take its place. Lookup and insertion
// cost the same whatever order the keys arrive in, and an equal key is never added twice, so the
// first entry of a key keeps its volume and page.
#include "index/key_table.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "index/packed_key_table.h"
#include "state/fatal_error.h"

namespace {

constexpr size_t kBlockEntries = size_t{1} << 14;
constexpr size_t kMaxEntries = kMaxTableItems;

IndexTable arena;

void* ArenaAllocate(IndexTable& t, size_t bytes) {
  if (t.used_bytes > t.limit || bytes > t.limit - t.used_bytes) return nullptr;
  void* p = std::calloc(1, bytes);
  if (p == nullptr) return nullptr;
  t.used_bytes += bytes;
  return p;
}

void ArenaFree(IndexTable& t, void* p, size_t bytes) {
  if (p == nullptr) return;
  std::free(p);
  t.used_bytes -= bytes;
}

[[noreturn]] void OutOfMemory() {
  FatalError("Out of memory.");
}

uint64_t PackedKeyOf(const IndexEntry& e) {
  return PackKey(std::string_view(e.key, e.key_length));
}

IndexEntry& EntryAt(const IndexTable& t, size_t number) {
  return t.blocks[number / kBlockEntries][number % kBlockEntries];
}

/// The packed key of each entry of `t`, for the lookup table.
auto KeysOf(const IndexTable& t) {
  return [&t](size_t number) { return PackedKeyOf(EntryAt(t, number)); };
}

// Moves the table onto `capacity` slots; false when they cannot be had.
bool MoveTable(IndexTable& t, size_t capacity) {
  auto* slots = static_cast<uint32_t*>(ArenaAllocate(t, capacity * sizeof(uint32_t)));
  if (slots == nullptr) return false;
  ArenaFree(t, t.table.slots, t.table.capacity * sizeof(uint32_t));
  RehashTable(t.table, slots, capacity, t.count, KeysOf(t));
  return true;
}

bool AddBlock(IndexTable& t) {
  if (t.block_count == t.block_capacity) {
    const size_t capacity = t.block_capacity == 0 ? 16 : t.block_capacity * 2;
    auto* blocks = static_cast<IndexEntry**>(ArenaAllocate(t, capacity * sizeof(IndexEntry*)));
    if (blocks == nullptr) return false;
    if (t.block_count > 0) std::memcpy(blocks, t.blocks, t.block_count * sizeof(IndexEntry*));
    ArenaFree(t, t.blocks, t.block_capacity * sizeof(IndexEntry*));
    t.blocks = blocks;
    t.block_capacity = capacity;
  }
  auto* block = static_cast<IndexEntry*>(ArenaAllocate(t, kBlockEntries * sizeof(IndexEntry)));
  if (block == nullptr) return false;
  t.blocks[t.block_count++] = block;
  return true;
}

IndexEntry* FindPacked(const IndexTable& t, uint64_t packed) {
  const size_t found = FindInTable(t.table, packed, KeysOf(t));
  return found == 0 ? nullptr : &EntryAt(t, found - 1);
}

}  // namespace

void InsertPackedIndexEntry(uint64_t packed, uint8_t volume, uint16_t page) {
  if (!TryInsertIndexEntry(arena, packed, volume, page)) OutOfMemory();
}

bool TryInsertIndexEntry(IndexTable& t, uint64_t packed, uint8_t volume, uint16_t page) {
  if (FindPacked(t, packed) != nullptr) return true;

  if (t.count >= kMaxEntries) return false;
  if (TableIsFull(t.table, t.count) && !MoveTable(t, NextTableCapacity(t.table))) return false;
  if (t.count == t.block_count * kBlockEntries && !AddBlock(t)) return false;

  const size_t number = t.count;
  IndexEntry& e = EntryAt(t, number);
  e.key_length = static_cast<uint8_t>(PackedKeyLength(packed));
  std::memcpy(e.key, &packed, sizeof e.key);  // the key's bytes, zeros after them
  e.Volume = volume;
  e.Page = page;
  ++t.count;
  PlaceInTable(t.table, number, packed);
  return true;
}

IndexEntry* FindIndexEntry(std::string_view key) {
  return FindPacked(arena, PackKey(key.substr(0, 7)));
}

void PrefetchIndexEntry(std::string_view key) {
  PrefetchHomeSlot(arena.table, PackKey(key.substr(0, 7)));
}

void PrefetchPackedIndexEntry(uint64_t packed) {
  PrefetchHomeSlot(arena.table, packed);
}

void ReserveIndexEntries(size_t count) {
  ReserveIndexEntriesIn(arena, count);
}

void ReserveIndexEntriesIn(IndexTable& t, size_t count) {
  count = std::min(count, kMaxEntries);
  PackedKeyTable wanted = t.table;
  while (TableIsFull(wanted, count)) wanted.capacity = NextTableCapacity(wanted);
  if (wanted.capacity > t.table.capacity) MoveTable(t, wanted.capacity);
}

void MarkIndexHeap() {
  ReleaseIndexHeap();
}

void ReleaseIndexHeap() {
  const size_t limit = arena.limit;
  FreeIndexTable(arena);
  arena.limit = limit;
}

IndexTable NewIndexTable() {
  IndexTable t;
  t.limit = arena.limit;
  return t;
}

void FreeIndexTable(IndexTable& t) {
  for (size_t i = 0; i < t.block_count; ++i) {
    ArenaFree(t, t.blocks[i], kBlockEntries * sizeof(IndexEntry));
  }
  ArenaFree(t, t.blocks, t.block_capacity * sizeof(IndexEntry*));
  ArenaFree(t, t.table.slots, t.table.capacity * sizeof(uint32_t));
  t = IndexTable{};
}

void AdoptIndexTable(IndexTable& t) {
  const size_t limit = arena.limit;
  FreeIndexTable(arena);
  arena = t;
  arena.limit = limit;
  t = IndexTable{};
}

void SetIndexArenaLimitForTesting(size_t bytes) {
  arena.limit = bytes;
}

size_t IndexEntryCountForTesting() {
  return arena.count;
}

size_t IndexTableCapacityForTesting() {
  return arena.table.capacity;
}

size_t IndexMaxProbeLengthForTesting() {
  return arena.table.max_probe;
}
