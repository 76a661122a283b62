// Internal to the load bot: when each thin client's slot falls due next. The
// slots sit in a binary min-heap keyed by their earliest deadline, so a pass
// updates the clients whose clocks have come at the cost of those alone, and a
// client that never hears a datagram (a stuck one) is still updated on time.
// Each heap entry carries its deadline, so a sift compares without reaching
// into a table by slot.
#pragma once

#include <cstdint>

#include "tools/loadbot/loadbot.h"

namespace loadbot {

struct SlotTimer {
  int64_t deadline;
  int32_t slot;
};

struct SlotTimers {
  int count = 0;                  // slots with a deadline
  SlotTimer heap[kMaxThin] = {};  // those slots, earliest deadline first
  int32_t place[kMaxThin] = {};   // a slot's index in heap plus 1; 0 when it has no deadline
};

// Gives the slot its deadline, replacing any it had.
void timers_set(SlotTimers* timers, int32_t slot, int64_t deadline);
// Takes the slot's deadline away; nothing when it has none.
void timers_remove(SlotTimers* timers, int32_t slot);
// Slot `from` is numbered `to` from now on, deadline and all; `to` must have
// none. The run loop moves its last slot into a gap so.
void timers_move(SlotTimers* timers, int32_t from, int32_t to);
// The slot whose deadline comes first (of equal ones the lowest slot) when it
// is at or before now; -1 otherwise.
int32_t timers_due(const SlotTimers* timers, int64_t now);
// The first deadline of all; INT64_MAX when no slot has one.
int64_t timers_earliest(const SlotTimers* timers);

}  // namespace loadbot
