// Tests of the world table, world creation, setters, callbacks, counters and end events.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "physics/kp.h"
#include "physics/solver/solver_context.h"
#include "physics/world/world.h"
#include "platform/platform.h"
#include "tests/physics/world/world_checks.h"

namespace {

// Points at the running fixture's vector between SetUp and TearDown and is null otherwise; each
// message becomes its own entry, so tests can count them.
std::vector<std::string>* g_log = nullptr;
void CaptureLog(const char* message) { g_log->push_back(message); }

uint32_t Bits(float f) {
  uint32_t u;
  memcpy(&u, &f, 4);
  return u;
}

// Worlds made through Create are destroyed in TearDown if still valid, so a failed assertion does
// not leave slots taken in the global world table for later tests.
class WorldTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_log = &log;
    kpSetLogCallback(CaptureLog);
  }
  void TearDown() override {
    for (kpWorldId id : worlds) {
      if (kpWorld_IsValid(id)) kpDestroyWorld(id);
    }
    kpSetLogCallback(nullptr);
    g_log = nullptr;
  }
  kpWorldId Create(const kpWorldDef& def) {
    kpWorldId id = kpCreateWorld(&def);
    // A refused creation returns index1 0 and is not recorded for teardown.
    if (id.index1 != 0) worlds.push_back(id);
    return id;
  }
  kpWorldId Create() { return Create(kpDefaultWorldDef()); }

  std::vector<std::string> log;
  std::vector<kpWorldId> worlds;
};

TEST_F(WorldTest, TableHoldsOneHundredTwentyEightWorlds) {
  int64_t bytesBefore = kpGetByteCount();
  for (int i = 0; i < KP_MAX_WORLDS; ++i) {
    kpWorldId id = Create();
    // A fresh table hands out index1 from 1 to KP_MAX_WORLDS in order.
    ASSERT_EQ(id.index1, i + 1);
    EXPECT_TRUE(kpWorld_IsValid(id));
  }
  kpWorldId refused = Create();
  EXPECT_EQ(refused.index1, 0);
  // Running out of slots is refused without logging.
  EXPECT_TRUE(log.empty());

  // worlds[5] holds index1 6; destroying it frees that one slot.
  kpWorldId old = worlds[5];
  kpDestroyWorld(old);
  EXPECT_FALSE(kpWorld_IsValid(old));
  kpWorldId reused = Create();
  EXPECT_EQ(reused.index1, old.index1);
  // A reused slot bumps its 16-bit generation, wrapping as uint16_t does, so the old handle stays
  // invalid.
  EXPECT_EQ(reused.generation, uint16_t(old.generation + 1));
  EXPECT_TRUE(kpWorld_IsValid(reused));
  EXPECT_FALSE(kpWorld_IsValid(old));

  for (kpWorldId id : worlds) {
    if (kpWorld_IsValid(id)) kpDestroyWorld(id);
  }
  worlds.clear();
  // The byte count returning to its start shows that destroying every world frees all it
  // allocated.
  EXPECT_EQ(kpGetByteCount(), bytesBefore);
}

TEST_F(WorldTest, HandlesOfNoWorldAreInvalid) {
  EXPECT_FALSE(kpWorld_IsValid(kp_nullWorldId));
  // Index 129 lies past the 128-slot table.
  EXPECT_FALSE(kpWorld_IsValid({129, 0}));
  // A slot never used is not a live world even when the numbers line up.
  EXPECT_FALSE(kpWorld_IsValid({1, kpGetWorld(0)->generation}));
  kpWorldId id = Create();
  // Body ids carry index1, a zero-based world0 of the world's index1 - 1, and generation; no body
  // exists yet, so index 1 is invalid.
  EXPECT_FALSE(kpBody_IsValid({1, uint16_t(id.index1 - 1), 1}));
  kpBodyDef def = kpDefaultBodyDef();
  kpBodyId body = kpCreateBody(id, &def);
  EXPECT_TRUE(kpBody_IsValid(body));
  // The right index and generation under the wrong world, and then the next index, are both
  // invalid.
  EXPECT_FALSE(kpBody_IsValid({body.index1, uint16_t(body.world0 + 1), body.generation}));
  EXPECT_FALSE(kpBody_IsValid({body.index1 + 1, body.world0, body.generation}));
  kpDestroyWorld(id);
  // Destroying the world invalidates its bodies as well.
  EXPECT_FALSE(kpBody_IsValid(body));
}

TEST_F(WorldTest, InvalidDefinitionsAreRefusedWithTheirCheck) {
  struct Case {
    void (*mutate)(kpWorldDef*);
    const char* check;
  };
  const Case cases[] = {
      {[](kpWorldDef* d) { d->gravity.y = NAN; }, "kpIsValidVec2( def->gravity )"},
      {[](kpWorldDef* d) { d->restitutionIterations = -1; }, "def->restitutionIterations >= 0"},
      {[](kpWorldDef* d) { d->contactHertz = INFINITY; }, "kpIsValidFloat( def->contactHertz )"},
      {[](kpWorldDef* d) { d->maximumLinearSpeed = 0.0f; },
       "kpIsValidFloat( def->maximumLinearSpeed ) && def->maximumLinearSpeed > 0.0f"},
  };
  for (const Case& c : cases) {
    log.clear();
    kpWorldDef def = kpDefaultWorldDef();
    // Each case breaks one field of an otherwise default def; creation must refuse it, log one
    // line naming the check and kpCreateWorld, and record no world.
    c.mutate(&def);
    EXPECT_EQ(Create(def).index1, 0);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0], std::string("invalid input: ") + c.check + " in kpCreateWorld\n");
  }
  EXPECT_TRUE(worlds.empty());
}

TEST_F(WorldTest, CreationClampsAndPresizesFromTheDefinition) {
  kpWorldDef def = kpDefaultWorldDef();
  def.restitutionIterations = 100;
  def.hitEventThreshold = -5.0f;
  kpWorldId id = Create(def);
  kpWorld* world = kpGetWorldFromId(id);
  // 100 restitution iterations are clamped to 63, and a negative hit threshold to 0.
  EXPECT_EQ(kpWorld_GetRestitutionIterations(id), 63);
  EXPECT_EQ(kpWorld_GetHitEventThreshold(id), 0.0f);
  EXPECT_EQ(Bits(kpWorld_GetContactRecycleDistance(id)), 0x3D4CCCCCu);  // one step below 0.05f
  EXPECT_TRUE(kpWorld_IsWarmStartingEnabled(id));
  EXPECT_EQ(world->splitIslandId, -1);
  EXPECT_EQ(world->solverSets.count, 3);
  for (int s = 0; s < 3; ++s) EXPECT_EQ(world->solverSets.data[s].setIndex, s);
  EXPECT_EQ(world->bodies.capacity, 16);
  EXPECT_EQ(world->solverSets.capacity, 8);
  EXPECT_EQ(world->joints.capacity, 16);
  EXPECT_EQ(world->contacts.capacity, 16);
  EXPECT_EQ(world->chainShapes.capacity, 4);
  EXPECT_EQ(world->contactEndEvents[1].capacity, 4);
  EXPECT_EQ(world->stack.capacity, 2048);
  EXPECT_EQ(world->broadPhase.pairSet.capacity, 32u);
  EXPECT_EQ(world->debugIslandSet.blockCapacity, 4u);

  def = kpDefaultWorldDef();
  // With capacity hints, the body array holds 100 + 50 = 150, static sims 100, awake states and
  // islands 50 each, awake contact sims 300, and the stack takes arenaBytes.
  def.capacity.staticBodyCount = 100;
  def.capacity.dynamicBodyCount = 50;
  def.capacity.contactCount = 300;
  def.capacity.arenaBytes = 100000;
  world = kpGetWorldFromId(Create(def));
  EXPECT_EQ(world->bodies.capacity, 150);
  EXPECT_EQ(world->solverSets.data[kp_staticSet].bodySims.capacity, 100);
  EXPECT_EQ(world->solverSets.data[kp_awakeSet].bodyStates.capacity, 50);
  EXPECT_EQ(world->solverSets.data[kp_awakeSet].contactSims.capacity, 300);
  EXPECT_EQ(world->islands.capacity, 50);
  EXPECT_EQ(world->broadPhase.pairSet.capacity, 1024u);
  EXPECT_EQ(world->stack.capacity, 100000);
}

TEST_F(WorldTest, DenormalFlushingIsReportedAndCreationGoesOn) {
  uint32_t saved = plat_mxcsr_get();
  // Bit 15 of MXCSR is SSE's flush-to-zero control; the saved mode is restored right after
  // creation so that no later code runs with it.
  plat_mxcsr_set(saved | 0x8000u);
  kpWorldId id = Create();
  plat_mxcsr_set(saved);
  EXPECT_TRUE(kpWorld_IsValid(id));
  ASSERT_EQ(log.size(), 1u);
  // Creation still succeeds; the mode is only reported through the log.
  EXPECT_EQ(log[0], "Denormal flushing is enabled, determinism not supported");
}

// Each numeric setting: a value its check refuses logs the check and changes
// nothing, a negative value is clamped (or refused), the setting's own limit
// is taken, and while the world steps the setter does nothing (gravity alone
// still applies).
TEST_F(WorldTest, SettersClampRefuseAndRespectTheLock) {
  struct Setting {
    const char* name;
    std::function<void(kpWorldId, float)> set;
    std::function<float(kpWorldId)> get;
    // Each Setting row drives one setter and its getter through the same sequence: a valid 2, a
    // refused value, -1, the limit and a locked set.
    float refused;        // a value the check refuses
    const char* check;    // its message, less the function's name
    float negative;       // what -1 becomes; NAN when -1 is refused too
    float limit, stored;  // the setting's limit and what it stores
    bool whileLocked;     // takes effect while the world steps
  };
  // Builds a getter for one of the three contact tuning values, picked by which.
  auto tuning = [](int which) {
    return [which](kpWorldId id) {
      float v[3];
      kpWorld_GetContactTuning(id, &v[0], &v[1], &v[2]);
      return v[which];
    };
  };
  const Setting settings[] = {
      {"kpWorld_SetRestitutionThreshold", kpWorld_SetRestitutionThreshold, kpWorld_GetRestitutionThreshold, NAN,
       "kpIsValidFloat( value )", 0.0f, FLT_MAX, FLT_MAX, false},
      {"kpWorld_SetHitEventThreshold", kpWorld_SetHitEventThreshold, kpWorld_GetHitEventThreshold, INFINITY,
       "kpIsValidFloat( value )", 0.0f, FLT_MAX, FLT_MAX, false},
      {"kpWorld_SetContactRecycleDistance", kpWorld_SetContactRecycleDistance, kpWorld_GetContactRecycleDistance, NAN,
       "kpIsValidFloat( recycleDistance )", 0.0f, 0.0f, 0.0f, false},
      {"kpWorld_SetMaxLinearSpeed", kpWorld_SetMaxLinearSpeed, kpWorld_GetMaxLinearSpeed, 0.0f,
       "kpIsValidFloat( maximumLinearSpeed ) && maximumLinearSpeed > 0.0f", NAN, FLT_MIN, FLT_MIN, false},
      {"kpWorld_SetContactTuning", [](kpWorldId id, float v) { kpWorld_SetContactTuning(id, v, 10.0f, 3.0f); },
       tuning(0), NAN, "kpIsValidFloat( hertz )", 0.0f, FLT_MAX, FLT_MAX, false},
      {"kpWorld_SetContactTuning", [](kpWorldId id, float v) { kpWorld_SetContactTuning(id, 30.0f, v, 3.0f); },
       tuning(1), NAN, "kpIsValidFloat( dampingRatio )", 0.0f, FLT_MAX, FLT_MAX, false},
      {"kpWorld_SetContactTuning", [](kpWorldId id, float v) { kpWorld_SetContactTuning(id, 30.0f, 10.0f, v); },
       tuning(2), NAN, "kpIsValidFloat( pushSpeed )", 0.0f, FLT_MAX, FLT_MAX, false},
      {"kpWorld_SetRestitutionIterations", [](kpWorldId id, float v) { kpWorld_SetRestitutionIterations(id, int(v)); },
       [](kpWorldId id) { return float(kpWorld_GetRestitutionIterations(id)); }, -1.0f, "iterations >= 0", NAN, 1000.0f,
       63.0f, false},
      {"kpWorld_SetGravity",
       [](kpWorldId id, float v) {
         kpWorld_SetGravity(id, {0.0f, v});
       },
       [](kpWorldId id) { return kpWorld_GetGravity(id).y; }, NAN, "kpIsValidVec2( gravity )", -1.0f, -FLT_MAX,
       -FLT_MAX, true},
  };
  for (const Setting& s : settings) {
    SCOPED_TRACE(std::string(s.name) + " " + s.check);
    kpWorldId id = Create();
    s.set(id, 2.0f);
    ASSERT_EQ(s.get(id), 2.0f);
    log.clear();
    s.set(id, s.refused);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0], std::string("invalid input: ") + s.check + " in " + s.name + "\n");
    EXPECT_EQ(s.get(id), 2.0f);
    log.clear();
    s.set(id, -1.0f);
    // Where negative is NaN, -1 is refused with a log line and 2 stays; otherwise it is clamped
    // without a log line.
    EXPECT_EQ(s.get(id), std::isnan(s.negative) ? 2.0f : s.negative);
    EXPECT_EQ(log.size(), std::isnan(s.negative) ? 1u : 0u);
    s.set(id, s.limit);
    // Most settings store their limit as given, but restitution iterations turn 1000 into 63.
    EXPECT_EQ(s.get(id), s.stored);
    s.set(id, 2.0f);
    kpWorld* world = kpGetWorldFromId(id);
    // locked stands in for a step in progress; only gravity takes the 5 while it is set.
    world->locked = true;
    s.set(id, 5.0f);
    world->locked = false;
    EXPECT_EQ(s.get(id), s.whileLocked ? 5.0f : 2.0f);
  }

  // The switches respect the lock too; the SIMD width is a setting of the step.
  kpWorldId id = Create();
  kpWorld* world = kpGetWorldFromId(id);
  world->locked = true;
  kpWorld_EnableWarmStarting(id, false);
  // While locked, these getters return empty values rather than reading the world.
  EXPECT_EQ(kpWorld_GetWorkerCount(id), 0);
  EXPECT_EQ(kpWorld_GetBodyEvents(id).moveEvents, nullptr);
  EXPECT_EQ(kpWorld_GetContactEvents(id).beginCount, 0);
  world->locked = false;
  EXPECT_TRUE(kpWorld_IsWarmStartingEnabled(id));

  // The SSE2 fallback forces a width of 4, and turning it off goes back to kpGetSIMDWidth.
  kpWorld_EnableSSE2Fallback(id, true);
  EXPECT_EQ(world->simdWidth, 4);
  kpWorld_EnableSSE2Fallback(id, false);
  EXPECT_EQ(world->simdWidth, kpGetSIMDWidth());
}

// Stubs that accept every pair; only their addresses are registered.
bool PreSolve(kpShapeId, kpShapeId, kpManifold*, void*) { return true; }
bool Filter(kpShapeId, kpShapeId, void*) { return true; }

TEST_F(WorldTest, CallbacksAreRefusedWhileRecording) {
  kpWorldId id = Create();
  kpWorld* world = kpGetWorldFromId(id);
  kpWorld_SetPreSolveCallback(id, PreSolve, nullptr, &log);
  // Any non-null pointer marks the world as recording here; it is put back to null before
  // teardown.
  kpRecording* fakeRecording = reinterpret_cast<kpRecording*>(&log);
  world->recording = fakeRecording;

  // These refusals are printed to stdout, not sent through the log callback.
  testing::internal::CaptureStdout();
  kpWorld_SetPreSolveCallback(id, nullptr, nullptr, nullptr);
  kpWorld_SetCustomFilterCallback(id, Filter, nullptr);
  kpWorld_SetPreSolveCallback(id, PreSolve, nullptr, nullptr);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out,
            "kpWorld_SetCustomFilterCallback: customFilter not supported while recording\n"
            "kpWorld_SetPreSolveCallback: preSolve not supported while recording\n");
  // The first call clears the callback and is accepted; the two sets after it are refused, so both
  // stay null.
  EXPECT_EQ(world->preSolveFcn, nullptr);  // clearing is allowed while recording
  EXPECT_EQ(world->customFilterFcn, nullptr);
  world->recording = nullptr;
}

TEST_F(WorldTest, TurningSleepOffWakesEverySleepingSet) {
  kpWorldId id = Create();
  kpWorld* world = kpGetWorldFromId(id);
  kpBodyDef def = kpDefaultBodyDef();
  def.type = kpDynamicBody;
  def.isAwake = false;
  for (int i = 0; i < 3; ++i) kpCreateBody(id, &def);
  EXPECT_EQ(kpWorld_GetAwakeBodyCount(id), 0);
  // Three base sets plus one sleeping set per sleeping body make 6.
  EXPECT_EQ(world->solverSets.count, 6);
  kpWorld_EnableSleeping(id, false);
  EXPECT_EQ(kpWorld_GetAwakeBodyCount(id), 3);
  EXPECT_FALSE(kpWorld_IsSleepingEnabled(id));
  // Sleeping sets emptied by the wake-up are marked free with setIndex -1 while the set count
  // stays the same.
  for (int s = kp_firstSleepingSet; s < world->solverSets.count; ++s) EXPECT_EQ(world->solverSets.data[s].setIndex, -1);
  EXPECT_EQ(world_checks::CheckWorld(world), "");
}

TEST_F(WorldTest, CountersAndBoundsDescribeTheWorld) {
  kpWorldId id = Create();
  // An empty world reports all-zero bounds.
  EXPECT_EQ(kpWorld_GetBounds(id).upperBound.x, 0.0f);
  kpBodyDef bodyDef = kpDefaultBodyDef();
  kpShapeDef shapeDef = kpDefaultShapeDef();
  kpBodyId ground = kpCreateBody(id, &bodyDef);
  kpPolygon box = kpMakeBox(4.0f, 1.0f);
  kpCreatePolygonShape(ground, &shapeDef, &box);
  bodyDef.type = kpDynamicBody;
  bodyDef.position = {10.0f, 5.0f};
  kpBodyId ball = kpCreateBody(id, &bodyDef);
  kpCircle circle = {{0.0f, 0.0f}, 0.5f};
  kpCreateCircleShape(ball, &shapeDef, &circle);

  kpCounters counters = kpWorld_GetCounters(id);
  EXPECT_EQ(counters.bodyCount, 2);
  EXPECT_EQ(counters.shapeCount, 2);
  // Only the dynamic ball forms an island, and it lies far from the ground, so there are no
  // contacts yet.
  EXPECT_EQ(counters.islandCount, 1);
  EXPECT_EQ(counters.contactCount, 0);
  EXPECT_GT(counters.byteCount, 0);

  kpAABB bounds = kpWorld_GetBounds(id);
  kpWorld* world = kpGetWorldFromId(id);
  // The bounds are the union of the shapes' fat boxes, with the ground's in slot 0 and the ball's
  // in slot 1.
  EXPECT_EQ(bounds.lowerBound.x, world->fatBoxes.data[0].lowerBound.x);
  EXPECT_EQ(bounds.upperBound.y, world->fatBoxes.data[1].upperBound.y);
  EXPECT_EQ(bounds.upperBound.x, world->fatBoxes.data[1].upperBound.x);
}

TEST_F(WorldTest, EndEventsAreReadFromTheArrayNotBeingFilled) {
  kpWorldId id = Create();
  kpWorld* world = kpGetWorldFromId(id);
  kpContactEndTouchEvent event = {};
  // End events are double-buffered: the step fills the array at endEventArrayIndex, and the getter
  // reads the other one.
  kpArray_Push(world->contactEndEvents[world->endEventArrayIndex], event);
  EXPECT_EQ(kpWorld_GetContactEvents(id).endCount, 0);
  world->endEventArrayIndex = 1 - world->endEventArrayIndex;
  EXPECT_EQ(kpWorld_GetContactEvents(id).endCount, 1);
  // Sensor end events are kept apart from contact end events.
  EXPECT_EQ(kpWorld_GetSensorEvents(id).endCount, 0);
}

// ---- Step context and soft constraints ---------------------------------------------------

TEST(StepContext, SoftConstraintCoefficients) {
  // Zero hertz makes every coefficient zero, whatever the damping ratio and step.
  kpSoftness zero = kpMakeSoft(0.0f, 5.0f, 0.1f);
  EXPECT_EQ(zero.biasRate, 0.0f);
  EXPECT_EQ(zero.massScale, 0.0f);
  EXPECT_EQ(zero.impulseScale, 0.0f);
  kpSoftness s = kpMakeSoft(30.0f, 10.0f, 1.0f / 240.0f);
  EXPECT_EQ(Bits(s.biasRate), 0x41111934u);
  EXPECT_EQ(Bits(s.massScale), 0x3F713938u);
  EXPECT_EQ(Bits(s.impulseScale), 0x3D6C6C85u);
}

TEST(StepContext, GameStepCapsContactStiffness) {
  kpWorldDef def = kpDefaultWorldDef();
  kpWorldId id = kpCreateWorld(&def);
  kpWorld* world = kpGetWorldFromId(id);
  kpStepContext context{};
  // Default world, 60 steps a second with 4 sub-steps, so h = 1/240.
  kpPrepareStepContext(&context, world, 1.0f / 60.0f, 4);
  EXPECT_EQ(Bits(context.inv_dt), 0x426FFFFFu);
  EXPECT_EQ(Bits(context.inv_h), 0x436FFFFFu);  // 4 * inv_dt, not 1 / h
  EXPECT_EQ(world->inv_h, context.inv_h);
  // The contact softness matches kpMakeSoft(30, 10, 1/240) from the test above bit for bit.
  EXPECT_EQ(Bits(context.contactSoftness.biasRate), 0x41111934u);
  EXPECT_EQ(Bits(context.contactSoftness.massScale), 0x3F713938u);
  EXPECT_EQ(Bits(context.contactSoftness.impulseScale), 0x3D6C6C85u);
  EXPECT_EQ(Bits(context.staticSoftness.biasRate), 0x418BD0BCu);
  EXPECT_EQ(Bits(context.staticSoftness.massScale), 0x3F78A947u);
  EXPECT_EQ(Bits(context.staticSoftness.impulseScale), 0x3CEAD707u);
  EXPECT_TRUE(context.enableWarmStarting);

  kpStepContext still{};
  // A zero step with zero sub-steps still counts one sub-step, yields all-zero times and softness,
  // and also zeroes the world's own inv_dt.
  kpPrepareStepContext(&still, world, 0.0f, 0);
  EXPECT_EQ(still.subStepCount, 1);
  EXPECT_EQ(still.inv_dt, 0.0f);
  EXPECT_EQ(still.h, 0.0f);
  EXPECT_EQ(still.inv_h, 0.0f);
  EXPECT_EQ(still.contactSoftness.massScale, 0.0f);
  EXPECT_EQ(still.staticSoftness.biasRate, 0.0f);
  EXPECT_EQ(world->inv_dt, 0.0f);
  kpDestroyWorld(id);
}

}  // namespace
