#include "kit/files/busy_retry.h"

#include "kit/platform.h"
#include "kit/process/clock.h"

bool RetryWhileBusy(const std::function<bool()>& attempt) {
  for (int retry = 0;; ++retry) {
    if (!attempt()) return false;
    if (retry == kBusyRetries) return true;
    Services().clock->Delay(kBusyRetryPauseMs);
  }
}
