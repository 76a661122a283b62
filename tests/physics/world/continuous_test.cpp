// Tests of continuous collision: bullets and fast bodies stop at the time of impact.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tests/physics/interface_fixture.h"
#include "physics/world/body.h"
#include "physics/world/continuous.h"
#include "physics/world/shape.h"
#include "physics/world/world.h"

namespace {

constexpr float kDt = 1.0f / 60.0f;

class ContinuousTest : public interface_fixture::WorldTest {
 protected:
  kpBodyId Ball(kpVec2 position, kpVec2 velocity, float radius = 0.05f, bool bullet = false) {
    kpBodyDef def = kpDefaultBodyDef();
    def.type = kpDynamicBody;
    def.position = position;
    def.linearVelocity = velocity;
    def.isBullet = bullet;
    kpBodyId body = kpCreateBody(worldId, &def);
    Circle(body, radius);
    return body;
  }
  kpBodyId Wall(kpVec2 position, float hx, float hy) {
    kpBodyId body = Body(kpStaticBody, position);
    Box(body, hx, hy);
    return body;
  }
  bool HadTimeOfImpact(kpBodyId body) { return (Sim(body)->flags & kp_hadTimeOfImpact) != 0; }
};

// ---- Whole steps ------------------------------------------------------------------------------

TEST_F(ContinuousTest, BulletDoesNotPassThroughAThinWall) {
  // 300 m/s is below the default speed cap; the wall is 5 cm thick.
  Wall({5.0f, 0.0f}, 0.025f, 2.0f);
  kpBodyId bullet = Ball({0.0f, 0.0f}, {300.0f, 0.0f}, 0.05f, true);
  bool stopped = false;
  for (int i = 0; i < 30; ++i) {
    Step();
    ASSERT_LT(kpBody_GetPosition(bullet).x, 5.0f - 0.025f) << "step " << i;
    stopped = stopped || HadTimeOfImpact(bullet);
  }
  EXPECT_TRUE(stopped);

  // Without continuous collision the same shot goes through.
  kpWorld_EnableContinuous(worldId, false);
  kpBodyId unchecked = Ball({0.0f, 1.0f}, {300.0f, 0.0f}, 0.05f, true);
  Step(2);
  EXPECT_GT(kpBody_GetPosition(unchecked).x, 5.0f);
}

TEST_F(ContinuousTest, FastBodyDoesNotPassThroughStaticGround) {
  Wall({0.0f, 0.0f}, 10.0f, 0.05f);
  kpBodyDef def = kpDefaultBodyDef();
  def.type = kpDynamicBody;
  def.position = {0.0f, 5.0f};
  def.linearVelocity = {0.0f, -150.0f};
  kpBodyId body = kpCreateBody(worldId, &def);
  Box(body, 0.5f, 0.25f);
  for (int i = 0; i < 40; ++i) {
    Step();
    ASSERT_GT(kpBody_GetPosition(body).y, 0.05f + 0.25f - 0.05f) << "step " << i;
  }

  kpWorld_EnableContinuous(worldId, false);
  def.position = {5.0f, 5.0f};
  kpBodyId unchecked = kpCreateBody(worldId, &def);
  Box(unchecked, 0.5f, 0.25f);
  Step(3);
  EXPECT_LT(kpBody_GetPosition(unchecked).y, 0.0f);
}

TEST_F(ContinuousTest, BallStopsAtTheTimeOfImpactWithoutTheRestOfTheStepsGravity) {
  Wall({0.0f, 0.0f}, 2.0f, 0.05f);
  kpVec2 v0 = {0.0f, -120.0f};
  kpBodyId ball = Ball({0.0f, 1.5f}, v0, 0.25f);
  Step();
  ASSERT_TRUE(HadTimeOfImpact(ball));
  // Swept shapes stop when their cores are the radii less the linear slop apart.
  float y = kpBody_GetPosition(ball).y;
  EXPECT_NEAR(y, 0.05f + 0.25f - kpLinearSlop(), 0.25f * kpLinearSlop());
  // The ball keeps its speed but takes only the gravity of the part of the
  // step it travelled.
  float gravity = kpWorld_GetGravity(worldId).y;
  float v = kpBody_GetLinearVelocity(ball).y;
  EXPECT_LT(v, v0.y * 0.99f);
  EXPECT_GT(v, v0.y + gravity * kDt);
  float travelled = (1.5f - y) / (-v0.y * kDt);  // the fraction of the step used
  EXPECT_NEAR(v, v0.y + gravity * kDt * travelled, 0.02f);
  EXPECT_EQ(
      memcmp(&world->bodyMoveEvents.data[Rec(ball)->localIndex].transform, &Sim(ball)->transform, sizeof(kpTransform)),
      0);
}

TEST_F(ContinuousTest, BulletsHitMovingBodiesButNotEachOther) {
  kpBodyId box = Body(kpDynamicBody, {4.0f, 0.0f});
  Box(box, 0.25f, 1.0f);
  kpBody_SetLinearVelocity(box, {0.0f, 1.0f});
  kpBody_SetGravityScale(box, 0.0f);
  kpBodyId bullet = Ball({0.0f, 0.0f}, {300.0f, 0.0f}, 0.05f, true);
  kpBody_SetGravityScale(bullet, 0.0f);
  Step();
  EXPECT_TRUE(HadTimeOfImpact(bullet));
  EXPECT_LT(kpBody_GetPosition(bullet).x, 4.0f - 0.25f);

  // Two bullets flying at each other pass: neither is the other's target.
  kpBodyId left = Ball({-3.0f, 10.0f}, {300.0f, 0.0f}, 0.1f, true);
  kpBodyId right = Ball({3.0f, 10.0f}, {-300.0f, 0.0f}, 0.1f, true);
  kpBody_SetGravityScale(left, 0.0f);
  kpBody_SetGravityScale(right, 0.0f);
  Step();
  EXPECT_GT(kpBody_GetPosition(left).x, kpBody_GetPosition(right).x);
  EXPECT_FALSE(HadTimeOfImpact(left) || HadTimeOfImpact(right));
}

// Bullets and fast bodies into walls and a pile, stepped with different
// worker counts: every transform and velocity must agree bit for bit.
std::vector<float> RunShootingScene(int workerCount) {
  kpWorldDef def = kpDefaultWorldDef();
  def.workerCount = workerCount;
  kpWorldId worldId = kpCreateWorld(&def);
  kpShapeDef shapeDef = kpDefaultShapeDef();
  kpBodyDef bodyDef = kpDefaultBodyDef();
  kpBodyId ground = kpCreateBody(worldId, &bodyDef);
  kpPolygon plank = kpMakeOffsetBox(30.0f, 0.05f, {0.0f, 0.0f}, kpRot_identity);
  kpCreatePolygonShape(ground, &shapeDef, &plank);
  kpPolygon wall = kpMakeOffsetBox(0.025f, 6.0f, {20.0f, 6.0f}, kpRot_identity);
  kpCreatePolygonShape(ground, &shapeDef, &wall);
  std::vector<kpBodyId> bodies;
  kpPolygon box = kpMakeBox(0.3f, 0.3f);
  for (int i = 0; i < 24; ++i) {
    bodyDef = kpDefaultBodyDef();
    bodyDef.type = kpDynamicBody;
    bodyDef.position = {10.0f + 0.7f * float(i % 4), 0.4f + 0.7f * float(i / 4)};  // NOLINT(bugprone-integer-division)
    kpBodyId body = kpCreateBody(worldId, &bodyDef);
    kpCreatePolygonShape(body, &shapeDef, &box);
    bodies.push_back(body);
  }
  kpCircle circle = {{0.0f, 0.0f}, 0.08f};
  for (int i = 0; i < 16; ++i) {
    bodyDef = kpDefaultBodyDef();
    bodyDef.type = kpDynamicBody;
    bodyDef.isBullet = i % 2 == 0;
    bodyDef.position = {-10.0f, 0.5f + 0.5f * float(i)};
    bodyDef.linearVelocity = {250.0f + float(i), -20.0f * float(i % 3)};
    kpBodyId body = kpCreateBody(worldId, &bodyDef);
    kpCreateCircleShape(body, &shapeDef, &circle);
    bodies.push_back(body);
  }
  for (int step = 0; step < 40; ++step) kpWorld_Step(worldId, kDt, 4);
  std::vector<float> state;
  for (kpBodyId body : bodies) {
    kpTransform xf = kpBody_GetTransform(body);
    kpVec2 v = kpBody_GetLinearVelocity(body);
    state.insert(state.end(), {xf.p.x, xf.p.y, xf.q.c, xf.q.s, v.x, v.y, kpBody_GetAngularVelocity(body)});
  }
  kpDestroyWorld(worldId);
  return state;
}

TEST(ContinuousWorkers, ShootingSceneIsTheSameForEveryWorkerCount) {
  std::vector<float> one = RunShootingScene(1);
  for (size_t i = 0; i < one.size(); i += 7)
    ASSERT_LT(one[i], 20.0f - 0.025f) << "body " << i / 7;  // nothing passed the wall
  for (int workers : {2, 4, 8}) {
    std::vector<float> many = RunShootingScene(workers);
    ASSERT_EQ(one.size(), many.size());
    EXPECT_EQ(memcmp(one.data(), many.data(), one.size() * sizeof(float)), 0) << workers << " workers";
  }
}

// ---- Single sweeps ----------------------------------------------------------------------------
// These run the sweep of one body directly: the body is stepped once at
// rest, then given a start and an end pose as the solver would leave them.

class SweepTest : public ContinuousTest {
 protected:
  void Adjust(kpWorldDef& def) override { def.gravity = {0.0f, 0.0f}; }

  // Sweeps the body from its present pose to `end` (same rotation).
  void SweepTo(kpBodyId body, kpVec2 end) {
    kpBodySim* sim = Sim(body);
    sim->center0 = sim->center;
    sim->rotation0 = sim->transform.q;
    kpVec2 shift = {end.x - sim->transform.p.x, end.y - sim->transform.p.y};
    sim->transform.p = end;
    sim->center = {sim->center.x + shift.x, sim->center.y + shift.y};
    world->taskContexts.data[0].sensorHits.count = 0;
    kpSolveContinuous(world, Rec(body)->localIndex, world->taskContexts.data, kDt, false);
    // As the step does after finalizing, so the next step sees the moved proxies.
    kpDynamicTree_Refit(world->broadPhase.trees + kpDynamicBody);
  }
  std::vector<int> SensorHits() {
    const kpTaskContext& context = world->taskContexts.data[0];
    std::vector<int> ids;
    for (int i = 0; i < context.sensorHits.count; ++i) ids.push_back(context.sensorHits.data[i].sensorShapeId);
    return ids;
  }
  kpShapeId Sensor(kpVec2 position, float hx, float hy) {
    kpShapeDef def = kpDefaultShapeDef();
    def.isSensor = true;
    def.enableSensorEvents = true;
    return Box(Body(kpStaticBody, position), hx, hy, {0.0f, 0.0f}, def);
  }
  kpBodyId Traveller(kpVec2 position, float radius = 0.25f) {
    kpBodyId body = Body(kpDynamicBody, position);
    kpShapeDef def = kpDefaultShapeDef();
    def.enableSensorEvents = true;
    def.enablePreSolveEvents = true;
    Circle(body, radius, {0.0f, 0.0f}, def);
    return body;
  }
};

TEST_F(SweepTest, ABodyWithoutShapesTakesItsEndPoseAsTheNextStart) {
  kpBodyId body = Body(kpDynamicBody);
  Step();
  SweepTo(body, {3.0f, 4.0f});
  EXPECT_EQ(Sim(body)->center0.x, 3.0f);
  EXPECT_EQ(Sim(body)->center0.y, 4.0f);
  EXPECT_FALSE(HadTimeOfImpact(body));
}

TEST_F(SweepTest, SweepEndsBeforeTheFirstStaticShapeAndMovesTheProxy) {
  Wall({5.0f, 0.0f}, 0.1f, 2.0f);
  kpBodyId body = Traveller({0.0f, 0.0f});
  Step();
  SweepTo(body, {10.0f, 0.0f});
  ASSERT_TRUE(HadTimeOfImpact(body));
  float x = kpBody_GetPosition(body).x;
  EXPECT_NEAR(x, 5.0f - 0.1f - 0.25f + kpLinearSlop(), 0.25f * kpLinearSlop());
  EXPECT_EQ(Sim(body)->center0.x, Sim(body)->center.x);
  // The stored box is enlarged by the speculative distance, the fat box by the margin.
  const kpShape* shape = world->shapes.data + Rec(body)->headShapeId;
  EXPECT_NEAR(shape->aabb.upperBound.x, x + 0.25f + kpSpeculativeDistance(), 1e-5f);
  kpAABB fat = world->fatBoxes.data[shape->id];
  EXPECT_TRUE(kpAABB_Contains(fat, shape->aabb));

  // Without an impact the stored box is the plain end box.
  kpBodyId free = Traveller({0.0f, 10.0f});
  Step();
  SweepTo(free, {8.0f, 10.0f});
  EXPECT_FALSE(HadTimeOfImpact(free));
  shape = world->shapes.data + Rec(free)->headShapeId;
  EXPECT_EQ(shape->aabb.upperBound.x, 8.25f);
  EXPECT_EQ(world->fatBoxes.data[shape->id].upperBound.x, 8.25f + shape->margin);
}

TEST_F(SweepTest, OverlapAtTheStartSweepsACorePoint) {
  Wall({0.0f, 0.0f}, 2.0f, 0.1f);  // top at 0.1
  // The ball reaches 0.05 into the plate, but its core (radius 0.0625) is clear.
  kpBodyId grazing = Traveller({0.0f, 0.3f});
  // This ball's centre is inside the plate: even its core overlaps.
  kpBodyId buried = Traveller({1.5f, 0.05f});
  Step();
  SweepTo(grazing, {0.0f, -5.0f});
  EXPECT_TRUE(HadTimeOfImpact(grazing));
  EXPECT_NEAR(kpBody_GetPosition(grazing).y, 0.1f + 0.0625f - kpLinearSlop(), 0.25f * kpLinearSlop());
  SweepTo(buried, {1.5f, -5.0f});
  EXPECT_FALSE(HadTimeOfImpact(buried));
  EXPECT_EQ(kpBody_GetPosition(buried).y, -5.0f);
}

TEST_F(SweepTest, OneSidedChainSegmentsStopOnlyFromTheirSolidSide) {
  // Solid on the right of (-5, 0) -> (5, 0): below.
  kpBodyId ground = Body(kpStaticBody);
  kpChainSegment segment = {{-6.0f, 0.0f}, {{-5.0f, 0.0f}, {5.0f, 0.0f}}, {6.0f, 0.0f}, -1};
  kpShapeDef def = kpDefaultShapeDef();
  kpCreateChainSegmentShape(ground, &def, &segment);
  kpBodyId fromBehind = Traveller({-2.0f, 1.0f});
  kpBodyId fromFront = Traveller({2.0f, -1.0f});
  Step();
  SweepTo(fromBehind, {-2.0f, -4.0f});
  EXPECT_FALSE(HadTimeOfImpact(fromBehind));
  SweepTo(fromFront, {2.0f, 4.0f});
  EXPECT_TRUE(HadTimeOfImpact(fromFront));
  EXPECT_LT(kpBody_GetPosition(fromFront).y, 0.0f);
}

TEST_F(SweepTest, SensorsCountOnlyBeforeTheImpactAndAtMostEight) {
  // Ten thin sensors across the path, then a wall: at most eight are kept.
  std::vector<int> sensors;
  for (int i = 0; i < 10; ++i) sensors.push_back(Sensor({1.0f + 0.3f * float(i), 0.0f}, 0.01f, 1.0f).index1 - 1);
  kpBodyId body = Traveller({0.0f, 0.0f});
  Step();
  SweepTo(body, {6.0f, 0.0f});
  EXPECT_EQ(SensorHits().size(), 8u);

  // A sensor beyond the wall is not reached; one before it is.
  kpBodyId second = Traveller({0.0f, 10.0f});
  int before = Sensor({2.0f, 10.0f}, 0.01f, 1.0f).index1 - 1;
  Wall({4.0f, 10.0f}, 0.05f, 1.0f);
  int beyond = Sensor({6.0f, 10.0f}, 0.01f, 1.0f).index1 - 1;
  Step();
  SweepTo(second, {9.0f, 10.0f});
  EXPECT_TRUE(HadTimeOfImpact(second));
  std::vector<int> hits = SensorHits();
  EXPECT_EQ(hits, std::vector<int>{before});
  EXPECT_NE(before, beyond);

  // A traveller without sensor events passes sensors unreported.
  kpBodyId silent = Body(kpDynamicBody, {0.0f, 20.0f});
  kpShapeDef quiet = kpDefaultShapeDef();
  quiet.enableSensorEvents = false;
  Circle(silent, 0.25f, {0.0f, 0.0f}, quiet);
  Sensor({2.0f, 20.0f}, 0.01f, 1.0f);
  Step();
  SweepTo(silent, {5.0f, 20.0f});
  EXPECT_TRUE(SensorHits().empty());
}

bool g_allowImpact = true;
int g_preContinuousCalls = 0;
bool PreContinuous(kpShapeId, kpShapeId, kpVec2 point, kpVec2 normal, void*) {
  g_preContinuousCalls += 1;
  EXPECT_NEAR(point.x, 4.9f, 0.05f);
  EXPECT_NEAR(normal.x, -1.0f, 1e-3f);
  return g_allowImpact;
}

TEST_F(SweepTest, PreContinuousCallbackMayRefuseTheImpact) {
  Wall({5.0f, 0.0f}, 0.1f, 2.0f);
  kpBodyId body = Traveller({0.0f, 0.0f});
  kpWorld_SetPreSolveCallback(worldId, nullptr, PreContinuous, nullptr);
  Step();
  g_allowImpact = false;
  g_preContinuousCalls = 0;
  SweepTo(body, {10.0f, 0.0f});
  EXPECT_EQ(g_preContinuousCalls, 1);
  EXPECT_FALSE(HadTimeOfImpact(body));
  EXPECT_EQ(kpBody_GetPosition(body).x, 10.0f);

  g_allowImpact = true;
  kpBody_SetTransform(body, {0.0f, 0.0f}, kpRot_identity);
  SweepTo(body, {10.0f, 0.0f});
  EXPECT_TRUE(HadTimeOfImpact(body));
  kpWorld_SetPreSolveCallback(worldId, nullptr, nullptr, nullptr);
}

}  // namespace
