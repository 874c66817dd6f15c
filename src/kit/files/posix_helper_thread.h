// The helper threads of the POSIX file system.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <functional>
#include <mutex>

/// The helper thread of one service: started on first use through
/// StartWorkerThread, with every signal but the fault signals blocked (the
/// signals of the terminal and of the keyboard are the main thread's; a write
/// past the file-size limit fails with EFBIG there as it would on the main
/// thread), never joined, ending with the process. It belongs to the process
/// that started it: a forked child has no such thread (and perhaps a mutex
/// its parent's thread held), so it does the work itself.
class HelperThread {
 public:
  /// True when the thread runs for this process, starting `run` on it the
  /// first time; false when it cannot start or belongs to another process.
  bool Running(const std::function<void()>& run);
  /// True when the thread was started by this process.
  bool Mine() const;

 private:
  std::atomic<pid_t> owner_{0};
  std::mutex start_mutex_;
  bool failed_ = false;
};
