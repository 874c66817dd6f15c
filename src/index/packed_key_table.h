// An open-addressing table of keys of up to seven bytes, each packed into one
// word with its length, so equal words are equal keys. The table holds item
// numbers; the caller keeps the items and their storage, so the index's key
// table and the multi-object key set share this one lookup. Linear probing,
// kept at most half full. Each slot also keeps a few bits of the key's hash,
// so a probe looks at an item only when those bits match.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

/// The bits of a slot that hold the hash tag; the rest hold item number + 1.
constexpr unsigned kSlotTagBits = 6;
/// The most items a table holds.
constexpr size_t kMaxTableItems = (size_t{1} << (32 - kSlotTagBits)) - 2;

/// The slots of a table: (item number + 1) << kSlotTagBits | tag in each used
/// slot, 0 in a free one.
struct PackedKeyTable {
  uint32_t* slots = nullptr;
  size_t capacity = 0;   // a power of two, or 0 before the first growth
  size_t max_probe = 0;  // the longest probe sequence of any held key
};

/// The key's first seven bytes and its length in one word.
inline uint64_t PackKey(std::string_view key) {
  const size_t n = key.size() > 7 ? 7 : key.size();
  const auto* bytes = reinterpret_cast<const unsigned char*>(key.data());
  uint64_t packed = 0;
  if constexpr (std::endian::native == std::endian::little) {
    // Whole loads that overlap, not a copy of n bytes through memory: the
    // word is ready without waiting for the bytes to be stored and read back.
    if (n >= 4) {
      uint32_t low;
      uint32_t high;
      std::memcpy(&low, bytes, 4);
      std::memcpy(&high, bytes + n - 4, 4);
      packed = low | (uint64_t{high} << (8 * (n - 4)));
    } else if (n > 0) {
      packed = bytes[0] | (uint64_t{bytes[n / 2]} << (8 * (n / 2))) |
               (uint64_t{bytes[n - 1]} << (8 * (n - 1)));
    }
  } else if (n > 0) {
    std::memcpy(&packed, bytes, n);
  }
  return packed | (uint64_t{n} << 56);
}

/// The length of the key packed into `packed`; its bytes are the first ones
/// of the word as it lies in memory (see PackKey).
inline size_t PackedKeyLength(uint64_t packed) {
  return static_cast<size_t>(packed >> 56);
}

/// The mixed hash of a packed key: its low bits pick the home slot, its top
/// bits are the slot's tag.
inline uint64_t PackedKeyHash(uint64_t packed) {
  packed ^= packed >> 30;
  packed *= 0xbf58476d1ce4e5b9ULL;
  packed ^= packed >> 27;
  packed *= 0x94d049bb133111ebULL;
  packed ^= packed >> 31;
  return packed;
}

/// Where the probe for `packed` starts.
inline size_t HomeSlot(const PackedKeyTable& table, uint64_t packed) {
  return static_cast<size_t>(PackedKeyHash(packed)) & (table.capacity - 1);
}

inline uint32_t SlotTag(uint64_t hash) {
  return static_cast<uint32_t>(hash >> (64 - kSlotTagBits));
}

/// Asks the memory for the home slot of `packed` ahead of its probe.
inline void PrefetchHomeSlot(const PackedKeyTable& table, uint64_t packed) {
  if (table.capacity == 0) return;
  const uint32_t* slot = table.slots + HomeSlot(table, packed);
#if defined(__GNUC__) && defined(__x86_64__)
  // As an instruction of its own: the optimiser may drop the builtin here.
  asm volatile("prefetcht0 (%0)" : : "r"(slot));
#elif defined(__GNUC__)
  __builtin_prefetch(slot);
#else
  (void)slot;
#endif
}

/// True when the table must grow before it takes item number `count`.
inline bool TableIsFull(const PackedKeyTable& table, size_t count) {
  return (count + 1) * 2 > table.capacity;
}

/// The capacity the table grows to: 1024 at first, then twice the last.
inline size_t NextTableCapacity(const PackedKeyTable& table) {
  return table.capacity == 0 ? 1024 : table.capacity * 2;
}

/// Puts item `number` into the first free slot from the key's home slot on.
inline void PlaceInTable(PackedKeyTable& table, size_t number, uint64_t packed) {
  const size_t mask = table.capacity - 1;
  const uint64_t hash = PackedKeyHash(packed);
  size_t slot = static_cast<size_t>(hash) & mask;
  size_t probes = 1;
  while (table.slots[slot] != 0) {
    slot = (slot + 1) & mask;
    ++probes;
  }
  table.slots[slot] = static_cast<uint32_t>(number + 1) << kSlotTagBits | SlotTag(hash);
  if (probes > table.max_probe) table.max_probe = probes;
}

/// The number of the item whose packed key (`key_of(number)`) is `packed`,
/// plus 1; 0 when no item has it.
template <typename KeyOf>
size_t FindInTable(const PackedKeyTable& table, uint64_t packed, KeyOf key_of) {
  if (table.capacity == 0) return 0;
  const size_t mask = table.capacity - 1;
  const uint64_t hash = PackedKeyHash(packed);
  const uint32_t tag = SlotTag(hash);
  constexpr uint32_t kTagMask = (uint32_t{1} << kSlotTagBits) - 1;
  for (size_t slot = static_cast<size_t>(hash) & mask; table.slots[slot] != 0;
       slot = (slot + 1) & mask) {
    const uint32_t held = table.slots[slot];
    if ((held & kTagMask) != tag) continue;
    const size_t number = (held >> kSlotTagBits) - 1;
    if (key_of(number) == packed) return number + 1;
  }
  return 0;
}

/// Moves the table onto `slots` (zeroed, `capacity` of them) and places the
/// items 0 to count - 1 there again; the old slots are the caller's to free.
template <typename KeyOf>
void RehashTable(PackedKeyTable& table, uint32_t* slots, size_t capacity, size_t count,
                 KeyOf key_of) {
  table.slots = slots;
  table.capacity = capacity;
  table.max_probe = 0;
  constexpr size_t kAhead = 16;  // the slots of later items are fetched meanwhile
  for (size_t i = 0; i < count; ++i) {
    if (i + kAhead < count) PrefetchHomeSlot(table, key_of(i + kAhead));
    PlaceInTable(table, i, key_of(i));
  }
}
