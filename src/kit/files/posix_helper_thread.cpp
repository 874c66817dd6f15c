#include "kit/files/posix_helper_thread.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <new>
#include <system_error>
#include <thread>

bool HelperThread::Running(const std::function<void()>& run) {
  const pid_t me = getpid();
  const pid_t owner = owner_.load();
  if (owner != 0) return owner == me;
  std::lock_guard<std::mutex> lock(start_mutex_);
  if (owner_.load() != 0) return owner_.load() == me;
  if (failed_) return false;
  sigset_t all, saved;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &saved);
  try {
    std::thread(run).detach();
    owner_.store(me);
  } catch (const std::system_error&) {
    failed_ = true;
  } catch (const std::bad_alloc&) {
    failed_ = true;
  }
  pthread_sigmask(SIG_SETMASK, &saved, nullptr);
  return !failed_;
}

bool HelperThread::Mine() const {
  return owner_.load() == getpid();
}
