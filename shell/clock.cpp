/*
 * Reads elapsed nanoseconds from the platform's ticks, or from a test's driven value, which delays
 * advance instead of sleeping.
 */
#include "shell/clock.h"

#include "platform/platform.h"

namespace {

uint64_t* driven = nullptr;  // not owned

}  // namespace

uint64_t kestu_sdl_ticks_ns() {
  if (driven) return *driven;
  // The first undriven reading fixes zero; driven reads never set it.
  static const uint64_t start = plat_ticks();
  return plat_ticks() - start;
}

void kestu_sdl_delay_precise(uint64_t ns) {
  if (driven) {
    *driven += ns;
    return;
  }
  if (ns == 0) return;
  plat_sleep_until(plat_ticks() + ns);
}

void kestu_sdl_clock_drive(uint64_t* now_ns) { driven = now_ns; }
