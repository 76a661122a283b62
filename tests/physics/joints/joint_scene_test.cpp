// Small scenes that show each joint kind doing its job through whole steps:
// pendulum period and limit, slider motor and limit, spring frequency,
// cantilever weld, wheel suspension, motor, mover and pogo joints, joint
// events, and the same bits for every worker count and solver width.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

#include "physics/kp.h"
#include "physics/world/world.h"
#include "tests/physics/world/world_checks.h"
#include "tests/physics/world_scenes.h"

namespace {

constexpr float kDt = 1.0f / 60.0f;
constexpr float kTwoPi = 6.2831855f;

class JointSceneTest : public ::testing::Test {
 protected:
  void SetUp() override { MakeWorld({0.0f, -10.0f}); }
  void TearDown() override { kpDestroyWorld(worldId); }

  void MakeWorld(kpVec2 gravity) {
    if (world != nullptr) kpDestroyWorld(worldId);
    kpWorldDef def = kpDefaultWorldDef();
    def.gravity = gravity;
    worldId = kpCreateWorld(&def);
    world = kpGetWorldFromId(worldId);
    kpBodyDef groundDef = kpDefaultBodyDef();
    ground = kpCreateBody(worldId, &groundDef);
  }

  // A dynamic disc of mass 1 (radius 0.1) or a box of the given half size.
  kpBodyId Disc(kpVec2 position) {
    kpBodyDef def = kpDefaultBodyDef();
    def.type = kpDynamicBody;
    def.position = position;
    kpBodyId body = kpCreateBody(worldId, &def);
    kpShapeDef shapeDef = kpDefaultShapeDef();
    shapeDef.density = 1.0f / (kpPi * 0.01f);
    kpCircle circle = {{0.0f, 0.0f}, 0.1f};
    kpCreateCircleShape(body, &shapeDef, &circle);
    return body;
  }
  kpBodyId Box(kpVec2 position, float halfWidth, float halfHeight) {
    kpBodyDef def = kpDefaultBodyDef();
    def.type = kpDynamicBody;
    def.position = position;
    kpBodyId body = kpCreateBody(worldId, &def);
    kpShapeDef shapeDef = kpDefaultShapeDef();
    kpPolygon box = kpMakeBox(halfWidth, halfHeight);
    kpCreatePolygonShape(body, &shapeDef, &box);
    return body;
  }

  kpBody* Rec(kpBodyId id) { return kpGetBodyFullId(world, id); }
  kpVec2 Center(kpBodyId id) { return kpGetBodySim(world, Rec(id))->center; }
  float Angle(kpBodyId id) { return kpRot_GetAngle(kpGetBodySim(world, Rec(id))->transform.q); }
  kpVec2 Velocity(kpBodyId id) {
    const kpBodyState* state = kpGetBodyState(world, Rec(id));
    return state == nullptr ? kpVec2_zero : state->linearVelocity;
  }
  float AngularVelocity(kpBodyId id) {
    const kpBodyState* state = kpGetBodyState(world, Rec(id));
    return state == nullptr ? 0.0f : state->angularVelocity;
  }
  void Step(int count = 1) {
    for (int i = 0; i < count; ++i) kpWorld_Step(worldId, kDt, 4);
  }
  template <typename Def>
  Def Between(Def def, kpBodyId a, kpBodyId b) {
    def.base.bodyIdA = a;
    def.base.bodyIdB = b;
    return def;
  }

  // Time between the first and the last upward zero crossing of f(t), divided
  // by the number of whole periods between them.
  template <typename Sample>
  float MeasurePeriod(int steps, Sample sample) {
    float previous = sample();
    std::vector<float> crossings;
    for (int i = 1; i <= steps; ++i) {
      Step();
      float value = sample();
      if (previous < 0.0f && value >= 0.0f) {
        float fraction = previous / (previous - value);
        crossings.push_back((float(i - 1) + fraction) * kDt);
      }
      previous = value;
    }
    if (crossings.size() < 2) return 0.0f;
    return (crossings.back() - crossings.front()) / float(crossings.size() - 1);
  }

  kpWorldId worldId{};
  kpWorld* world = nullptr;
  kpBodyId ground{};
};

// ---- Revolute -----------------------------------------------------------------------------------

TEST_F(JointSceneTest, PendulumSwingsWithTheTheoreticalPeriod) {
  // A disc hanging 1 m below the pivot, let go 0.1 rad off vertical.
  const float length = 1.0f;
  const float start = 0.1f;
  kpBodyId bob = Disc({length * sinf(start), -length * cosf(start)});
  auto def = Between(kpDefaultRevoluteJointDef(), ground, bob);
  def.base.localFrameB.p = {-length * sinf(start), length * cosf(start)};
  kpCreateRevoluteJoint(worldId, &def);

  float period = MeasurePeriod(600, [&] { return Center(bob).x; });
  // Physical pendulum of a disc: I about the pivot = m (r^2 / 2 + l^2).
  float theory = kTwoPi * sqrtf((0.005f + length * length) / (10.0f * length));
  EXPECT_NEAR(period, theory, 0.02f * theory);
  EXPECT_TRUE(kpBody_IsAwake(bob));
}

TEST_F(JointSceneTest, RevoluteLimitStopsTheFallingArm) {
  // The arm starts horizontal and falls clockwise; the lower limit holds it
  // at -0.5 rad.
  kpBodyId arm = Box({1.0f, 0.0f}, 1.0f, 0.1f);
  auto def = Between(kpDefaultRevoluteJointDef(), ground, arm);
  def.base.localFrameB.p = {-1.0f, 0.0f};
  def.enableLimit = true;
  def.lowerAngle = -0.5f;
  def.upperAngle = 0.5f;
  kpJointId joint = kpCreateRevoluteJoint(worldId, &def);

  float lowest = 0.0f;
  for (int i = 0; i < 180; ++i) {
    Step();
    lowest = std::min(lowest, kpRevoluteJoint_GetCurrentAngle(joint));
  }
  EXPECT_GT(lowest, -0.5f - 0.02f);
  EXPECT_NEAR(kpRevoluteJoint_GetCurrentAngle(joint), -0.5f, 0.01f);
  EXPECT_NEAR(kpJoint_GetAngularSeparation(joint), 0.0f, 0.01f);
  EXPECT_LT(kpJoint_GetLinearSeparation(joint), 0.01f);
  // The limit carries the arm's weight: a positive lower impulse, seen as
  // torque about the pivot.
  EXPECT_GT(kpJoint_GetConstraintTorque(joint), 0.0f);
}

TEST_F(JointSceneTest, RevoluteMotorTurnsAtItsSpeedWithinItsTorque) {
  MakeWorld({0.0f, 0.0f});
  kpBodyId wheel = Box({0.0f, 0.0f}, 0.5f, 0.5f);
  auto def = Between(kpDefaultRevoluteJointDef(), ground, wheel);
  def.enableMotor = true;
  def.motorSpeed = 3.0f;
  def.maxMotorTorque = 50.0f;
  kpJointId joint = kpCreateRevoluteJoint(worldId, &def);
  Step(60);
  EXPECT_NEAR(kpRevoluteJoint_GetCurrentSpeed(joint), 3.0f, 1e-3f);
  EXPECT_NEAR(AngularVelocity(wheel), 3.0f, 1e-3f);

  // A torque limit too weak for the load lets the wheel fall behind.
  kpRevoluteJoint_SetMaxMotorTorque(joint, 0.01f);
  kpRevoluteJoint_SetTargetMotorSpeed(joint, -3.0f);
  Step(10);
  EXPECT_GT(AngularVelocity(wheel), 2.0f);
  EXPECT_NEAR(kpRevoluteJoint_GetCurrentMotorTorque(joint), -0.01f, 1e-5f);
}

// ---- Prismatic ----------------------------------------------------------------------------------

TEST_F(JointSceneTest, PrismaticMotorReachesItsSpeedAndTheLimitStopsIt) {
  // A slider along a 30 degree axis, under gravity.
  kpBodyId slider = Box({0.0f, 0.0f}, 0.25f, 0.25f);
  auto def = Between(kpDefaultPrismaticJointDef(), ground, slider);
  def.base.localFrameA.q = kpMakeRot(0.5235988f);
  def.base.localFrameB.q = def.base.localFrameA.q;
  def.enableMotor = true;
  def.motorSpeed = 2.0f;
  def.maxMotorForce = 200.0f;
  def.enableLimit = true;
  def.lowerTranslation = -1.0f;
  def.upperTranslation = 3.0f;
  kpJointId joint = kpCreatePrismaticJoint(worldId, &def);

  Step(30);
  EXPECT_NEAR(kpPrismaticJoint_GetCurrentSpeed(joint), 2.0f, 1e-3f);
  kpVec2 v = Velocity(slider);
  EXPECT_NEAR(atan2f(v.y, v.x), 0.5235988f, 1e-3f);  // moving along the axis only
  EXPECT_NEAR(AngularVelocity(slider), 0.0f, 1e-4f);

  Step(90);
  EXPECT_NEAR(kpPrismaticJoint_GetCurrentTranslation(joint), 3.0f, 0.01f);
  EXPECT_NEAR(kpPrismaticJoint_GetCurrentSpeed(joint), 0.0f, 1e-3f);
  EXPECT_LT(kpJoint_GetLinearSeparation(joint), 0.01f);
  EXPECT_NEAR(kpPrismaticJoint_GetCurrentMotorForce(joint), 200.0f, 1e-2f);
}

// ---- Distance -----------------------------------------------------------------------------------

TEST_F(JointSceneTest, DistanceSpringOscillatesAtItsFrequency) {
  MakeWorld({0.0f, 0.0f});
  kpBodyId bob = Disc({1.2f, 0.0f});
  auto def = Between(kpDefaultDistanceJointDef(), ground, bob);
  def.length = 1.0f;
  def.enableSpring = true;
  def.hertz = 2.0f;
  def.dampingRatio = 0.0f;
  kpJointId joint = kpCreateDistanceJoint(worldId, &def);

  float period = MeasurePeriod(240, [&] { return Center(bob).x - 1.0f; });
  EXPECT_NEAR(period, 0.5f, 0.02f * 0.5f);
  EXPECT_NEAR(Center(bob).y, 0.0f, 1e-5f);

  // Rigid again once the spring is off: the length returns to rest.
  kpDistanceJoint_EnableSpring(joint, false);
  Step(60);
  EXPECT_NEAR(kpDistanceJoint_GetCurrentLength(joint), 1.0f, 0.005f);
}

TEST_F(JointSceneTest, DistanceLimitsBoundASoftRope) {
  // A weak spring with a length range behaves like a rope of the longest length.
  kpBodyId bob = Disc({0.0f, -1.0f});
  auto def = Between(kpDefaultDistanceJointDef(), ground, bob);
  def.length = 1.0f;
  def.enableSpring = true;
  def.hertz = 0.5f;
  def.dampingRatio = 0.5f;
  def.enableLimit = true;
  def.minLength = 0.5f;
  def.maxLength = 1.5f;
  kpJointId joint = kpCreateDistanceJoint(worldId, &def);
  float longest = 0.0f;
  for (int i = 0; i < 180; ++i) {
    Step();
    longest = std::max(longest, kpDistanceJoint_GetCurrentLength(joint));
  }
  EXPECT_LT(longest, 1.5f + 0.01f);
  EXPECT_NEAR(kpDistanceJoint_GetCurrentLength(joint), 1.5f, 0.01f);
}

TEST_F(JointSceneTest, DistanceJointIsRigidWithoutItsSpringOrWithAnEmptyRange) {
  MakeWorld({0.0f, 0.0f});
  // Spring off: the motor and the limits are ignored, the length holds.
  kpBodyId bob = Disc({1.0f, 0.0f});
  auto def = Between(kpDefaultDistanceJointDef(), ground, bob);
  def.enableMotor = true;
  def.motorSpeed = 1.0f;
  def.maxMotorForce = 100.0f;
  def.enableLimit = true;
  def.minLength = 0.5f;
  def.maxLength = 0.8f;
  kpJointId joint = kpCreateDistanceJoint(worldId, &def);
  // Spring on with an empty range: rigid at the rest length, not at the range.
  kpBodyId other = Disc({0.0f, 2.0f});
  def = Between(kpDefaultDistanceJointDef(), ground, other);
  def.length = 2.0f;
  def.enableSpring = true;
  def.hertz = 1.0f;
  def.enableLimit = true;
  def.minLength = 1.0f;
  def.maxLength = 1.0f;
  kpJointId empty = kpCreateDistanceJoint(worldId, &def);
  // A positive impulse pushes the bodies apart: a spring whose force range
  // is [0, FLT_MAX] never pulls, so it leaves a stretched body alone.
  kpBodyId stretched = Disc({0.0f, -1.5f});
  def = Between(kpDefaultDistanceJointDef(), ground, stretched);
  def.enableSpring = true;
  def.hertz = 2.0f;
  def.lowerSpringForce = 0.0f;
  kpJointId pushOnly = kpCreateDistanceJoint(worldId, &def);

  Step(60);
  EXPECT_NEAR(kpDistanceJoint_GetCurrentLength(joint), 1.0f, 1e-3f);
  EXPECT_EQ(kpDistanceJoint_GetCurrentMotorForce(joint), 0.0f);
  EXPECT_NEAR(kpDistanceJoint_GetCurrentLength(empty), 2.0f, 1e-3f);
  EXPECT_EQ(kpDistanceJoint_GetCurrentLength(pushOnly), 1.5f);
  EXPECT_EQ(kpDistanceJoint_GetSpringForce(pushOnly), 0.0f);
}

// ---- Weld ---------------------------------------------------------------------------------------

TEST_F(JointSceneTest, WeldedCantileverHoldsItsShape) {
  // Five 1 m planks welded end to end out of a wall.
  kpBodyId previous = ground;
  std::vector<kpBodyId> planks;
  for (int i = 0; i < 5; ++i) {
    kpBodyId plank = Box({0.5f + float(i), 0.0f}, 0.5f, 0.05f);
    auto def = Between(kpDefaultWeldJointDef(), previous, plank);
    def.base.localFrameA.p = {i == 0 ? 0.0f : 0.5f, 0.0f};
    def.base.localFrameB.p = {-0.5f, 0.0f};
    kpCreateWeldJoint(worldId, &def);
    planks.push_back(plank);
    previous = plank;
  }
  // The soft welds let the tip sag and ring a little, never fall.
  kpBodyId tip = planks.back();
  float lowest = 0.0f, fastestEarly = 0.0f, fastestLate = 0.0f;
  for (int i = 0; i < 240; ++i) {
    Step();
    lowest = std::min(lowest, Center(tip).y);
    float speed = std::fabs(Velocity(tip).y);
    (i < 120 ? fastestEarly : fastestLate) = std::max(i < 120 ? fastestEarly : fastestLate, speed);
  }
  EXPECT_GT(lowest, -0.25f);
  EXPECT_NEAR(Center(tip).y, -0.125f, 0.05f);
  EXPECT_NEAR(Center(tip).x, 4.5f, 0.02f);
  EXPECT_LT(fastestLate, 0.5f * fastestEarly);
  for (kpBodyId plank : planks) EXPECT_NEAR(Angle(plank), Angle(planks[0]), 0.1f);
}

// ---- Wheel --------------------------------------------------------------------------------------

TEST_F(JointSceneTest, WheelSuspensionSettlesUnderItsLoadAndTheMotorSpins) {
  // A wheel hanging on a 4 Hz critically damped vertical suspension.
  kpBodyId wheel = Disc({0.0f, 0.0f});
  auto def = Between(kpDefaultWheelJointDef(), ground, wheel);
  def.base.localFrameA.q = kpMakeRot(1.5707964f);  // axis up
  def.hertz = 4.0f;
  def.dampingRatio = 1.0f;
  def.enableMotor = true;
  def.motorSpeed = 5.0f;
  def.maxMotorTorque = 10.0f;
  kpJointId joint = kpCreateWheelJoint(worldId, &def);
  Step(120);
  float omega = kTwoPi * 4.0f;
  EXPECT_NEAR(Center(wheel).y, -10.0f / (omega * omega), 0.002f);
  EXPECT_NEAR(Center(wheel).x, 0.0f, 1e-4f);
  EXPECT_NEAR(Velocity(wheel).y, 0.0f, 1e-3f);
  EXPECT_NEAR(AngularVelocity(wheel), 5.0f, 1e-3f);
  // The spring carries the wheel's weight of 10 N along the axis.
  EXPECT_NEAR(kpJoint_GetConstraintForce(joint).y, 10.0f, 0.05f);
}

// ---- Motor, mover, pogo -------------------------------------------------------------------------

TEST_F(JointSceneTest, MotorJointPullsTheBodyOntoItsTarget) {
  MakeWorld({0.0f, 0.0f});
  kpBodyId body = Box({2.0f, 1.0f}, 0.5f, 0.5f);
  auto def = Between(kpDefaultMotorJointDef(), ground, body);
  def.linearHertz = 2.0f;
  def.linearDampingRatio = 1.0f;
  def.maxSpringForce = 100.0f;
  def.angularHertz = 2.0f;
  def.angularDampingRatio = 1.0f;
  def.maxSpringTorque = 100.0f;
  def.base.localFrameB.q = kpMakeRot(0.3f);  // the body must turn by -0.3 to match
  kpJointId joint = kpCreateMotorJoint(worldId, &def);
  Step(180);
  EXPECT_NEAR(Center(body).x, 0.0f, 0.01f);
  EXPECT_NEAR(Center(body).y, 0.0f, 0.01f);
  EXPECT_NEAR(Angle(body), -0.3f, 0.01f);

  // The velocity drive then carries it along, its force bound permitting.
  kpMotorJoint_SetMaxSpringForce(joint, 0.0f);
  kpMotorJoint_SetLinearVelocity(joint, {1.0f, 0.0f});
  kpMotorJoint_SetMaxVelocityForce(joint, 100.0f);
  EXPECT_FALSE(kpBody_IsAwake(body));  // at rest on target; setters wake nothing
  kpJoint_WakeBodies(joint);
  Step(30);
  EXPECT_NEAR(Velocity(body).x, 1.0f, 1e-3f);
}

TEST_F(JointSceneTest, MoverDrivesOnlyTheAxesItHasForceFor) {
  kpBodyDef bodyDef = kpDefaultBodyDef();
  bodyDef.type = kpDynamicBody;
  bodyDef.angularVelocity = 1.5f;
  kpBodyId body = kpCreateBody(worldId, &bodyDef);
  kpShapeDef shapeDef = kpDefaultShapeDef();
  kpPolygon box = kpMakeBox(0.5f, 0.25f);
  kpCreatePolygonShape(body, &shapeDef, &box);
  auto def = Between(kpDefaultMoverJointDef(), ground, body);
  def.linearVelocity = {2.0f, 5.0f};
  def.maxVelocityForce = {100.0f, 0.0f};
  kpJointId joint = kpCreateMoverJoint(worldId, &def);
  Step(60);
  EXPECT_NEAR(Velocity(body).x, 2.0f, 1e-4f);
  EXPECT_NEAR(Velocity(body).y, -10.0f, 1e-3f);  // free fall along y
  EXPECT_EQ(AngularVelocity(body), 1.5f);        // the mover never applies torque
  EXPECT_EQ(kpJoint_GetConstraintForce(joint).y, 0.0f);
}

TEST_F(JointSceneTest, PogoLegPushesToItsRestLengthWithinItsForceBound) {
  // Bodies of weight 10 N on legs compressed to 0.8 m, rest length 1 m.
  auto leg = [&](float x, float maxCompression) {
    kpBodyId body = Disc({x, 0.8f});
    auto def = Between(kpDefaultPogoJointDef(), ground, body);
    def.base.localFrameA.p = {x, 0.0f};
    def.normal = {0.0f, 1.0f};
    def.hertz = 2.0f;
    def.dampingRatio = 1.0f;
    def.restLength = 1.0f;
    def.maxCompressionForce = maxCompression;
    return kpCreatePogoJoint(worldId, &def);
  };
  kpJointId strong = leg(0.0f, 100.0f);
  kpJointId weak = leg(3.0f, 5.0f);
  Step(120);
  EXPECT_NEAR(kpPogoJoint_GetCurrentLength(strong), 1.0f, 0.01f);
  EXPECT_NEAR(kpJoint_GetConstraintForce(strong).y, 10.0f, 0.05f);
  // Half the weight is all the weak leg can carry: it sinks, and never pulls.
  EXPECT_LT(kpPogoJoint_GetCurrentLength(weak), -5.0f);
  EXPECT_NEAR(kpJoint_GetConstraintForce(weak).y, 5.0f, 1e-3f);
}

TEST_F(JointSceneTest, PogoWithoutStiffnessHoldsNoImpulseAndMovesNothing) {
  kpBodyId free = Disc({5.0f, 1.0f});
  kpBodyId held = Disc({0.0f, 1.0f});
  auto def = Between(kpDefaultPogoJointDef(), ground, held);
  def.normal = {0.0f, 2.0f};
  def.impulse = 5.0f;
  def.restLength = 3.0f;
  kpJointId joint = kpCreatePogoJoint(worldId, &def);
  Step(10);
  EXPECT_EQ(kpPogoJoint_GetImpulse(joint), 0.0f);
  EXPECT_EQ(Velocity(held).y, Velocity(free).y);
  EXPECT_EQ(Center(held).y, Center(free).y);
}

// ---- Events -------------------------------------------------------------------------------------

TEST_F(JointSceneTest, ForceThresholdRaisesOneEventPerStepWhileExceeded) {
  // A pendulum falling from horizontal pulls its pivot with mg + m v^2 / l,
  // 3 mg at the bottom. The biased solve, where thresholds are tested, holds
  // the weight and half the turning impulse (the relax pass adds the other
  // half), so it peaks near 2 mg: the threshold 1.5 mg is passed only around
  // the bottom. A hanging twin never reaches it.
  int tag = 1;
  kpBodyId swinging = Disc({1.0f, 0.0f});
  auto def = Between(kpDefaultRevoluteJointDef(), ground, swinging);
  def.base.localFrameB.p = {-1.0f, 0.0f};
  def.base.forceThreshold = 15.0f;
  def.base.userData = &tag;
  kpJointId swingJoint = kpCreateRevoluteJoint(worldId, &def);
  kpBodyId hanging = Disc({5.0f, -1.0f});
  def = Between(kpDefaultRevoluteJointDef(), ground, hanging);
  def.base.localFrameA.p = {5.0f, 0.0f};
  def.base.localFrameB.p = {0.0f, 1.0f};
  def.base.forceThreshold = 15.0f;
  kpCreateRevoluteJoint(worldId, &def);

  int firstEventStep = -1, eventSteps = 0;
  for (int i = 0; i < 60; ++i) {
    Step();
    kpJointEvents events = kpWorld_GetJointEvents(worldId);
    ASSERT_LE(events.count, 1);
    if (events.count == 0) continue;
    EXPECT_EQ(events.jointEvents[0].jointId.index1, swingJoint.index1);
    EXPECT_EQ(events.jointEvents[0].jointId.generation, swingJoint.generation);
    EXPECT_EQ(events.jointEvents[0].userData, &tag);
    float force = kpLength(kpJoint_GetConstraintForce(swingJoint));
    EXPECT_GT(force, 15.0f);
    if (firstEventStep < 0) firstEventStep = i;
    ++eventSteps;
  }
  // The bottom is reached after about a third of a second.
  EXPECT_GT(firstEventStep, 10);
  EXPECT_GT(eventSteps, 0);
  EXPECT_LT(eventSteps, 30);
}

TEST_F(JointSceneTest, JoinedBodiesCollideOnlyWhenTheJointAllowsIt) {
  MakeWorld({0.0f, 0.0f});
  kpBodyId a = Box({0.0f, 0.0f}, 0.5f, 0.5f);
  kpBodyId b = Box({0.6f, 0.0f}, 0.5f, 0.5f);
  auto def = Between(kpDefaultFilterJointDef(), a, b);
  kpJointId joint = kpCreateFilterJoint(worldId, &def);
  Step(10);
  EXPECT_EQ(Rec(a)->contactCount, 0);
  EXPECT_EQ(Center(b).x, 0.6f);

  kpJoint_SetCollideConnected(joint, true);
  Step(10);
  EXPECT_EQ(Rec(a)->contactCount, 1);
  EXPECT_GT(Center(b).x - Center(a).x, 0.8f);  // being pushed apart

  // Destroying the joint leaves the bodies colliding.
  kpDestroyJoint(joint);
  Step(1);
  EXPECT_EQ(Rec(a)->contactCount, 1);
}

// ---- Sleep --------------------------------------------------------------------------------------

TEST_F(JointSceneTest, JointedChainFallsAsleepAndWakesTogether) {
  kpBodyId floor = world_scenes::StaticBox(worldId, {0.0f, -1.0f}, 0.0f, 20.0f, 1.0f);
  (void)floor;
  std::vector<kpBodyId> links;
  kpBodyId previous = kp_nullBodyId;
  for (int i = 0; i < 6; ++i) {
    kpBodyId link = Box({float(i), 0.1f}, 0.5f, 0.1f);
    if (i > 0) {
      auto def = Between(kpDefaultRevoluteJointDef(), previous, link);
      def.base.localFrameA.p = {0.5f, 0.0f};
      def.base.localFrameB.p = {-0.5f, 0.0f};
      kpCreateRevoluteJoint(worldId, &def);
    }
    links.push_back(link);
    previous = link;
  }
  Step(120);
  for (kpBodyId link : links) EXPECT_FALSE(kpBody_IsAwake(link));
  EXPECT_EQ(world_checks::CheckWorld(world), "");

  kpBody_SetAwake(links[0], true);
  for (kpBodyId link : links) EXPECT_TRUE(kpBody_IsAwake(link));
  EXPECT_EQ(world_checks::CheckWorld(world), "");
  Step(1);
  EXPECT_EQ(world_checks::CheckWorld(world), "");
}

// ---- Determinism --------------------------------------------------------------------------------

// A light box holding 24 boxes welded on at 1.5 m, 15 degrees apart, so that
// neighbouring spokes overlap and push each other away: joints beyond the 20
// colours of two dynamic bodies go to the overflow colour, solved on one
// thread. Returns the hub.
kpBodyId BuildHub(kpWorldId worldId, kpVec2 center, float angularHertz) {
  kpShapeDef shapeDef = kpDefaultShapeDef();
  kpPolygon box = kpMakeBox(0.4f, 0.3f);
  auto body = [&](kpVec2 position) {
    kpBodyId id = world_scenes::DynamicBody(worldId, position, 0.0f);
    kpCreatePolygonShape(id, &shapeDef, &box);
    return id;
  };
  kpBodyId hub = body(center);
  for (int i = 0; i < 24; ++i) {
    kpCosSin cs = kpComputeCosSin(0.2617994f * float(i));
    kpBodyId spoke = body({center.x + 1.5f * cs.cosine, center.y + 1.5f * cs.sine});
    kpWeldJointDef def = kpDefaultWeldJointDef();
    def.base.bodyIdA = hub;
    def.base.bodyIdB = spoke;
    def.base.localFrameA.p = {1.5f * cs.cosine, 1.5f * cs.sine};
    def.angularHertz = angularHertz;
    kpCreateWeldJoint(worldId, &def);
  }
  return hub;
}

// The fastest body's speed in the world.
float FastestSpeed(kpWorld* world) {
  float fastest = 0.0f;
  for (int i = 0; i < world->bodies.count; ++i) {
    kpBody* body = world->bodies.data + i;
    if (body->id == KP_NULL_INDEX) continue;
    const kpBodyState* state = kpGetBodyState(world, body);
    if (state == nullptr) continue;
    kpVec2 v = state->linearVelocity;
    float speed = std::sqrt(v.x * v.x + v.y * v.y);
    // A speed that is not a number counts as the fastest of all.
    if (!(speed <= fastest)) fastest = speed;
  }
  return fastest;
}

// Three copies of one joint of every kind, each pulling on its own body or
// pair of bodies, and a hub whose joints overflow the graph colours.
void BuildEveryKind(kpWorldId worldId) {
  kpBodyDef groundDef = kpDefaultBodyDef();
  kpBodyId ground = kpCreateBody(worldId, &groundDef);
  world_scenes::StaticBox(worldId, {0.0f, -6.0f}, 0.0f, 40.0f, 0.5f);
  kpShapeDef shapeDef = kpDefaultShapeDef();
  kpPolygon box = kpMakeBox(0.4f, 0.3f);
  auto body = [&](float x, float y, float angle) {
    kpBodyId id = world_scenes::DynamicBody(worldId, {x, y}, angle);
    kpCreatePolygonShape(id, &shapeDef, &box);
    return id;
  };
  auto attach = [&](auto def, kpBodyId a, kpBodyId b) {
    def.base.bodyIdA = a;
    def.base.bodyIdB = b;
    return def;
  };
  for (int copy = 0; copy < 3; ++copy) {
    float x0 = -30.0f + 22.0f * float(copy);
    float tilt = 0.2f * float(copy);
    kpBodyId a = body(x0, 0.0f, tilt), b = body(x0 + 1.0f, 0.5f, -tilt);

    auto distance = attach(kpDefaultDistanceJointDef(), ground, a);
    distance.base.localFrameA.p = {x0, 3.0f};
    distance.length = 2.5f;
    distance.enableSpring = true;
    distance.hertz = 3.0f;
    distance.dampingRatio = 0.2f;
    distance.enableLimit = true;
    distance.maxLength = 3.0f;
    distance.enableMotor = true;
    distance.maxMotorForce = 5.0f;
    distance.motorSpeed = 0.5f;
    kpCreateDistanceJoint(worldId, &distance);

    auto revolute = attach(kpDefaultRevoluteJointDef(), a, b);
    revolute.base.localFrameA.p = {0.5f, 0.2f};
    revolute.base.localFrameB.p = {-0.5f, -0.3f};
    revolute.enableSpring = true;
    revolute.hertz = 1.0f;
    revolute.dampingRatio = 0.3f;
    revolute.targetAngle = 0.4f;
    revolute.enableLimit = true;
    revolute.lowerAngle = -0.6f;
    revolute.upperAngle = 0.8f;
    revolute.enableMotor = true;
    revolute.maxMotorTorque = 2.0f;
    revolute.motorSpeed = -1.0f;
    kpCreateRevoluteJoint(worldId, &revolute);

    kpBodyId c = body(x0 + 3.0f, 1.0f, tilt);
    auto prismatic = attach(kpDefaultPrismaticJointDef(), ground, c);
    prismatic.base.localFrameA = {{x0 + 3.0f, 1.0f}, kpMakeRot(0.7f + tilt)};
    prismatic.enableSpring = true;
    prismatic.hertz = 1.5f;
    prismatic.dampingRatio = 0.1f;
    prismatic.targetTranslation = 0.5f;
    prismatic.enableLimit = true;
    prismatic.lowerTranslation = -1.0f;
    prismatic.upperTranslation = 1.0f;
    prismatic.enableMotor = true;
    prismatic.maxMotorForce = 3.0f;
    prismatic.motorSpeed = 1.0f;
    kpCreatePrismaticJoint(worldId, &prismatic);

    kpBodyId d = body(x0 + 5.0f, 2.0f, 0.0f), e = body(x0 + 5.0f, 0.5f, 0.0f);
    auto wheel = attach(kpDefaultWheelJointDef(), d, e);
    wheel.base.localFrameA = {{0.0f, -1.5f}, kpMakeRot(1.4f)};
    wheel.enableLimit = true;
    wheel.lowerTranslation = -0.3f;
    wheel.upperTranslation = 0.3f;
    wheel.enableMotor = true;
    wheel.maxMotorTorque = 4.0f;
    wheel.motorSpeed = 6.0f;
    kpCreateWheelJoint(worldId, &wheel);

    auto weld = attach(kpDefaultWeldJointDef(), ground, d);
    weld.base.localFrameA.p = {x0 + 5.0f, 2.0f};
    weld.linearHertz = 5.0f * float(copy);
    weld.angularHertz = 2.0f;
    weld.angularDampingRatio = 0.5f;
    kpCreateWeldJoint(worldId, &weld);

    kpBodyId f = body(x0 + 8.0f, 0.0f, tilt);
    auto motor = attach(kpDefaultMotorJointDef(), ground, f);
    motor.base.localFrameA.p = {x0 + 8.0f, 2.0f};
    motor.linearHertz = 2.0f;
    motor.linearDampingRatio = 0.7f;
    motor.maxSpringForce = 8.0f;
    motor.angularHertz = 3.0f;
    motor.maxSpringTorque = 1.0f;
    motor.linearVelocity = {0.5f, 0.0f};
    motor.maxVelocityForce = 2.0f;
    motor.angularVelocity = 1.0f;
    motor.maxVelocityTorque = 0.5f;
    kpCreateMotorJoint(worldId, &motor);

    kpBodyId g = body(x0 + 10.0f, 0.0f, 0.0f);
    auto mover = attach(kpDefaultMoverJointDef(), f, g);
    mover.linearVelocity = {0.0f, 1.0f};
    mover.maxVelocityForce = {3.0f, 4.0f};
    kpCreateMoverJoint(worldId, &mover);

    kpBodyId h = body(x0 + 12.0f, -4.0f, tilt);
    auto pogo = attach(kpDefaultPogoJointDef(), ground, h);
    pogo.base.localFrameA.p = {x0 + 12.0f, -5.5f};
    pogo.normal = {0.0f, 1.0f};
    pogo.hertz = 3.0f;
    pogo.dampingRatio = 0.4f;
    pogo.restLength = 2.0f;
    pogo.maxTensionForce = 1.0f;
    pogo.maxCompressionForce = 30.0f;
    kpCreatePogoJoint(worldId, &pogo);

    auto filter = attach(kpDefaultFilterJointDef(), g, h);
    filter.base.forceThreshold = 0.0f;
    kpCreateFilterJoint(worldId, &filter);
    auto eventing = attach(kpDefaultRevoluteJointDef(), c, f);
    eventing.base.collideConnected = true;
    eventing.base.localFrameB.p = {-5.0f, 1.0f};
    eventing.base.forceThreshold = 3.0f;
    kpCreateRevoluteJoint(worldId, &eventing);
  }

  BuildHub(worldId, {0.0f, 10.0f}, 1.0f);
}

#ifdef KESTU_SANITIZE
constexpr int kSteps = 120;
#else
constexpr int kSteps = 300;
#endif

// Nothing in the scene is faster than the hub's fall from 10 m onto the
// ground at -5.5 m (about 18 m/s) plus the few metres per second its motors
// and springs add.
constexpr float kEveryKindSpeedBound = 25.0f;

// The hash after every step; `fastest` gets the largest body speed seen.
std::vector<uint64_t> RunEveryKind(const world_scenes::SceneOptions& options, float* fastest = nullptr) {
  kpWorldId worldId = world_scenes::MakeWorld(options);
  BuildEveryKind(worldId);
  std::vector<uint64_t> hashes;
  if (fastest != nullptr) *fastest = 0.0f;
  for (int i = 0; i < kSteps; ++i) {
    kpWorld_Step(worldId, kDt, 4);
    if (fastest != nullptr) {
      float speed = FastestSpeed(kpGetWorldFromId(worldId));
      if (!(speed <= *fastest)) *fastest = speed;
    }
    uint64_t hash = world_scenes::HashBodies(worldId);
    kpJointEvents events = kpWorld_GetJointEvents(worldId);
    for (int e = 0; e < events.count; ++e) hash = hash * 31u + uint64_t(events.jointEvents[e].jointId.index1);
    hashes.push_back(hash);
  }
  kpDestroyWorld(worldId);
  return hashes;
}

TEST(JointDeterminism, EveryKindStepsTheSameForEveryWorkerCountAndWidth) {
  world_scenes::SceneOptions reference;
  reference.workerCount = 1;
  reference.sse2 = true;
  float fastest = 0.0f;
  std::vector<uint64_t> expected = RunEveryKind(reference, &fastest);
  ASSERT_NE(expected.front(), expected.back());
  // Equal hashes say nothing of a scene that blows up: every worker count
  // computes the same NaNs.
  EXPECT_LT(fastest, kEveryKindSpeedBound) << "the joints feed energy into the scene";
  {
    kpWorldId worldId = world_scenes::MakeWorld(reference);
    BuildEveryKind(worldId);
    ASSERT_EQ(kpGetWorldFromId(worldId)->constraintGraph.colors[KP_OVERFLOW_INDEX].jointSims.count, 4);
    kpDestroyWorld(worldId);
  }
  for (int workers : {1, 2, 4, 8}) {
    for (bool sse2 : {true, false}) {
      if (workers == 1 && sse2) continue;
      world_scenes::SceneOptions options;
      options.workerCount = workers;
      options.sse2 = sse2;
      EXPECT_EQ(RunEveryKind(options), expected) << "workers " << workers << (sse2 ? " 4-lane" : " widest");
    }
  }
}

TEST(JointDeterminism, WeldedHubOnlyJostles) {
  // A hub holding many joints at long levers once drove its spokes to the
  // speed cap within ten steps; held together they may only jostle at the
  // speed contacts push overlap apart, or roll on the ground.
  struct HubCase {
    const char* name;
    float angularHertz;
    bool onGround;
  };
  const HubCase cases[] = {
      {"rigid welds, floating", 0.0f, false},
      {"1 Hz angular welds, floating", 1.0f, false},
      {"rigid welds, on the ground", 0.0f, true},
      {"1 Hz angular welds, on the ground", 1.0f, true},
  };
  for (const HubCase& c : cases) {
    world_scenes::SceneOptions options;
    kpWorldId worldId = world_scenes::MakeWorld(options);
    if (c.onGround) {
      world_scenes::StaticBox(worldId, {0.0f, -2.3f}, 0.0f, 20.0f, 0.5f);
    } else {
      kpWorld_SetGravity(worldId, {0.0f, 0.0f});
    }
    BuildHub(worldId, {0.0f, 0.0f}, c.angularHertz);
    float fastest = 0.0f;
    for (int i = 0; i < kSteps; ++i) {
      kpWorld_Step(worldId, kDt, 4);
      float speed = FastestSpeed(kpGetWorldFromId(worldId));
      if (!(speed <= fastest)) fastest = speed;
    }
    kpDestroyWorld(worldId);
    EXPECT_LT(fastest, 10.0f) << c.name;
  }
}

}  // namespace
