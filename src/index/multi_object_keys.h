// The keys of the methods that the manual index lists for more than one
// object.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "index/packed_key_table.h"

/// Method keys in the order they came, found through a packed-key table: the
/// run's multi-object keys, or a set filled apart from them.
struct MethodKeySet {
  std::vector<uint64_t> keys;
  std::vector<uint32_t> slots;
  PackedKeyTable table;
};

/// The 7-byte key of a method name: TopicKey of its first word (blank and "."
/// separate) in upper case, filled with blanks to 7 bytes.
std::string MethodKey(std::string_view text);
/// Adds the method key packed by PackKey (PackKey(MethodKey)) unless it is
/// held; a new key counts in Totals.MultiKeyCount (16 bits, so it wraps;
/// every key is kept).
void AddPackedMultiObjectKey(uint64_t packed);
/// Adds the packed key to `set` unless it is held; true when it was added.
/// May throw std::bad_alloc, which leaves the set without the key.
bool AddMethodKey(MethodKeySet& set, uint64_t packed);
/// The run's multi-object keys become `set`. For the scan, whose keys are
/// the only ones.
void AdoptMultiObjectKeys(MethodKeySet&& set);
/// True when a held key equals `key` on all seven bytes.
bool HasMultiObjectKey(std::string_view key);
/// Empties the multi-object keys (run start). Totals.MultiKeyCount is the
/// caller's to reset.
void ClearMultiObjectKeys();
