/*
 * Packs plain text keys, then hands them to the insert functions that the tables offer for packed
 * keys.
 */
#include "test_support/index_tables.h"

#include "index/key_table.h"
#include "index/multi_object_keys.h"
#include "index/packed_key_table.h"

void InsertIndexEntry(std::string_view key, uint8_t volume, uint16_t page) {
  InsertPackedIndexEntry(PackKey(key.substr(0, 7)), volume, page);
}

void AddMultiObjectKey(std::string_view text) {
  AddPackedMultiObjectKey(PackKey(MethodKey(text)));
}
