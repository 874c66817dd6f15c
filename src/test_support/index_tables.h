// The run's key table and multi-object keys filled by name, as the tests
// fill them: the scan itself fills them with packed keys.
#pragma once

#include <cstdint>
#include <string_view>

/// Adds an entry to the run's key table unless one with an equal key is
/// there ("Out of memory." when the arena cannot grow). Only the first 7
/// bytes of `key` count.
void InsertIndexEntry(std::string_view key, uint8_t volume, uint16_t page);

/// Adds MethodKey(text) to the run's multi-object keys unless it is held; a
/// new key counts in Totals.MultiKeyCount.
void AddMultiObjectKey(std::string_view text);
