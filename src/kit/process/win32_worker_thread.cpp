#include <windows.h>

#include <bit>
#include <utility>

#include "kit/process/worker_thread.h"

std::thread StartWorkerThread(std::function<void()> run) {
  // Console control events come on a thread of their own: nothing to block.
  return std::thread(std::move(run));
}

unsigned ProcessorCount() {
  DWORD_PTR process = 0, system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0) {
    return static_cast<unsigned>(std::popcount(static_cast<uint64_t>(process)));
  }
  const unsigned count = std::thread::hardware_concurrency();
  return count > 0 ? count : 1;
}
