// Worlds for the image and hash tests: a seeded mix of every record an image
// carries (static, kinematic, dynamic, sleeping and disabled bodies, every
// shape type, chains, sensors with visitors, joints and contacts in sets and
// colours, freed slots everywhere), built only through the engine's own
// operations, so each is a world the engine could hold.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "physics/world/body.h"
#include "physics/joints/joint.h"
#include "physics/kp.h"
#include "physics/world/sensor.h"
#include "physics/world/shape.h"
#include "physics/world/world.h"
#include "tests/physics/world/world_checks.h"

namespace snapshot_scenes {

// Creates a revolute joint through the general creator and returns the joint record itself rather
// than an id, so that tests can set its fields directly. Both local frames are identity, so the
// two bodies are joined at their origins.
inline kpJoint* Join(kpWorld* world, kpBodyId a, kpBodyId b, bool collideConnected) {
  // The definition is zero-initialised, not defaulted, so every field that is not set below stays
  // zero; that is why the stiffness, damping and draw scale are given explicitly.
  kpJointDef def = {};
  def.bodyIdA = a;
  def.bodyIdB = b;
  def.localFrameA = kpTransform_identity;
  def.localFrameB = kpTransform_identity;
  def.constraintHertz = 60.0f;
  def.constraintDampingRatio = 2.0f;
  def.drawScale = 1.0f;
  def.collideConnected = collideConnected;
  return kpCreateJoint(world, &def, kp_revoluteJoint).joint;
}

// Only `kind % 4` matters, so callers may pass a raw random word: 0 gives a circle, 1 a capsule, 2
// an offset box and 3 a segment. For example, a kind of 6 gives 6 % 4 = 2, the box.
inline kpShapeId AddShape(kpBodyId body, uint32_t kind, bool sensor) {
  kpShapeDef def = kpDefaultShapeDef();
  def.isSensor = sensor;
  // Sensor events are switched on for every shape, sensor or not.
  def.enableSensorEvents = true;
  switch (kind % 4) {
    case 0: {
      kpCircle circle = {{0.1f, 0.0f}, 0.5f};
      return kpCreateCircleShape(body, &def, &circle);
    }
    case 1: {
      kpCapsule capsule = {{-0.5f, 0.0f}, {0.5f, 0.0f}, 0.25f};
      return kpCreateCapsuleShape(body, &def, &capsule);
    }
    case 2: {
      kpPolygon box = kpMakeOffsetBox(0.5f, 0.25f, {0.0f, 0.1f}, kpRot_identity);
      return kpCreatePolygonShape(body, &def, &box);
    }
    default: {
      kpSegment segment = {{-1.0f, 0.0f}, {1.0f, 0.0f}};
      return kpCreateSegmentShape(body, &def, &segment);
    }
  }
}

// A body with one or two shapes; every seventh shape is a sensor.
inline kpBodyId AddBody(kpWorldId worldId, std::mt19937& rng, kpBodyType type) {
  // The names are a null name, a short one, and one longer than the ten characters an image keeps;
  // the record test shows "twelve-chars" written as "twelve-cha".
  static const char* const names[] = {nullptr, "crate", "a-very-long-name"};
  kpBodyDef def = kpDefaultBodyDef();
  def.type = type;
  // About one body in four starts asleep, and on the next line about one in eight starts disabled.
  def.isAwake = rng() % 4 != 0;
  def.isEnabled = rng() % 8 != 0;
  // Positions lie on a half-unit grid from 0 to 19.5 on each axis; for example, a draw of 7 gives
  // 3.5.
  def.position = {float(rng() % 40) * 0.5f, float(rng() % 40) * 0.5f};
  // The horizontal speed is one of -2, -1, 0, 1 or 2.
  def.linearVelocity = {float(rng() % 5) - 2.0f, 1.5f};
  def.name = names[rng() % 3];
  def.userData = &def;  // never carried by an image
  kpBodyId id = kpCreateBody(worldId, &def);
  // Each body gets either one or two shapes.
  int shapes = 1 + int(rng() % 2);
  for (int i = 0; i < shapes; ++i) AddShape(id, rng(), rng() % 7 == 0);
  return id;
}

// A closed chain of five points spanning eight units to the right of `x`. The two grounds built at
// -20 and 10 cover -20..-12 and 10..18, so they never overlap.
inline void AddChain(kpBodyId body, float x) {
  kpVec2 points[5] = {{x, 0.0f}, {x + 2.0f, 0.0f}, {x + 4.0f, 0.5f}, {x + 6.0f, 0.0f}, {x + 8.0f, 1.0f}};
  kpChainDef def = kpDefaultChainDef();
  def.points = points;
  def.pointCount = 5;
  def.isLoop = true;
  kpCreateChain(body, &def);
}

// Visitor lists as the sensor pass leaves them: ascending shape ids.
inline void AddVisitors(kpWorld* world, std::mt19937& rng) {
  // Each sensor slot is visited in turn. Shape slots are walked in ascending index order, which is
  // what keeps both lists sorted.
  for (int i = 0; i < world->sensors.count; ++i) {
    kpSensor* sensor = world->sensors.data + i;
    for (int id = 0; id < world->shapes.count; ++id) {
      const kpShape& shape = world->shapes.data[id];
      // A slot whose id is not its own index is a freed shape and is skipped. About one live shape
      // in three is listed.
      if (shape.id != id || rng() % 3 != 0) continue;
      kpShapeRef ref = {};
      ref.shapeId = id;
      // Storing the shape's current generation makes the reference match the live shape rather
      // than an earlier occupant of the slot.
      ref.generation = shape.generation;
      // A coin picks which of the two overlap lists gets the reference, so both lists end up
      // filled.
      kpArray_Push(rng() % 2 == 0 ? sensor->overlaps2 : sensor->overlaps1, ref);
    }
  }
}

// A world of `operations` seeded random steps, every record kept where its owner says.
inline void BuildRandomWorld(kpWorldId worldId, uint32_t seed, int operations) {
  // The internal world is taken so that the contact, joint and visitor steps can reach its arrays
  // directly.
  kpWorld* world = kpGetWorldFromId(worldId);
  std::mt19937 rng(seed);
  std::vector<kpBodyId> bodies;
  // `bodies` keeps every id ever made, destroyed ones included, so a pick may land on a dead body.
  // After eight misses, or when the list is empty, the null id is returned, and every `index1 !=
  // 0` test below relies on that.
  auto pick = [&]() -> kpBodyId {
    for (int tries = 0; tries < 8 && !bodies.empty(); ++tries) {
      kpBodyId id = bodies[rng() % bodies.size()];
      if (kpBody_IsValid(id)) return id;
    }
    return kp_nullBodyId;
  };
  const kpBodyType types[3] = {kpStaticBody, kpKinematicBody, kpDynamicBody};

  // The ground holds two loop chains and one segment, since kind 3 selects a segment.
  kpBodyDef groundDef = kpDefaultBodyDef();
  groundDef.name = "ground";
  kpBodyId ground = kpCreateBody(worldId, &groundDef);
  AddChain(ground, -20.0f);
  AddChain(ground, 10.0f);
  AddShape(ground, 3, false);

  for (int op = 0; op < operations; ++op) {
    // Of the 14 actions, 0–2 add a body (3 in 14). Until four bodies exist, every step adds one,
    // whatever the action.
    uint32_t action = rng() % 14;
    if (action < 3 || bodies.size() < 4) {
      bodies.push_back(AddBody(worldId, rng, types[rng() % 3]));
    } else if (action == 3) {
      kpBodyId id = pick();
      if (id.index1 != 0) kpDestroyBody(id);
    } else if (action == 4) {
      kpBodyId id = pick();
      if (id.index1 != 0) kpBody_SetType(id, types[rng() % 3]);
    } else if (action == 5) {
      kpBodyId id = pick();
      if (id.index1 != 0) kpBody_Disable(id);
    } else if (action == 6) {
      kpBodyId id = pick();
      if (id.index1 != 0) kpBody_Enable(id);
    } else if (action == 7) {
      kpBodyId id = pick();
      if (id.index1 != 0) kpBody_SetAwake(id, rng() % 2 == 0);
    } else if (action == 8) {
      kpBodyId a = pick();
      kpBodyId b = pick();
      if (a.index1 != 0 && b.index1 != 0 && a.index1 != b.index1) Join(world, a, b, rng() % 2 == 0);
    } else if (action == 9) {
      // A slot is drawn from 0 to count inclusive. Drawing `count`, or a freed slot whose id does
      // not match, leaves the joints untouched for this step.
      int id = int(rng() % uint32_t(world->joints.count + 1));
      if (id < world->joints.count && world->joints.data[id].jointId == id) {
        kpDestroyJointInternal(world, world->joints.data + id);
      }
    } else if (action == 10) {
      kpBodyId id = pick();
      // Only bodies with more than one shape lose their head shape, so no body is left without
      // shapes. The contact branch depends on this when it reads `headShapeId`.
      if (id.index1 != 0 && kpGetBodyFullId(world, id)->shapeCount > 1) {
        kpDestroyShape(kpMakeShapeId(world, kpGetBodyFullId(world, id)->headShapeId), true);
      }
    } else {
      // A contact between two enabled bodies, one of them dynamic, touching or not.
      kpBodyId a = pick();
      kpBodyId b = pick();
      // `continue` abandons this operation and moves on to the next one.
      if (a.index1 == 0 || b.index1 == 0 || a.index1 == b.index1) continue;
      kpBody* bodyA = kpGetBodyFullId(world, a);
      kpBody* bodyB = kpGetBodyFullId(world, b);
      if (bodyA->setIndex == kp_disabledSet || bodyB->setIndex == kp_disabledSet) continue;
      if (bodyA->type != kpDynamicBody && bodyB->type != kpDynamicBody) continue;
      int shapeA = bodyA->headShapeId;
      int shapeB = bodyB->headShapeId;
      // As contact creation would pair them: no sensors, primary order.
      const kpShape& recordA = world->shapes.data[shapeA];
      const kpShape& recordB = world->shapes.data[shapeB];
      // Sensors never take contacts, and type pairs that cannot collide are skipped, matching what
      // contact creation would accept.
      if (recordA.sensorIndex != -1 || recordB.sensorIndex != -1 || !kpCanCollide(recordA.type, recordB.type)) continue;
      if (!kpIsPrimaryPair(recordA.type, recordB.type)) {
        int swap = shapeA;
        shapeA = shapeB;
        shapeB = swap;
      }
      // A pair that already has a contact is skipped, so each shape pair has at most one.
      if (kpContainsKey(&world->broadPhase.pairSet, kpShapePairKey(shapeA, shapeB))) continue;
      kpContact* contact = world_checks::MakeContact(world, shapeA, shapeB);
      // Only contacts in the awake set may be marked touching, and only half of them are.
      if (contact->setIndex == kp_awakeSet && rng() % 2 == 0) world_checks::Touch(world, contact);
    }
  }
  // Visitors are added last, so they only name shapes that survived every destroy above.
  AddVisitors(world, rng);
  world->stepIndex = seed;
  // Whatever the operations left marked for splitting, no island is marked once the world is
  // built.
  world->splitIslandId = KP_NULL_INDEX;
}

// A chain ground with one joint of every kind hanging bodies off it or off
// each other, a sensor the bodies fall through and a few loose shapes of
// every type, so that a stepped world holds every record kind an image
// carries: manifolds of all pairs, kind records, visitors, sleeping sets.
inline void BuildJointKinds(kpWorldId worldId) {
  // The ground keeps the default body definition.
  kpBodyDef groundDef = kpDefaultBodyDef();
  kpBodyId ground = kpCreateBody(worldId, &groundDef);
  // A closed chain of six points: a shallow valley from x = -30 to 30, with a last point far below
  // that closes the loop underneath.
  kpVec2 points[6] = {{-30.0f, 4.0f}, {-20.0f, 0.0f}, {0.0f, -0.5f}, {20.0f, 0.0f}, {30.0f, 4.0f}, {0.0f, -20.0f}};
  kpChainDef chain = kpDefaultChainDef();
  chain.points = points;
  chain.pointCount = 6;
  chain.isLoop = true;
  kpCreateChain(ground, &chain);
  kpShapeDef sensorDef = kpDefaultShapeDef();
  sensorDef.isSensor = true;
  sensorDef.enableSensorEvents = true;
  // A sensor box sits on the ground at (12, 3), so that bodies falling there become its visitors.
  kpPolygon zone = kpMakeOffsetBox(4.0f, 2.0f, {12.0f, 3.0f}, kpRot_identity);
  kpCreatePolygonShape(ground, &sensorDef, &zone);

  kpShapeDef shapeDef = kpDefaultShapeDef();
  shapeDef.enableSensorEvents = true;
  shapeDef.enableContactEvents = true;
  kpPolygon box = kpMakeBox(0.4f, 0.3f);
  // Every body is a dynamic box sharing one shape definition, with both sensor and contact events
  // on.
  auto body = [&](float x, float y) {
    kpBodyDef def = kpDefaultBodyDef();
    def.type = kpDynamicBody;
    def.position = {x, y};
    kpBodyId id = kpCreateBody(worldId, &def);
    kpCreatePolygonShape(id, &shapeDef, &box);
    return id;
  };
  // A generic lambda works for every joint definition type because each one carries a `base`. It
  // returns a copy with the two bodies set.
  auto attach = [](auto def, kpBodyId a, kpBodyId b) {
    def.base.bodyIdA = a;
    def.base.bodyIdB = b;
    return def;
  };

  kpBodyId a = body(-12.0f, 3.0f), b = body(-11.0f, 3.5f), c = body(-8.0f, 2.0f), d = body(-4.0f, 4.0f);
  kpBodyId e = body(-4.0f, 2.5f), f = body(0.0f, 2.0f), g = body(3.0f, 2.0f), h = body(6.0f, 1.0f);

  // Ground holds a; a–b is revolute; ground–c is prismatic; d–e is wheel; d–f is weld; ground–g is
  // motor; g–h is mover; ground–h is pogo; b–c is filter. Each kind appears exactly once.
  auto distance = attach(kpDefaultDistanceJointDef(), ground, a);
  distance.base.localFrameA.p = {-12.0f, 6.0f};
  distance.length = 2.5f;
  distance.enableSpring = true;
  distance.hertz = 2.0f;
  distance.enableLimit = true;
  distance.maxLength = 3.0f;
  kpCreateDistanceJoint(worldId, &distance);
  auto revolute = attach(kpDefaultRevoluteJointDef(), a, b);
  revolute.base.localFrameA.p = {0.5f, 0.2f};
  revolute.enableLimit = true;
  revolute.lowerAngle = -0.5f;
  revolute.upperAngle = 0.7f;
  revolute.enableMotor = true;
  revolute.maxMotorTorque = 1.0f;
  revolute.motorSpeed = 0.5f;
  kpCreateRevoluteJoint(worldId, &revolute);
  auto prismatic = attach(kpDefaultPrismaticJointDef(), ground, c);
  prismatic.base.localFrameA = {{-8.0f, 2.0f}, kpMakeRot(0.6f)};
  prismatic.enableSpring = true;
  prismatic.hertz = 1.0f;
  prismatic.enableLimit = true;
  prismatic.lowerTranslation = -1.0f;
  prismatic.upperTranslation = 1.0f;
  kpCreatePrismaticJoint(worldId, &prismatic);
  auto wheel = attach(kpDefaultWheelJointDef(), d, e);
  wheel.base.localFrameA = {{0.0f, -1.5f}, kpMakeRot(1.4f)};
  wheel.enableSpring = true;
  wheel.hertz = 4.0f;
  wheel.enableMotor = true;
  wheel.maxMotorTorque = 2.0f;
  wheel.motorSpeed = 3.0f;
  kpCreateWheelJoint(worldId, &wheel);
  auto weld = attach(kpDefaultWeldJointDef(), d, f);
  weld.base.localFrameA.p = {4.0f, -2.0f};
  weld.linearHertz = 3.0f;
  weld.angularHertz = 2.0f;
  kpCreateWeldJoint(worldId, &weld);
  auto motor = attach(kpDefaultMotorJointDef(), ground, g);
  motor.base.localFrameA.p = {3.0f, 3.0f};
  motor.linearHertz = 2.0f;
  motor.maxSpringForce = 5.0f;
  motor.angularVelocity = 1.0f;
  motor.maxVelocityTorque = 0.5f;
  kpCreateMotorJoint(worldId, &motor);
  auto mover = attach(kpDefaultMoverJointDef(), g, h);
  mover.linearVelocity = {1.0f, 0.0f};
  mover.maxVelocityForce = {2.0f, 0.0f};
  kpCreateMoverJoint(worldId, &mover);
  auto pogo = attach(kpDefaultPogoJointDef(), ground, h);
  pogo.base.localFrameA.p = {6.0f, -0.5f};
  pogo.normal = {0.0f, 1.0f};
  pogo.hertz = 3.0f;
  pogo.restLength = 1.5f;
  pogo.maxCompressionForce = 20.0f;
  kpCreatePogoJoint(worldId, &pogo);
  auto filter = attach(kpDefaultFilterJointDef(), b, c);
  kpCreateFilterJoint(worldId, &filter);

  // The 24 loose bodies run from x = -18 in steps of 1.6, at heights of 8, 8.7 and 9.4 in turn. `i
  // % 3` gives a circle, a capsule or a box, never a segment. For example, i = 4 gives a capsule
  // at (-11.6, 8.7).
  for (int i = 0; i < 24; ++i) {
    kpBodyDef def = kpDefaultBodyDef();
    def.type = kpDynamicBody;
    def.position = {-18.0f + 1.6f * float(i), 8.0f + 0.7f * float(i % 3)};
    // Only body 5 is a bullet.
    def.isBullet = i == 5;
    kpBodyId loose = kpCreateBody(worldId, &def);
    AddShape(loose, uint32_t(i % 3), false);
  }
}

}  // namespace snapshot_scenes
