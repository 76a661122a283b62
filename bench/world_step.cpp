// Steps per second of whole world steps: a pyramid of 20 rows, a rain of
// 1000 mixed shapes, mixed stacks on a slope, a pyramid of 100 rows, an 8 by
// 8 grid of jointed boxes and a pyramid of 40 rows, each with 1, 2, 4 and 8
// workers and with the 4-lane and the 8-lane contact solver. Sleep is off so
// every measured step does the full work; each scene first runs 60 steps so
// its contacts exist.
//
// The large pyramids (5050 and 820 boxes) are where more workers should pay
// off; the 100-row one gives its solver stages several blocks per worker.
// Smaller scenes are dominated by stage syncs. The joint grid is the
// smallest: every stage has a few tiny blocks, so it shows what a stage sync
// and a worker wake-up cost; more workers should not make it much slower than
// one.
//
// Arguments: scene (0 pyramid, 1 rain, 2 slope, 3 large pyramid, 4 joint
// grid, 5 pyramid of 40 rows), workers, lanes (4 or 8).
//
// BM_WorldStepSpeedup compares W workers with one on a machine others load
// too: a 1-worker and a W-worker world of the scene step in short alternating
// segments, so a burst of load elsewhere hits both alike, and its "speedup"
// counter is the median of the segments' speed ratios (above 1: W workers
// are faster). Its time is a W-worker segment; its items are W-worker steps.
//
// BM_MachineStages shows what the machine itself allows: one colour stage of
// the 100-row pyramid in shape (2560 records, each reading and writing two of
// 5120 states) split among N threads with data of their own, which meet at a
// barrier after each round, against the same rounds on one thread. Its
// "speedup" counter is the median ratio of the one-thread round time to the
// N-thread one: nothing crosses between threads but the barrier, so it is the
// ceiling for BM_WorldStepSpeedup's figure at N workers on this machine.
//
// BM_Anchor is the step a room server pays for one busy room: a 40-row
// pyramid of 1 m boxes in a 120 m walled box, with 1500 bodies dropped at
// random over a 110 by 70 m area above it (circles, capsules and boxes in
// equal numbers), so all 2320 bodies stay awake. Each run builds the scene,
// steps 30 times, then times the next 200 steps; its counters are the
// world's stage timers averaged over those steps, in microseconds.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "tests/physics/world_scenes.h"

namespace {

using namespace world_scenes;

const char* const kSceneNames[] = {"pyramid20", "rain1000", "slope", "pyramid100", "jointgrid8", "pyramid40"};

// The scene stepped 60 times so its contacts exist, with sleep off so every
// later step does the full work.
kpWorldId MakeScene(int scene, int workers, int lanes) {
  SceneOptions options;
  options.workerCount = workers;
  options.sse2 = lanes == 4;
  kpWorldId worldId = MakeWorld(options);
  switch (scene) {
    case 0:
      BuildPyramid(worldId, 20);
      break;
    case 1:
      BuildRain(worldId, 1000);
      break;
    case 2:
      BuildSlopeStacks(worldId, 10, 8);
      break;
    case 3:
      BuildPyramid(worldId, 100);
      break;
    case 4:
      BuildJointGrid(worldId, 8);
      break;
    default:
      BuildPyramid(worldId, 40);
      break;
  }
  kpWorld_EnableSleeping(worldId, false);
  for (int i = 0; i < 60; ++i) kpWorld_Step(worldId, 1.0f / 60.0f, 4);
  return worldId;
}

void BM_WorldStep(benchmark::State& state) {
  int scene = int(state.range(0));
  int lanes = int(state.range(2));
  if (lanes == 8 && !kpIsAVX2Available()) {
    state.SkipWithError("no AVX2");
    return;
  }
  kpWorldId worldId = MakeScene(scene, int(state.range(1)), lanes);

  for ([[maybe_unused]] auto _ : state) kpWorld_Step(worldId, 1.0f / 60.0f, 4);

  state.SetItemsProcessed(state.iterations());
  state.SetLabel(kSceneNames[scene]);
  kpDestroyWorld(worldId);
}

// The anchor scene. A capsule's core is 0.6 m long; boxes have random
// half-extents. Placement, size and angle come from one fixed sequence.
void BuildAnchor(kpWorldId worldId) {
  BuildPyramid(worldId, 40);
  StaticBox(worldId, {-61.0f, 60.0f}, 0.0f, 1.0f, 61.0f);
  StaticBox(worldId, {61.0f, 60.0f}, 0.0f, 1.0f, 61.0f);
  Lcg rng;
  kpShapeDef shapeDef = kpDefaultShapeDef();
  for (int i = 0; i < 1500; ++i) {
    kpVec2 position = {-55.0f + 110.0f * rng.Next(), 45.0f + 70.0f * rng.Next()};
    kpBodyId body = DynamicBody(worldId, position, 6.2831855f * rng.Next());
    switch (i % 3) {
      case 0: {
        kpCircle circle = {{0.0f, 0.0f}, 0.25f + 0.25f * rng.Next()};
        kpCreateCircleShape(body, &shapeDef, &circle);
        break;
      }
      case 1: {
        kpCapsule capsule = {{-0.3f, 0.0f}, {0.3f, 0.0f}, 0.2f};
        kpCreateCapsuleShape(body, &shapeDef, &capsule);
        break;
      }
      default: {
        kpPolygon box = kpMakeBox(0.2f + 0.3f * rng.Next(), 0.2f + 0.3f * rng.Next());
        kpCreatePolygonShape(body, &shapeDef, &box);
        break;
      }
    }
  }
}

void BM_Anchor(benchmark::State& state) {
  int lanes = int(state.range(1));
  if (lanes == 8 && !kpIsAVX2Available()) {
    state.SkipWithError("no AVX2");
    return;
  }
  SceneOptions options;
  options.workerCount = int(state.range(0));
  options.sse2 = lanes == 4;
  kpWorldId worldId = MakeWorld(options);
  BuildAnchor(worldId);
  kpWorld_EnableSleeping(worldId, false);
  for (int i = 0; i < 30; ++i) kpWorld_Step(worldId, 1.0f / 60.0f, 4);

  kpProfile sum = {};
  for ([[maybe_unused]] auto _ : state) {
    kpWorld_Step(worldId, 1.0f / 60.0f, 4);
    kpProfile p = kpWorld_GetProfile(worldId);
    sum.step += p.step;
    sum.pairs += p.pairs;
    sum.collide += p.collide;
    sum.prepareStages += p.prepareStages;
    sum.solveConstraints += p.solveConstraints;
    sum.finalizeBodies += p.finalizeBodies;
    sum.refit += p.refit;
    sum.sleepIslands += p.sleepIslands;
    sum.sensors += p.sensors;
  }

  double perStep = 1000.0 / double(state.iterations());  // milliseconds summed to microseconds a step
  state.counters["step_us"] = double(sum.step) * perStep;
  state.counters["pairs_us"] = double(sum.pairs) * perStep;
  state.counters["collide_us"] = double(sum.collide) * perStep;
  state.counters["plan_us"] = double(sum.prepareStages) * perStep;
  state.counters["stages_us"] = double(sum.solveConstraints) * perStep;
  state.counters["finalize_us"] = double(sum.finalizeBodies) * perStep;
  state.counters["refit_us"] = double(sum.refit) * perStep;
  state.counters["sleep_us"] = double(sum.sleepIslands) * perStep;
  state.SetItemsProcessed(state.iterations());
  state.SetLabel("anchor");
  kpDestroyWorld(worldId);
}

// Seconds that `steps` steps of the world take.
double TimeSteps(kpWorldId worldId, int steps) {
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < steps; ++i) kpWorld_Step(worldId, 1.0f / 60.0f, 4);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_WorldStepSpeedup(benchmark::State& state) {
  int scene = int(state.range(0));
  int lanes = int(state.range(2));
  if (lanes == 8 && !kpIsAVX2Available()) {
    state.SkipWithError("no AVX2");
    return;
  }
  kpWorldId one = MakeScene(scene, 1, lanes);
  kpWorldId many = MakeScene(scene, int(state.range(1)), lanes);
  // Segments of about 5 ms at one worker: short enough that the load
  // elsewhere changes little between the two, long enough to time.
  int steps = 1;
  while (steps < 1000 && TimeSteps(one, steps) < 0.005) steps *= 2;

  std::vector<double> ratios;
  for ([[maybe_unused]] auto _ : state) {
    // Alternate which world goes first, so neither always follows the other.
    bool manyFirst = ratios.size() % 2 == 1;
    double manySeconds = manyFirst ? TimeSteps(many, steps) : 0.0;
    double oneSeconds = TimeSteps(one, steps);
    if (!manyFirst) manySeconds = TimeSteps(many, steps);
    state.SetIterationTime(manySeconds);
    ratios.push_back(oneSeconds / manySeconds);
  }

  state.SetItemsProcessed(int64_t(state.iterations()) * steps);
  std::sort(ratios.begin(), ratios.end());
  if (!ratios.empty()) state.counters["speedup"] = ratios[ratios.size() / 2];
  state.SetLabel(kSceneNames[scene]);
  kpDestroyWorld(many);
  kpDestroyWorld(one);
}

// A share of a stage: records that each read two states and write both
// back, as a contact does with its two bodies.
struct StageWork {
  struct Lane {
    int a, b;
    float k[8];
    float impulse;
  };
  struct Body {
    float v[8];
  };
  std::vector<Lane> lanes;
  std::vector<Body> bodies;

  StageWork(int laneCount, uint32_t seed) : lanes(size_t(laneCount)), bodies(size_t(2 * laneCount)) {
    int bodyCount = 2 * laneCount;
    for (Lane& lane : lanes) {
      seed = seed * 1664525u + 1013904223u;
      lane.a = int(seed >> 8) % bodyCount;
      seed = seed * 1664525u + 1013904223u;
      lane.b = int(seed >> 8) % bodyCount;
      for (float& k : lane.k) k = 0.25f;
      lane.impulse = 0.0f;
    }
    for (Body& body : bodies) std::fill(std::begin(body.v), std::end(body.v), 1.0f);
  }

  void Run() {
    for (Lane& lane : lanes) {
      Body& a = bodies[size_t(lane.a)];
      Body& b = bodies[size_t(lane.b)];
      float relative = 0.0f;
      for (int j = 0; j < 8; ++j) relative += lane.k[j] * (b.v[j] - a.v[j]);
      float impulse = -0.5f * relative;
      lane.impulse += impulse;
      for (int j = 0; j < 8; ++j) {
        a.v[j] -= impulse * lane.k[j];
        b.v[j] += impulse * lane.k[j];
      }
    }
  }
};

void BM_MachineStages(benchmark::State& state) {
  int threads = int(state.range(0));
  const int stageLanes = 2560;
  StageWork whole(stageLanes, 1);
  std::vector<StageWork> work;
  work.reserve(size_t(threads));
  for (int t = 0; t < threads; ++t) work.emplace_back(stageLanes / threads, uint32_t(t + 1));
  // A round is published by bumping `round`; helpers leave when it is -1.
  alignas(64) std::atomic<int> round{0};
  alignas(64) std::atomic<int> arrived{0};
  std::vector<std::thread> helpers;
  helpers.reserve(size_t(threads));
  for (int t = 1; t < threads; ++t) {
    helpers.emplace_back([&, t] {
      int seen = 0;
      for (;;) {
        kpSpinWait spin;
        int now = round.load();
        while (now == seen) {
          spin.Wait();
          now = round.load();
        }
        if (now < 0) return;
        work[size_t(t)].Run();
        seen = now;
        arrived.fetch_add(1);
      }
    });
  }
  const int rounds = 200;
  int published = 0;
  auto seconds = [](auto start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  std::vector<double> ratios;
  for ([[maybe_unused]] auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    for (int r = 0; r < rounds; ++r) whole.Run();
    double one = seconds(start);
    start = std::chrono::steady_clock::now();
    for (int r = 0; r < rounds; ++r) {
      arrived.store(0);
      round.store(++published);
      work[0].Run();
      kpSpinWait spin;
      while (arrived.load() != threads - 1) spin.Wait();
    }
    double many = seconds(start);
    state.SetIterationTime(many);
    ratios.push_back(one / many);
  }
  round.store(-1);
  for (std::thread& helper : helpers) helper.join();
  std::sort(ratios.begin(), ratios.end());
  if (!ratios.empty()) state.counters["speedup"] = ratios[ratios.size() / 2];
}

BENCHMARK(BM_WorldStep)
    ->ArgNames({"scene", "workers", "lanes"})
    ->ArgsProduct({{0, 1, 2, 3, 4, 5}, {1, 2, 4, 8}, {4, 8}})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

BENCHMARK(BM_WorldStepSpeedup)
    ->ArgNames({"scene", "workers", "lanes"})
    ->ArgsProduct({{0, 1, 2, 3, 4, 5}, {2, 4, 8}, {4, 8}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

BENCHMARK(BM_Anchor)
    ->ArgNames({"workers", "lanes"})
    ->ArgsProduct({{1, 2, 4, 8}, {4, 8}})
    ->Iterations(200)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

BENCHMARK(BM_MachineStages)->ArgName("threads")->Arg(2)->Arg(4)->Arg(8)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
