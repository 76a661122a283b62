// Images of stepping worlds: a world rebuilt from the image taken at step k,
// as a new world or in place over the old one, steps on to the same deep
// state hash at every step as the world that wrote it, for 1 and 8 workers.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "physics/kp.h"
#include "physics/world/world.h"
#include "tests/physics/io/snapshot_scenes.h"
#include "tests/physics/world/world_checks.h"
#include "tests/physics/world_scenes.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr float kDt = 1.0f / 60.0f;
#ifdef KESTU_SANITIZE
constexpr int kContinue = 100;
constexpr int kPyramidRows = 10, kRainCount = 100, kStacks = 4, kStackHeight = 5, kGrid = 6;
#else
constexpr int kContinue = 300;
constexpr int kPyramidRows = 20, kRainCount = 200, kStacks = 6, kStackHeight = 6, kGrid = 8;
#endif

Bytes Image(kpWorldId id) {
  int size = kpWorld_GetSnapshot(id, nullptr, 0);
  Bytes image(size_t(size > 0 ? size : 0));
  EXPECT_EQ(kpWorld_GetSnapshot(id, image.data(), size), size);
  return image;
}

// The stack allocator's high-water mark (the last word of the capacity marks)
// depends on the worker count; no result does.
constexpr int kArenaMarkOffset = 16 + 84;
Bytes WithoutArenaMark(Bytes image) {
  memset(image.data() + kArenaMarkOffset, 0, 4);
  return image;
}

void Step(kpWorldId id, int steps) {
  for (int i = 0; i < steps; ++i) kpWorld_Step(id, kDt, 4);
}

std::vector<uint64_t> StepAndHash(kpWorldId id, int steps) {
  std::vector<uint64_t> hashes;
  for (int i = 0; i < steps; ++i) {
    kpWorld_Step(id, kDt, 4);
    hashes.push_back(kpWorld_GetStateHash(id));
  }
  return hashes;
}

int FirstDifference(const std::vector<uint64_t>& got, const std::vector<uint64_t>& expected) {
  for (size_t i = 0; i < expected.size(); ++i) {
    if (i >= got.size() || got[i] != expected[i]) return int(i);
  }
  return -1;
}

struct Scene {
  const char* name;
  std::function<void(kpWorldId)> build;
  int snapshotStep;  // k
};

const Scene kScenes[] = {
    {"pyramid", [](kpWorldId id) { world_scenes::BuildPyramid(id, kPyramidRows); }, 20},
    {"rain", [](kpWorldId id) { world_scenes::BuildRain(id, kRainCount); }, 120},
    {"slope stacks", [](kpWorldId id) { world_scenes::BuildSlopeStacks(id, kStacks, kStackHeight); }, 60},
    {"joint grid", [](kpWorldId id) { world_scenes::BuildJointGrid(id, kGrid); }, 60},
    {"every joint kind", [](kpWorldId id) { snapshot_scenes::BuildJointKinds(id); }, 100},
    {"random records", [](kpWorldId id) { snapshot_scenes::BuildRandomWorld(id, 17, 150); }, 45},
};

kpWorldId BuildAt(const Scene& scene, int workers) {
  world_scenes::SceneOptions options;
  options.workerCount = workers;
  kpWorldId id = world_scenes::MakeWorld(options);
  scene.build(id);
  Step(id, scene.snapshotStep);
  return id;
}

// The reference runs on one worker; worker counts give the same bits, so the
// 8-worker worlds must meet the same hashes.
void ExpectRestoredWorldsContinueAlike(const Scene& scene) {
  SCOPED_TRACE(scene.name);
  kpWorldId original = BuildAt(scene, 1);
  EXPECT_EQ(world_checks::CheckWorld(kpGetWorldFromId(original)), "");
  Bytes image = Image(original);
  std::vector<uint64_t> expected = StepAndHash(original, kContinue);
  EXPECT_NE(expected.front(), expected.back());  // the scene still moves

  for (int workers : {1, 8}) {
    SCOPED_TRACE(std::to_string(workers) + " workers");
    kpWorldId copy = kpCreateWorldFromSnapshot(image.data(), int(image.size()), workers);
    ASSERT_TRUE(kpWorld_IsValid(copy));
    EXPECT_EQ(FirstDifference(StepAndHash(copy, kContinue), expected), -1) << "new world";

    // In place, over the world that wrote the image and has stepped on since.
    kpWorldId old = workers == 1 ? original : BuildAt(scene, workers);
    if (workers != 1) {
      EXPECT_EQ(WithoutArenaMark(Image(old)), WithoutArenaMark(image));
    }
    ASSERT_TRUE(kpWorld_RestoreFromSnapshot(old, image.data(), int(image.size())));
    EXPECT_EQ(FirstDifference(StepAndHash(old, kContinue), expected), -1) << "in place";
    EXPECT_EQ(Image(old), Image(copy));
    kpDestroyWorld(copy);
    if (old.index1 != original.index1) kpDestroyWorld(old);
  }
  kpDestroyWorld(original);
}

TEST(SnapshotStep, RestoredWorldsContinueToTheSameDeepHash) {
  for (const Scene& scene : kScenes) ExpectRestoredWorldsContinueAlike(scene);
}

// Seeded byte flips of images of stepped worlds: each is refused, or it gives a
// consistent world that steps, hashes and writes without a fault.
TEST(SnapshotStep, FlippedImagesOfSteppedWorldsAreRefusedOrStep) {
  struct Source {
    const Scene* scene;
    int trials;
  };
#ifdef KESTU_SANITIZE
  const Source sources[] = {{&kScenes[4], 150}, {&kScenes[5], 150}};
#else
  const Source sources[] = {{&kScenes[4], 400}, {&kScenes[5], 400}};
#endif
  std::mt19937 rng(7);
  for (const Source& source : sources) {
    SCOPED_TRACE(source.scene->name);
    kpWorldDef def = kpDefaultWorldDef();
    kpWorldId worldId = kpCreateWorld(&def);
    source.scene->build(worldId);
    Step(worldId, source.scene->snapshotStep);
    Bytes image = Image(worldId);
    kpDestroyWorld(worldId);

    int accepted = 0;
    for (int trial = 0; trial < source.trials; ++trial) {
      Bytes flipped = image;
      int flips = 1 + int(rng() % 4);
      for (int k = 0; k < flips; ++k) {
        size_t at = 16 + rng() % (flipped.size() - 16);
        flipped[at] ^= uint8_t(1u << (rng() % 8));
      }
      kpWorldId id = kpCreateWorldFromSnapshot(flipped.data(), int(flipped.size()), 1 + int(rng() % 2) * 3);
      if (id.index1 == 0) continue;
      accepted += 1;
      ASSERT_EQ(world_checks::CheckWorld(kpGetWorldFromId(id)), "") << trial;
      Step(id, 8);
      ASSERT_EQ(world_checks::CheckWorld(kpGetWorldFromId(id)), "") << trial;
      kpWorld_GetStateHash(id);
      Image(id);
      kpDestroyWorld(id);
    }
    EXPECT_GT(accepted, 0);
  }
}

}  // namespace
