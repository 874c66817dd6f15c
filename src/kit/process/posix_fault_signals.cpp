/*
 * Both functions go by kFaultSignals, so a signal added there is recognised and left out of the
 * mask alike.
 */
#include "kit/process/posix_fault_signals.h"

#include <algorithm>
#include <iterator>

bool IsFaultSignal(int sig) {
  return std::find(std::begin(kFaultSignals), std::end(kFaultSignals), sig) !=
         std::end(kFaultSignals);
}

void AllButFaultSignals(sigset_t* set) {
  sigfillset(set);
  for (int sig : kFaultSignals) sigdelset(set, sig);
}
