// The limits that stand in for the machine's memory, set for one scope: each
// object sets its limit and gives the one before back at the end.
#pragma once

#include <cstddef>

#include "index/key_table.h"
#include "kit/sort/large_array.h"
#include "kit/sort/sort_engine.h"

/// The bytes the key table's arena may hold.
class ScopedIndexArenaLimit {
 public:
  explicit ScopedIndexArenaLimit(size_t bytes) { SetIndexArenaLimitForTesting(bytes); }
  ~ScopedIndexArenaLimit() { SetIndexArenaLimitForTesting(SIZE_MAX); }
  ScopedIndexArenaLimit(const ScopedIndexArenaLimit&) = delete;
  ScopedIndexArenaLimit& operator=(const ScopedIndexArenaLimit&) = delete;
};

/// The memory the sort engine may take for one run.
class ScopedSortCapacity {
 public:
  explicit ScopedSortCapacity(size_t bytes) : saved_(SortEngine::Capacity()) {
    SortEngine::SetCapacity(bytes);
  }
  ~ScopedSortCapacity() { SortEngine::SetCapacity(saved_); }
  ScopedSortCapacity(const ScopedSortCapacity&) = delete;
  ScopedSortCapacity& operator=(const ScopedSortCapacity&) = delete;

 private:
  size_t saved_;
};

/// The memory a large array may use before it spills to its file.
class ScopedArrayAllowance {
 public:
  explicit ScopedArrayAllowance(size_t bytes) : saved_(ArrayMemoryAllowance()) {
    SetArrayMemoryAllowance(bytes);
  }
  ~ScopedArrayAllowance() { SetArrayMemoryAllowance(saved_); }
  ScopedArrayAllowance(const ScopedArrayAllowance&) = delete;
  ScopedArrayAllowance& operator=(const ScopedArrayAllowance&) = delete;

 private:
  size_t saved_;
};
