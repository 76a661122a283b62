// Ticks per second of whole room steps: the test scenes "pyramid" of 24 rows
// (300 boxes), "pile", "mixed" and "tumbler" of 300 bodies, each with four
// players on seeded inputs, 600 ticks from creation, at 1 and 4 workers. A
// tick lasts 16.7 ms; one worker should step each scene in well under 1 ms.
// Room creation and the records are made outside the timed span.
//
// Arguments: scene (0 pyramid, 1 pile, 2 mixed, 3 tumbler), workers.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "game/kestu_game.h"

namespace {

constexpr int kTicks = 600;
constexpr uint32_t kPlayers[4] = {1, 2, 3, 4};

struct Scene {
  const char* name;
  int count;
};
const Scene kScenes[] = {{"pyramid", 24}, {"pile", 300}, {"mixed", 300}, {"tumbler", 300}};

// The same 600 records for every run: joins at tick 0, then buttons and
// sticks from a fixed generator, so players walk, jump, shoot and spawn.
std::vector<kestu_record> Records() {
  std::vector<kestu_record> records(kTicks);
  uint64_t state = 12345;
  auto next = [&state] {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return uint32_t(state >> 33);
  };
  uint8_t held[4] = {};
  for (int t = 0; t < kTicks; ++t) {
    kestu_record& r = records[size_t(t)];
    std::memset(&r, 0, sizeof r);
    r.tick = uint64_t(t);
    if (t == 0) {
      for (uint32_t id : kPlayers) {
        kestu_event& e = r.events[r.event_count++];
        e.kind = KESTU_EVENT_JOIN;
        e.value[0] = id;
      }
    }
    for (int p = 0; p < 4; ++p) {
      if (next() % 8 == 0) held[p] ^= uint8_t(1u << (next() % 8));
      r.inputs[r.input_count++] = {kPlayers[p], held[p], int8_t(int(next() % 255) - 127),
                                   int8_t(int(next() % 255) - 127)};
    }
    kestu_record_normalize(&r);
  }
  return records;
}

void BM_RoomStep(benchmark::State& state) {
  const Scene& scene = kScenes[state.range(0)];
  int workers = int(state.range(1));
  static const std::vector<kestu_record> records = Records();
  kestu_roomdef def{};
  kestu_text_set(def.name, KESTU_ROOM_NAME_SIZE, scene.name);
  def.count = scene.count;
  def.seed = 7;
  def.box_limit = 600;
  def.player_limit = 8;
  for ([[maybe_unused]] auto _ : state) {
    state.PauseTiming();
    kestu_room* room = kestu_room_create(&def, workers);
    state.ResumeTiming();
    for (const kestu_record& r : records) {
      if (kestu_room_step(room, &r) != 0) state.SkipWithError("step failed");
    }
    state.PauseTiming();
    kestu_room_destroy(room);
    state.ResumeTiming();
  }
  state.SetLabel(scene.name);
  state.counters["ticks_per_s"] = benchmark::Counter(double(state.iterations()) * kTicks, benchmark::Counter::kIsRate);
  state.counters["time_per_tick"] = benchmark::Counter(double(state.iterations()) * kTicks,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_RoomStep)
    ->ArgsProduct({{0, 1, 2, 3}, {1, 4}})
    ->ArgNames({"scene", "workers"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
