// The joints' solver side without a whole step: constraint softness, the walk
// of prepare blocks over the colour ranges, joint event flags, the spring
// error wrap and the debug drawing.
#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>
#include <string>
#include <vector>

#include "physics/joints/joint_solver.h"
#include "physics/kp.h"
#include "physics/world/world.h"

namespace {

// Returns the float's raw bit pattern, copied with memcpy, so the tests compare results exactly: a
// -0 differs from a +0, and a NaN compares by its pattern instead of failing every equality.
uint32_t Bits(float f) {
  uint32_t u;
  memcpy(&u, &f, sizeof(u));
  return u;
}

// Each test gets a new world with a static ground box at (0, -10) as its first body, and TearDown
// destroys it. Ids and pointers from one test are never used in the next.
class JointSolverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kpWorldDef def = kpDefaultWorldDef();
    worldId = kpCreateWorld(&def);
    world = kpGetWorldFromId(worldId);
    ground = Body(kpStaticBody, {0.0f, -10.0f});
  }
  void TearDown() override { kpDestroyWorld(worldId); }

  // Gives every body one box of half extent 0.5, so a body of each type carries a shape.
  kpBodyId Body(kpBodyType type, kpVec2 position) {
    kpBodyDef def = kpDefaultBodyDef();
    def.type = type;
    def.position = position;
    kpBodyId id = kpCreateBody(worldId, &def);
    kpShapeDef shapeDef = kpDefaultShapeDef();
    kpPolygon box = kpMakeBox(0.5f, 0.5f);
    kpCreatePolygonShape(id, &shapeDef, &box);
    return id;
  }
  // The threshold defaults to FLT_MAX. Tests pass 0 for joints that should raise an event and
  // large values for joints that should not.
  kpJointId Filter(kpBodyId a, kpBodyId b, float forceThreshold = FLT_MAX) {
    kpFilterJointDef def = kpDefaultFilterJointDef();
    def.base.bodyIdA = a;
    def.base.bodyIdB = b;
    def.base.forceThreshold = forceThreshold;
    return kpCreateFilterJoint(worldId, &def);
  }
  kpJointId Weld(kpBodyId a, kpBodyId b) {
    kpWeldJointDef def = kpDefaultWeldJointDef();
    def.base.bodyIdA = a;
    def.base.bodyIdB = b;
    return kpCreateWeldJoint(worldId, &def);
  }
  // Sim looks up the record again on each call rather than keeping a pointer, then goes from the
  // record to the solver-side sim.
  kpJoint* Rec(kpJointId id) { return kpGetJointFullId(world, id); }
  kpJointSim* Sim(kpJointId id) { return kpGetJointSim(world, Rec(id)); }

  // The step context as the solver fills it for the joints.
  void PrepareContext() {
    // A step of 1/60 s with 4 sub-steps gives sub-steps of 1/240 s, the rate that inv_h holds in
    // the tests below.
    kpPrepareStepContext(&context, world, 1.0f / 60.0f, 4);
    // These fields are filled by hand because no whole step runs. Prepare reads the awake set's
    // body arrays to find body indices, and a solve writes velocities into the states.
    context.graph = world->constraintGraph.colors;
    context.states = world->solverSets.data[kp_awakeSet].bodyStates.data;
    context.sims = world->solverSets.data[kp_awakeSet].bodySims.data;
    // Every worker's event bit set is sized to the joint count and cleared, so a joint id indexes
    // it and no bit from an earlier call is left behind.
    for (int w = 0; w < world->workerCount; ++w) {
      kpSetBitCountAndClear(&world->taskContexts.data[w].jointEventBitSet, uint32_t(world->joints.count));
    }
  }
  // The tests read only worker 0's set, the last argument they pass to kpSolveJointRange.
  const kpBitSet* EventBits() { return &world->taskContexts.data[0].jointEventBitSet; }

  kpWorldId worldId;
  kpWorld* world;
  kpBodyId ground;
  // Value-initialised, so any field that PrepareContext does not set starts at zero.
  kpStepContext context{};
};

// Prepares one weld once per hertz value. A hertz of 0 gives all-zero softness, while 60, 1000 and
// NaN all give the same bit patterns as the cap.
TEST_F(JointSolverTest, ConstraintHertzIsCappedAtAQuarterOfTheSubStepRate) {
  kpBodyId body = Body(kpDynamicBody, {0.0f, 0.0f});
  kpJointId joint = Weld(ground, body);
  PrepareContext();
  // Pins inv_h to the exact bits, so the expected softness patterns below belong to this sub-step
  // rate.
  ASSERT_EQ(Bits(context.inv_h), 0x436FFFFFu);

  struct Case {
    float hertz;
    uint32_t biasRate, massScale, impulseScale;
  } cases[] = {
      {0.0f, 0, 0, 0},
      // 60 and 1000 both exceed the cap 0.25 * inv_h = 59.999996.
      {60.0f, 0x42875873u, 0x3F65BEC4u, 0x3DD209E5u},
      {1000.0f, 0x42875873u, 0x3F65BEC4u, 0x3DD209E5u},
      {std::numeric_limits<float>::quiet_NaN(), 0x42875873u, 0x3F65BEC4u, 0x3DD209E5u},
  };
  // The same sim is prepared again for each case, and each case overwrites the softness left by
  // the one before.
  for (const Case& c : cases) {
    Sim(joint)->constraintHertz = c.hertz;
    kpPrepareJoint(Sim(joint), &context);
    const kpSoftness& s = Sim(joint)->constraintSoftness;
    EXPECT_EQ(Bits(s.biasRate), c.biasRate) << c.hertz;
    EXPECT_EQ(Bits(s.massScale), c.massScale) << c.hertz;
    EXPECT_EQ(Bits(s.impulseScale), c.impulseScale) << c.hertz;
  }
  // A rigid weld part takes the joint's constraint softness.
  EXPECT_EQ(Bits(Sim(joint)->weldJoint.angularSpring.massScale), 0x3F65BEC4u);
}

// Errors outside a turn are shifted by whole turns, and a very large magnitude is clamped before
// it is wrapped. An error already inside the range, such as 0.25, comes back with the same bits.
TEST_F(JointSolverTest, RevoluteSpringErrorWrapsByWholeTurns) {
  struct Case {
    float error;
    uint32_t wrapped;
  } cases[] = {
      {3.5f, 0xC0321FB6u},   // -2.7831855
      {-2e6f, 0x3EC55210u},  // clamped to -1e6 first: 0.3853917
      {2e6f, 0xBEC55210u},
      {0.25f, Bits(0.25f)},
  };
  // Compares bits so that even an error of one ulp after the wrap fails.
  for (const Case& c : cases) EXPECT_EQ(Bits(kpRevoluteSpringError(c.error)), c.wrapped) << c.error;
}

TEST_F(JointSolverTest, PrepareBlocksWalkTheColourRangesInFlatOrder) {
  // Colour 22 gets the first joint of each body with the ground, colour 21
  // the second; colours with no joint in between are empty ranges.
  kpBodyId a = Body(kpDynamicBody, {0.0f, 0.0f});
  // Body b gets its own joint with the ground so that colour 22 holds two joints, a22 first and
  // then b22.
  kpBodyId b = Body(kpDynamicBody, {2.0f, 0.0f});
  kpJointId a22 = Weld(ground, a), b22 = Weld(ground, b), a21 = Weld(ground, a);
  ASSERT_EQ(Rec(a22)->colorIndex, 22);
  ASSERT_EQ(Rec(a21)->colorIndex, 21);
  PrepareContext();
  kpGraphColor* colors = world->constraintGraph.colors;
  // The first value of each range is its start in the flat joint order and the second is its
  // count. Colour 21's one joint is flat 0 and colour 22's two joints are flat 1 and 2. The empty
  // ranges and the closing entry at 3 show that zero-count ranges are stepped over.
  kpJointColorRange ranges[] = {
      {0, 0, colors[5].jointSims.data},
      {0, 1, colors[21].jointSims.data},
      {1, 0, colors[20].jointSims.data},
      {1, 2, colors[22].jointSims.data},
      {3, 0, nullptr},
  };
  context.colorJointRanges = ranges;
  context.activeColorCount = 4;

  // Flat index 1 falls in colour 22's range at its first element, a22, so b22 and a21 keep the
  // unprepared mass scale of 1.
  kpPrepareJointRange(&context, 1, 1);  // the first joint of colour 22 only
  // A rigid weld's linear spring takes the constraint softness, so equal values show that prepare
  // ran on a22.
  EXPECT_EQ(Sim(a22)->constraintSoftness.massScale, Sim(a22)->weldJoint.linearSpring.massScale);
  EXPECT_NE(Sim(a22)->constraintSoftness.massScale, 1.0f);
  EXPECT_EQ(Sim(b22)->constraintSoftness.massScale, 1.0f);
  EXPECT_EQ(Sim(a21)->constraintSoftness.massScale, 1.0f);

  kpPrepareJointRange(&context, 0, 3);  // across the ranges
  EXPECT_NE(Sim(a21)->constraintSoftness.massScale, 1.0f);
  EXPECT_NE(Sim(b22)->constraintSoftness.massScale, 1.0f);
  // Prepare stores the awake body's local index in the sim, and stores -1 for a body outside the
  // awake set.
  EXPECT_EQ(Sim(b22)->weldJoint.indexB, kpGetBodyFullId(world, b)->localIndex);
  EXPECT_EQ(Sim(b22)->weldJoint.indexA, -1);  // the static side is not awake
}

// Twenty-three joints with threshold 0 fill colours 22 down to 1 and then spill into the overflow.
// The joint named never has an unreachable threshold, and highForce has a threshold of 1e9.
TEST_F(JointSolverTest, ThresholdsFlagJointsOnlyInTheBiasedColourSolve) {
  kpBodyId body = Body(kpDynamicBody, {0.0f, 0.0f});
  kpBodyId other = Body(kpDynamicBody, {2.0f, 0.0f});
  // One dynamic body reaches colours 22 down to 1; the 23rd joint overflows.
  std::vector<kpJointId> joints;
  for (int i = 0; i < 23; ++i) joints.push_back(Filter(ground, body, 0.0f));
  kpJointId never = Filter(ground, other);
  kpJointId highForce = Filter(other, body, 1e9f);
  ASSERT_EQ(Rec(joints[22])->colorIndex, KP_OVERFLOW_INDEX);
  PrepareContext();

  // A colour solve without bias and an overflow solve with bias each set no event bit, even for
  // joints whose threshold is 0.
  kpSolveJointRange(&context, Rec(joints[0])->colorIndex, 0, 1, false, 0);
  EXPECT_EQ(kpCountSetBits(EventBits()), 0u);
  kpSolveJoints_Overflow(&context, true);
  EXPECT_EQ(kpCountSetBits(EventBits()), 0u);

  // Solves every colour below the overflow index over its whole joint array, with bias.
  for (int c = 0; c < KP_OVERFLOW_INDEX; ++c) {
    kpSolveJointRange(&context, c, 0, world->constraintGraph.colors[c].jointSims.count, true, 0);
  }
  // All 22 coloured joints with threshold 0 are flagged. The overflow joint and both joints with
  // high thresholds are not.
  for (int i = 0; i < 22; ++i) EXPECT_TRUE(kpGetBit(EventBits(), uint32_t(Rec(joints[i])->jointId))) << i;
  EXPECT_FALSE(kpGetBit(EventBits(), uint32_t(Rec(joints[22])->jointId)));
  EXPECT_FALSE(kpGetBit(EventBits(), uint32_t(Rec(never)->jointId)));
  EXPECT_FALSE(kpGetBit(EventBits(), uint32_t(Rec(highForce)->jointId)));
}

TEST_F(JointSolverTest, PrismaticLimitSideBeyondAQuarterOfTheRangeDropsItsImpulse) {
  // Limits -1 and 3 (quarter 1) with the slider at 2.5: the lower side is
  // out of play, the upper (gap 0.5) acts on a fast approach.
  kpBodyId slider = Body(kpDynamicBody, {2.5f, 0.0f});
  kpPrismaticJointDef def = kpDefaultPrismaticJointDef();
  def.base.bodyIdA = ground;
  def.base.bodyIdB = slider;
  // Ground sits at (0, -10), so this offset puts frame A at the origin and the slider's
  // translation is its x of 2.5. The lower gap is then 3.5, beyond the quarter of 1, and the upper
  // gap is 0.5.
  def.base.localFrameA.p = {0.0f, 10.0f};
  def.enableLimit = true;
  def.lowerTranslation = -1.0f;
  def.upperTranslation = 3.0f;
  kpJointId joint = kpCreatePrismaticJoint(worldId, &def);
  kpPrismaticJoint& prismatic = Sim(joint)->prismaticJoint;
  // A nonzero start makes it visible when the lower side's impulse is set to 0.
  prismatic.lowerImpulse = 1.0f;
  PrepareContext();
  kpBodyState* state = kpGetBodyState(world, kpGetBodyFullId(world, slider));
  // 200 m/s over 1/240 s is about 0.83 m per sub-step, more than the 0.5 m upper gap.
  state->linearVelocity = {200.0f, 0.0f};  // more than the 0.5 m gap per sub-step of 1/240 s

  kpPrepareJoint(Sim(joint), &context);
  kpSolveJoint(Sim(joint), &context, true);
  EXPECT_EQ(prismatic.lowerImpulse, 0.0f);
  EXPECT_GT(prismatic.upperImpulse, 0.0f);
  // The upper side lets through exactly the gap: 0.5 m in one sub-step.
  EXPECT_NEAR(state->linearVelocity.x, 0.5f * context.inv_h, 1e-2f);
}

TEST_F(JointSolverTest, WarmStartingOffStartsEveryKindFromZeroImpulses) {
  // Every float of the kind record is 1 before the prepare, so an impulse a
  // kind forgets to clear pushes the bodies at the warm start; with warm
  // starting on, the same record must push them.
  kpBodyId a = Body(kpDynamicBody, {0.0f, 0.0f});
  kpBodyId b = Body(kpDynamicBody, {1.0f, 0.5f});
  auto base = [&](kpJointDef def) {
    def.bodyIdA = a;
    def.bodyIdB = b;
    return def;
  };
  std::vector<std::pair<const char*, kpJointId>> joints;
  {
    kpDistanceJointDef d = kpDefaultDistanceJointDef();
    d.base = base(d.base);
    joints.push_back({"distance", kpCreateDistanceJoint(worldId, &d)});
    kpMotorJointDef m = kpDefaultMotorJointDef();
    m.base = base(m.base);
    joints.push_back({"motor", kpCreateMotorJoint(worldId, &m)});
    kpMoverJointDef v = kpDefaultMoverJointDef();
    v.base = base(v.base);
    joints.push_back({"mover", kpCreateMoverJoint(worldId, &v)});
    kpPogoJointDef g = kpDefaultPogoJointDef();
    g.base = base(g.base);
    joints.push_back({"pogo", kpCreatePogoJoint(worldId, &g)});
    kpPrismaticJointDef p = kpDefaultPrismaticJointDef();
    p.base = base(p.base);
    joints.push_back({"prismatic", kpCreatePrismaticJoint(worldId, &p)});
    kpRevoluteJointDef r = kpDefaultRevoluteJointDef();
    r.base = base(r.base);
    joints.push_back({"revolute", kpCreateRevoluteJoint(worldId, &r)});
    kpWeldJointDef w = kpDefaultWeldJointDef();
    w.base = base(w.base);
    joints.push_back({"weld", kpCreateWeldJoint(worldId, &w)});
    kpWheelJointDef h = kpDefaultWheelJointDef();
    h.base = base(h.base);
    joints.push_back({"wheel", kpCreateWheelJoint(worldId, &h)});
  }
  PrepareContext();
  kpBodyState* stateA = kpGetBodyState(world, kpGetBodyFullId(world, a));
  kpBodyState* stateB = kpGetBodyState(world, kpGetBodyFullId(world, b));
  // Runs the prepare and one warm start from the same velocities; true when
  // the warm start changed any of them.
  auto warmStartMoves = [&](kpJointSim* sim, bool warmStarting) {
    // Counts the floats from the first kind member to the end of the sim. Filling them with 1 sets
    // every impulse of whichever kind is active.
    constexpr size_t kKindFloats = (sizeof(kpJointSim) - offsetof(kpJointSim, distanceJoint)) / sizeof(float);
    std::vector<float> ones(kKindFloats, 1.0f);
    memcpy(&sim->distanceJoint, ones.data(), ones.size() * sizeof(float));
    // Each run starts from the same velocities, so the results with warm starting on and off
    // compare like for like.
    stateA->linearVelocity = {1.0f, 2.0f};
    stateA->angularVelocity = 0.5f;
    stateB->linearVelocity = {-1.0f, 0.25f};
    stateB->angularVelocity = -0.5f;
    context.enableWarmStarting = warmStarting;
    kpPrepareJoint(sim, &context);
    kpWarmStartJoint(sim, &context);
    // Compares bits, so any change in any component counts as a push, including a sign flip of a
    // zero.
    return Bits(stateA->linearVelocity.x) != Bits(1.0f) || Bits(stateA->linearVelocity.y) != Bits(2.0f) ||
           Bits(stateA->angularVelocity) != Bits(0.5f) || Bits(stateB->linearVelocity.x) != Bits(-1.0f) ||
           Bits(stateB->linearVelocity.y) != Bits(0.25f) || Bits(stateB->angularVelocity) != Bits(-0.5f);
  };
  // Each joint runs with warm starting on and then off. The record is refilled with ones on every
  // run, so the first run leaves nothing behind for the second.
  for (const auto& [name, joint] : joints) {
    EXPECT_TRUE(warmStartMoves(Sim(joint), true)) << name;
    EXPECT_FALSE(warmStartMoves(Sim(joint), false)) << name;
  }
}

// Revolute: the force is 2 × |(3, 4)| = 10 and the torque is 2 × |1 − 3| = 4, with the spring's
// 100 adding nothing.
TEST_F(JointSolverTest, ReactionMagnitudesLeaveOutWhatEachKindLeavesOut) {
  kpJointSim sim = {};
  float force, torque;
  sim.type = kp_revoluteJoint;
  sim.revoluteJoint.linearImpulse = {3.0f, 4.0f};
  sim.revoluteJoint.springImpulse = 100.0f;  // not part of the reaction
  sim.revoluteJoint.motorImpulse = 1.0f;
  sim.revoluteJoint.upperImpulse = 3.0f;
  kpGetJointReaction(&sim, 2.0f, &force, &torque);
  EXPECT_EQ(force, 10.0f);
  EXPECT_EQ(torque, 4.0f);

  sim = {};
  // Wheel: the force is |(3, 4)| = 5 and the torque is |−0.5| = 0.5.
  sim.type = kp_wheelJoint;
  sim.wheelJoint.perpImpulse = 3.0f;
  sim.wheelJoint.springImpulse = 4.0f;
  sim.wheelJoint.motorImpulse = -0.5f;
  kpGetJointReaction(&sim, 1.0f, &force, &torque);
  EXPECT_EQ(force, 5.0f);
  EXPECT_EQ(torque, 0.5f);

  sim = {};
  // An unknown kind gives zero force and torque, even though revolute data is left in the union.
  sim.type = 9;
  sim.revoluteJoint.linearImpulse = {3.0f, 4.0f};
  kpGetJointReaction(&sim, 1.0f, &force, &torque);
  EXPECT_EQ(force, 0.0f);
  EXPECT_EQ(torque, 0.0f);
}

// ---- Drawing ----------------------------------------------------------------------------------

struct DrawLog {
  // Records only the colour of each call, in order. The polygons list counts only four-vertex
  // polygons.
  std::vector<uint32_t> segments, points, polygons;
  std::vector<std::string> texts;
  int circles = 0;
};

// Every callback casts the context pointer back to the DrawLog passed in.
kpDebugDraw Recorder(DrawLog* out) {
  kpDebugDraw draw = kpDefaultDebugDraw();
  draw.context = out;
  draw.drawSegmentFcn = [](kpVec2, kpVec2, uint32_t color, void* c) {
    static_cast<DrawLog*>(c)->segments.push_back(color);
  };
  draw.drawPointFcn = [](kpVec2, float, uint32_t color, void* c) { static_cast<DrawLog*>(c)->points.push_back(color); };
  draw.drawPolygonFcn = [](kpTransform, const kpVec2*, int count, uint32_t color, void* c) {
    if (count == 4) static_cast<DrawLog*>(c)->polygons.push_back(color);
  };
  draw.drawStringFcn = [](kpVec2, const char* text, uint32_t, void* c) {
    static_cast<DrawLog*>(c)->texts.push_back(text);
  };
  draw.drawCircleFcn = [](kpVec2, float, uint32_t, void* c) { static_cast<DrawLog*>(c)->circles += 1; };
  return draw;
}

// Checks which primitives and colours each kind draws, then what the extra flags add, an unknown
// kind, and a disabled body.
TEST_F(JointSolverTest, DrawingFollowsKindFlagsAndColour) {
  kpBodyId a = Body(kpDynamicBody, {0.0f, 0.0f});
  kpBodyId b = Body(kpDynamicBody, {1.0f, 0.0f});
  kpJointId filter = Filter(a, b);
  kpJointId weld = Weld(ground, a);
  kpRevoluteJointDef revoluteDef = kpDefaultRevoluteJointDef();
  revoluteDef.base.bodyIdA = ground;
  revoluteDef.base.bodyIdB = b;
  revoluteDef.enableLimit = true;
  kpJointId revolute = kpCreateRevoluteJoint(worldId, &revoluteDef);

  DrawLog log;
  kpDebugDraw draw = Recorder(&log);
  kpDrawJoint(&draw, world, Rec(filter));
  // A filter joint draws two points in one colour and no segment.
  EXPECT_EQ(log.points, (std::vector<uint32_t>{0x87CEFA, 0x87CEFA}));
  EXPECT_TRUE(log.segments.empty());

  // The log is reset before each drawing, so every check sees only that joint's calls.
  log = {};
  kpDrawJoint(&draw, world, Rec(weld));
  EXPECT_EQ(log.polygons, (std::vector<uint32_t>{0xFF8C00, 0x008B8B}));

  log = {};
  kpDrawJoint(&draw, world, Rec(revolute));
  EXPECT_EQ(log.circles, 1);
  // The revolute joint with a limit draws one circle and five segments in this fixed colour order.
  EXPECT_EQ(log.segments, (std::vector<uint32_t>{0x808080, 0x0000FF, 0x008000, 0xFF0000, 0xFFD700}));

  // Extras and graph colours: the label and the colour point come after the kind.
  draw.drawJointExtras = true;
  draw.drawGraphColors = true;
  log = {};
  kpDrawJoint(&draw, world, Rec(filter));
  // With the flags on, a third point takes the graph colour of the joint's colour index. The label
  // reports zero force and torque because no step has run.
  EXPECT_EQ(log.points, (std::vector<uint32_t>{0x87CEFA, 0x87CEFA, kpGetGraphColor(Rec(filter)->colorIndex)}));
  EXPECT_EQ(log.segments, (std::vector<uint32_t>{0xFFD700, 0xF0FFFF}));
  EXPECT_EQ(log.texts, (std::vector<std::string>{"f = [0, 0], t = 0"}));

  // A kind above 8 draws nothing of its own.
  Rec(weld)->type = 9;
  // Both the record and the sim are set to 9, so every lookup in the drawing sees the unknown
  // kind. Only the label and the colour point remain.
  Sim(weld)->type = 9;
  log = {};
  kpDrawJoint(&draw, world, Rec(weld));
  EXPECT_TRUE(log.polygons.empty());
  EXPECT_EQ(log.points.size(), 1u);
  EXPECT_EQ(log.texts.size(), 1u);

  // Nothing for a joint with a disabled body.
  kpBody_Disable(b);
  log = {};
  kpDrawJoint(&draw, world, Rec(revolute));
  kpDrawJoint(&draw, world, Rec(filter));
  EXPECT_TRUE(log.segments.empty() && log.points.empty() && log.texts.empty());
  EXPECT_EQ(log.circles, 0);
}

// Every segment and point a drawing makes, in call order.
struct DrawCall {
  char kind;  // 's' segment, 'p' point
  uint32_t color;
  kpVec2 p1, p2;  // p2 is unused for a point
  bool operator==(const DrawCall& o) const {
    // Compares floats exactly, so the expected points must be built with the same arithmetic the
    // drawing uses.
    return kind == o.kind && color == o.color && p1.x == o.p1.x && p1.y == o.p1.y && p2.x == o.p2.x && p2.y == o.p2.y;
  }
};

// gtest uses this to print a call that fails to match, such as "s 0x… (1, 2)-(3, 5)".
void PrintTo(const DrawCall& c, std::ostream* os) {
  *os << c.kind << " 0x" << std::hex << c.color << std::dec << " (" << c.p1.x << ", " << c.p1.y << ")";
  if (c.kind == 's') *os << "-(" << c.p2.x << ", " << c.p2.y << ")";
}

TEST_F(JointSolverTest, SlidingJointsDrawTheirLinkAxisLimitTicksAndEnds) {
  // Frame A's axis turned to +y; body A at (1, 2), body B at (3, 5), drawn at
  // twice the usual joint scale. A prismatic joint's ticks are 0.25 of the
  // scale to either side, a wheel's 0.1; the link and the end points differ
  // in colour, and only the prismatic joint shows its spring target.
  kpBodyId a = Body(kpDynamicBody, {1.0f, 2.0f});
  kpBodyId b = Body(kpDynamicBody, {3.0f, 5.0f});
  kpRot up = {0.0f, 1.0f};
  kpVec2 axis = kpJointXAxis(up);
  ASSERT_EQ(axis.x, 0.0f);
  ASSERT_EQ(axis.y, 1.0f);
  // The axis starts from anchor A at body A's position (1, 2). For the +y axis, offset(2) is (1,
  // 4).
  auto offset = [&](float t) { return kpVec2{1.0f + t * axis.x, 2.0f + t * axis.y}; };
  auto tick = [&](float t, float half) {
    kpVec2 c = offset(t);
    // The tick's half vector is perpendicular to the axis, here (-half, 0). tick(2, 0.5) therefore
    // runs from (1.5, 4) to (0.5, 4).
    kpVec2 o = {half * -axis.y, half * axis.x};
    return DrawCall{'s', 0, {c.x - o.x, c.y - o.y}, {c.x + o.x, c.y + o.y}};
  };
  auto colored = [](DrawCall c, uint32_t color) {
    c.color = color;
    return c;
  };
  auto segment = [](uint32_t color, kpVec2 p1, kpVec2 p2) { return DrawCall{'s', color, p1, p2}; };
  auto point = [](uint32_t color, kpVec2 p) { return DrawCall{'p', color, p, {0.0f, 0.0f}}; };
  kpVec2 pA = {1.0f, 2.0f}, pB = {3.0f, 5.0f};

  struct Case {
    const char* name;
    bool prismatic;
    bool limit;
    std::vector<DrawCall> expected;
  } cases[] = {
      {"prismatic with limits",
       true,
       true,
       {segment(0x696969, pA, pB), segment(0x808080, offset(-1.0f), offset(2.0f)),
        colored(tick(-1.0f, 0.25f * 2.0f), 0x008000), colored(tick(2.0f, 0.25f * 2.0f), 0xFF0000),
        point(0xEE82EE, offset(0.5f)), point(0x808080, pA), point(0x0000FF, pB)}},
      {"prismatic without limits",
       true,
       false,
       {segment(0x696969, pA, pB), segment(0x808080, offset(-1.0f), offset(1.0f)), point(0xEE82EE, offset(0.5f)),
        point(0x808080, pA), point(0x0000FF, pB)}},
      {"wheel with limits",
       false,
       true,
       {segment(0x0000FF, pA, pB), segment(0x808080, offset(-1.0f), offset(2.0f)),
        colored(tick(-1.0f, 0.1f * 2.0f), 0x008000), colored(tick(2.0f, 0.1f * 2.0f), 0xFF0000), point(0x808080, pA),
        point(0x696969, pB)}},
      {"wheel without limits",
       false,
       false,
       {segment(0x0000FF, pA, pB), segment(0x808080, offset(-1.0f), offset(1.0f)), point(0x808080, pA),
        point(0x696969, pB)}},
  };

  std::vector<DrawCall> calls;
  kpDebugDraw draw = kpDefaultDebugDraw();
  draw.context = &calls;
  draw.drawSegmentFcn = [](kpVec2 p1, kpVec2 p2, uint32_t color, void* c) {
    static_cast<std::vector<DrawCall>*>(c)->push_back({'s', color, p1, p2});
  };
  draw.drawPointFcn = [](kpVec2 p, float, uint32_t color, void* c) {
    static_cast<std::vector<DrawCall>*>(c)->push_back({'p', color, p, {0.0f, 0.0f}});
  };
  // Each joint is destroyed after its case, so every drawing comes from a single joint between a
  // and b.
  for (const Case& c : cases) {
    kpJointId joint;
    if (c.prismatic) {
      kpPrismaticJointDef def = kpDefaultPrismaticJointDef();
      def.base.bodyIdA = a;
      def.base.bodyIdB = b;
      def.base.localFrameA.q = up;
      def.base.drawScale = 2.0f;
      def.enableLimit = c.limit;
      def.lowerTranslation = -1.0f;
      def.upperTranslation = 2.0f;
      def.enableSpring = true;
      def.targetTranslation = 0.5f;
      joint = kpCreatePrismaticJoint(worldId, &def);
    } else {
      kpWheelJointDef def = kpDefaultWheelJointDef();
      def.base.bodyIdA = a;
      def.base.bodyIdB = b;
      def.base.localFrameA.q = up;
      def.base.drawScale = 2.0f;
      def.enableLimit = c.limit;
      def.lowerTranslation = -1.0f;
      def.upperTranslation = 2.0f;
      joint = kpCreateWheelJoint(worldId, &def);
    }
    calls.clear();
    kpDrawJoint(&draw, world, Rec(joint));
    // Compares the whole sequence, so any change in the order of calls, their colours or their
    // points fails.
    EXPECT_EQ(calls, c.expected) << c.name;
    kpDestroyJoint(joint);
  }
}

}  // namespace
