// The entries sit in fixed-size blocks of one arena; a packed-key table of
// entry numbers, doubled as it fills, finds them by their key. Lookup and insertion cost the same
// whatever order the keys arrive in, and an equal key is never added twice, so the first entry of a
// key keeps its volume and page.
#include "index/key_table.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "index/packed_key_table.h"
#include "run/fatal_error.h"

namespace {

constexpr size_t kBlockEntries = size_t{1} << 14;
constexpr size_t kMaxEntries = kMaxTableItems;

struct Arena {
  IndexEntry** blocks = nullptr;  // directory of entry blocks
  size_t block_capacity = 0;
  size_t block_count = 0;
  size_t count = 0;
  PackedKeyTable table;  // of entry numbers
  size_t used_bytes = 0;
  size_t limit = SIZE_MAX;
};

Arena arena;

void* ArenaAllocate(size_t bytes) {
  if (arena.used_bytes > arena.limit || bytes > arena.limit - arena.used_bytes) return nullptr;
  void* p = std::calloc(1, bytes);
  if (p == nullptr) return nullptr;
  arena.used_bytes += bytes;
  return p;
}

void ArenaFree(void* p, size_t bytes) {
  if (p == nullptr) return;
  std::free(p);
  arena.used_bytes -= bytes;
}

[[noreturn]] void OutOfMemory() {
  FatalError("Out of memory.");
}

uint64_t PackedKeyOf(const IndexEntry& e) {
  return PackKey(std::string_view(e.key, e.key_length));
}

IndexEntry& EntryAt(size_t number) {
  return arena.blocks[number / kBlockEntries][number % kBlockEntries];
}

uint64_t PackedKeyAt(size_t number) {
  return PackedKeyOf(EntryAt(number));
}

// Moves the table onto `capacity` slots; false when they cannot be had.
bool MoveTable(size_t capacity) {
  auto* slots = static_cast<uint32_t*>(ArenaAllocate(capacity * sizeof(uint32_t)));
  if (slots == nullptr) return false;
  ArenaFree(arena.table.slots, arena.table.capacity * sizeof(uint32_t));
  RehashTable(arena.table, slots, capacity, arena.count, PackedKeyAt);
  return true;
}

void GrowTable() {
  if (!MoveTable(NextTableCapacity(arena.table))) OutOfMemory();
}

void AddBlock() {
  if (arena.block_count == arena.block_capacity) {
    const size_t capacity = arena.block_capacity == 0 ? 16 : arena.block_capacity * 2;
    auto* blocks = static_cast<IndexEntry**>(ArenaAllocate(capacity * sizeof(IndexEntry*)));
    if (blocks == nullptr) OutOfMemory();
    if (arena.block_count > 0) {
      std::memcpy(blocks, arena.blocks, arena.block_count * sizeof(IndexEntry*));
    }
    ArenaFree(arena.blocks, arena.block_capacity * sizeof(IndexEntry*));
    arena.blocks = blocks;
    arena.block_capacity = capacity;
  }
  auto* block = static_cast<IndexEntry*>(ArenaAllocate(kBlockEntries * sizeof(IndexEntry)));
  if (block == nullptr) OutOfMemory();
  arena.blocks[arena.block_count++] = block;
}

IndexEntry* FindPacked(uint64_t packed) {
  const size_t found = FindInTable(arena.table, packed, PackedKeyAt);
  return found == 0 ? nullptr : &EntryAt(found - 1);
}

}  // namespace

void InsertIndexEntry(std::string_view key, uint8_t volume, uint16_t page) {
  InsertPackedIndexEntry(PackKey(key.substr(0, 7)), volume, page);
}

void InsertPackedIndexEntry(uint64_t packed, uint8_t volume, uint16_t page) {
  if (FindPacked(packed) != nullptr) return;

  if (arena.count >= kMaxEntries) OutOfMemory();
  if (TableIsFull(arena.table, arena.count)) GrowTable();
  if (arena.count == arena.block_count * kBlockEntries) AddBlock();

  const size_t number = arena.count;
  IndexEntry& e = EntryAt(number);
  e.key_length = static_cast<uint8_t>(PackedKeyLength(packed));
  std::memcpy(e.key, &packed, sizeof e.key);  // the key's bytes, zeros after them
  e.Volume = volume;
  e.Page = page;
  ++arena.count;
  PlaceInTable(arena.table, number, packed);
}

IndexEntry* FindIndexEntry(std::string_view key) {
  return FindPacked(PackKey(key.substr(0, 7)));
}

void PrefetchIndexEntry(std::string_view key) {
  PrefetchHomeSlot(arena.table, PackKey(key.substr(0, 7)));
}

void PrefetchPackedIndexEntry(uint64_t packed) {
  PrefetchHomeSlot(arena.table, packed);
}

void ReserveIndexEntries(size_t count) {
  count = std::min(count, kMaxEntries);
  PackedKeyTable wanted = arena.table;
  while (TableIsFull(wanted, count)) wanted.capacity = NextTableCapacity(wanted);
  if (wanted.capacity > arena.table.capacity) MoveTable(wanted.capacity);
}

size_t IndexEntryCount() {
  return arena.count;
}

void MarkIndexHeap() {
  ReleaseIndexHeap();
}

void ReleaseIndexHeap() {
  for (size_t i = 0; i < arena.block_count; ++i) {
    ArenaFree(arena.blocks[i], kBlockEntries * sizeof(IndexEntry));
  }
  ArenaFree(arena.blocks, arena.block_capacity * sizeof(IndexEntry*));
  ArenaFree(arena.table.slots, arena.table.capacity * sizeof(uint32_t));
  const size_t limit = arena.limit;
  arena = Arena{};
  arena.limit = limit;
}

void SetIndexArenaLimitForTesting(size_t bytes) {
  arena.limit = bytes;
}

size_t IndexTableCapacityForTesting() {
  return arena.table.capacity;
}

size_t IndexMaxProbeLengthForTesting() {
  return arena.table.max_probe;
}
