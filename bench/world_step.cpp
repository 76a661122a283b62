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
#include <benchmark/benchmark.h>

#include "tests/physics/world_scenes.h"

namespace {

using namespace world_scenes;

const char* const kSceneNames[] = {"pyramid20", "rain1000", "slope", "pyramid100", "jointgrid8", "pyramid40"};

void BM_WorldStep(benchmark::State& state) {
  int scene = int(state.range(0));
  int lanes = int(state.range(2));
  if (lanes == 8 && !kpIsAVX2Available()) {
    state.SkipWithError("no AVX2");
    return;
  }
  SceneOptions options;
  options.workerCount = int(state.range(1));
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

  for ([[maybe_unused]] auto _ : state) kpWorld_Step(worldId, 1.0f / 60.0f, 4);

  state.SetItemsProcessed(state.iterations());
  state.SetLabel(kSceneNames[scene]);
  kpDestroyWorld(worldId);
}

BENCHMARK(BM_WorldStep)
    ->ArgNames({"scene", "workers", "lanes"})
    ->ArgsProduct({{0, 1, 2, 3, 4, 5}, {1, 2, 4, 8}, {4, 8}})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
