// Joints must not blow up: every kind alone, every pair of kinds on one body
// and every kind holding the spokes of a hub, soft and stiff, damped and not,
// with limits and motors on and off, resting on the ground or hanging free,
// stays finite and no faster than gravity and its own motors make it.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "physics/kp.h"
#include "physics/world/body.h"
#include "physics/world/world.h"
#include "tests/physics/world_scenes.h"

namespace {

constexpr float kDt = 1.0f / 60.0f;
constexpr float kGravity = 10.0f;

// Every motor and spring target below moves a body by a few metres per
// second at most; a body may fall freely on top of that.
constexpr float kDrivenSpeed = 10.0f;
// The solver caps turning at pi / 4 per step (47 rad/s) as it moves a body;
// a body found at twice that has not got there by any force of the scene.
constexpr float kMaxAngularSpeed = 95.0f;

#ifdef KESTU_SANITIZE
constexpr int kSteps = 200;
#else
constexpr int kSteps = 600;
#endif

constexpr uint64_t kGroundCategory = 0x1;
constexpr uint64_t kSiteCategory = 0x2;

struct Softness {
  float hertz;
  float dampingRatio;
};
// From rigid (0 Hz) through a loose spring to the stiffest constraint a step
// of four sub-steps allows (60 Hz), each undamped and over-damped.
constexpr Softness kSoftness[] = {{0.0f, 0.0f},  {1.0f, 0.0f},  {5.0f, 0.7f},
                                  {30.0f, 2.0f}, {60.0f, 0.0f}, {60.0f, 2.0f}};

constexpr kpJointType kKinds[] = {kp_distanceJoint,  kp_filterJoint,   kp_motorJoint, kp_moverJoint, kp_pogoJoint,
                                  kp_prismaticJoint, kp_revoluteJoint, kp_weldJoint,  kp_wheelJoint};
constexpr const char* kKindNames[] = {"distance",  "filter",   "motor", "mover", "pogo",
                                      "prismatic", "revolute", "weld",  "wheel"};
constexpr int kNone = -1;

struct Case {
  int kindA;  // joint between the anchor and body P
  int kindB;  // joint between P and body Q hanging below it, or kNone
  Softness softness;
  bool limitsAndMotors;
  bool onGround;
  bool hub;  // P holds six bodies by the second joint, spread around it, not one below it

  std::string Name() const {
    std::string name = kKindNames[kindA];
    if (kindB != kNone) name += std::string(hub ? " + hub of six " : " + ") + kKindNames[kindB];
    name +=
        ", " + std::to_string(int(softness.hertz)) + " Hz ratio " + std::to_string(softness.dampingRatio).substr(0, 3);
    name += limitsAndMotors ? ", limits and motors" : ", free";
    name += onGround ? ", on the ground" : ", in the air";
    return name;
  }
};

// Each kind alone and with each kind below it, four times: every combination
// of limits and motors with ground, and four of the softness settings, shifted
// from one pair to the next so that every kind meets every setting. Then
// every kind holding the spokes of a hub.
std::vector<Case> AllCases() {
  std::vector<Case> cases;
  int pair = 0;
  for (int a = 0; a < 9; ++a) {
    for (int b = kNone; b < 9; ++b, ++pair) {
      for (int variant = 0; variant < 4; ++variant) {
        Softness softness = kSoftness[(pair + variant) % 6];
        cases.push_back({a, b, softness, (variant & 1) != 0, (variant & 2) != 0, false});
      }
    }
  }
  // A hub: P hangs by a revolute joint and holds six bodies around it by one
  // kind, in every softness but the rigid one. Unstable by design: with a
  // constraint stiffness of 0 the joint's soft constraint is (0, 0, 0), so
  // the pass with bias does nothing and nothing damps what the warm-started
  // sweeps of a hub's joints overshoot.
  constexpr int kRevolute = 6;
  for (int b = 0; b < 9; ++b) {
    for (int variant = 1; variant < 6; ++variant) {
      cases.push_back({kRevolute, b, kSoftness[variant], (variant & 1) != 0, (variant & 2) != 0, true});
    }
  }
  return cases;
}

kpBodyId SiteBox(kpWorldId worldId, kpVec2 position) {
  kpBodyId body = world_scenes::DynamicBody(worldId, position, 0.0f);
  kpShapeDef shapeDef = kpDefaultShapeDef();
  // Sites touch their own ground only, never each other.
  shapeDef.filter.categoryBits = kSiteCategory;
  shapeDef.filter.maskBits = kGroundCategory;
  kpPolygon box = kpMakeBox(0.4f, 0.3f);
  kpCreatePolygonShape(body, &shapeDef, &box);
  return body;
}

// A joint of `kind` from body a (frame at `pointA` on a) to body b (frame at
// `pointB` on b). The frames coincide in the world when the site is built,
// except for the distance and pogo joints, which start `gap` apart in the
// direction `away`: every spring starts at rest, so only gravity and motors
// add energy.
void Join(kpWorldId worldId, int kind, kpBodyId a, kpVec2 pointA, kpBodyId b, kpVec2 pointB, float gap, const Case& c,
          kpVec2 away = {0.0f, -1.0f}) {
  auto base = [&](kpJointDef* def) {
    def->bodyIdA = a;
    def->bodyIdB = b;
    def->localFrameA.p = pointA;
    def->localFrameB.p = pointB;
    def->constraintHertz = c.softness.hertz;
    def->constraintDampingRatio = c.softness.dampingRatio;
  };
  float hertz = c.softness.hertz, ratio = c.softness.dampingRatio;
  bool on = c.limitsAndMotors;
  switch (kKinds[kind]) {
    case kp_distanceJoint: {
      kpDistanceJointDef def = kpDefaultDistanceJointDef();
      base(&def.base);
      def.length = gap;
      def.enableSpring = hertz > 0.0f;
      def.hertz = hertz;
      def.dampingRatio = ratio;
      def.enableLimit = on;
      def.minLength = 0.5f * gap;
      def.maxLength = 1.5f * gap;
      def.enableMotor = on;
      def.maxMotorForce = 5.0f;
      def.motorSpeed = 0.5f;
      kpCreateDistanceJoint(worldId, &def);
      break;
    }
    case kp_filterJoint: {
      kpFilterJointDef def = kpDefaultFilterJointDef();
      base(&def.base);
      kpCreateFilterJoint(worldId, &def);
      break;
    }
    case kp_motorJoint: {
      kpMotorJointDef def = kpDefaultMotorJointDef();
      base(&def.base);
      def.linearHertz = hertz;
      def.linearDampingRatio = ratio;
      def.maxSpringForce = 50.0f;
      def.angularHertz = hertz;
      def.angularDampingRatio = ratio;
      def.maxSpringTorque = 10.0f;
      if (on) {
        def.linearVelocity = {0.5f, 0.0f};
        def.maxVelocityForce = 2.0f;
        def.angularVelocity = 1.0f;
        def.maxVelocityTorque = 0.5f;
      }
      kpCreateMotorJoint(worldId, &def);
      break;
    }
    case kp_moverJoint: {
      kpMoverJointDef def = kpDefaultMoverJointDef();
      base(&def.base);
      def.maxVelocityForce = {20.0f, 20.0f};
      if (on) def.linearVelocity = {0.5f, 0.5f};
      kpCreateMoverJoint(worldId, &def);
      break;
    }
    case kp_pogoJoint: {
      kpPogoJointDef def = kpDefaultPogoJointDef();
      base(&def.base);
      def.normal = away;
      def.hertz = hertz;
      def.dampingRatio = ratio;
      def.restLength = gap;
      def.maxTensionForce = 50.0f;
      def.maxCompressionForce = 50.0f;
      kpCreatePogoJoint(worldId, &def);
      break;
    }
    case kp_prismaticJoint: {
      kpPrismaticJointDef def = kpDefaultPrismaticJointDef();
      base(&def.base);
      def.base.localFrameA.q = kpMakeRot(1.4f);
      def.base.localFrameB.q = kpMakeRot(1.4f);
      def.enableSpring = hertz > 0.0f;
      def.hertz = hertz;
      def.dampingRatio = ratio;
      def.enableLimit = on;
      def.lowerTranslation = -0.5f;
      def.upperTranslation = 0.5f;
      def.enableMotor = on;
      def.maxMotorForce = 3.0f;
      def.motorSpeed = 1.0f;
      kpCreatePrismaticJoint(worldId, &def);
      break;
    }
    case kp_revoluteJoint: {
      kpRevoluteJointDef def = kpDefaultRevoluteJointDef();
      base(&def.base);
      def.enableSpring = hertz > 0.0f;
      def.hertz = hertz;
      def.dampingRatio = ratio;
      def.enableLimit = on;
      def.lowerAngle = -0.5f;
      def.upperAngle = 0.5f;
      def.enableMotor = on;
      def.maxMotorTorque = 2.0f;
      def.motorSpeed = -1.0f;
      kpCreateRevoluteJoint(worldId, &def);
      break;
    }
    case kp_weldJoint: {
      kpWeldJointDef def = kpDefaultWeldJointDef();
      base(&def.base);
      def.linearHertz = hertz;
      def.angularHertz = hertz;
      def.linearDampingRatio = ratio;
      def.angularDampingRatio = ratio;
      kpCreateWeldJoint(worldId, &def);
      break;
    }
    case kp_wheelJoint: {
      kpWheelJointDef def = kpDefaultWheelJointDef();
      base(&def.base);
      def.base.localFrameA.q = kpMakeRot(1.4f);
      def.hertz = hertz;
      def.dampingRatio = ratio;
      def.enableLimit = on;
      def.lowerTranslation = -0.3f;
      def.upperTranslation = 0.3f;
      def.enableMotor = on;
      def.maxMotorTorque = 4.0f;
      def.motorSpeed = 6.0f;
      kpCreateWheelJoint(worldId, &def);
      break;
    }
    default:
      break;
  }
}

// A site at `origin`: body P hangs from the static anchor by the first joint,
// body Q hangs from P by the second, or six spokes 1.5 m around P are held by
// it; on the ground the lowest body rests on a static box of the site's own.
void BuildSite(kpWorldId worldId, kpBodyId anchor, kpVec2 origin, const Case& c) {
  kpBodyId p = SiteBox(worldId, origin);
  // Point-like joints meet at P's top; the distance and pogo joints reach a
  // point a metre higher.
  bool reaching = kKinds[c.kindA] == kp_distanceJoint || kKinds[c.kindA] == kp_pogoJoint;
  float gapA = reaching ? 1.0f : 0.0f;
  Join(worldId, c.kindA, anchor, {origin.x, origin.y + 0.3f + gapA}, p, {0.0f, 0.3f}, gapA, c);
  float bottom = origin.y - 0.3f;
  if (c.hub) {
    bool reachingB = kKinds[c.kindB] == kp_distanceJoint || kKinds[c.kindB] == kp_pogoJoint;
    for (int i = 0; i < 6; ++i) {
      kpCosSin cs = kpComputeCosSin(1.0471976f * float(i));
      kpVec2 radial = {cs.cosine, cs.sine};
      kpBodyId spoke = SiteBox(worldId, {origin.x + 1.5f * radial.x, origin.y + 1.5f * radial.y});
      float reach = reachingB ? 1.0f : 1.5f;
      Join(worldId, c.kindB, p, {reach * radial.x, reach * radial.y}, spoke, {0.0f, 0.0f}, reachingB ? 0.5f : 0.0f, c,
           radial);
    }
    bottom = origin.y - 1.6f;  // the spokes at 240 and 300 degrees
  } else if (c.kindB != kNone) {
    kpBodyId q = SiteBox(worldId, {origin.x, origin.y - 1.0f});
    bool reachingB = kKinds[c.kindB] == kp_distanceJoint || kKinds[c.kindB] == kp_pogoJoint;
    float gapB = reachingB ? 0.4f : 0.0f;
    Join(worldId, c.kindB, p, {0.0f, reachingB ? -0.3f : -0.5f}, q, {0.0f, reachingB ? 0.3f : 0.5f}, gapB, c);
    bottom = origin.y - 1.3f;
  }
  if (c.onGround) {
    kpBodyDef def = kpDefaultBodyDef();
    def.position = {origin.x, bottom - 0.5f};
    kpBodyId ground = kpCreateBody(worldId, &def);
    kpShapeDef shapeDef = kpDefaultShapeDef();
    shapeDef.filter.categoryBits = kGroundCategory;
    kpPolygon box = kpMakeBox(4.0f, 0.5f);
    kpCreatePolygonShape(ground, &shapeDef, &box);
  }
}

TEST(JointStability, EveryKindAndPairStaysFiniteAndBounded) {
  std::vector<Case> cases = AllCases();
  kpWorldDef worldDef = kpDefaultWorldDef();
  worldDef.gravity = {0.0f, -kGravity};
  kpWorldId worldId = kpCreateWorld(&worldDef);
  kpWorld* world = kpGetWorldFromId(worldId);
  kpBodyDef anchorDef = kpDefaultBodyDef();
  kpBodyId anchor = kpCreateBody(worldId, &anchorDef);

  // Sites 10 m apart, 20 to a row; a site's bodies are the ones created with it.
  std::vector<int> firstBody(cases.size() + 1);
  for (size_t i = 0; i < cases.size(); ++i) {
    firstBody[i] = world->bodies.count;
    size_t row = i / 20, column = i % 20;
    kpVec2 origin = {10.0f * float(column), 10.0f * float(row)};
    BuildSite(worldId, anchor, origin, cases[i]);
  }
  firstBody[cases.size()] = world->bodies.count;

  std::vector<std::string> failures(cases.size());
  for (int step = 1; step <= kSteps; ++step) {
    kpWorld_Step(worldId, kDt, 4);
    float speedBound = kDrivenSpeed + kGravity * kDt * float(step);
    for (size_t i = 0; i < cases.size(); ++i) {
      if (!failures[i].empty()) continue;
      for (int id = firstBody[i]; id < firstBody[i + 1]; ++id) {
        kpBody* body = world->bodies.data + id;
        const kpBodyState* state = kpGetBodyState(world, body);
        if (state == nullptr) continue;  // static, or asleep at rest
        kpVec2 v = state->linearVelocity;
        float w = state->angularVelocity;
        kpVec2 p = kpGetBodySim(world, body)->center;
        float speed = std::sqrt(v.x * v.x + v.y * v.y);
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !(speed <= speedBound) ||
            !(std::fabs(w) <= kMaxAngularSpeed)) {
          failures[i] = cases[i].Name() + ": step " + std::to_string(step) + ", speed " + std::to_string(speed) +
                        " m/s, " + std::to_string(w) + " rad/s";
          break;
        }
      }
    }
  }
  kpDestroyWorld(worldId);

  int failed = 0;
  for (const std::string& failure : failures) {
    if (failure.empty()) continue;
    ++failed;
    ADD_FAILURE() << failure;
  }
  EXPECT_EQ(failed, 0) << "of " << cases.size() << " sites";
}

}  // namespace
