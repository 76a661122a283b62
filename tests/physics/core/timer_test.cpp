// Tests of the timer: elapsed time and reset.
#include <gtest/gtest.h>

#include "physics/kp.h"
#include "platform/platform.h"

namespace {

// The time since a tick lies between the clock readings taken around the
// call: it is measured from that tick, not from some other origin.
TEST(Timer, ElapsedTimeIsMeasuredFromItsTickAndHugeForFutureOnes) {
  const uint64_t start = kpGetTicks();
  plat_sleep_ms(2);
  const uint64_t before = plat_ticks();
  const float ms = kpGetMilliseconds(start);
  const uint64_t after = plat_ticks();
  const double rounding = 1e-5;  // the float result's rounding, in ms
  EXPECT_GE(static_cast<double>(ms), static_cast<double>(before - start) / 1e6 - rounding);
  EXPECT_LE(static_cast<double>(ms), static_cast<double>(after - start) / 1e6 + rounding);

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
