// The client's prediction: a full rebase (the room copied around the own
// character into a world of its own and 24 pending inputs replayed) against
// the 8,000 us mark that counts a rebase as slow, and an append of one input.
#include <benchmark/benchmark.h>

#include <vector>

#include "client/prediction/predict.h"
#include "game/kestu_game.h"

namespace {

// A "pile" scene with player 1 standing in it after two seconds.
kestu_room* PileWithPlayer(int bodies) {
  kestu_roomdef def{};
  kestu_text_set(def.name, KESTU_ROOM_NAME_SIZE, "pile");
  def.count = bodies;
  def.seed = 1;
  def.box_limit = 600;
  def.player_limit = 16;
  kestu_room* room = kestu_room_create(&def, 1);
  static kestu_record record;
  for (int t = 0; t < 120; ++t) {
    record = {};
    record.tick = kestu_room_tick(room);
    if (t == 0) {
      record.event_count = 1;
      record.events[0].kind = KESTU_EVENT_JOIN;
      record.events[0].value[0] = 1;
    }
    record.input_count = 1;
    record.inputs[0] = {1, 0, 0, 0};
    kestu_room_step(room, &record);
  }
  return room;
}

void BM_PredictRebase(benchmark::State& state) {
  kestu_room* room = PileWithPlayer(static_cast<int>(state.range(0)));
  kestu_predict* p = kestu_predict_create(8.0f, 2.0f, 12.0f);
  std::vector<kestu_input> inputs(24, kestu_input{1, KESTU_BUTTON_RIGHT, 0, 0});
  uint64_t now = 1000000;
  for ([[maybe_unused]] auto _ : state) {
    inputs[0].buttons ^= KESTU_BUTTON_LEFT;  // the oldest input changes: a full rebase
    kestu_predict_update(p, room, 1, inputs.data(), 24, now += 16667);
  }
  kestu_predict_stats s;
  kestu_predict_stats_get(&s, p);
  state.counters["bodies"] = s.bodies;
  state.counters["slow"] = static_cast<double>(s.slow);
  state.counters["longest_us"] = s.longest_rebase_us;
  kestu_predict_destroy(p);
  kestu_room_destroy(room);
}
BENCHMARK(BM_PredictRebase)->Arg(300)->Arg(600)->Unit(benchmark::kMicrosecond);

void BM_PredictAppend(benchmark::State& state) {
  kestu_room* room = PileWithPlayer(600);
  kestu_predict* p = kestu_predict_create(8.0f, 2.0f, 12.0f);
  std::vector<kestu_input> inputs(24, kestu_input{1, KESTU_BUTTON_RIGHT, 0, 0});
  uint64_t now = 1000000;
  int count = 24;
  for ([[maybe_unused]] auto _ : state) {
    if (count == 24) {
      state.PauseTiming();
      kestu_predict_reset(p);
      kestu_predict_update(p, room, 1, inputs.data(), 0, now += 16667);
      count = 0;
      state.ResumeTiming();
    }
    kestu_predict_update(p, room, 1, inputs.data(), ++count, now += 16667);
  }
  kestu_predict_stats s;
  kestu_predict_stats_get(&s, p);
  state.counters["bodies"] = s.bodies;
  kestu_predict_destroy(p);
  kestu_room_destroy(room);
}
BENCHMARK(BM_PredictAppend)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
