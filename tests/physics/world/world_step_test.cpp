// Tests of the world step: integration, resting and sleeping, islands, overflow, events and refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "physics/kp.h"
#include "physics/solver/solver.h"
#include "physics/world/world.h"
#include "tests/physics/world/world_checks.h"
#include "tests/physics/world_scenes.h"

namespace {

constexpr float kDt = 1.0f / 60.0f;

// Copies the float's bytes rather than casting the pointer, so tests can compare exact bit
// patterns, where -0 and +0 differ and rounding changes show.
uint32_t Bits(float f) {
  uint32_t u;
  memcpy(&u, &f, 4);
  return u;
}

// Body handles are one-based in index1, with 0 meaning no body, so slot index1 - 1 of the world's
// body array holds the record.
kpBody* Body(kpWorldId worldId, kpBodyId bodyId) {
  return kpGetWorldFromId(worldId)->bodies.data + (bodyId.index1 - 1);
}

// The tests read positions (center, transform) from the sim and velocities from the state; both
// are looked up through the body record on every call.
kpBodySim* Sim(kpWorldId worldId, kpBodyId bodyId) {
  return kpGetBodySim(kpGetWorldFromId(worldId), Body(worldId, bodyId));
}

kpBodyState* State(kpWorldId worldId, kpBodyId bodyId) {
  return kpGetBodyState(kpGetWorldFromId(worldId), Body(worldId, bodyId));
}

// Only bodies in the awake solver set count, so 0 means every dynamic body has gone to sleep;
// static bodies sit in a set of their own.
int AwakeBodyCount(kpWorldId worldId) { return kpGetWorldFromId(worldId)->solverSets.data[kp_awakeSet].bodySims.count; }

// Each test gets a fresh default world, destroyed in TearDown; world_ caches the internal world so
// tests can read and poke its fields.
class WorldStepTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kpWorldDef def = kpDefaultWorldDef();
    worldId_ = kpCreateWorld(&def);
    world_ = kpGetWorldFromId(worldId_);
  }
  void TearDown() override { kpDestroyWorld(worldId_); }

  // The box is centred at y = -1 with half height 1, so its top is at y = 0; the default half
  // width spans x from -20 to 20.
  kpBodyId Ground(float halfWidth = 20.0f) {
    return world_scenes::StaticBox(worldId_, {0.0f, -1.0f}, 0.0f, halfWidth, 1.0f);
  }

  // A caller's def supplies only the other fields, such as name, velocities or locks: type is
  // always forced to dynamic and position to the argument.
  kpBodyId Box(kpVec2 position, float halfWidth, float halfHeight, const kpBodyDef* bodyDef = nullptr) {
    kpBodyDef def = bodyDef != nullptr ? *bodyDef : kpDefaultBodyDef();
    def.type = kpDynamicBody;
    def.position = position;
    kpBodyId body = kpCreateBody(worldId_, &def);
    kpShapeDef shapeDef = kpDefaultShapeDef();
    kpPolygon box = kpMakeBox(halfWidth, halfHeight);
    kpCreatePolygonShape(body, &shapeDef, &box);
    return body;
  }

  // Every step uses the same dt and sub-step count, four by default.
  void Step(int count, float dt = kDt, int subSteps = 4) {
    for (int i = 0; i < count; ++i) kpWorld_Step(worldId_, dt, subSteps);
  }

  kpWorldId worldId_;
  kpWorld* world_;
};

// A lone circle falls for one second (60 steps of 4 sub-steps) with nothing to hit; exact bit
// patterns are checked so that any change in the order or rounding of integration fails the test.
TEST_F(WorldStepTest, FreeFallMatchesTheIntegrators) {
  kpBodyDef def = kpDefaultBodyDef();
  def.type = kpDynamicBody;
  def.position = {0.0f, 10.0f};
  kpBodyId body = kpCreateBody(worldId_, &def);
  kpShapeDef shapeDef = kpDefaultShapeDef();
  kpCircle circle = {{0.0f, 0.0f}, 0.5f};
  kpCreateCircleShape(body, &shapeDef, &circle);
  Step(60);
  EXPECT_EQ(Bits(Sim(worldId_, body)->center.y), 0x409F555Au);
  EXPECT_EQ(Bits(State(worldId_, body)->linearVelocity.y), 0xC1200003u);
}

TEST_F(WorldStepTest, BoxRestsOnGroundAndSleeps) {
  Ground();
  kpBodyId body = Box({0.0f, 3.0f}, 0.5f, 0.5f);
  // 240 steps is four simulated seconds at kDt, within which the box must both land and fall
  // asleep.
  Step(240);
  // Resting within the linear slop of the ground's top, and asleep.
  EXPECT_NEAR(Sim(worldId_, body)->center.y, 1.5f - 1.0f, 0.005f);
  EXPECT_FALSE(kpBody_IsAwake(body));
  // CheckWorld returns an empty string when the world's internal consistency checks pass and a
  // description of the first failure otherwise.
  EXPECT_EQ(world_checks::CheckWorld(world_), "");
}

TEST_F(WorldStepTest, PyramidStandsAndFallsAsleep) {
  // Only the top body is returned; the expected height below is where BuildPyramid's layout puts
  // it once settled.
  kpBodyId top = world_scenes::BuildPyramid(worldId_, 20);
  Step(120);
  kpVec2 settled = Sim(worldId_, top)->center;
  float drift = 0.0f;
  // After 120 settling steps, the largest distance of the top from its settled centre is tracked
  // over ten more seconds, so a slow creep fails as surely as a collapse.
  for (int i = 0; i < 600; ++i) {
    Step(1);
    kpVec2 p = Sim(worldId_, top)->center;
    drift = std::fmax(drift, std::hypot(p.x - settled.x, p.y - settled.y));
  }
  EXPECT_LT(drift, 0.01f);
  EXPECT_NEAR(settled.y, 19.5f, 0.1f);
  EXPECT_EQ(AwakeBodyCount(worldId_), 0);
  EXPECT_EQ(world_checks::CheckWorld(world_), "");
}

// Two boxes on the ground are separate islands; a plank across them joins
// them into one; once the plank is gone and the boxes rest, the island is
// split again and each part falls asleep on its own.
TEST_F(WorldStepTest, IslandsMergeThroughContactsAndSplitWhenTheyEnd) {
  Ground();
  kpBodyId left = Box({-1.5f, 0.5f}, 0.5f, 0.5f);
  kpBodyId right = Box({1.5f, 0.5f}, 0.5f, 0.5f);
  // Both boxes touch the static ground after ten steps, yet their island ids must differ, so
  // contacts with a static body do not join islands.
  Step(10);
  EXPECT_NE(Body(worldId_, left)->islandId, Body(worldId_, right)->islandId);

  // The plank spans x from -2.5 to 2.5 and its bottom is at 1.05, just above both box tops at 1.0,
  // so it drops onto both within the next steps.
  kpBodyId plank = Box({0.0f, 1.3f}, 2.5f, 0.25f);
  Step(20);
  int joined = Body(worldId_, left)->islandId;
  EXPECT_EQ(joined, Body(worldId_, right)->islandId);
  EXPECT_EQ(joined, Body(worldId_, plank)->islandId);
  EXPECT_EQ(world_checks::CheckWorld(world_), "");

  kpDestroyBody(plank);
  // Right after the destroy, before any step, the island only records that constraints were
  // removed; the split itself shows up after stepping.
  EXPECT_GT(world_->islands.data[Body(worldId_, left)->islandId].constraintRemoveCount, 0);
  Step(120);
  EXPECT_NE(Body(worldId_, left)->islandId, Body(worldId_, right)->islandId);
  EXPECT_FALSE(kpBody_IsAwake(left));
  EXPECT_FALSE(kpBody_IsAwake(right));
  // Each box sleeps into a sleeping solver set of its own, not a shared one.
  EXPECT_NE(Body(worldId_, left)->setIndex, Body(worldId_, right)->setIndex);
  EXPECT_EQ(world_checks::CheckWorld(world_), "");
}

// A plank carrying more circles than there are colours puts contacts into
// the overflow colour; the stack still rests and is the same at every width
// and worker count.
TEST(WorldStepOverflow, OverflowContactsRestAndStayDeterministic) {
  uint64_t expected = 0;
  for (int config = 0; config < 4; ++config) {
    world_scenes::SceneOptions options;
    // Config 0 uses one worker with SSE2, config 1 one worker at the native width, config 2 four
    // workers with SSE2 and config 3 four workers at the native width.
    options.workerCount = config < 2 ? 1 : 4;
    options.sse2 = config % 2 == 0;
    kpWorldId worldId = world_scenes::MakeWorld(options);
    world_scenes::StaticBox(worldId, {0.0f, -1.0f}, 0.0f, 40.0f, 1.0f);
    // The plank's half height is 0.25, so centred at y = 0.25 it rests on the ground top at 0.
    kpBodyId plank = world_scenes::DynamicBody(worldId, {0.0f, 0.25f}, 0.0f);
    kpShapeDef shapeDef = kpDefaultShapeDef();
    kpPolygon plankBox = kpMakeBox(16.0f, 0.25f);
    kpCreatePolygonShape(plank, &shapeDef, &plankBox);
    for (int i = 0; i < 30; ++i) {
      // Thirty balls of radius 0.45 at x = -14.5 to 14.5, one apart, land on the plank top at 0.5
      // and should settle at 0.95; every one touches the plank, which piles its contacts past the
      // colour count.
      kpBodyId ball = world_scenes::DynamicBody(worldId, {-14.5f + float(i), 1.0f}, 0.0f);
      kpCircle circle = {{0.0f, 0.0f}, 0.45f};
      kpCreateCircleShape(ball, &shapeDef, &circle);
    }
    bool sawOverflow = false;
    for (int i = 0; i < 120; ++i) {
      kpWorld_Step(worldId, kDt, 4);
      // Overflow is checked after every step, since a single step with overflow contacts is enough
      // for the test.
      sawOverflow =
          sawOverflow || kpGetWorldFromId(worldId)->constraintGraph.colors[KP_OVERFLOW_INDEX].contactSims.count > 0;
    }
    EXPECT_TRUE(sawOverflow);
    kpWorld* world = kpGetWorldFromId(worldId);
    for (int i = 0; i < world->bodies.count; ++i) {
      kpBody* body = world->bodies.data + i;
      if (body->type != kpDynamicBody) continue;
      float y = kpGetBodySim(world, body)->center.y;
      // In a fresh world bodies take slots in creation order: 0 is the ground, 1 the plank and 2
      // to 31 the balls.
      EXPECT_NEAR(y, i == 1 ? 0.25f : 0.95f, 0.01f) << "body " << i;
    }
    uint64_t hash = world_scenes::HashBodies(worldId);
    // Config 0 sets the reference hash; every later width and worker count must reproduce it
    // exactly.
    if (config == 0) expected = hash;
    EXPECT_EQ(hash, expected) << "config " << config;
    kpDestroyWorld(worldId);
  }
}

TEST_F(WorldStepTest, ZeroTimeStepUpdatesContactsButMovesNothing) {
  Ground();
  kpBodyDef def = kpDefaultBodyDef();
  def.type = kpDynamicBody;
  // With half height 0.5 at y = 0.45 the box overlaps the ground top by 0.05, so a contact exists
  // before any motion.
  def.position = {0.0f, 0.45f};
  kpBodyId body = kpCreateBody(worldId_, &def);
  kpShapeDef shapeDef = kpDefaultShapeDef();
  shapeDef.enableContactEvents = true;
  kpPolygon box = kpMakeBox(0.5f, 0.5f);
  kpCreatePolygonShape(body, &shapeDef, &box);
  // A copy is taken because Sim returns a pointer into live data that the step would overwrite.
  kpBodySim before = *Sim(worldId_, body);
  kpWorld_Step(worldId_, 0.0f, 4);
  kpContactEvents events = kpWorld_GetContactEvents(worldId_);
  EXPECT_EQ(events.beginCount, 1);
  EXPECT_EQ(memcmp(&before.transform, &Sim(worldId_, body)->transform, sizeof(kpTransform)), 0);
  EXPECT_EQ(world_->inv_h, 0.0f);
  EXPECT_EQ(world_->inv_dt, 0.0f);
  // A zero step still updates contacts and reports their begin events, but it leaves transforms
  // untouched, zeroes both inverse times and is not counted in stepIndex.
  EXPECT_EQ(world_->stepIndex, 0u);
}

TEST_F(WorldStepTest, SubStepCountBelowOneActsAsOne) {
  kpBodyId a = Box({0.0f, 5.0f}, 0.5f, 0.5f);
  // Box a takes ten steps with one sub-step and is destroyed; b starts from the same place in the
  // same world and takes ten steps with zero sub-steps, and its centre must match a's bit for bit.
  Step(10, kDt, 1);
  kpVec2 withOne = Sim(worldId_, a)->center;
  kpDestroyBody(a);
  kpBodyId b = Box({0.0f, 5.0f}, 0.5f, 0.5f);
  Step(10, kDt, 0);
  EXPECT_EQ(memcmp(&withOne, &Sim(worldId_, b)->center, sizeof(kpVec2)), 0);
}

// Messages are appended to one string, so the expectations below also fix their order and
// newlines.
std::string g_log;
void CaptureLog(const char* message) { g_log += message; }

TEST_F(WorldStepTest, InvalidTimeStepIsRefusedAndChangesNothing) {
  kpBodyId body = Box({0.0f, 5.0f}, 0.5f, 0.5f);
  g_log.clear();
  kpSetLogCallback(CaptureLog);
  kpWorld_Step(worldId_, std::nanf(""), 4);
  // The callback is removed right away so that later tests do not write into g_log.
  kpSetLogCallback(nullptr);
  EXPECT_EQ(g_log, "invalid input: kpIsValidFloat( timeStep ) in kpWorld_Step\n");
  EXPECT_EQ(Sim(worldId_, body)->center.y, 5.0f);
  // A refused step moves nothing and does not advance stepIndex.
  EXPECT_EQ(world_->stepIndex, 0u);
}

TEST_F(WorldStepTest, UnstableBodyIsLoggedByNameOncePerBlowUp) {
  kpBodyDef def = kpDefaultBodyDef();
  def.name = "wobbly";
  kpBodyId body = Box({0.0f, 5.0f}, 0.5f, 0.5f, &def);
  kpBodyId spinner = Box({3.0f, 5.0f}, 0.5f, 0.5f);
  // The named body gets a NaN velocity and the unnamed one an infinite spin; the unnamed one logs
  // with an empty name after the colon.
  State(worldId_, body)->linearVelocity.x = std::nanf("");
  State(worldId_, spinner)->angularVelocity = INFINITY;
  g_log.clear();
  kpSetLogCallback(CaptureLog);
  Step(1);
  EXPECT_EQ(g_log, "unstable: wobbly\nunstable: \n");
  // Still blown up: no line per further step.
  Step(5);
  EXPECT_EQ(g_log, "unstable: wobbly\nunstable: \n");
  // Set right, then blown up again: a new line.
  kpBody_SetTransform(body, {0.0f, 5.0f}, kpRot_identity);
  kpBody_SetLinearVelocity(body, {0.0f, 0.0f});
  // One clean step after the reset is taken before the blow-up, so the body counts as stable in
  // between.
  Step(1);
  State(worldId_, body)->linearVelocity.y = INFINITY;
  Step(3);
  kpSetLogCallback(nullptr);
  // Only wobbly logs again; the spinner never recovered, so it stays silent.
  EXPECT_EQ(g_log, "unstable: wobbly\nunstable: \nunstable: wobbly\n");
}

// A resting stack reuses its manifolds; with recycling off every contact is
// updated in full.
TEST_F(WorldStepTest, RestingContactsAreRecycledUnlessTheDistanceIsZero) {
  Ground();
  Box({0.0f, 0.5f}, 0.5f, 0.5f);
  Box({0.0f, 1.5f}, 0.5f, 0.5f);
  // Sleep is turned off so the stack stays awake and its contacts keep being updated for all 60
  // steps.
  world_->enableSleep = false;
  Step(60);
  int recycled = 0;
  // The counters are summed over every worker's task context; the zero after a single later step
  // shows they count only the last step, not a total.
  for (int w = 0; w < world_->workerCount; ++w) recycled += world_->taskContexts.data[w].recycledContactCount;
  EXPECT_GT(recycled, 0);

  // A recycle distance of zero turns recycling off, so every contact is fully updated from then
  // on.
  kpWorld_SetContactRecycleDistance(worldId_, 0.0f);
  Step(1);
  recycled = 0;
  for (int w = 0; w < world_->workerCount; ++w) recycled += world_->taskContexts.data[w].recycledContactCount;
  EXPECT_EQ(recycled, 0);
}

TEST_F(WorldStepTest, LocksAndTheRotationCapHoldInIntegration) {
  kpBodyDef def = kpDefaultBodyDef();
  // With gravity scaled to zero, only the given velocities move the bodies.
  def.gravityScale = 0.0f;
  def.linearVelocity = {3.0f, 2.0f};
  def.motionLocks.linearX = true;
  def.angularVelocity = 1000.0f;
  kpBodyId capped = Box({0.0f, 0.0f}, 0.5f, 0.5f, &def);
  def.motionLocks.linearX = false;
  def.allowFastRotation = true;
  // The def is reused, so the free body gets the same zero gravity and velocities, only without
  // the x lock and with fast rotation allowed.
  kpBodyId free = Box({10.0f, 0.0f}, 0.5f, 0.5f, &def);
  Step(1);
  // The cap is a quarter turn, pi/4 radians, per step: at 60 steps a second that is about 47.1
  // rad/s, far below 1000, and exact equality shows the cap stores this product.
  float maxAngularSpeed = (0.25f * kpPi) * world_->inv_dt;
  // The x lock keeps x at exactly 0, while the unlocked y velocity of 2 still moves it.
  EXPECT_EQ(Sim(worldId_, capped)->center.x, 0.0f);
  EXPECT_GT(Sim(worldId_, capped)->center.y, 0.0f);
  EXPECT_EQ(State(worldId_, capped)->angularVelocity, maxAngularSpeed);
  EXPECT_EQ(State(worldId_, free)->angularVelocity, 1000.0f);
  EXPECT_GT(Sim(worldId_, free)->center.x, 10.0f);
}

// Positions are integrated four bodies at a time, and the last few of a
// block one at a time: with 0 to 3 bodies in front of them, probes with every
// lock, cap and zero sign pass through every lane and the tail, and must
// come out with the same bits each time.
TEST(WorldStepIntegration, BodiesIntegrateTheSameInEveryLaneAndAlone) {
  struct Probe {
    kpVec2 velocity;
    float angularVelocity;
    bool lockX, lockY, lockZ, fastRotation;
  };
  const Probe probes[] = {
      {{0.5f, -0.25f}, 3.0f, false, false, false, false},    // within every cap
      {{40.0f, 30.0f}, 0.0f, false, false, false, false},    // linear cap
      {{-0.0f, -0.0f}, -0.0f, false, false, false, false},   // zeros of both signs
      {{1.0f, 1.0f}, -500.0f, false, false, false, false},   // angular cap, turning back
      {{1.0f, 1.0f}, 500.0f, false, false, false, true},     // fast rotation allowed
      {{60.0f, -70.0f}, 900.0f, true, false, true, false},   // locks on a capped body
      {{-2.0f, 80.0f}, -900.0f, false, true, false, false},  // lock y, both caps
  };
  // results holds one row per filler count and one state per probe, in probe order.
  std::vector<std::vector<kpBodyState>> results;
  std::vector<uint32_t> cappedFlags;
  // With 0 to 3 plain bodies created first, each probe is shifted into a different lane of the
  // four-wide integration or into the scalar tail.
  for (int fillers = 0; fillers < 4; ++fillers) {
    kpWorldDef worldDef = kpDefaultWorldDef();
    // A linear cap of 20 is exceeded by, for example, the second probe at hypot(40, 30) = 50, but
    // not by the first at about 0.56.
    worldDef.maximumLinearSpeed = 20.0f;
    kpWorldId worldId = kpCreateWorld(&worldDef);
    kpShapeDef shapeDef = kpDefaultShapeDef();
    kpCircle circle = {{0.0f, 0.0f}, 0.25f};
    std::vector<kpBodyId> ids;
    for (int i = 0; i < fillers + int(std::size(probes)); ++i) {
      kpBodyDef def = kpDefaultBodyDef();
      def.type = kpDynamicBody;
      // Bodies sit 3 apart with radius 0.25, so nothing touches and only integration changes their
      // states.
      def.position = {3.0f * float(i), 0.0f};
      if (i >= fillers) {
        const Probe& p = probes[i - fillers];
        def.linearVelocity = p.velocity;
        def.angularVelocity = p.angularVelocity;
        def.motionLocks = {p.lockX, p.lockY, p.lockZ};
        def.allowFastRotation = p.fastRotation;
      }
      kpBodyId id = kpCreateBody(worldId, &def);
      kpCreateCircleShape(id, &shapeDef, &circle);
      if (i >= fillers) ids.push_back(id);
    }
    kpWorld_Step(worldId, kDt, 4);
    std::vector<kpBodyState> states;
    for (kpBodyId id : ids) states.push_back(*State(worldId, id));
    results.push_back(states);
    if (fillers == 0) {
      // Cap flags are read only from the world without fillers; the bitwise comparisons below
      // already tie the other worlds to it.
      for (kpBodyId id : ids) cappedFlags.push_back(Body(worldId, id)->flags & kp_isSpeedCapped);
    }
    kpDestroyWorld(worldId);
  }
  for (int fillers = 1; fillers < 4; ++fillers) {
    for (size_t k = 0; k < std::size(probes); ++k) {
      // memcmp compares whole states, so a flipped zero sign or a one-bit rounding difference in
      // any lane fails.
      EXPECT_EQ(memcmp(&results[0][k], &results[size_t(fillers)][k], sizeof(kpBodyState)), 0)
          << "probe " << k << " behind " << fillers << " bodies";
    }
  }
  // The caps did bite.
  EXPECT_NE(cappedFlags[1], 0u);
  // Spinning at 500 exceeds the angular cap of about 47.1 rad/s.
  EXPECT_NE(cappedFlags[3], 0u);
  // The same spin with fast rotation allowed, at a linear speed of about 1.41, trips neither cap.
  EXPECT_EQ(cappedFlags[4], 0u);
}

TEST_F(WorldStepTest, BallDroppedOnGroundReportsOneHit) {
  Ground();
  kpBodyDef def = kpDefaultBodyDef();
  def.type = kpDynamicBody;
  def.position = {0.0f, 3.0f};
  // The bottom of the radius-0.5 ball starts at 2.5 above the ground top, the h of the expected
  // approach speed.
  kpBodyId ball = kpCreateBody(worldId_, &def);
  kpShapeDef shapeDef = kpDefaultShapeDef();
  shapeDef.enableHitEvents = true;
  kpCircle circle = {{0.0f, 0.0f}, 0.5f};
  kpCreateCircleShape(ball, &shapeDef, &circle);
  int hits = 0;
  for (int i = 0; i < 120; ++i) {
    Step(1);
    // Events are read after every step because each read returns only what the last step produced.
    kpContactEvents events = kpWorld_GetContactEvents(worldId_);
    for (int k = 0; k < events.hitCount; ++k) {
      hits += 1;
      // About sqrt(2 g h) with h = 2.5; the point lies on the ground's top.
      EXPECT_NEAR(events.hitEvents[k].approachSpeed, 7.0f, 0.3f);
      EXPECT_NEAR(events.hitEvents[k].point.y, 0.0f, 0.05f);
    }
  }
  // The ball must be reported exactly once over two seconds, not again while it rests or settles.
  EXPECT_EQ(hits, 1);
}

// A task pair that runs each task only when it is finished.
struct DeferredTask {
  kpTaskCallback* task;
  void* context;
  bool done;
};
// A fixed pool of 64 slots, reused from the start once it is full.
DeferredTask g_deferred[64];
int g_deferredCount = 0;

// The task is only recorded, not run; the returned slot is the handle that finishTask gets back.
void* DeferTask(kpTaskCallback* task, void* taskContext, void* userContext) {
  (void)userContext;
  if (g_deferredCount == 64) g_deferredCount = 0;
  g_deferred[g_deferredCount] = {task, taskContext, false};
  return &g_deferred[g_deferredCount++];
}

// The task runs only when the step waits for it, and done keeps it from running a second time.
void FinishDeferred(void* userTask, void* userContext) {
  (void)userContext;
  auto* deferred = static_cast<DeferredTask*>(userTask);
  if (!deferred->done) deferred->task(deferred->context);
  deferred->done = true;
}

// With one task slot left, the solver enqueues its main worker task and then
// runs out: the secondary workers must be skipped (run inline they would wait
// for a main worker that has not started), and the result must not change.
TEST(WorldStepTasks, SolveCompletesWhenTaskSlotsRunOutBehindADeferredMainWorker) {
  uint64_t hashes[2];
  for (int run = 0; run < 2; ++run) {
    kpWorldDef def = kpDefaultWorldDef();
    if (run == 1) {
      // Run 0 uses the default world; run 1 has four workers whose tasks are deferred until they
      // are finished.
      def.workerCount = 4;
      def.enqueueTask = DeferTask;
      def.finishTask = FinishDeferred;
    }
    kpWorldId worldId = kpCreateWorld(&def);
    world_scenes::BuildPyramid(worldId, 6);
    for (int i = 0; i < 10; ++i) kpWorld_Step(worldId, kDt, 4);

    kpWorld* world = kpGetWorldFromId(worldId);
    // The world is locked by hand because kpSolve is called directly, outside kpWorld_Step, which
    // would otherwise set the lock.
    world->locked = true;
    // One slot below the per-step maximum leaves room for exactly one more enqueued task.
    world->taskCount = KP_MAX_TASKS_PER_STEP - 1;
    kpStepContext context{};
    kpPrepareStepContext(&context, world, kDt, 4);
    kpSolve(world, &context);
    world->locked = false;
    hashes[run] = world_scenes::HashBodies(worldId);
    kpDestroyWorld(worldId);
  }
  // The deferred run with starved task slots must produce the same bodies as the plain
  // single-worker run.
  EXPECT_EQ(hashes[0], hashes[1]);
}

TEST(SolverBlocks, StagesAreSharedOnlyAmongWorkersTheirWorkKeepsBusy) {
  // Most cases pass this value as work per worker; the warm-start case passes 0 instead.
  const int work = KP_STAGE_WORK_PER_WORKER;
  struct Case {
    int stage;
    kpStageItems items;
    int blocks, workers, workPerWorker, expected;
  } cases[] = {
      {kp_stageSolve, {0, 0, 100}, 4, 8, work, 1},     // a small colour stays with the main worker
      {kp_stageSolve, {0, 0, 10000}, 40, 8, work, 8},  // a large one takes every worker
      {kp_stageSolve, {0, 0, 10000}, 3, 8, work, 3},   // never more workers than blocks
      {kp_stageIntegrateVelocities, {10000, 0, 0}, 16, 4, work, 4},
      {kp_stageIntegrateVelocities, {400, 0, 0}, 13, 4, work, 1},  // bodies are cheap
      {kp_stageRestitution, {0, 500, 0}, 8, 4, work, 1},           // joint blocks do nothing here
      {kp_stageWarmStart, {0, 1, 1}, 2, 4, 0, 2},                  // shared by every worker when asked
      {kp_stagePrepareContacts, {0, 0, 0}, 0, 4, work, 1},
  };
  // In every case the count stays within both blocks and workers, except that zero blocks still
  // gets 1; with 0 work per worker, 2 blocks and 4 workers give 2.
  for (const Case& c : cases) {
    EXPECT_EQ(kpGetStageWorkerCount(c.stage, c.items, c.blocks, c.workers, c.workPerWorker), c.expected)
        << "stage " << c.stage << ", " << c.blocks << " blocks";
  }
}

TEST(SolverBlocks, BlockSizesFollowTheBodyAndConstraintCounts) {
  struct Case {
    int count, workers, bodyBlock, constraintBlock;
  } cases[] = {
      {300, 2, 38, 38}, {100, 2, 32, 13}, {128, 1, 32, 32}, {129, 1, 33, 33}, {16, 1, 32, 4}, {17, 1, 32, 5},
  };
  // Every case fits a constraint block of ceil(count / (4 * workers)) and a body block of that
  // with a floor of 32: for 100 over 2 workers, ceil(12.5) = 13 and the body block stays at 32.
  for (const Case& c : cases) {
    EXPECT_EQ(kpGetBodyBlockSize(c.count, c.workers), c.bodyBlock) << c.count;
    EXPECT_EQ(kpGetConstraintBlockSize(c.count, c.workers), c.constraintBlock) << c.count;
  }
}

}  // namespace
