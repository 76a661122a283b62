#include "draw/sdl/clock.h"

#include <errno.h>
#include <time.h>

namespace {

uint64_t* driven = nullptr;  // not owned

uint64_t monotonic_ns() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<uint64_t>(t.tv_sec) * 1000000000ull + static_cast<uint64_t>(t.tv_nsec);
}

}  // namespace

uint64_t kestu_sdl_ticks_ns() {
  if (driven) return *driven;
  static const uint64_t start = monotonic_ns();
  return monotonic_ns() - start;
}

// An absolute deadline, so a wake-up interrupted by a signal sleeps only the
// rest of the wait.
void kestu_sdl_delay_precise(uint64_t ns) {
  if (driven) {
    *driven += ns;
    return;
  }
  if (ns == 0) return;
  const uint64_t deadline = monotonic_ns() + ns;
  timespec t;
  t.tv_sec = static_cast<time_t>(deadline / 1000000000ull);
  t.tv_nsec = static_cast<long>(deadline % 1000000000ull);
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr) == EINTR) {
  }
}

void kestu_sdl_clock_drive(uint64_t* now_ns) { driven = now_ns; }
