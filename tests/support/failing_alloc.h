// Allocations made to fail on purpose: this test binary replaces the global
// operator new, so that a chosen allocation throws std::bad_alloc as the
// program would see it when memory runs out.
#pragma once

#include <cstddef>

/// From now on, the `n`-th allocation (from 1) of at least `min_size` bytes
/// throws std::bad_alloc; every other allocation succeeds. 0 disarms.
void FailAllocation(long n, size_t min_size = 0);

/// True once the armed allocation has been made to fail.
bool AllocationFailed();
