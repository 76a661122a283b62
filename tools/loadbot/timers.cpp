#include "tools/loadbot/timers.h"

namespace loadbot {

namespace {

// Equal deadlines go by slot, so the order of a pass does not depend on how
// the heap happens to be laid out.
bool before(const SlotTimers* t, int32_t a, int32_t b) {
  return t->deadline[a] != t->deadline[b] ? t->deadline[a] < t->deadline[b] : a < b;
}

void put(SlotTimers* t, int index, int32_t slot) {
  t->heap[index] = slot;
  t->place[slot] = index + 1;
}

void sift_up(SlotTimers* t, int index) {
  int32_t slot = t->heap[index];
  while (index > 0) {
    int parent = (index - 1) / 2;
    if (!before(t, slot, t->heap[parent])) break;
    put(t, index, t->heap[parent]);
    index = parent;
  }
  put(t, index, slot);
}

void sift_down(SlotTimers* t, int index) {
  int32_t slot = t->heap[index];
  for (;;) {
    int child = 2 * index + 1;
    if (child >= t->count) break;
    if (child + 1 < t->count && before(t, t->heap[child + 1], t->heap[child])) child++;
    if (!before(t, t->heap[child], slot)) break;
    put(t, index, t->heap[child]);
    index = child;
  }
  put(t, index, slot);
}

}  // namespace

void timers_set(SlotTimers* t, int32_t slot, int64_t deadline) {
  t->deadline[slot] = deadline;
  if (t->place[slot] == 0) {
    put(t, t->count++, slot);
    sift_up(t, t->count - 1);
    return;
  }
  int index = t->place[slot] - 1;
  sift_up(t, index);
  sift_down(t, t->place[slot] - 1);
}

void timers_remove(SlotTimers* t, int32_t slot) {
  if (t->place[slot] == 0) return;
  int index = t->place[slot] - 1;
  t->place[slot] = 0;
  int32_t last = t->heap[--t->count];
  if (index == t->count) return;
  put(t, index, last);
  sift_up(t, index);
  sift_down(t, t->place[last] - 1);
}

void timers_move(SlotTimers* t, int32_t from, int32_t to) {
  if (from == to || t->place[from] == 0) return;
  int index = t->place[from] - 1;
  t->place[from] = 0;
  t->deadline[to] = t->deadline[from];
  put(t, index, to);
  // The new number can break a tie differently.
  sift_up(t, index);
  sift_down(t, t->place[to] - 1);
}

int32_t timers_due(const SlotTimers* t, int64_t now) {
  return t->count > 0 && t->deadline[t->heap[0]] <= now ? t->heap[0] : -1;
}

int64_t timers_earliest(const SlotTimers* t) { return t->count > 0 ? t->deadline[t->heap[0]] : INT64_MAX; }

}  // namespace loadbot
