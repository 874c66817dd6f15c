#include "kit/files/posix_helper_thread.h"

#include <pthread.h>
#include <unistd.h>

#include <new>
#include <system_error>

#include "kit/process/worker_thread.h"

namespace {

// The id of this process, read once and read anew in a forked child (the
// handler runs in the child before fork returns there), so that telling
// whose thread it is costs no system call.
std::atomic<pid_t> this_process{0};

void NoteForkedChild() {
  this_process.store(getpid(), std::memory_order_relaxed);
}

pid_t ThisProcess() {
  static const bool watching = [] {
    pthread_atfork(nullptr, nullptr, &NoteForkedChild);
    this_process.store(getpid(), std::memory_order_relaxed);
    return true;
  }();
  (void)watching;
  return this_process.load(std::memory_order_relaxed);
}

}  // namespace

bool HelperThread::Running(const std::function<void()>& run) {
  const pid_t me = ThisProcess();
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
  return owner_.load() == ThisProcess();
}
