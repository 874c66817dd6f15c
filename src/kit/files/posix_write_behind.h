// Writes to files on a helper thread while the caller goes on.
#pragma once

#include <cstddef>

/// Begins writing `size` bytes from `data` to descriptor `fd` on the helper
/// thread; the bytes must stay as they are until FinishBackgroundWrite(fd).
/// At most one write per descriptor is under way; writes to one descriptor
/// are done in the order they are begun. Where there is no helper thread (it
/// could not start, or this is a forked child) the bytes are written here.
/// Gives 0 or the errno of a write done here.
int StartBackgroundWrite(int fd, const char* data, size_t size);

/// Waits for the write begun on `fd`, if any, and gives 0 or its errno
/// (ENOSPC, EIO, EFBIG...), or kWroteNothing.
int FinishBackgroundWrite(int fd);

/// What a write gives that wrote no byte and told no error.
constexpr int kWroteNothing = -1;

/// Writes all `size` bytes, retrying after a signal and after a short
/// write; gives 0, the errno or kWroteNothing.
int WriteFully(int fd, const char* data, size_t size);
