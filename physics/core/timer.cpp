#include "physics/timer.h"

#include <atomic>

#include "platform/platform.h"

namespace {
// 1000 / counter frequency, set on first use. Racing threads compute and
// store the same value, so a relaxed atomic is all the ordering needed.
std::atomic<double> kp_millisecondsPerTick{0.0};

double MillisecondsPerTick() {
  double factor = kp_millisecondsPerTick.load(std::memory_order_relaxed);
  if (factor == 0.0) {
    double frequency = plat_tick_frequency();
    // An unreadable frequency leaves the factor at the value read.
    factor = frequency > 0.0 ? 1000.0 / frequency : frequency;
    kp_millisecondsPerTick.store(factor, std::memory_order_relaxed);
  }
  return factor;
}
}  // namespace

uint64_t kpGetTicks() { return plat_ticks(); }

float kpGetMilliseconds(uint64_t ticks) {
  double factor = MillisecondsPerTick();
  uint64_t elapsed = plat_ticks() - ticks;
  return static_cast<float>(static_cast<double>(elapsed) * factor);
}

float kpGetMillisecondsAndReset(uint64_t* ticks) {
  double factor = MillisecondsPerTick();
  uint64_t now = plat_ticks();
  uint64_t elapsed = now - *ticks;
  *ticks = now;
  return static_cast<float>(static_cast<double>(elapsed) * factor);
}
