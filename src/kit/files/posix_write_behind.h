// Writes to files on a helper thread while the caller goes on.
#pragma once

#include <cstddef>

#include "kit/posix_write.h"

/// Queues a write of `size` bytes from `data` to descriptor `fd` for the
/// helper thread; the bytes must stay as they are until
/// FinishBackgroundWrite(fd). The queued jobs are done in order. Where there
/// is no such thread (it could not start, or this is a forked child) the
/// bytes are written here. Gives 0 or the errno of a write done here.
int StartBackgroundWrite(int fd, const char* data, size_t size);

/// Queues the start of the write-back of `fd`'s data to stable storage
/// behind its queued writes (sync_file_range): false when there is no
/// helper thread to do it. Its failure is left to the sync that must follow.
bool StartBackgroundWriteBack(int fd);

/// Waits for the writes queued for `fd`, if any (its write-back starts not
/// yet begun are dropped), and gives 0, the errno of a write that failed
/// (ENOSPC, EIO, EFBIG...) or kWroteNothing.
int FinishBackgroundWrite(int fd);
