// Placeholder until this file is written; replaced by its owner.
#include "kit/clock.h"
#include "kit/platform.h"
namespace {
class System : public Clock {
  int32_t TimeOfDayMs() override { return 0; }
  void Delay(int) override {}
};
}  // namespace
Clock& SystemClock() { static System c; return c; }
int32_t ClockMs() { return Services().clock->TimeOfDayMs(); }
