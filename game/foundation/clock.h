// The monotonic clock that the replay tool and the load bot time their work
// with: the performance counter scaled to whole nanoseconds. It never feeds
// the simulation; only durations taken from it are reported.
#pragma once

#include <cstdint>

// Nanoseconds since an arbitrary fixed moment; never goes backwards.
int64_t kestu_clock_ns();
