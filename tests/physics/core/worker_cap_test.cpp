// Tests of the worker cap tuner: fed the step times a scene would take at each
// cap, it must settle where steps are fastest, follow the machine when its
// load changes, and spend few steps probing once settled.
#include <gtest/gtest.h>

#include <functional>

#include "physics/kp.h"
#include "physics/core/worker_cap.h"
#include "physics/world/world.h"
#include "tests/physics/world_scenes.h"

namespace {

using StepTime = std::function<float(int cap)>;

struct Tuning {
  kpWorkerCapTuner tuner;
  int workerCount;
  int cap;
  explicit Tuning(int workers) : workerCount(workers), cap(workers) { kpResetWorkerCapTuner(&tuner, workers); }
  // Steps at the cap in use; returns how many of them ran at a cap other than the settled one.
  int Run(int steps, const StepTime& time) {
    int probeSteps = 0;
    for (int i = 0; i < steps; ++i) {
      if (cap != tuner.cap) probeSteps += 1;
      cap = kpTuneWorkerCap(&tuner, workerCount, time(cap));
    }
    return probeSteps;
  }
};

float Min(float a, float b) { return a < b ? a : b; }

TEST(WorkerCap, SettlesWhereStepsAreFastest) {
  struct Case {
    const char* name;
    int workerCount;
    StepTime time;
    int expected;
  };
  const Case cases[] = {
      {"work that divides well keeps every worker", 8, [](int c) { return 4.0f / float(c) + 0.1f; }, 8},
      {"a handover dearer than the work runs alone", 8, [](int c) { return 0.3f + 0.05f * float(c); }, 1},
      {"sharing costs the same at any cap", 8, [](int c) { return c == 1 ? 1.0f : 1.6f; }, 1},
      {"four free processors", 8, [](int c) { return 4.0f / Min(float(c), 4.0f) + 0.1f * float(c); }, 4},
      {"a worker count off the ladder is reached", 5, [](int c) { return 4.0f / float(c); }, 5},
      {"tiny steps still tune", 8, [](int c) { return 0.02f + 0.01f * float(c); }, 1},
  };
  for (const Case& c : cases) {
    Tuning tuning(c.workerCount);
    tuning.Run(2 * KP_CAP_PROBE_MAX_STEPS, c.time);
    EXPECT_EQ(tuning.tuner.cap, c.expected) << c.name;
    // Settled, it probes rarely: a probe at a worse cap costs speed.
    int probeSteps = tuning.Run(2 * KP_CAP_PROBE_MAX_STEPS, c.time);
    EXPECT_LT(probeSteps, 2 * KP_CAP_PROBE_MAX_STEPS / 40) << c.name;
  }
}

TEST(WorkerCap, FollowsTheMachineWhenItsLoadChanges) {
  Tuning tuning(8);
  auto quiet = [](int c) { return 4.0f / float(c) + 0.1f; };
  // Every worker past the first loses its processor now and then.
  auto busy = [](int c) { return 4.0f + 1.5f * float(c - 1); };
  tuning.Run(2000, quiet);
  ASSERT_EQ(tuning.tuner.cap, 8);
  tuning.Run(300, busy);
  EXPECT_EQ(tuning.tuner.cap, 1) << "a busy machine is left quickly";
  tuning.Run(2 * KP_CAP_PROBE_MAX_STEPS, quiet);
  EXPECT_EQ(tuning.tuner.cap, 8) << "a quiet one is found again";
}

TEST(WorkerCap, ProbesTheNeighbouringCapsOnTheLadder) {
  struct Case {
    int cap, workerCount, lower, higher;
  };
  const Case cases[] = {{8, 8, 6, 8}, {6, 8, 4, 8}, {4, 5, 3, 5}, {5, 5, 4, 5}, {1, 8, 1, 2}, {12, 32, 8, 16}};
  for (const Case& c : cases) {
    EXPECT_EQ(kpLowerWorkerCap(c.cap), c.lower) << c.cap;
    EXPECT_EQ(kpHigherWorkerCap(c.cap, c.workerCount), c.higher) << c.cap << " of " << c.workerCount;
  }
}

TEST(WorkerCap, SharingEveryStageKeepsEveryWorker) {
  world_scenes::SceneOptions options;
  options.workerCount = 4;
  options.shareEveryStage = true;
  kpWorldId worldId = world_scenes::MakeWorld(options);
  world_scenes::BuildPyramid(worldId, 4);
  kpWorld* world = kpGetWorldFromId(worldId);
  for (int i = 0; i < 200; ++i) {
    kpWorld_Step(worldId, 1.0f / 60.0f, 4);
    ASSERT_EQ(world->workerCap, 4);
  }
  kpWorld_SetWorkerCount(worldId, 3);
  EXPECT_EQ(world->workerCap, 3) << "a new worker count starts whole";
  kpDestroyWorld(worldId);
}

}  // namespace
