// The time of day as the program reads it: through the process's clock.
#include "kit/process/clock.h"

#include "kit/platform.h"

int32_t ClockMs() {
  return Services().clock->TimeOfDayMs();
}
