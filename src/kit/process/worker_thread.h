// Threads that share a stretch of the run's work and are joined when it is
// done.
#pragma once

#include <functional>
#include <thread>

/// Starts `run` on a new thread. On POSIX every signal but the fault signals
/// (SIGSEGV, SIGBUS, SIGFPE, SIGILL) is blocked on it, so that the terminal's
/// and the keyboard's signals stay the main thread's, while a fault on it
/// still runs the handler that gives the terminal back.
/// Throws std::system_error when no thread can be started and
/// std::bad_alloc when its state cannot be had.
std::thread StartWorkerThread(std::function<void()> run);

/// How many threads of work the process may run at once (at least 1): the
/// processors it may use (its affinity, as `taskset` sets it), not all the
/// machine has.
unsigned ProcessorCount();
