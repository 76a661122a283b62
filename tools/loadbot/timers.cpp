#include "tools/loadbot/timers.h"

namespace loadbot {

namespace {

// Equal deadlines go by slot, so the order of a pass does not depend on how
// the heap happens to be laid out.
bool before(const SlotTimer& a, const SlotTimer& b) {
  return a.deadline != b.deadline ? a.deadline < b.deadline : a.slot < b.slot;
}

void put(SlotTimers* t, int index, const SlotTimer& entry) {
  t->heap[index] = entry;
  t->place[entry.slot] = index + 1;
}

void sift_up(SlotTimers* t, int index) {
  const SlotTimer entry = t->heap[index];
  while (index > 0) {
    int parent = (index - 1) / 2;
    if (!before(entry, t->heap[parent])) break;
    put(t, index, t->heap[parent]);
    index = parent;
  }
  put(t, index, entry);
}

void sift_down(SlotTimers* t, int index) {
  const SlotTimer entry = t->heap[index];
  for (;;) {
    int child = 2 * index + 1;
    if (child >= t->count) break;
    if (child + 1 < t->count && before(t->heap[child + 1], t->heap[child])) child++;
    if (!before(t->heap[child], entry)) break;
    put(t, index, t->heap[child]);
    index = child;
  }
  put(t, index, entry);
}

// The entry at index moved or changed: up or down to its place.
void settle(SlotTimers* t, int index) {
  const int32_t slot = t->heap[index].slot;
  sift_up(t, index);
  sift_down(t, t->place[slot] - 1);
}

}  // namespace

void timers_set(SlotTimers* t, int32_t slot, int64_t deadline) {
  if (t->place[slot] == 0) {
    put(t, t->count++, SlotTimer{deadline, slot});
    sift_up(t, t->count - 1);
    return;
  }
  const int index = t->place[slot] - 1;
  t->heap[index].deadline = deadline;
  settle(t, index);
}

void timers_remove(SlotTimers* t, int32_t slot) {
  if (t->place[slot] == 0) return;
  int index = t->place[slot] - 1;
  t->place[slot] = 0;
  const SlotTimer last = t->heap[--t->count];
  if (index == t->count) return;
  put(t, index, last);
  settle(t, index);
}

void timers_move(SlotTimers* t, int32_t from, int32_t to) {
  if (from == to || t->place[from] == 0) return;
  int index = t->place[from] - 1;
  t->place[from] = 0;
  put(t, index, SlotTimer{t->heap[index].deadline, to});
  // The new number can break a tie differently.
  settle(t, index);
}

int32_t timers_due(const SlotTimers* t, int64_t now) {
  return t->count > 0 && t->heap[0].deadline <= now ? t->heap[0].slot : -1;
}

int64_t timers_earliest(const SlotTimers* t) { return t->count > 0 ? t->heap[0].deadline : INT64_MAX; }

}  // namespace loadbot
