// The replaced global allocation functions of the test binary.
#include "support/failing_alloc.h"

#include <cstdlib>
#include <new>

namespace {

// Plain globals: the test binary makes the armed run on its main thread.
long countdown = 0;
size_t fail_min_size = 0;
bool failed = false;

void* Allocate(size_t size) {
  // The order of the tests matters: requests below the minimum do not count down. With n = 2 and a
  // minimum of 100, sizes 50, 200 and 300 fail at 300; the countdown is then 0, so later requests
  // go through.
  if (countdown > 0 && size >= fail_min_size && --countdown == 0) {
    failed = true;
    throw std::bad_alloc();
  }
  // malloc(0) may return null, which would pass for exhausted memory.
  void* p = std::malloc(size > 0 ? size : 1);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

// Goes through Allocate, so nothrow requests count towards the armed failure too; the exception
// must stop here, since leaving a noexcept function ends the process.
void* AllocateNoThrow(size_t size) noexcept {
  try {
    return Allocate(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

}  // namespace

void FailAllocation(long n, size_t min_size) {
  countdown = n;
  fail_min_size = min_size;
  failed = false;
}

bool AllocationFailed() {
  return failed;
}

void* operator new(size_t size) {
  return Allocate(size);
}
void* operator new[](size_t size) {
  return Allocate(size);
}
void* operator new(size_t size, const std::nothrow_t&) noexcept {
  return AllocateNoThrow(size);
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept {
  return AllocateNoThrow(size);
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete[](void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, size_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, size_t) noexcept {
  std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
  std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
  std::free(p);
}
