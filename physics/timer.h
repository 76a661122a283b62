// Step timing: a high-resolution tick counter and its conversion to
// milliseconds for the step profile.
#pragma once

#include <cstdint>

// Current value of the performance counter.
uint64_t kpGetTicks();
// Milliseconds since `ticks`. The difference is unsigned, so a ticks value
// from the future gives a very large result rather than a negative one.
float kpGetMilliseconds(uint64_t ticks);
// As kpGetMilliseconds, then stores the present counter value in *ticks.
float kpGetMillisecondsAndReset(uint64_t* ticks);
