// Whole writes to a descriptor through write(2).
#pragma once

#include <cstddef>

/// What WriteFully gives for a write that took no byte and told no error.
constexpr int kWroteNothing = -1;

/// Writes all `size` bytes to `fd`, again after an interrupted or a short
/// write; gives 0, the errno of the write that failed, or kWroteNothing.
/// Async-signal-safe.
int WriteFully(int fd, const char* data, size_t size);

/// WriteFully that tells in `*done` how many bytes were written before a
/// failure. Async-signal-safe.
int WriteCounting(int fd, const char* data, size_t size, size_t* done);
