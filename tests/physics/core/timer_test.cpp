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

// The reset returns the time since the start and moves the start to the
// moment of the call, between the clock readings taken around it.
TEST(Timer, ResetMeasuresFromTheMomentOfTheCall) {
  uint64_t ticks = kpGetTicks();
  const uint64_t start = ticks;
  plat_sleep_ms(20);
  const uint64_t before = plat_ticks();
  const float first = kpGetMillisecondsAndReset(&ticks);
  const uint64_t after = plat_ticks();
  EXPECT_GE(first, 19.0f);
  EXPECT_GE(ticks, before);
  EXPECT_LE(ticks, after);
  EXPECT_GE(static_cast<double>(first), static_cast<double>(before - start) / 1e6 - 1e-5);
}

}  // namespace
