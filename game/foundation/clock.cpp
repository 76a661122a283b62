#include "game/foundation/clock.h"

#include "platform/platform.h"

int64_t kestu_clock_ns() {
  const uint64_t counter = plat_ticks();
  const double frequency = plat_tick_frequency();
  // A counter that already counts nanoseconds is taken as it is: the scaling
  // below would round once counter x 10^9 passes 2^53.
  if (frequency == 1e9) return int64_t(counter);
  return int64_t(double(counter) * 1e9 / frequency);
}
