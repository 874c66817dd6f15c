#include <utility>

#include "kit/process/worker_thread.h"

std::thread StartWorkerThread(std::function<void()> run) {
  // Console control events come on a thread of their own: nothing to block.
  return std::thread(std::move(run));
}
