/*
 * Starts threads that leave all but the fault signals to others, and counts the processors open to
 * this process.
 */
#include <pthread.h>
#include <sched.h>
#include <signal.h>

#include <utility>

#include "kit/process/posix_fault_signals.h"
#include "kit/process/worker_thread.h"

std::thread StartWorkerThread(std::function<void()> run) {
  sigset_t blocked, saved;
  AllButFaultSignals(&blocked);
  pthread_sigmask(SIG_SETMASK, &blocked, &saved);
  // The new thread takes the mask it is started with.
  struct Restore {
    sigset_t* saved;
    ~Restore() { pthread_sigmask(SIG_SETMASK, saved, nullptr); }
  } restore{&saved};
  // The thread is created before `restore` is destroyed, so it inherits the blocked mask; the
  // caller's mask returns even if the constructor throws.
  return std::thread(std::move(run));
}

unsigned ProcessorCount() {
  cpu_set_t usable;
  if (sched_getaffinity(0, sizeof usable, &usable) == 0) {
    const int count = CPU_COUNT(&usable);
    if (count > 0) return static_cast<unsigned>(count);
  }
  // hardware_concurrency may give 0 when it cannot tell.
  const unsigned count = std::thread::hardware_concurrency();
  return count > 0 ? count : 1;
}
