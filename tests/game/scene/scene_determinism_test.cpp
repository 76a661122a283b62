// Every peer must compute the same scene bits: the body hash and the engine's
// deep hash after every tick agree for 1, 2, 4 and 8 workers, for a world
// built while the 4-lane contact solver was asked for, and on a second run;
// and the bits are the pinned ones.
#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "game/kestu_game.h"
#include "tests/pinned_hashes.h"

namespace {

#ifdef KESTU_SANITIZE
constexpr int kTicks = 120;
constexpr int kScale = 5;  // the sanitizer build steps a fifth of each scene
#else
constexpr int kTicks = 600;
constexpr int kScale = 1;
#endif

struct SceneCase {
  const char* name;
  int count;
  uint64_t seed;
};

void PrintTo(const SceneCase& scene, std::ostream* out) { *out << scene.name << " " << scene.count; }

struct RunOptions {
  int workers;
  bool fourLanes;
};

// Per tick: the scene's body hash and the engine's deep hash.
std::vector<uint64_t> RunScene(const SceneCase& scene, RunOptions options) {
  if (options.fourLanes) kpSetSIMDWidth(4);
  kestu_scene s;
  bool built = kestu_scene_build(&s, scene.name, scene.count / kScale, scene.seed, options.workers);
  // A world keeps the width it was built with.
  kpSetSIMDWidth(0);
  std::vector<uint64_t> hashes;
  if (built) {
    hashes.reserve(size_t(2 * kTicks));
    for (int tick = 0; tick < kTicks; ++tick) {
      kestu_scene_step(&s);
      hashes.push_back(kestu_scene_body_hash(&s));
      hashes.push_back(kpWorld_GetStateHash(s.world));
    }
  }
  kestu_scene_destroy(&s);
  return hashes;
}

// The scene's row name in the pinned table: what it builds and how long it runs.
std::string PinName(const SceneCase& scene) {
  char name[80];
  snprintf(name, sizeof(name), "scene %s %d seed %llu, %d ticks", scene.name, scene.count / kScale,
           static_cast<unsigned long long>(scene.seed), kTicks);
  return name;
}

class SceneDeterminismTest : public ::testing::TestWithParam<SceneCase> {};

TEST_P(SceneDeterminismTest, HashesAgreeForEveryWorkerCountAndLaneWidth) {
  const SceneCase& scene = GetParam();
  std::vector<uint64_t> reference = RunScene(scene, {1, false});
  ASSERT_EQ(reference.size(), size_t(2 * kTicks));
  uint64_t stepsHash = pinned_hashes::kStepsHashBasis;
  for (uint64_t hash : reference) stepsHash = pinned_hashes::FoldStepHash(stepsHash, hash);
  EXPECT_TRUE(pinned_hashes::MatchesPin(PinName(scene), reference.back(), stepsHash));
  const RunOptions runs[] = {{2, false}, {4, false}, {8, false}, {1, true}, {8, true}, {1, false}};
  for (const RunOptions& options : runs) {
    std::vector<uint64_t> got = RunScene(scene, options);
    ASSERT_EQ(got.size(), reference.size());
    size_t first = 0;
    while (first < got.size() && got[first] == reference[first]) ++first;
    EXPECT_EQ(first, got.size()) << options.workers << " workers" << (options.fourLanes ? ", 4 lanes" : "")
                                 << ": first differing tick " << first / 2;
  }
}

INSTANTIATE_TEST_SUITE_P(Scenes, SceneDeterminismTest,
                         ::testing::Values(SceneCase{"pile", 1000, 7}, SceneCase{"mixed", 300, 0},
                                           SceneCase{"tumbler", 500, 0}, SceneCase{"pyramid", 20, 0}),
                         [](const ::testing::TestParamInfo<SceneCase>& info) { return info.param.name; });

}  // namespace
