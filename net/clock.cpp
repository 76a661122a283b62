/*
 * Gives the transport its time in nanoseconds and milliseconds: from a test's source when one is
 * published through an atomic pointer, otherwise from the platform tick counter scaled by its
 * frequency.
 */
#include "net/clock.h"

#include <atomic>

#include "platform/platform.h"

namespace {

struct TimeSource {
  kestu_time_source source;
  void* context;
};

std::atomic<const TimeSource*> g_source{nullptr};
TimeSource g_installed{};

}  // namespace

uint64_t kestu_net_clock_ns() {
  const TimeSource* ts = g_source.load(std::memory_order_acquire);
  if (ts != nullptr) return ts->source(ts->context);
  double frequency = plat_tick_frequency();
  if (frequency == 1e9) return plat_ticks();
  return uint64_t(double(plat_ticks()) * 1e9 / frequency);
}

int64_t kestu_net_clock_ms() { return int64_t(kestu_net_clock_ns() / 1000000u); }

void kestu_net_set_time_source(kestu_time_source source, void* context) {
  if (source == nullptr) {
    g_source.store(nullptr, std::memory_order_release);
    return;
  }
  // Clearing the pointer first sends readers to the tick counter while g_installed is rewritten;
  // the release store then publishes the new pair.
  g_source.store(nullptr, std::memory_order_release);
  g_installed = TimeSource{source, context};
  g_source.store(&g_installed, std::memory_order_release);
}
