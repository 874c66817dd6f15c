// The signals that the running code's own faults raise.
#pragma once

#include <signal.h>

/// SIGSEGV, SIGBUS, SIGFPE and SIGILL: the kernel raises each on the thread
/// whose instruction faulted, whatever that thread blocks, so they are left
/// unblocked on every thread and their handler runs wherever the fault was.
inline constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};

/// True for a signal of kFaultSignals.
bool IsFaultSignal(int sig);

/// Fills `set` with every signal but the fault signals: the mask of a thread
/// that leaves the terminal's, the keyboard's and the ending signals to the
/// main thread.
void AllButFaultSignals(sigset_t* set);
