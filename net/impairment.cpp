/*
 * Decides each datagram's fate for the impairment emulator and manages its fixed-slot queues. A
 * seeded 64-bit generator drives loss and jitter, and the emulator's own now drives blackouts.
 * Queued copies are found by linear scans for the earliest due time.
 */
#include "net/impairment.h"

#include <cstring>

uint32_t kestu_emulator_draw(kestu_emulator* emulator) {
  emulator->random_state = emulator->random_state * 0x5851F42D4C957F2Dull + 0x14057B7EF767814Full;
  // A 64-bit linear congruential step; shifting by 33 keeps the top 31 bits.
  return uint32_t(emulator->random_state >> 33);
}

void kestu_emulator_seed(kestu_emulator* emulator, uint64_t seed) {
  emulator->random_state = 7u + seed * 0x9E3779B97F4A7C15ull;
}

bool kestu_emulator_fate(kestu_emulator* emulator, int64_t* delay_ms) {
  const kestu_impairment& p = emulator->parameters;
  // Example: every 1000 and length 100 lose a datagram at now 2050 (remainder 50) but keep one at
  // 2150.
  if (p.blackout_every_ms > 0 && emulator->now % int64_t(p.blackout_every_ms) < int64_t(p.blackout_len_ms)) {
    return false;
  }
  if (p.loss_permille > 0 && kestu_emulator_draw(emulator) % 1000u < uint32_t(p.loss_permille)) return false;
  // The delay is 64-bit so that a latency near the i32 limit plus jitter cannot overflow.
  int64_t delay = p.latency_ms;
  if (p.jitter_ms > 0) {
    // Example: latency 50 and jitter 10 give span 21, so the delay is 50 plus a draw of 0 to 20
    // minus 10, from 40 to 60 ms.
    uint32_t span = 2u * uint32_t(p.jitter_ms) + 1u;
    delay += int64_t(kestu_emulator_draw(emulator) % span) - int64_t(p.jitter_ms);
  }
  *delay_ms = delay;
  return true;
}

int kestu_emulator_put(kestu_emulator_queue* queue, int64_t due, const kestu_addr* peer, const void* bytes,
                       size_t length) {
  if (length > KESTU_UDP_QUEUE_DATA) return -1;
  for (int i = 0; i < KESTU_UDP_QUEUE_SLOTS; ++i) {
    if (queue->in_use[i]) continue;
    queue->due[i] = due;
    queue->peer[i] = *peer;
    queue->length[i] = uint16_t(length);
    if (length > 0) memcpy(queue->data[i], bytes, length);
    queue->in_use[i] = 1;
    return i;
  }
  return -1;
}

int kestu_emulator_next_due(const kestu_emulator_queue* queue, int64_t now) {
  int best = -1;
  for (int i = 0; i < KESTU_UDP_QUEUE_SLOTS; ++i) {
    if (!queue->in_use[i] || queue->due[i] > now) continue;
    if (best < 0 || queue->due[i] < queue->due[best]) best = i;
  }
  return best;
}

int64_t kestu_emulator_earliest(const kestu_emulator_queue* queue) {
  int64_t earliest = INT64_MAX;
  for (int i = 0; i < KESTU_UDP_QUEUE_SLOTS; ++i) {
    if (queue->in_use[i] && queue->due[i] < earliest) earliest = queue->due[i];
  }
  return earliest;
}
