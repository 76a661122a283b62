// The transport's reading of the performance counter: the secure transport's
// handshake and session timers and the gateway query's deadlines. Tests put a
// clock of their own behind it so that seconds pass without sleeping.
#pragma once

#include <cstdint>

// Nanoseconds of the performance counter (or of the installed time source).
uint64_t kestu_net_clock_ns();
// Milliseconds of the same clock.
int64_t kestu_net_clock_ms();

// A replacement clock in nanoseconds; none restores the performance counter.
// Install it before any transport runs and remove it after the last.
using kestu_time_source = uint64_t (*)(void* context);
void kestu_net_set_time_source(kestu_time_source source, void* context);
