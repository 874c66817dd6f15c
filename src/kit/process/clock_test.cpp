#include "kit/process/clock.h"

#include <gtest/gtest.h>

#include <ctime>

#include "test_support/platform_scope.h"

namespace {

// The whole seconds of the clock that SystemClock reads: time() may read a
// coarser clock that is still in the second before.
int32_t LocalMsNow() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  localtime_r(&now.tv_sec, &local);
  return ((local.tm_hour * 60 + local.tm_min) * 60 + local.tm_sec) * 1000;
}

TEST(KitClock, SystemClockGivesLocalTimeOfDayInHundredths) {
  for (int i = 0; i < 3; ++i) {
    int32_t before = LocalMsNow();
    int32_t ms = SystemClock().TimeOfDayMs();
    int32_t after = LocalMsNow();
    EXPECT_EQ(ms % 10, 0);
    EXPECT_GE(ms, 0);
    EXPECT_LT(ms, 24 * 3600 * 1000);
    if (after >= before) {  // not across midnight
      EXPECT_GE(ms, before);
      EXPECT_LT(ms, after + 1000);
    }
  }
}

TEST(KitClock, ClockMsReadsTheServicesClock) {
  PlatformScope platform;
  platform.clock.now = 3723450;  // 01:02:03.45
  EXPECT_EQ(ClockMs(), 3723450);
}

TEST(KitClock, DelayReturns) {
  SystemClock().Delay(0);
  SystemClock().Delay(-5);
  int32_t before = SystemClock().TimeOfDayMs();
  SystemClock().Delay(30);
  int32_t after = SystemClock().TimeOfDayMs();
  if (after >= before) {
    EXPECT_GE(after - before, 20);  // it slept, measured in hundredths
  }
}

}  // namespace
