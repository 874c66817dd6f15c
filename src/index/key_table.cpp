// The entries sit in fixed-size blocks of one arena; an open-addressing table
// of entry numbers (linear probing, at most half full, doubled as it fills)
// finds them by their packed key. Lookup and insertion cost the same whatever
// order the keys arrive in, and an equal key is never added twice, so the
// first entry of a key keeps its volume and page.
#include "index/key_table.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "run/fatal_error.h"

namespace {

constexpr size_t kBlockEntries = size_t{1} << 14;
constexpr size_t kFirstTableSize = 1024;
constexpr uint32_t kMaxEntries = UINT32_MAX - 1;

struct Arena {
  IndexEntry** blocks = nullptr;  // directory of entry blocks
  size_t block_capacity = 0;
  size_t block_count = 0;
  size_t count = 0;
  uint32_t* slots = nullptr;  // entry number + 1, 0 for a free slot
  size_t slot_capacity = 0;   // a power of two
  size_t max_probe = 0;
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

/// The key's bytes and its length in one word: equal words, equal keys.
uint64_t PackKey(std::string_view key) {
  uint64_t packed = 0;
  if (!key.empty()) std::memcpy(&packed, key.data(), key.size());
  return packed | (uint64_t{key.size()} << 56);
}

uint64_t PackedKeyOf(const IndexEntry& e) {
  return PackKey(std::string_view(e.key, e.key_length));
}

size_t HomeSlot(uint64_t packed) {
  packed ^= packed >> 30;
  packed *= 0xbf58476d1ce4e5b9ULL;
  packed ^= packed >> 27;
  packed *= 0x94d049bb133111ebULL;
  packed ^= packed >> 31;
  return static_cast<size_t>(packed) & (arena.slot_capacity - 1);
}

IndexEntry& EntryAt(size_t number) {
  return arena.blocks[number / kBlockEntries][number % kBlockEntries];
}

/// Puts entry `number` into the first free slot from its home slot on.
void PlaceInTable(size_t number, uint64_t packed) {
  const size_t mask = arena.slot_capacity - 1;
  size_t slot = HomeSlot(packed);
  size_t probes = 1;
  while (arena.slots[slot] != 0) {
    slot = (slot + 1) & mask;
    ++probes;
  }
  arena.slots[slot] = static_cast<uint32_t>(number + 1);
  if (probes > arena.max_probe) arena.max_probe = probes;
}

void GrowTable() {
  const size_t capacity = arena.slot_capacity == 0 ? kFirstTableSize : arena.slot_capacity * 2;
  auto* slots = static_cast<uint32_t*>(ArenaAllocate(capacity * sizeof(uint32_t)));
  if (slots == nullptr) OutOfMemory();
  ArenaFree(arena.slots, arena.slot_capacity * sizeof(uint32_t));
  arena.slots = slots;
  arena.slot_capacity = capacity;
  arena.max_probe = 0;
  for (size_t i = 0; i < arena.count; ++i) PlaceInTable(i, PackedKeyOf(EntryAt(i)));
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
  if (arena.slot_capacity == 0) return nullptr;
  const size_t mask = arena.slot_capacity - 1;
  for (size_t slot = HomeSlot(packed); arena.slots[slot] != 0; slot = (slot + 1) & mask) {
    IndexEntry& e = EntryAt(arena.slots[slot] - 1);
    if (PackedKeyOf(e) == packed) return &e;
  }
  return nullptr;
}

}  // namespace

void InsertIndexEntry(std::string_view key, uint8_t volume, uint16_t page) {
  key = key.substr(0, 7);
  const uint64_t packed = PackKey(key);
  if (FindPacked(packed) != nullptr) return;

  if (arena.count >= kMaxEntries) OutOfMemory();
  if ((arena.count + 1) * 2 > arena.slot_capacity) GrowTable();
  if (arena.count == arena.block_count * kBlockEntries) AddBlock();

  const size_t number = arena.count;
  IndexEntry& e = EntryAt(number);
  e.key_length = static_cast<uint8_t>(key.size());
  std::memset(e.key, 0, sizeof e.key);
  if (!key.empty()) std::memcpy(e.key, key.data(), key.size());
  e.Volume = volume;
  e.Page = page;
  ++arena.count;
  PlaceInTable(number, packed);
}

IndexEntry* FindIndexEntry(std::string_view key) {
  return FindPacked(PackKey(key.substr(0, 7)));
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
  ArenaFree(arena.slots, arena.slot_capacity * sizeof(uint32_t));
  const size_t limit = arena.limit;
  arena = Arena{};
  arena.limit = limit;
}

void SetIndexArenaLimitForTesting(size_t bytes) {
  arena.limit = bytes;
}

size_t IndexMaxProbeLengthForTesting() {
  return arena.max_probe;
}
