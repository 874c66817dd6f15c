#include "kit/files/posix_helper_thread.h"

#include <unistd.h>

#include <new>
#include <system_error>

#include "kit/process/worker_thread.h"

bool HelperThread::Running(const std::function<void()>& run) {
  const pid_t me = getpid();
  const pid_t owner = owner_.load();
  if (owner != 0) return owner == me;
  std::lock_guard<std::mutex> lock(start_mutex_);
  if (owner_.load() != 0) return owner_.load() == me;
  if (failed_) return false;
  try {
    StartWorkerThread(run).detach();
    owner_.store(me);
  } catch (const std::system_error&) {
    failed_ = true;
  } catch (const std::bad_alloc&) {
    failed_ = true;
  }
  return !failed_;
}

bool HelperThread::Mine() const {
  return owner_.load() == getpid();
}
