/*
 * Checks the benchmark bots, which are seeded with a seed and a player count and then asked for
 * one record per tick. Each record holds an input for every bot, plus join events at most 32 per
 * tick until all bots have joined. Counts are clamped to KESTU_BENCH_MAX_BOTS, and a negative
 * count gives empty records. Two bot sets given the same seed give byte-identical records, and a
 * different seed changes them.
 */
#include "tools/roomtool/bench_bots.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

// 40 bots join as 32 events at tick 0 and 8 at tick 1, but every bot has an input from tick 0;
// each join is kind 1 with the player id in value[0], and the ids run 1..40 in order.
TEST(BenchBots, Join32ATickFromTheFirstTick) {
  auto bots = std::make_unique<kestu_bench_bots>();
  auto record = std::make_unique<kestu_record>();
  kestu_bench_bots_init(bots.get(), 1, 40);
  std::vector<uint32_t> joined;
  for (uint64_t tick = 0; tick < 3; ++tick) {
    kestu_bench_bots_record(bots.get(), tick, record.get());
    EXPECT_EQ(record->tick, tick);
    EXPECT_EQ(record->input_count, 40);
    EXPECT_EQ(record->event_count, tick == 0 ? 32 : tick == 1 ? 8 : 0);
    for (int i = 0; i < record->event_count; ++i) {
      EXPECT_EQ(record->events[i].kind, 1);
      for (int v = 1; v < KESTU_EVENT_VALUES; ++v) EXPECT_EQ(record->events[i].value[v], 0u);
      joined.push_back(record->events[i].value[0]);
    }
    for (int i = 0; i < record->input_count; ++i) {
      EXPECT_EQ(record->inputs[i].player, uint32_t(i + 1));
      EXPECT_EQ(record->inputs[i].stick_y, 0);
    }
  }
  ASSERT_EQ(joined.size(), 40u);
  for (size_t i = 0; i < joined.size(); ++i) EXPECT_EQ(joined[i], i + 1);

  // 500 is clamped to the maximum; -3 leaves no bots, so the record is empty; and at tick
  // UINT64_MAX no join events are produced.
  kestu_bench_bots_init(bots.get(), 1, 500);
  EXPECT_EQ(bots->players, KESTU_BENCH_MAX_BOTS);
  kestu_bench_bots_init(bots.get(), 1, -3);
  kestu_bench_bots_record(bots.get(), 0, record.get());
  EXPECT_EQ(record->input_count + record->event_count, 0);
  kestu_bench_bots_record(bots.get(), UINT64_MAX, record.get());
  EXPECT_EQ(record->event_count, 0);
}

// A stick is held for its drawn hold of 10..59 ticks plus the tick it was
// drawn on, since the hold is judged before it counts down; sticks are drawn
// from -127 to 127 and the buttons are only jump and use.
TEST(BenchBots, HoldEachStickForItsDrawnTicksAndFollowTheSeed) {
  auto bots = std::make_unique<kestu_bench_bots>();
  auto other = std::make_unique<kestu_bench_bots>();
  auto record = std::make_unique<kestu_record>();
  auto again = std::make_unique<kestu_record>();
  constexpr int kPlayers = 8;
  constexpr int kTicks = 3600;
  kestu_bench_bots_init(bots.get(), 7, kPlayers);
  kestu_bench_bots_init(other.get(), 7, kPlayers);
  // last starts at 1000, outside any stick value, so each bot's first tick counts as a change; the
  // tick > 0 check keeps that change from ending a run.
  std::vector<int> run(kPlayers, 0), last(kPlayers, 1000);
  int shortest = 1000, jumps = 0, uses = 0;
  for (int tick = 0; tick < kTicks; ++tick) {
    kestu_bench_bots_record(bots.get(), uint64_t(tick), record.get());
    kestu_bench_bots_record(other.get(), uint64_t(tick), again.get());
    // Comparing whole records shows the two sets, seeded alike, stay identical for all 3600 ticks.
    ASSERT_EQ(0, std::memcmp(record.get(), again.get(), sizeof *record));
    for (int i = 0; i < kPlayers; ++i) {
      const kestu_input& in = record->inputs[i];
      EXPECT_GE(in.stick_x, -127);
      // The mask 12 leaves only buttons 4 (jump) and 8 (use).
      EXPECT_EQ(in.buttons & ~12, 0);
      jumps += (in.buttons & 4) != 0;
      uses += (in.buttons & 8) != 0;
      if (in.stick_x != last[i]) {
        if (tick > 0 && run[i] > 0) shortest = std::min(shortest, run[i]);
        run[i] = 0;
        last[i] = in.stick_x;
      }
      ++run[i];
    }
  }
  // The shortest hold seen is the drawn minimum of 10 ticks plus the tick it was drawn on.
  EXPECT_EQ(shortest, 11);
  // This is half of one jump per 120 ticks per bot: 8*3600/120/2 = 120; the next line gives half
  // of one use per 300 ticks, 8*3600/300/2 = 48.
  EXPECT_GT(jumps, kPlayers * kTicks / 120 / 2);
  EXPECT_GT(uses, kPlayers * kTicks / 300 / 2);

  kestu_bench_bots_init(bots.get(), 7, kPlayers);
  kestu_bench_bots_init(other.get(), 8, kPlayers);
  kestu_bench_bots_record(bots.get(), 0, record.get());
  kestu_bench_bots_record(other.get(), 0, again.get());
  EXPECT_NE(0, std::memcmp(record.get(), again.get(), sizeof *record));
}

}  // namespace
