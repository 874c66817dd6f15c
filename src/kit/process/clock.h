// The time of day and pauses.
#pragma once

#include <cstdint>

class Clock {
 public:
  virtual ~Clock() = default;
  /// Local time of day: ((h * 60 + m) * 60 + s) * 1000 + hundredths * 10.
  virtual int32_t TimeOfDayMs() = 0;
  virtual void Delay(int milliseconds) = 0;
};

/// The machine's clock.
Clock& SystemClock();

/// The time of day in milliseconds from the process's clock.
int32_t ClockMs();
