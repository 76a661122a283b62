// The same scene stepped with 1, 2, 4 and 8 workers and with the 4-lane and
// 8-lane contact solvers must give the same bits at every step, and those
// bits must be the pinned ones.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "physics/world/world.h"
#include "tests/physics/world_scenes.h"
#include "tests/pinned_hashes.h"

namespace {

using namespace world_scenes;

// The sanitizer build steps smaller scenes for fewer steps: a pyramid of 10
// rows, 200 raining bodies, 4 stacks of 6, 240 steps.
#ifdef KESTU_SANITIZE
constexpr int kSteps = 240;
constexpr int kPyramidRows = 10;
constexpr int kRainCount = 200;
constexpr int kStacks = 4, kStackHeight = 6;
constexpr int kJointGridSize = 6;
constexpr int kChurnCount = 100;
#else
constexpr int kSteps = 600;
constexpr int kPyramidRows = 20;
constexpr int kRainCount = 1000;
constexpr int kStacks = 10, kStackHeight = 8;
constexpr int kJointGridSize = 8;
constexpr int kChurnCount = 300;
#endif

enum Scene { kPyramid, kRain, kSlope, kJointGrid, kChurn };

// Builds the scene; a stirred one keeps what it stirs in `churn`.
void Build(kpWorldId worldId, Scene scene, Churn* churn) {
  switch (scene) {
    case kPyramid:
      BuildPyramid(worldId, kPyramidRows);
      break;
    case kRain:
      BuildRain(worldId, kRainCount);
      break;
    case kSlope:
      BuildSlopeStacks(worldId, kStacks, kStackHeight);
      break;
    case kJointGrid:
      BuildJointGrid(worldId, kJointGridSize);
      break;
    case kChurn:
      *churn = BuildChurn(worldId, kChurnCount);
      break;
  }
}

std::vector<uint64_t> Run(Scene scene, const SceneOptions& options) {
  kpWorldId worldId = MakeWorld(options);
  Churn churn;
  Build(worldId, scene, &churn);
  std::vector<uint64_t> hashes;
  hashes.reserve(kSteps);
  for (int i = 0; i < kSteps; ++i) {
    if (scene == kChurn) StirChurn(churn, i);
    kpWorld_Step(worldId, 1.0f / 60.0f, 4);
    // The deep state hash peers compare, with the bodies and the step's events.
    hashes.push_back(kpWorld_GetStateHash(worldId) ^ HashBodies(worldId));
  }
  kpDestroyWorld(worldId);
  return hashes;
}

// The scene's row name in the pinned table.
std::string PinName(Scene scene) {
  std::string name;
  switch (scene) {
    case kPyramid:
      name = "pyramid " + std::to_string(kPyramidRows) + " rows";
      break;
    case kRain:
      name = "rain " + std::to_string(kRainCount);
      break;
    case kSlope:
      name = "slope " + std::to_string(kStacks) + " stacks of " + std::to_string(kStackHeight);
      break;
    case kJointGrid:
      name = "joint grid " + std::to_string(kJointGridSize);
      break;
    case kChurn:
      name = "churn " + std::to_string(kChurnCount);
      break;
  }
  return name + ", " + std::to_string(kSteps) + " steps";
}

void ExpectSameForEveryWorkerCountAndWidth(Scene scene) {
  SceneOptions reference;
  reference.workerCount = 1;
  reference.sse2 = true;
  std::vector<uint64_t> expected = Run(scene, reference);
  uint64_t stepsHash = pinned_hashes::kStepsHashBasis;
  for (uint64_t hash : expected) stepsHash = pinned_hashes::FoldStepHash(stepsHash, hash);
  EXPECT_TRUE(pinned_hashes::MatchesPin(PinName(scene), expected.back(), stepsHash));
  std::vector<SceneOptions> runs;
  for (int workers : {1, 2, 4, 8}) {
    for (bool sse2 : {true, false}) {
      if (workers > 1 || !sse2) runs.push_back({workers, sse2, false});
    }
  }
  // Small stages normally stay with the main worker; shared, they must give
  // the same bits.
  runs.push_back({4, false, true});
  runs.push_back({8, true, true});
  for (const SceneOptions& options : runs) {
    std::vector<uint64_t> got = Run(scene, options);
    int firstDifference = -1;
    for (int i = 0; i < kSteps && firstDifference < 0; ++i) {
      if (got[size_t(i)] != expected[size_t(i)]) firstDifference = i;
    }
    EXPECT_EQ(firstDifference, -1) << "workers " << options.workerCount << (options.sse2 ? " 4-lane" : " widest")
                                   << (options.shareEveryStage ? ", every stage shared" : "");
  }
}

TEST(WorldDeterminism, PyramidIsTheSameForEveryWorkerCountAndWidth) { ExpectSameForEveryWorkerCountAndWidth(kPyramid); }
TEST(WorldDeterminism, RainIsTheSameForEveryWorkerCountAndWidth) { ExpectSameForEveryWorkerCountAndWidth(kRain); }
TEST(WorldDeterminism, SlopeStacksAreTheSameForEveryWorkerCountAndWidth) {
  ExpectSameForEveryWorkerCountAndWidth(kSlope);
}
TEST(WorldDeterminism, JointGridIsTheSameForEveryWorkerCountAndWidth) {
  ExpectSameForEveryWorkerCountAndWidth(kJointGrid);
}
TEST(WorldDeterminism, ChurnedPileIsTheSameForEveryWorkerCountAndWidth) {
  ExpectSameForEveryWorkerCountAndWidth(kChurn);
}

}  // namespace
