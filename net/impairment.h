// The impairment emulator's state and its decisions (internal to the carrier).
#pragma once

#include <cstdint>

#include "net/address.h"
#include "net/impairment_parameters.h"

// Slot headers sit apart from the data so that the linear scans touch only them.
struct kestu_emulator_queue {
  int64_t due[KESTU_UDP_QUEUE_SLOTS];
  kestu_addr peer[KESTU_UDP_QUEUE_SLOTS];
  uint16_t length[KESTU_UDP_QUEUE_SLOTS];
  uint8_t in_use[KESTU_UDP_QUEUE_SLOTS];
  uint8_t data[KESTU_UDP_QUEUE_SLOTS][KESTU_UDP_QUEUE_DATA];
};

struct kestu_emulator {
  kestu_impairment parameters;
  int64_t now;
  uint64_t random_state;
  kestu_emulator_queue outbound;
  kestu_emulator_queue inbound;
};

// The generator: advances the state and gives a 31-bit number.
uint32_t kestu_emulator_draw(kestu_emulator* emulator);
// Reseeds as switching impairment on does.
void kestu_emulator_seed(kestu_emulator* emulator, uint64_t seed);
// Blackout, loss and delay for one datagram at the emulator's present, drawing
// only where a positive parameter asks for it. False when the datagram is lost.
bool kestu_emulator_fate(kestu_emulator* emulator, int64_t* delay_ms);
// Queues a copy in the first free slot; the slot index, or -1 when the
// datagram is too long or no slot is free.
int kestu_emulator_put(kestu_emulator_queue* queue, int64_t due, const kestu_addr* peer, const void* bytes,
                       size_t length);
// The in-use slot due at or before now with the smallest due time (ties: the
// lowest index), or -1.
int kestu_emulator_next_due(const kestu_emulator_queue* queue, int64_t now);
// The smallest due time among the in-use slots, INT64_MAX when none is in use.
int64_t kestu_emulator_earliest(const kestu_emulator_queue* queue);
