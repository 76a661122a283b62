// The programs' frame clock: nanoseconds since the clock started and a delay
// that wakes at a precise moment (SDL3's SDL_GetTicksNS and SDL_DelayPrecise,
// which SDL2 lacks). Tests drive it: while a driven time is set, the clock
// reads it and a delay moves it on instead of sleeping, so a frame loop runs
// under a clock the test controls.
#pragma once

#include <cstdint>

// Nanoseconds of the monotonic clock since its first reading.
uint64_t kestu_sdl_ticks_ns();
// Sleeps until ns nanoseconds from now; 0 returns at once.
void kestu_sdl_delay_precise(uint64_t ns);

// ---- Test seam ----
// While set, the clock reads *now_ns and a delay adds to it; null restores the
// monotonic clock. The pointee is not owned and must outlive the setting.
void kestu_sdl_clock_drive(uint64_t* now_ns);
