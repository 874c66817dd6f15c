// Writes to files on a helper thread while the caller goes on, and syncs
// several files at once on a few more.
#pragma once

#include <cstddef>

#include "kit/process/posix_write.h"

/// Queues a write of `size` bytes from `data` to descriptor `fd` for the
/// helper thread; the bytes must stay as they are until
/// ReleaseBackgroundWrite(fd) or FinishBackgroundWrite(fd). The queued jobs
/// of one descriptor are done in order. Where there is no such thread (it
/// could not start, or this is a forked child) the bytes are written here.
/// Gives 0 or the errno of a write done here.
int StartBackgroundWrite(int fd, const char* data, size_t size);

/// Queues the start of the write-back of `fd`'s data to stable storage
/// behind its queued writes (sync_file_range): false when there is no
/// helper thread to do it. Its failure is left to the sync that must follow.
bool StartBackgroundWriteBack(int fd);

/// True when the helper thread runs for this process, started here the
/// first time: what the calls below queue is then done there.
bool BackgroundWritesRunning();

/// fdatasync(fd), retried when interrupted: 0 or its errno. A descriptor
/// that cannot be synced (EINVAL) has nothing to wait for and gives 0. Its
/// time is noted for SyncsWorthAThread.
int SyncData(int fd);

/// False when the last syncs took so little (a file system in memory, a
/// disk with a cache of its own) that handing the next to another thread
/// would cost more than doing it: the helper thread then does a queued sync
/// itself. True at first, and while a job check is set
/// (SetBackgroundJobCheck), so that the sync threads and the check see
/// every sync.
bool SyncsWorthAThread();

/// True when a write queued for `fd` failed and its failure waits for
/// FinishBackgroundWrite.
bool BackgroundWriteFailed(int fd);

/// Queues fdatasync(fd) behind its queued writes: false when there is no
/// helper thread to do it. The syncs of several descriptors go on at once,
/// each on a sync thread of its own, while the helper thread writes the
/// next file. FinishBackgroundWrite waits for it too, and
/// FinishBackgroundSync gives its result.
bool StartBackgroundSync(int fd);

/// Waits for the writes (and the sync) queued for `fd`, if any (its
/// write-back starts not yet begun are dropped), and gives 0, the errno of a
/// write that failed (ENOSPC, EIO, EFBIG...) or kWroteNothing.
int FinishBackgroundWrite(int fd);

/// Waits for the writes queued for `fd`, not for a sync behind them, so
/// that their bytes may be used again.
void ReleaseBackgroundWrite(int fd);

/// Waits for every job queued for `fd`, as FinishBackgroundWrite does,
/// without taking a failure.
void WaitForBackgroundWork(int fd);

/// True when no job for `fd` is queued or under way.
bool BackgroundWorkDone(int fd);

/// The part of a write that stopped because the file system had no room
/// left (ENOSPC, EDQUOT): the bytes not written, and whether a sync was
/// queued behind it. Nothing queued for the descriptor behind that write is
/// done until the stall is taken.
struct StalledWrite {
  const char* rest = nullptr;
  size_t size = 0;
  bool sync_wanted = false;
};

/// Once `fd`'s writes are waited for: true, with `*stalled`, when one of
/// them stopped for want of room; the stall and its failure are taken, so
/// that the caller, once it has made room, queues the rest (and the sync)
/// again.
bool TakeStalledWrite(int fd, StalledWrite* stalled);

/// Keeps `err` as the failure of `fd`'s writes (or, with `sync`, of its
/// sync), to be given by FinishBackgroundWrite (FinishBackgroundSync): for
/// a write done by the caller in the helper thread's stead.
void KeepBackgroundFailure(int fd, int err, bool sync);

/// True for the errno of a write that found no room left.
bool NoRoomLeft(int err);

/// After FinishBackgroundWrite(fd): 0, or the errno of the sync that
/// StartBackgroundSync queued for `fd` when it failed.
int FinishBackgroundSync(int fd);

/// For a descriptor about to be closed: waits for its queued jobs, as
/// FinishBackgroundWrite, and drops every failure still kept for it, its
/// sync's included, so that none is ever given for a later file that gets
/// the same descriptor number.
void ForgetBackgroundWork(int fd);

/// For tests: asked on the helper thread before each write and sync it does
/// for `fd`; a nonzero errno that it gives is that job's failure, and the
/// job is not done.
using BackgroundJobCheck = int (*)(int fd, bool sync);

/// Sets the check that each write and sync of the helper thread asks
/// (nullptr, the start: every job is done).
void SetBackgroundJobCheck(BackgroundJobCheck check);
