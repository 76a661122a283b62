/*
 * Builds each benchmark tick's record from one seeded generator: join events first, then one input
 * per bot in bot order. Each call advances the generator and the bots' holds, so records must be
 * asked for tick by tick in order to repeat a run.
 */
#include "tools/roomtool/bench_bots.h"

#include <cstring>

#include "game/foundation/determinism.h"

void kestu_bench_bots_init(kestu_bench_bots* bots, uint64_t seed, int32_t players) {
  std::memset(bots, 0, sizeof *bots);
  kestu_rng_seed(&bots->rng, seed);
  bots->players = players < 0 ? 0 : players > KESTU_BENCH_MAX_BOTS ? KESTU_BENCH_MAX_BOTS : players;
}

void kestu_bench_bots_record(kestu_bench_bots* bots, uint64_t tick, kestu_record* record) {
  std::memset(record, 0, sizeof *record);
  record->tick = tick;
  const uint64_t players = uint64_t(bots->players);
  const uint64_t first = tick * KESTU_BENCH_JOINS_PER_TICK + 1;
  // Only the first few ticks carry joins; the bound keeps tick x 32 from wrapping.
  if (tick < (players + KESTU_BENCH_JOINS_PER_TICK - 1) / KESTU_BENCH_JOINS_PER_TICK) {
    // With 70 players, tick 0 joins ids 1..32, tick 1 joins 33..64 and tick 2 joins 65..70; the
    // guard above admits ticks 0..2.
    for (uint64_t id = first; id <= players && id < first + KESTU_BENCH_JOINS_PER_TICK; ++id) {
      kestu_event& join = record->events[record->event_count++];
      join.kind = KESTU_EVENT_JOIN;
      join.value[0] = uint32_t(id);
    }
  }
  for (int32_t i = 0; i < bots->players; ++i) {
    kestu_bench_bot& bot = bots->bots[i];
    // The hold is judged as it was before this tick's count-down.
    if (bot.hold-- <= 0) {
      // The 255 residues less 127 give a stick from -127 to 127, and the new hold lasts 10 to 59
      // ticks.
      bot.stick = int8_t(int32_t(kestu_rng_u32(&bots->rng) % 255) - 127);
      bot.hold = int32_t(kestu_rng_u32(&bots->rng) % 50 + 10);
    }
    // Both draws happen for every bot on every tick, so the generator's sequence does not depend
    // on which buttons fire.
    uint32_t u = kestu_rng_u32(&bots->rng);
    uint32_t v = kestu_rng_u32(&bots->rng);
    kestu_input& input = record->inputs[record->input_count++];
    input.player = uint32_t(i + 1);
    input.buttons = uint8_t((u % 120 == 0 ? KESTU_BUTTON_JUMP : 0) + (v % 300 == 0 ? KESTU_BUTTON_USE : 0));
    input.stick_x = bot.stick;
    input.stick_y = 0;
  }
  kestu_record_normalize(record);
}
