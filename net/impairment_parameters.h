// What the carrier's impairment emulator is set to, how much it holds and how
// its settings are written on a command line: shared by the carrier's callers
// (net/udp.h), the programs that read those settings (the client, the load
// bot) and the emulator itself (net/impairment.h), which the carrier alone
// includes.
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

// ---- Text form ------------------------------------------------------------------

// "LATENCY:JITTER:LOSS[:EVERY:LENGTH]", as "--emulate" writes the parameters:
// three to five numbers from 0 to 2147483647 joined by colons, the loss (per
// mille) at most 1000, the ones not given 0, a blackout (LENGTH of every
// EVERY above 0) shorter than its period. One reader for every program, so
// each refuses a text alike. Fills the parameters (seed 0) and returns true;
// false, the parameters untouched, with what is wrong in `why` ("not a number
// from 0 to 2147483647", "loss 1001: not a number from 0 to 1000", "needs 3 to
// 5 numbers, L:J:LOSS[:EVERY:LEN]; 2 given", or "a blackout of 100 ms every 100
// ms leaves no time open: its length must be below its period"), for the caller to put after
// the option and the text.
bool kestu_impairment_parse(const char* text, kestu_impairment* impairment, char* why, size_t why_size);
