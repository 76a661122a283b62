// The dynamic tree under the broad phase's per-step load: leaves moved in
// place, a refit and a partial rebuild, then box queries and ray casts.
// The rebuild must allocate nothing once its scratch has grown; the
// "allocs" counter shows it.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "physics/collision/dynamic_tree_internal.h"
#include "physics/kp.h"

namespace {

int g_allocations = 0;

void* CountingAlloc(uint64_t size, int alignment) {
  g_allocations += 1;
  return std::aligned_alloc(size_t(alignment), size);
}
void CountingFree(void* mem, uint64_t) { std::free(mem); }

struct Scene {
  kpDynamicTree tree;
  std::vector<kpAABB> boxes;
  uint32_t seed = 12345;

  float Random(float lo, float hi) {
    seed = seed * 1664525u + 1013904223u;
    return lo + (hi - lo) * float(seed >> 8) / 16777216.0f;
  }

  explicit Scene(int count) {
    kpCreateDynamicTreeInternal(&tree, count);
    for (int i = 0; i < count; ++i) {
      float x = Random(-500, 500), y = Random(-500, 500);
      kpAABB box = {{x, y}, {x + Random(0.5f, 2), y + Random(0.5f, 2)}};
      boxes.push_back(box);
      kpCreateTreeProxy(&tree, box, 1, uint64_t(i));
    }
    kpDynamicTree_Rebuild(&tree, true);
  }
  ~Scene() { kpDestroyDynamicTreeInternal(&tree); }

  void Move(size_t i) {
    float dx = Random(-0.1f, 0.1f), dy = Random(-0.1f, 0.1f);
    kpAABB& b = boxes[i];
    b = {{b.lowerBound.x + dx, b.lowerBound.y + dy}, {b.upperBound.x + dx, b.upperBound.y + dy}};
    kpDynamicTree_MarkProxyMoved(&tree, int(i), b);
  }

  // A tenth of the leaves drift, as awake bodies do in a step.
  void Drift() {
    for (size_t i = 0; i < boxes.size(); i += 10) Move(i);
  }

  // Two leaves in three drift, as in a rain of bodies.
  void DriftMost() {
    for (size_t i = 0; i < boxes.size(); ++i) {
      if (i % 3 != 0) Move(i);
    }
  }
};

bool CountHit(int, uint64_t, void* context) {
  *static_cast<int*>(context) += 1;
  return true;
}

float ClosestHit(const kpRayCastInput& input, int, uint64_t, void*) { return input.maxFraction * 0.5f; }

void BM_StepUpdate(benchmark::State& state) {
  Scene scene(int(state.range(0)));
  scene.Drift();
  kpDynamicTree_Refit(&scene.tree);
  kpDynamicTree_Rebuild(&scene.tree, false);  // grows the scratch once
  kpSetAllocator(CountingAlloc, CountingFree);
  g_allocations = 0;
  for ([[maybe_unused]] auto _ : state) {
    scene.Drift();
    kpDynamicTree_Refit(&scene.tree);
    benchmark::DoNotOptimize(kpDynamicTree_Rebuild(&scene.tree, false));
  }
  kpSetAllocator(nullptr, nullptr);
  state.counters["allocs"] = benchmark::Counter(double(g_allocations), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_StepUpdate)->Arg(1000)->Arg(10000);

// Most leaves moved, as when most bodies of a world are falling: the rebuild
// then partitions most of the tree again every step.
void BM_BusyStepUpdate(benchmark::State& state) {
  Scene scene(int(state.range(0)));
  scene.DriftMost();
  kpDynamicTree_Refit(&scene.tree);
  kpDynamicTree_Rebuild(&scene.tree, false);
  for ([[maybe_unused]] auto _ : state) {
    scene.DriftMost();
    kpDynamicTree_Refit(&scene.tree);
    benchmark::DoNotOptimize(kpDynamicTree_Rebuild(&scene.tree, false));
  }
}
BENCHMARK(BM_BusyStepUpdate)->Arg(2500);

void BM_InsertAndRemove(benchmark::State& state) {
  Scene scene(int(state.range(0)));
  for ([[maybe_unused]] auto _ : state) {
    kpAABB box = {{scene.Random(-500, 500), scene.Random(-500, 500)}, {0, 0}};
    box.upperBound = {box.lowerBound.x + 1, box.lowerBound.y + 1};
    int id = kpCreateTreeProxy(&scene.tree, box, 1, 0);
    kpDestroyTreeProxy(&scene.tree, id);
  }
}
BENCHMARK(BM_InsertAndRemove)->Arg(1000)->Arg(10000);

void BM_OverlapQuery(benchmark::State& state) {
  Scene scene(int(state.range(0)));
  int hits = 0;
  for ([[maybe_unused]] auto _ : state) {
    float x = scene.Random(-500, 500), y = scene.Random(-500, 500);
    kpAABB query = {{x, y}, {x + 10, y + 10}};
    kpDynamicTree_OverlapAABB(&scene.tree, query, ~0ull, CountHit, &hits);
  }
  benchmark::DoNotOptimize(hits);
}
BENCHMARK(BM_OverlapQuery)->Arg(1000)->Arg(10000);

void BM_CastRay(benchmark::State& state) {
  Scene scene(int(state.range(0)));
  for ([[maybe_unused]] auto _ : state) {
    kpRayCastInput input = {{scene.Random(-500, 500), scene.Random(-500, 500)},
                            {scene.Random(-200, 200), scene.Random(-200, 200)},
                            1};
    benchmark::DoNotOptimize(kpDynamicTree_CastRay(&scene.tree, input, ~0ull, ClosestHit, nullptr));
  }
}
BENCHMARK(BM_CastRay)->Arg(1000)->Arg(10000);

}  // namespace

BENCHMARK_MAIN();
