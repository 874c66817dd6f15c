// The machine's clock through the POSIX calls: local time of day and pauses.
#include <cerrno>
#include <ctime>

#include "kit/process/clock.h"

namespace {

class SystemTime : public Clock {
 public:
  int32_t TimeOfDayMs() override {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    int32_t hundredths = static_cast<int32_t>(now.tv_nsec / 10000000);
    // 01:02:03.45 has 450000000 ns, so 45 hundredths: 3723 * 1000 + 45 * 10 = 3723450.
    return ((local.tm_hour * 60 + local.tm_min) * 60 + local.tm_sec) * 1000 + hundredths * 10;
  }

  void Delay(int milliseconds) override {
    if (milliseconds <= 0) return;
    // 1500 ms becomes 1 s and 500000000 ns; nanosleep refuses a nanosecond part of a whole second
    // or more.
    timespec wait{milliseconds / 1000, static_cast<long>(milliseconds % 1000) * 1000000L};
    // An interrupted nanosleep stores the time left in `wait`, so the next call sleeps only the
    // remainder.
    while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
    }
  }
};

}  // namespace

Clock& SystemClock() {
  static SystemTime* clock = new SystemTime;
  return *clock;
}
