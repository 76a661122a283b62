// What the carrier's impairment emulator is set to and how much it holds:
// shared by the carrier's callers (net/udp.h) and the emulator itself
// (net/impairment.h), which the carrier alone includes.
#pragma once

#include <cstddef>
#include <cstdint>

// The emulator's parameters.
struct kestu_impairment {
  int32_t latency_ms;         // fixed one-way delay
  int32_t jitter_ms;          // the delay varies by up to this much either way; <= 0: none
  int32_t loss_permille;      // chance in 1000 that a datagram is lost; <= 0: none
  int32_t blackout_every_ms;  // period of the blackout cycle; <= 0: no blackouts
  int32_t blackout_len_ms;    // blackout at the start of each period
  uint64_t seed;              // seed of the emulator's generator
};

// Datagrams longer than this are never queued by the emulator.
constexpr size_t KESTU_UDP_QUEUE_DATA = 1500;
constexpr int KESTU_UDP_QUEUE_SLOTS = 1024;
