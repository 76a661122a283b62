// Tests of the timer: elapsed time and reset.
#include <gtest/gtest.h>

#include "physics/kp.h"
#include "platform/platform.h"

namespace {

TEST(Timer, ElapsedTimeIsSmallForRecentTicksAndHugeForFutureOnes) {
  uint64_t start = kpGetTicks();
  float ms = kpGetMilliseconds(start);
  EXPECT_GE(ms, 0.0f);
  EXPECT_LT(ms, 1000.0f);

  // A ticks value from the future wraps as an unsigned difference.
  uint64_t future = kpGetTicks() + 1000000000ull;
  EXPECT_GT(kpGetMilliseconds(future), 1e13f);  // about 1.8e13 ms
}

TEST(Timer, ResetMeasuresFromTheMomentOfTheCall) {
  uint64_t ticks = kpGetTicks();
  plat_sleep_ms(20);
  uint64_t before = ticks;
  float first = kpGetMillisecondsAndReset(&ticks);
  EXPECT_GE(first, 19.0f);
  EXPECT_GT(ticks, before);
  // Measured from the reset, not from the original start.
  EXPECT_LT(kpGetMilliseconds(ticks), first);
}

}  // namespace
