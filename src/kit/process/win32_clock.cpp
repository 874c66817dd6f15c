// The machine's clock on Windows: local time of day and pauses.
#include <windows.h>

#include "kit/process/clock.h"

namespace {

class SystemTime : public Clock {
 public:
  int32_t TimeOfDayMs() override {
    SYSTEMTIME now;
    GetLocalTime(&now);
    const int32_t hundredths = now.wMilliseconds / 10;
    return ((now.wHour * 60 + now.wMinute) * 60 + now.wSecond) * 1000 + hundredths * 10;
  }

  void Delay(int milliseconds) override {
    if (milliseconds > 0) Sleep(static_cast<DWORD>(milliseconds));
  }
};

}  // namespace

Clock& SystemClock() {
  static SystemTime* clock = new SystemTime;
  return *clock;
}
