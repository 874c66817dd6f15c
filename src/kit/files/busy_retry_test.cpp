#include "kit/files/busy_retry.h"

#include <gtest/gtest.h>

#include "test_support/platform_scope.h"

namespace {

TEST(KitBusyRetry, TriesAgainEveryPauseWhileBusyForAboutASecond) {
  struct Case {
    const char* name;
    int busy_tries;  // tries refused as busy before one goes through
    int tries;
    long waited_ms;
    bool still_busy;
  };
  const Case cases[] = {
      {"not busy", 0, 1, 0, false},
      {"busy once", 1, 2, 50, false},
      {"free on the last try", 20, 21, 1000, false},
      {"busy throughout", 1000, 21, 1000, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PlatformScope platform;
    int tries = 0;
    const bool still_busy = RetryWhileBusy([&] { return tries++ < c.busy_tries; });
    EXPECT_EQ(tries, c.tries);
    EXPECT_EQ(platform.clock.delayed, c.waited_ms);
    EXPECT_EQ(still_busy, c.still_busy);
  }
}

}  // namespace
