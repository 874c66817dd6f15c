#include "index/multi_object_keys.h"

#include <algorithm>
#include <new>
#include <vector>

#include "index/packed_key_table.h"
#include "index/topic_key.h"
#include "kit/text/text.h"
#include "state/fatal_error.h"
#include "state/run_state.h"

namespace {

MethodKeySet& MultiObjectKeys() {
  static MethodKeySet set;
  return set;
}

bool HoldsKey(const MethodKeySet& set, uint64_t packed) {
  return FindInTable(set.table, packed, [&set](size_t i) { return set.keys[i]; }) != 0;
}

/// Adds a key that is not held; may throw std::bad_alloc.
void AddKey(MethodKeySet& set, uint64_t packed) {
  if (TableIsFull(set.table, set.keys.size())) {
    std::vector<uint32_t> slots(NextTableCapacity(set.table), 0);
    RehashTable(set.table, slots.data(), slots.size(), set.keys.size(),
                [&set](size_t i) { return set.keys[i]; });
    // The table already points into this buffer. Moving the vector hands the buffer over in place,
    // where a copy would leave the table pointing at freed memory.
    set.slots = std::move(slots);
  }
  // The key goes in before its slot, so a push_back that throws leaves no slot naming a missing
  // key.
  set.keys.push_back(packed);
  PlaceInTable(set.table, set.keys.size() - 1, packed);
}

}  // namespace

std::string MethodKey(std::string_view text) {
  // TopicKey(UpperText(word)) without copying the word: only its first 255
  // bytes count.
  const std::string_view word = NthWordView(1, text, " .");
  char upper[kMaxText];
  const size_t size = std::min(word.size(), kMaxText);
  for (size_t i = 0; i < size; ++i) {
    upper[i] = static_cast<char>(UpperChar(static_cast<unsigned char>(word[i])));
  }
  std::string key = TopicKey(std::string_view(upper, size));
  key.resize(7, ' ');  // TopicKey gives at most 7 bytes
  return key;
}

void AddPackedMultiObjectKey(uint64_t packed) {
  bool added = false;
  try {
    added = AddMethodKey(MultiObjectKeys(), packed);
  } catch (const std::bad_alloc&) {
    FatalError("Out of memory.");
  }
  if (added) ++Totals.MultiKeyCount;
}

bool AddMethodKey(MethodKeySet& set, uint64_t packed) {
  if (HoldsKey(set, packed)) return false;
  AddKey(set, packed);
  return true;
}

void AdoptMultiObjectKeys(MethodKeySet&& set) {
  MultiObjectKeys() = std::move(set);
}

bool HasMultiObjectKey(std::string_view key) {
  // Held keys are filled to seven bytes, so a shorter one cannot match.
  if (key.size() < 7) return false;
  return HoldsKey(MultiObjectKeys(), PackKey(key));
}

void ClearMultiObjectKeys() {
  MultiObjectKeys() = MethodKeySet{};
}
