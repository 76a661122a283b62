// The bot players of the room tool's benchmark: they join 32 a tick from the
// first tick and then wander with a held stick, jumping and using now and
// then, all drawn from one seeded generator. The test logs are recorded with
// the same bots, so a benchmark run and a recorded run step the same records.
#pragma once

#include <cstdint>

#include "game/foundation/record.h"

inline constexpr int KESTU_BENCH_MAX_BOTS = 128;
inline constexpr int KESTU_BENCH_JOINS_PER_TICK = 32;

struct kestu_bench_bot {
  int8_t stick;  // the stick x being held
  int32_t hold;  // ticks left to hold it
};

struct kestu_bench_bots {
  uint64_t rng;
  int32_t players;  // 0..128
  kestu_bench_bot bots[KESTU_BENCH_MAX_BOTS];
};

// Seeds the generator; every bot starts with stick 0 and hold 0. players is
// clamped to 0..128.
void kestu_bench_bots_init(kestu_bench_bots* bots, uint64_t seed, int32_t players);

// The normalized record of the given tick: its join events and every bot's
// input (bots not yet joined included), drawing from the generator.
void kestu_bench_bots_record(kestu_bench_bots* bots, uint64_t tick, kestu_record* record);
