// The accessors generated from the field tables of bodies, shapes, joints and
// the world: each getter reads its own field and each setter writes its own,
// and each refusal logs the literal message callers and logs rely on.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "physics/api/body_fields.h"
#include "physics/api/joint_fields.h"
#include "physics/api/shape_fields.h"
#include "physics/api/world_fields.h"
#include "physics/joints/joint.h"
#include "physics/world/body.h"
#include "physics/world/shape.h"
#include "tests/physics/interface_fixture.h"

namespace {

using interface_fixture::Refusal;

// ---- Values told apart by their row ----------------------------------------------------------
// A row's tag picks its value; `gen` varies it between rounds. Values of a
// kind differ between rows, so a getter or setter that reaches another field
// of the same type shows. A flag has two values, so rows of flags differ in
// bit (gen & 7) of their tags, over rounds 0-7; rounds 8-15 invert them.

template <typename T>
T Value(int tag, int gen);
// A float row's value is its tag plus gen sixteenths, exact in a float: tag 3 in round 5 gives
// 3.3125. With gen below 16 the fraction stays below 1, so no two tags ever share a value, and a
// setter round (gen + 8) adds exactly 0.5 to what the same row stored in round gen.
template <>
float Value<float>(int tag, int gen) {
  return float(tag) + float(gen) / 16.0f;
}
// An int row's value is twice its tag, plus one in rounds 8 to 15: tag 5 gives 10 in round 2 and
// 11 in round 10. Stored rounds therefore give even numbers and setter rounds odd ones, so a field
// no setter wrote still reads back even.
template <>
int Value<int>(int tag, int gen) {
  return 2 * tag + (gen >> 3);  // stays within the world's cap of 63 restitution iterations
}
// Worked through: tag 6 (binary 110) gives false in round 0, true in round 1 and false in round 9.
// For gen 0 to 7, Value(tag, gen + 8) is always the opposite of Value(tag, gen), which lets the
// setter phase tell a written flag from one left alone.
template <>
bool Value<bool>(int tag, int gen) {
  return (((tag >> (gen & 7)) & 1) ^ (gen >> 3)) != 0;
}
// The y component is the negated x less 0.5; x is at least 1 for tags from 1, so y never equals x
// and a getter that swaps or mixes the components fails. Tag 2 in round 0 gives {2, -2.5}.
template <>
kpVec2 Value<kpVec2>(int tag, int gen) {
  return {Value<float>(tag, gen), -Value<float>(tag, gen) - 0.5f};
}
// The tag fills the high 32 bits and the round the low ones: tag 3 in round 9 gives
// 0x0000000300000009, distinct for every tag and round.
template <>
uint64_t Value<uint64_t>(int tag, int gen) {
  return uint64_t(tag) << 32 | uint64_t(gen);
}
// Built from the uint64_t value shifted left by 4 bits; such a pointer is only stored and
// compared, never followed.
template <>
void* Value<void*>(int tag, int gen) {
  return reinterpret_cast<void*>(uintptr_t(Value<uint64_t>(tag, gen)) << 4);
}
// The lower corner is the row's vector and the upper lies 1 further along x and 2 along y, so the
// corners never match and a getter that swaps them fails.
template <>
kpAABB Value<kpAABB>(int tag, int gen) {
  kpVec2 v = Value<kpVec2>(tag, gen);
  return {v, {v.x + 1.0f, v.y + 2.0f}};
}
// The first member takes the uint64_t value, the second its complement and the third the tag, so
// members swapped with each other, or taken from another row's filter, show as a mismatch.
template <>
kpFilter Value<kpFilter>(int tag, int gen) {
  return {Value<uint64_t>(tag, gen), ~Value<uint64_t>(tag, gen), tag};
}

// Compares bits, not values: a getter must return exactly what was stored, so 0.0f and -0.0f count
// as different here while == would call them equal.
bool Same(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }
bool Same(int a, int b) { return a == b; }
bool Same(bool a, bool b) { return a == b; }
bool Same(uint64_t a, uint64_t b) { return a == b; }
bool Same(void* a, void* b) { return a == b; }
bool Same(kpVec2 a, kpVec2 b) { return Same(a.x, b.x) && Same(a.y, b.y); }
// Both corners must match, each compared per component by the bitwise float test.
bool Same(kpAABB a, kpAABB b) { return Same(a.lowerBound, b.lowerBound) && Same(a.upperBound, b.upperBound); }
// Compared member by member rather than with memcmp, so any padding between the members is never
// read.
bool Same(kpFilter a, kpFilter b) {
  return a.categoryBits == b.categoryBits && a.maskBits == b.maskBits && a.groupIndex == b.groupIndex;
}

// One field of a record: a direct way in and out of the record, its public
// getter and, when generated, its public setter.
struct Field {
  // Printed in each failure message to tell which row went wrong.
  std::string name;
  // Writes the row's value for (tag, gen) straight into the record, past the public API.
  std::function<void(int tag, int gen)> store;
  // True when the record itself holds the value for (tag, gen); read after the setters ran.
  std::function<bool(int tag, int gen)> stored;
  // True when the public getter returns the value for (tag, gen).
  std::function<bool(int tag, int gen)> got;
  std::function<void(int tag, int gen)> set;  // empty without a generated setter
};

// `ref` returns the record's field; a flag byte reads as a bool.
template <typename T, typename Ref, typename Get>
Field Row(std::string name, Ref ref, Get get, std::function<void(T)> set = nullptr) {
  Field f;
  f.name = std::move(name);
  // ref is called on every use and returns a reference to the field, so assigning through it
  // writes the live record, not a copy taken when the row was built.
  f.store = [ref](int tag, int gen) { ref() = Value<T>(tag, gen); };
  // stored and got convert to T and compare with the same Same against the same expected value, so
  // a row passes both only when record and getter agree with it.
  f.stored = [ref](int tag, int gen) { return Same(T(ref()), Value<T>(tag, gen)); };
  f.got = [get](int tag, int gen) { return Same(T(get()), Value<T>(tag, gen)); };
  // A row given no setter keeps f.set empty, which ExpectOwnFields reads as a field no setter may
  // change.
  if (set) f.set = [set](int tag, int gen) { set(Value<T>(tag, gen)); };
  return f;
}

// A bit of one or two flag words, both kept alike (a body's flag and its sim's copy).
Field FlagRow(std::string name, std::vector<uint32_t*> words, uint32_t bit, std::function<bool()> get,
              std::function<void(bool)> set) {
  Field f;
  f.name = std::move(name);
  // Writing the same bit into every word keeps the body's flag and its sim's copy in step, so the
  // getter finds the stored value whichever word it reads.
  f.store = [words, bit](int tag, int gen) {
    for (uint32_t* w : words) *w = Value<bool>(tag, gen) ? (*w | bit) : (*w & ~bit);
  };
  // Only the last word in the list is read back: for Bullet that is the sim's copy, listed after
  // the body's flags.
  f.stored = [words, bit](int tag, int gen) { return ((*words.back() & bit) != 0) == Value<bool>(tag, gen); };
  f.got = [get](int tag, int gen) { return get() == Value<bool>(tag, gen); };
  // Every flag row has a setter, so each one always takes part in the setter phase.
  f.set = [set](int tag, int gen) { set(Value<bool>(tag, gen)); };
  return f;
}

// Reads back each field after every field got its own value straight into the
// record; then sets every field that has a setter, over values first stored
// otherwise, and looks at every record field.
void ExpectOwnFields(const std::vector<Field>& rows) {
  // Tags run from 1 to rows.size(); below 128 any two tags differ in some bit 0 to 6, and that
  // round gives their flags opposite values. Tags 3 and 5 differ in bit 1, so round 1 gives tag 3
  // true and tag 5 false.
  ASSERT_LT(rows.size(), 128u) << "flag rows tell their tags apart by 7 bits";
  // First phase: in each round every row stores its own value before any getter runs, so a getter
  // that reads a neighbouring field of the same type finds that neighbour's different value and
  // fails.
  for (int gen = 0; gen < 8; ++gen) {
    // Tags start at 1: with tag 0 a flag row would be false in all eight rounds and a float row
    // would read 0 in round 0, values an untouched field could also hold.
    for (size_t i = 0; i < rows.size(); ++i) rows[i].store(int(i) + 1, gen);
    for (size_t i = 0; i < rows.size(); ++i) {
      EXPECT_TRUE(rows[i].got(int(i) + 1, gen)) << "the getter of " << rows[i].name << " reads another field";
    }
  }
  // Second phase: every field starts at round gen, then each setter writes round gen + 8, which
  // differs for each kind: 0.5 more for floats, 1 more for ints and uint64_t, the opposite for
  // flags.
  for (int gen = 0; gen < 8; ++gen) {
    for (size_t i = 0; i < rows.size(); ++i) rows[i].store(int(i) + 1, gen);
    for (size_t i = 0; i < rows.size(); ++i) {
      // Setters run in row order and all of them finish before the check loop, so the checks see
      // the record after every setter has had its effect.
      if (rows[i].set) rows[i].set(int(i) + 1, gen + 8);
    }
    for (size_t i = 0; i < rows.size(); ++i) {
      // A row with a setter must now hold round gen + 8; one without must still hold round gen, so
      // a change there means some other row's setter reached its field.
      bool hasSetter = bool(rows[i].set);
      EXPECT_TRUE(rows[i].stored(int(i) + 1, hasSetter ? gen + 8 : gen))
          << rows[i].name << (hasSetter ? ": its setter did not write it" : ": another setter wrote it");
    }
  }
}

// Adds to the world fixture a helper that makes one joint of a chosen kind between two fresh
// bodies.
class FieldAccessorsTest : public interface_fixture::WorldTest {
 protected:
  // Each call creates two new dynamic bodies, at the origin and one unit along x, and joins them;
  // a kind outside the eight handled records a test failure and returns kp_nullJointId.
  kpJointId Joint(kpJointType type) {
    kpBodyId a = Body(kpDynamicBody, {0.0f, 0.0f});
    kpBodyId b = Body(kpDynamicBody, {1.0f, 0.0f});
    // def is taken by value, so each kind's default def is filled with the two bodies in a copy
    // and passed by address to that kind's create function; one generic lambda serves all eight
    // def types.
    auto make = [&](auto def, auto create) {
      def.base.bodyIdA = a;
      def.base.bodyIdB = b;
      return create(worldId, &def);
    };
    switch (type) {
      case kp_distanceJoint:
        return make(kpDefaultDistanceJointDef(), kpCreateDistanceJoint);
      case kp_motorJoint:
        return make(kpDefaultMotorJointDef(), kpCreateMotorJoint);
      case kp_moverJoint:
        return make(kpDefaultMoverJointDef(), kpCreateMoverJoint);
      case kp_pogoJoint:
        return make(kpDefaultPogoJointDef(), kpCreatePogoJoint);
      case kp_prismaticJoint:
        return make(kpDefaultPrismaticJointDef(), kpCreatePrismaticJoint);
      case kp_revoluteJoint:
        return make(kpDefaultRevoluteJointDef(), kpCreateRevoluteJoint);
      case kp_weldJoint:
        return make(kpDefaultWeldJointDef(), kpCreateWeldJoint);
      case kp_wheelJoint:
        return make(kpDefaultWheelJointDef(), kpCreateWheelJoint);
      default:
        ADD_FAILURE() << "no joint of kind " << int(type);
        return kp_nullJointId;
    }
  }
};

// clang-format off
// Each row names its record field by hand, apart from the field tables: a
// table row that names the wrong field is the fault these tests look for.
#define KP_TEST_FIELD(Type, Name, field, getter, setter) \
  Row<Type>(Name, [=]() -> decltype(auto) { return (field); }, [=] { return getter; }, setter)
// clang-format on

TEST_F(FieldAccessorsTest, BodyAccessorsReachTheirOwnFields) {
  kpBodyId id = Body(kpDynamicBody);
  Box(id, 0.5f, 0.5f);
  // Body fields live in two places, the kpBody record and the kpBodySim, and each row addresses
  // whichever one its getter is meant to read.
  kpBody* body = Rec(id);
  kpBodySim* sim = Sim(id);
  // Whole copies of both records, written back at the end, because the rows fill mass, counts,
  // user data and flags of the live body with made-up values.
  kpBody bodyBefore = *body;
  kpBodySim simBefore = *sim;
  std::vector<Field> rows = {
      KP_TEST_FIELD(kpVec2, "LocalCenter", sim->localCenter, kpBody_GetLocalCenter(id), nullptr),
      KP_TEST_FIELD(kpVec2, "WorldCenter", sim->center, kpBody_GetWorldCenter(id), nullptr),
      KP_TEST_FIELD(float, "Mass", body->mass, kpBody_GetMass(id), nullptr),
      KP_TEST_FIELD(float, "RotationalInertia", body->inertia, kpBody_GetRotationalInertia(id), nullptr),
      KP_TEST_FIELD(float, "LinearDamping", sim->linearDamping, kpBody_GetLinearDamping(id),
                    [id](float v) { kpBody_SetLinearDamping(id, v); }),
      KP_TEST_FIELD(float, "AngularDamping", sim->angularDamping, kpBody_GetAngularDamping(id),
                    [id](float v) { kpBody_SetAngularDamping(id, v); }),
      KP_TEST_FIELD(float, "GravityScale", sim->gravityScale, kpBody_GetGravityScale(id),
                    [id](float v) { kpBody_SetGravityScale(id, v); }),
      KP_TEST_FIELD(float, "SleepThreshold", body->sleepThreshold, kpBody_GetSleepThreshold(id),
                    [id](float v) { kpBody_SetSleepThreshold(id, v); }),
      KP_TEST_FIELD(float, "SafetyFactor", body->safetyFactor, kpBody_GetSafetyFactor(id),
                    [id](float v) { kpBody_SetSafetyFactor(id, v); }),
      KP_TEST_FIELD(void*, "UserData", body->userData, kpBody_GetUserData(id), nullptr),
      KP_TEST_FIELD(int, "ShapeCount", body->shapeCount, kpBody_GetShapeCount(id), nullptr),
      KP_TEST_FIELD(int, "JointCount", body->jointCount, kpBody_GetJointCount(id), nullptr),
      FlagRow(
          "Bullet", {&body->flags, &sim->flags}, kp_isBullet, [id] { return kpBody_IsBullet(id); },
          [id](bool on) { kpBody_SetBullet(id, on); }),
      FlagRow(
          "ContactRecycling", {&body->flags}, kp_enableContactRecycling,
          [id] { return kpBody_IsContactRecyclingEnabled(id); },
          [id](bool on) { kpBody_EnableContactRecycling(id, on); }),
  };
  // Body and sim rows share one tag sequence, so a body getter that reads a sim field of the same
  // type, or the reverse, also returns a foreign value and fails.
  ExpectOwnFields(rows);
  // The name has no Value kind, so it is compared once with the record's field, as the world left
  // it.
  EXPECT_EQ(kpBody_GetName(id), body->name);
  *body = bodyBefore;
  *sim = simBefore;
}

TEST_F(FieldAccessorsTest, ShapeAccessorsReachTheirOwnFields) {
  // The shape under test is a box on a fresh dynamic body.
  kpShapeId id = Box(Body(kpDynamicBody), 0.5f, 0.5f);
  kpShape* shape = Rec(id);
  // A copy written back after the rows, which store made-up bounds, filter, density and user data
  // into the live shape.
  kpShape before = *shape;
  // The surface material as a whole is the friction, restitution and user
  // material below, so it has no row of its own.
  std::vector<Field> rows = {
      KP_TEST_FIELD(void*, "UserData", shape->userData, kpShape_GetUserData(id), nullptr),
      KP_TEST_FIELD(float, "Density", shape->density, kpShape_GetDensity(id), nullptr),
      KP_TEST_FIELD(float, "Friction", shape->material.friction, kpShape_GetFriction(id),
                    [id](float v) { kpShape_SetFriction(id, v); }),
      KP_TEST_FIELD(float, "Restitution", shape->material.restitution, kpShape_GetRestitution(id),
                    [id](float v) { kpShape_SetRestitution(id, v); }),
      KP_TEST_FIELD(uint64_t, "UserMaterial", shape->material.userMaterialId, kpShape_GetUserMaterial(id),
                    [id](uint64_t v) { kpShape_SetUserMaterial(id, v); }),
      KP_TEST_FIELD(kpFilter, "Filter", shape->filter, kpShape_GetFilter(id), nullptr),
      KP_TEST_FIELD(kpAABB, "Bounds", shape->aabb, kpShape_GetBounds(id), nullptr),
      KP_TEST_FIELD(bool, "SensorEvents", shape->enableSensorEvents, kpShape_AreSensorEventsEnabled(id),
                    [id](bool on) { kpShape_EnableSensorEvents(id, on); }),
      KP_TEST_FIELD(bool, "ContactEvents", shape->enableContactEvents, kpShape_AreContactEventsEnabled(id),
                    [id](bool on) { kpShape_EnableContactEvents(id, on); }),
      KP_TEST_FIELD(bool, "PreSolveEvents", shape->enablePreSolveEvents, kpShape_ArePreSolveEventsEnabled(id),
                    [id](bool on) { kpShape_EnablePreSolveEvents(id, on); }),
      KP_TEST_FIELD(bool, "HitEvents", shape->enableHitEvents, kpShape_AreHitEventsEnabled(id),
                    [id](bool on) { kpShape_EnableHitEvents(id, on); }),
  };
  // Friction, restitution and user material all live under shape->material, so a getter or setter
  // that reaches a sibling member there meets that sibling's different value.
  ExpectOwnFields(rows);
  *shape = before;
}

TEST_F(FieldAccessorsTest, WorldAccessorsReachTheirOwnFields) {
  // The fixture's own world: its fields are written directly and are not put back afterwards.
  kpWorldId id = worldId;
  kpWorld* w = world;
  // Tags follow row order: RestitutionIterations is the sixth row, so it stores 12 and its setter
  // writes 13; MaxLinearSpeed, the ninth, stores 9 to 9.4375 and its setter writes 9.5 to 9.9375.
  std::vector<Field> rows = {
      KP_TEST_FIELD(bool, "Sleeping", w->enableSleep, kpWorld_IsSleepingEnabled(id), nullptr),
      KP_TEST_FIELD(bool, "WarmStarting", w->enableWarmStarting, kpWorld_IsWarmStartingEnabled(id),
                    [id](bool on) { kpWorld_EnableWarmStarting(id, on); }),
      KP_TEST_FIELD(bool, "Continuous", w->enableContinuous, kpWorld_IsContinuousEnabled(id),
                    [id](bool on) { kpWorld_EnableContinuous(id, on); }),
      KP_TEST_FIELD(bool, "RestitutionPropagation", w->enableRestitutionPropagation,
                    kpWorld_IsRestitutionPropagationEnabled(id),
                    [id](bool on) { kpWorld_EnableRestitutionPropagation(id, on); }),
      KP_TEST_FIELD(float, "RestitutionThreshold", w->restitutionThreshold, kpWorld_GetRestitutionThreshold(id),
                    [id](float v) { kpWorld_SetRestitutionThreshold(id, v); }),
      KP_TEST_FIELD(int, "RestitutionIterations", w->restitutionIterations, kpWorld_GetRestitutionIterations(id),
                    [id](int v) { kpWorld_SetRestitutionIterations(id, v); }),
      KP_TEST_FIELD(float, "HitEventThreshold", w->hitEventThreshold, kpWorld_GetHitEventThreshold(id),
                    [id](float v) { kpWorld_SetHitEventThreshold(id, v); }),
      KP_TEST_FIELD(float, "ContactRecycleDistance", w->contactRecycleDistance, kpWorld_GetContactRecycleDistance(id),
                    [id](float v) { kpWorld_SetContactRecycleDistance(id, v); }),
      KP_TEST_FIELD(float, "MaxLinearSpeed", w->maxLinearSpeed, kpWorld_GetMaxLinearSpeed(id),
                    [id](float v) { kpWorld_SetMaxLinearSpeed(id, v); }),
      KP_TEST_FIELD(kpVec2, "Gravity", w->gravity, kpWorld_GetGravity(id), nullptr),
      KP_TEST_FIELD(void*, "UserData", w->userData, kpWorld_GetUserData(id), nullptr),
  };
  ExpectOwnFields(rows);
}

TEST_F(FieldAccessorsTest, JointAccessorsReachTheirOwnFields) {
  // Each Joint call adds two bodies and one joint; the pointer beside it reaches that joint's
  // typed data through kpGetJointSimCheckType, with the kind the id was made as.
  kpJointId dj = Joint(kp_distanceJoint);
  kpDistanceJoint* d = &kpGetJointSimCheckType(dj, kp_distanceJoint)->distanceJoint;
  kpJointId mj = Joint(kp_motorJoint);
  kpMotorJoint* m = &kpGetJointSimCheckType(mj, kp_motorJoint)->motorJoint;
  kpJointId vj = Joint(kp_moverJoint);
  kpMoverJoint* v = &kpGetJointSimCheckType(vj, kp_moverJoint)->moverJoint;
  kpJointId gj = Joint(kp_pogoJoint);
  kpPogoJoint* g = &kpGetJointSimCheckType(gj, kp_pogoJoint)->pogoJoint;
  kpJointId pj = Joint(kp_prismaticJoint);
  kpPrismaticJoint* p = &kpGetJointSimCheckType(pj, kp_prismaticJoint)->prismaticJoint;
  kpJointId rj = Joint(kp_revoluteJoint);
  kpRevoluteJoint* r = &kpGetJointSimCheckType(rj, kp_revoluteJoint)->revoluteJoint;
  kpJointId wj = Joint(kp_weldJoint);
  kpWeldJoint* w = &kpGetJointSimCheckType(wj, kp_weldJoint)->weldJoint;
  kpJointId hj = Joint(kp_wheelJoint);
  kpWheelJoint* h = &kpGetJointSimCheckType(hj, kp_wheelJoint)->wheelJoint;
  // All eight kinds share one list of sixty rows, so tags run across kinds and each row's value
  // differs from every other row of its type, well within the 128-row limit ExpectOwnFields
  // asserts.
  std::vector<Field> rows = {
      KP_TEST_FIELD(float, "DistanceJoint RestLength", d->length, kpDistanceJoint_GetRestLength(dj), nullptr),
      KP_TEST_FIELD(bool, "DistanceJoint LimitEnabled", d->enableLimit, kpDistanceJoint_IsLimitEnabled(dj),
                    [dj](bool v) { kpDistanceJoint_EnableLimit(dj, v); }),
      KP_TEST_FIELD(float, "DistanceJoint LowerLimit", d->minLength, kpDistanceJoint_GetLowerLimit(dj), nullptr),
      KP_TEST_FIELD(float, "DistanceJoint UpperLimit", d->maxLength, kpDistanceJoint_GetUpperLimit(dj), nullptr),
      KP_TEST_FIELD(bool, "DistanceJoint SpringEnabled", d->enableSpring, kpDistanceJoint_IsSpringEnabled(dj),
                    [dj](bool v) { kpDistanceJoint_EnableSpring(dj, v); }),
      KP_TEST_FIELD(float, "DistanceJoint SpringHertz", d->hertz, kpDistanceJoint_GetSpringHertz(dj),
                    [dj](float v) { kpDistanceJoint_SetSpringHertz(dj, v); }),
      KP_TEST_FIELD(float, "DistanceJoint SpringDampingRatio", d->dampingRatio,
                    kpDistanceJoint_GetSpringDampingRatio(dj),
                    [dj](float v) { kpDistanceJoint_SetSpringDampingRatio(dj, v); }),
      KP_TEST_FIELD(bool, "DistanceJoint MotorEnabled", d->enableMotor, kpDistanceJoint_IsMotorEnabled(dj),
                    [dj](bool v) { kpDistanceJoint_EnableMotor(dj, v); }),
      KP_TEST_FIELD(float, "DistanceJoint TargetMotorSpeed", d->motorSpeed, kpDistanceJoint_GetTargetMotorSpeed(dj),
                    [dj](float v) { kpDistanceJoint_SetTargetMotorSpeed(dj, v); }),
      KP_TEST_FIELD(float, "DistanceJoint MaxMotorForce", d->maxMotorForce, kpDistanceJoint_GetMaxMotorForce(dj),
                    [dj](float v) { kpDistanceJoint_SetMaxMotorForce(dj, v); }),
      KP_TEST_FIELD(kpVec2, "MotorJoint LinearVelocity", m->linearVelocity, kpMotorJoint_GetLinearVelocity(mj),
                    [mj](kpVec2 v) { kpMotorJoint_SetLinearVelocity(mj, v); }),
      KP_TEST_FIELD(float, "MotorJoint AngularVelocity", m->angularVelocity, kpMotorJoint_GetAngularVelocity(mj),
                    [mj](float v) { kpMotorJoint_SetAngularVelocity(mj, v); }),
      KP_TEST_FIELD(float, "MotorJoint MaxVelocityTorque", m->maxVelocityTorque, kpMotorJoint_GetMaxVelocityTorque(mj),
                    [mj](float v) { kpMotorJoint_SetMaxVelocityTorque(mj, v); }),
      KP_TEST_FIELD(float, "MotorJoint MaxVelocityForce", m->maxVelocityForce, kpMotorJoint_GetMaxVelocityForce(mj),
                    [mj](float v) { kpMotorJoint_SetMaxVelocityForce(mj, v); }),
      KP_TEST_FIELD(float, "MotorJoint LinearHertz", m->linearHertz, kpMotorJoint_GetLinearHertz(mj),
                    [mj](float v) { kpMotorJoint_SetLinearHertz(mj, v); }),
      KP_TEST_FIELD(float, "MotorJoint LinearDampingRatio", m->linearDampingRatio,
                    kpMotorJoint_GetLinearDampingRatio(mj),
                    [mj](float v) { kpMotorJoint_SetLinearDampingRatio(mj, v); }),
      KP_TEST_FIELD(float, "MotorJoint AngularHertz", m->angularHertz, kpMotorJoint_GetAngularHertz(mj),
                    [mj](float v) { kpMotorJoint_SetAngularHertz(mj, v); }),
      KP_TEST_FIELD(float, "MotorJoint AngularDampingRatio", m->angularDampingRatio,
                    kpMotorJoint_GetAngularDampingRatio(mj),
                    [mj](float v) { kpMotorJoint_SetAngularDampingRatio(mj, v); }),
      KP_TEST_FIELD(float, "MotorJoint MaxSpringForce", m->maxSpringForce, kpMotorJoint_GetMaxSpringForce(mj), nullptr),
      KP_TEST_FIELD(float, "MotorJoint MaxSpringTorque", m->maxSpringTorque, kpMotorJoint_GetMaxSpringTorque(mj),
                    nullptr),
      KP_TEST_FIELD(kpVec2, "MoverJoint LinearVelocity", v->linearVelocity, kpMoverJoint_GetLinearVelocity(vj),
                    [vj](kpVec2 v) { kpMoverJoint_SetLinearVelocity(vj, v); }),
      KP_TEST_FIELD(kpVec2, "MoverJoint MaxVelocityForce", v->maxVelocityForce, kpMoverJoint_GetMaxVelocityForce(vj),
                    [vj](kpVec2 v) { kpMoverJoint_SetMaxVelocityForce(vj, v); }),
      KP_TEST_FIELD(float, "PogoJoint RestLength", g->restLength, kpPogoJoint_GetRestLength(gj),
                    [gj](float v) { kpPogoJoint_SetRestLength(gj, v); }),
      KP_TEST_FIELD(float, "PogoJoint SpringHertz", g->hertz, kpPogoJoint_GetSpringHertz(gj),
                    [gj](float v) { kpPogoJoint_SetSpringHertz(gj, v); }),
      KP_TEST_FIELD(float, "PogoJoint SpringDampingRatio", g->dampingRatio, kpPogoJoint_GetSpringDampingRatio(gj),
                    [gj](float v) { kpPogoJoint_SetSpringDampingRatio(gj, v); }),
      KP_TEST_FIELD(float, "PogoJoint Impulse", g->impulse, kpPogoJoint_GetImpulse(gj), nullptr),
      KP_TEST_FIELD(float, "PogoJoint CurrentSpeed", g->velocity, kpPogoJoint_GetCurrentSpeed(gj), nullptr),
      KP_TEST_FIELD(bool, "PrismaticJoint SpringEnabled", p->enableSpring, kpPrismaticJoint_IsSpringEnabled(pj),
                    [pj](bool v) { kpPrismaticJoint_EnableSpring(pj, v); }),
      KP_TEST_FIELD(float, "PrismaticJoint SpringHertz", p->hertz, kpPrismaticJoint_GetSpringHertz(pj),
                    [pj](float v) { kpPrismaticJoint_SetSpringHertz(pj, v); }),
      KP_TEST_FIELD(float, "PrismaticJoint SpringDampingRatio", p->dampingRatio,
                    kpPrismaticJoint_GetSpringDampingRatio(pj),
                    [pj](float v) { kpPrismaticJoint_SetSpringDampingRatio(pj, v); }),
      KP_TEST_FIELD(float, "PrismaticJoint TargetTranslation", p->targetTranslation,
                    kpPrismaticJoint_GetTargetTranslation(pj),
                    [pj](float v) { kpPrismaticJoint_SetTargetTranslation(pj, v); }),
      KP_TEST_FIELD(bool, "PrismaticJoint LimitEnabled", p->enableLimit, kpPrismaticJoint_IsLimitEnabled(pj),
                    [pj](bool v) { kpPrismaticJoint_EnableLimit(pj, v); }),
      KP_TEST_FIELD(float, "PrismaticJoint LowerLimit", p->lowerTranslation, kpPrismaticJoint_GetLowerLimit(pj),
                    nullptr),
      KP_TEST_FIELD(float, "PrismaticJoint UpperLimit", p->upperTranslation, kpPrismaticJoint_GetUpperLimit(pj),
                    nullptr),
      KP_TEST_FIELD(bool, "PrismaticJoint MotorEnabled", p->enableMotor, kpPrismaticJoint_IsMotorEnabled(pj),
                    [pj](bool v) { kpPrismaticJoint_EnableMotor(pj, v); }),
      KP_TEST_FIELD(float, "PrismaticJoint TargetMotorSpeed", p->motorSpeed, kpPrismaticJoint_GetTargetMotorSpeed(pj),
                    [pj](float v) { kpPrismaticJoint_SetTargetMotorSpeed(pj, v); }),
      KP_TEST_FIELD(float, "PrismaticJoint MaxMotorForce", p->maxMotorForce, kpPrismaticJoint_GetMaxMotorForce(pj),
                    [pj](float v) { kpPrismaticJoint_SetMaxMotorForce(pj, v); }),
      KP_TEST_FIELD(bool, "RevoluteJoint SpringEnabled", r->enableSpring, kpRevoluteJoint_IsSpringEnabled(rj),
                    [rj](bool v) { kpRevoluteJoint_EnableSpring(rj, v); }),
      KP_TEST_FIELD(float, "RevoluteJoint SpringHertz", r->hertz, kpRevoluteJoint_GetSpringHertz(rj),
                    [rj](float v) { kpRevoluteJoint_SetSpringHertz(rj, v); }),
      KP_TEST_FIELD(float, "RevoluteJoint SpringDampingRatio", r->dampingRatio,
                    kpRevoluteJoint_GetSpringDampingRatio(rj),
                    [rj](float v) { kpRevoluteJoint_SetSpringDampingRatio(rj, v); }),
      KP_TEST_FIELD(float, "RevoluteJoint TargetAngle", r->targetAngle, kpRevoluteJoint_GetTargetAngle(rj),
                    [rj](float v) { kpRevoluteJoint_SetTargetAngle(rj, v); }),
      KP_TEST_FIELD(bool, "RevoluteJoint LimitEnabled", r->enableLimit, kpRevoluteJoint_IsLimitEnabled(rj),
                    [rj](bool v) { kpRevoluteJoint_EnableLimit(rj, v); }),
      KP_TEST_FIELD(float, "RevoluteJoint LowerLimit", r->lowerAngle, kpRevoluteJoint_GetLowerLimit(rj), nullptr),
      KP_TEST_FIELD(float, "RevoluteJoint UpperLimit", r->upperAngle, kpRevoluteJoint_GetUpperLimit(rj), nullptr),
      KP_TEST_FIELD(bool, "RevoluteJoint MotorEnabled", r->enableMotor, kpRevoluteJoint_IsMotorEnabled(rj),
                    [rj](bool v) { kpRevoluteJoint_EnableMotor(rj, v); }),
      KP_TEST_FIELD(float, "RevoluteJoint TargetMotorSpeed", r->motorSpeed, kpRevoluteJoint_GetTargetMotorSpeed(rj),
                    [rj](float v) { kpRevoluteJoint_SetTargetMotorSpeed(rj, v); }),
      KP_TEST_FIELD(float, "RevoluteJoint MaxMotorTorque", r->maxMotorTorque, kpRevoluteJoint_GetMaxMotorTorque(rj),
                    [rj](float v) { kpRevoluteJoint_SetMaxMotorTorque(rj, v); }),
      KP_TEST_FIELD(float, "WeldJoint LinearHertz", w->linearHertz, kpWeldJoint_GetLinearHertz(wj),
                    [wj](float v) { kpWeldJoint_SetLinearHertz(wj, v); }),
      KP_TEST_FIELD(float, "WeldJoint LinearDampingRatio", w->linearDampingRatio, kpWeldJoint_GetLinearDampingRatio(wj),
                    [wj](float v) { kpWeldJoint_SetLinearDampingRatio(wj, v); }),
      KP_TEST_FIELD(float, "WeldJoint AngularHertz", w->angularHertz, kpWeldJoint_GetAngularHertz(wj),
                    [wj](float v) { kpWeldJoint_SetAngularHertz(wj, v); }),
      KP_TEST_FIELD(float, "WeldJoint AngularDampingRatio", w->angularDampingRatio,
                    kpWeldJoint_GetAngularDampingRatio(wj),
                    [wj](float v) { kpWeldJoint_SetAngularDampingRatio(wj, v); }),
      KP_TEST_FIELD(bool, "WheelJoint SpringEnabled", h->enableSpring, kpWheelJoint_IsSpringEnabled(hj),
                    [hj](bool v) { kpWheelJoint_EnableSpring(hj, v); }),
      KP_TEST_FIELD(float, "WheelJoint SpringHertz", h->hertz, kpWheelJoint_GetSpringHertz(hj),
                    [hj](float v) { kpWheelJoint_SetSpringHertz(hj, v); }),
      KP_TEST_FIELD(float, "WheelJoint SpringDampingRatio", h->dampingRatio, kpWheelJoint_GetSpringDampingRatio(hj),
                    [hj](float v) { kpWheelJoint_SetSpringDampingRatio(hj, v); }),
      KP_TEST_FIELD(bool, "WheelJoint LimitEnabled", h->enableLimit, kpWheelJoint_IsLimitEnabled(hj), nullptr),
      KP_TEST_FIELD(float, "WheelJoint LowerLimit", h->lowerTranslation, kpWheelJoint_GetLowerLimit(hj), nullptr),
      KP_TEST_FIELD(float, "WheelJoint UpperLimit", h->upperTranslation, kpWheelJoint_GetUpperLimit(hj), nullptr),
      KP_TEST_FIELD(bool, "WheelJoint MotorEnabled", h->enableMotor, kpWheelJoint_IsMotorEnabled(hj), nullptr),
      KP_TEST_FIELD(float, "WheelJoint TargetMotorSpeed", h->motorSpeed, kpWheelJoint_GetTargetMotorSpeed(hj),
                    [hj](float v) { kpWheelJoint_SetTargetMotorSpeed(hj, v); }),
      KP_TEST_FIELD(float, "WheelJoint MaxMotorTorque", h->maxMotorTorque, kpWheelJoint_GetMaxMotorTorque(hj),
                    [hj](float v) { kpWheelJoint_SetMaxMotorTorque(hj, v); }),
  };
  ExpectOwnFields(rows);
}

// Every generated setter that checks its value, and the literal message its
// refusal logs; the list of them comes from the field tables themselves, so a
// new checked row cannot go unpinned.
#define KP_TEST_NO_ROW(...)
// Each of these keeps only the check text and the operation name of a setter row, as one
// {checkText, operation} pair; their parameter lists follow the row shape of their own table.
#define KP_TEST_BODY_SET(Name, Type, at, field, value, check, checkText, operation) {checkText, operation},
#define KP_TEST_SHAPE_SET(Name, Type, field, value, check, checkText, operation) {checkText, operation},
#define KP_TEST_WORLD_SET(Name, Type, field, value, check, store, checkText, operation) {checkText, operation},
#define KP_TEST_JOINT_SET(Kind, kind, Name, Type, field, value, checkText, operation) {checkText, operation},
// A limits row has no single check text, so it gives an empty but non-null one, which still counts
// its operation as checked; the cases below pin each bound of it separately.
#define KP_TEST_JOINT_LIMITS(Kind, kind, lowerField, upperField, operation) {"", operation},

// Each table is expanded with KP_TEST_NO_ROW in every slot but the setter slots, so the array
// holds one pair per setter row of every table and nothing for the other rows.
std::set<std::string> CheckedSetters() {
  const std::pair<const char*, const char*> rows[] = {
      KP_BODY_FIELDS(KP_TEST_NO_ROW, KP_TEST_BODY_SET, KP_TEST_NO_ROW, KP_TEST_NO_ROW) KP_SHAPE_FIELDS(
          KP_TEST_NO_ROW, KP_TEST_SHAPE_SET, KP_TEST_NO_ROW)
          KP_WORLD_FIELDS(KP_TEST_NO_ROW, KP_TEST_NO_ROW, KP_TEST_NO_ROW, KP_TEST_WORLD_SET) KP_JOINT_FIELDS(
              KP_TEST_NO_ROW, KP_TEST_NO_ROW, KP_TEST_JOINT_SET, KP_TEST_NO_ROW, KP_TEST_NO_ROW, KP_TEST_JOINT_LIMITS)};
  // A set, so an operation named by several rows or cases appears once.
  std::set<std::string> operations;
  for (const auto& [checkText, operation] : rows) {
    if (checkText != nullptr) operations.insert(operation);  // a row checked with none logs nothing
  }
  return operations;
}

TEST_F(FieldAccessorsTest, EveryCheckedSetterLogsItsLiteralMessage) {
  // Every float case passes this NaN and every vector case puts it in x alone, so the test expects
  // one invalid component to be enough for a refusal; the one int case passes -1 instead.
  const float kNaN = std::nanf("");
  const kpVec2 kNaNVec = {kNaN, 0.0f};
  // One body with a box shape and one joint of each kind, each joint on two bodies of its own, as
  // in the accessor tests above.
  kpBodyId body = Body(kpDynamicBody);
  kpShapeId shape = Box(body, 0.5f, 0.5f);
  kpJointId dj = Joint(kp_distanceJoint);
  kpJointId mj = Joint(kp_motorJoint);
  kpJointId vj = Joint(kp_moverJoint);
  kpJointId gj = Joint(kp_pogoJoint);
  kpJointId pj = Joint(kp_prismaticJoint);
  kpJointId rj = Joint(kp_revoluteJoint);
  kpJointId wj = Joint(kp_weldJoint);
  kpJointId hj = Joint(kp_wheelJoint);
  // operation names the setter, check is the condition text its refusal must carry, and call makes
  // one refused call.
  struct Case {
    const char* operation;
    const char* check;
    std::function<void()> call;
  };
  // clang-format off
  const Case cases[] = {
      {"kpBody_SetLinearDamping", "kpIsValidFloat( linearDamping ) && linearDamping >= 0.0f", [&] { kpBody_SetLinearDamping(body, kNaN); }},
      {"kpBody_SetAngularDamping", "kpIsValidFloat( angularDamping ) && angularDamping >= 0.0f", [&] { kpBody_SetAngularDamping(body, kNaN); }},
      {"kpBody_SetGravityScale", "kpIsValidFloat( gravityScale )", [&] { kpBody_SetGravityScale(body, kNaN); }},
      {"kpBody_SetSleepThreshold", "kpIsValidFloat( sleepThreshold ) && sleepThreshold >= 0.0f", [&] { kpBody_SetSleepThreshold(body, kNaN); }},
      {"kpBody_SetSafetyFactor", "kpIsValidFloat( safetyFactor ) && safetyFactor >= 0.0f", [&] { kpBody_SetSafetyFactor(body, kNaN); }},
      {"kpShape_SetFriction", "kpIsValidFloat( friction ) && friction >= 0.0f", [&] { kpShape_SetFriction(shape, kNaN); }},
      {"kpShape_SetRestitution", "kpIsValidFloat( restitution ) && restitution >= 0.0f", [&] { kpShape_SetRestitution(shape, kNaN); }},
      {"kpWorld_SetRestitutionThreshold", "kpIsValidFloat( value )", [&] { kpWorld_SetRestitutionThreshold(worldId, kNaN); }},
      {"kpWorld_SetRestitutionIterations", "iterations >= 0", [&] { kpWorld_SetRestitutionIterations(worldId, -1); }},
      {"kpWorld_SetHitEventThreshold", "kpIsValidFloat( value )", [&] { kpWorld_SetHitEventThreshold(worldId, kNaN); }},
      {"kpWorld_SetContactRecycleDistance", "kpIsValidFloat( recycleDistance )", [&] { kpWorld_SetContactRecycleDistance(worldId, kNaN); }},
      {"kpWorld_SetMaxLinearSpeed", "kpIsValidFloat( maximumLinearSpeed ) && maximumLinearSpeed > 0.0f", [&] { kpWorld_SetMaxLinearSpeed(worldId, kNaN); }},
      {"kpDistanceJoint_SetSpringHertz", "kpIsValidFloat( hertz )", [&] { kpDistanceJoint_SetSpringHertz(dj, kNaN); }},
      {"kpDistanceJoint_SetSpringDampingRatio", "kpIsValidFloat( dampingRatio )", [&] { kpDistanceJoint_SetSpringDampingRatio(dj, kNaN); }},
      {"kpDistanceJoint_SetTargetMotorSpeed", "kpIsValidFloat( motorSpeed )", [&] { kpDistanceJoint_SetTargetMotorSpeed(dj, kNaN); }},
      {"kpDistanceJoint_SetMaxMotorForce", "kpIsValidFloat( force )", [&] { kpDistanceJoint_SetMaxMotorForce(dj, kNaN); }},
      {"kpMotorJoint_SetLinearVelocity", "kpIsValidVec2( velocity )", [&] { kpMotorJoint_SetLinearVelocity(mj, kNaNVec); }},
      {"kpMotorJoint_SetAngularVelocity", "kpIsValidFloat( velocity )", [&] { kpMotorJoint_SetAngularVelocity(mj, kNaN); }},
      {"kpMotorJoint_SetMaxVelocityTorque", "kpIsValidFloat( maxTorque )", [&] { kpMotorJoint_SetMaxVelocityTorque(mj, kNaN); }},
      {"kpMotorJoint_SetMaxVelocityForce", "kpIsValidFloat( maxForce )", [&] { kpMotorJoint_SetMaxVelocityForce(mj, kNaN); }},
      {"kpMotorJoint_SetLinearHertz", "kpIsValidFloat( hertz )", [&] { kpMotorJoint_SetLinearHertz(mj, kNaN); }},
      {"kpMotorJoint_SetLinearDampingRatio", "kpIsValidFloat( damping )", [&] { kpMotorJoint_SetLinearDampingRatio(mj, kNaN); }},
      {"kpMotorJoint_SetAngularHertz", "kpIsValidFloat( hertz )", [&] { kpMotorJoint_SetAngularHertz(mj, kNaN); }},
      {"kpMotorJoint_SetAngularDampingRatio", "kpIsValidFloat( damping )", [&] { kpMotorJoint_SetAngularDampingRatio(mj, kNaN); }},
      {"kpMoverJoint_SetLinearVelocity", "kpIsValidVec2( velocity )", [&] { kpMoverJoint_SetLinearVelocity(vj, kNaNVec); }},
      {"kpMoverJoint_SetMaxVelocityForce", "kpIsValidVec2( maxForce )", [&] { kpMoverJoint_SetMaxVelocityForce(vj, kNaNVec); }},
      {"kpPogoJoint_SetRestLength", "kpIsValidFloat( length )", [&] { kpPogoJoint_SetRestLength(gj, kNaN); }},
      {"kpPogoJoint_SetSpringHertz", "kpIsValidFloat( hertz )", [&] { kpPogoJoint_SetSpringHertz(gj, kNaN); }},
      {"kpPogoJoint_SetSpringDampingRatio", "kpIsValidFloat( dampingRatio )", [&] { kpPogoJoint_SetSpringDampingRatio(gj, kNaN); }},
      {"kpPrismaticJoint_SetSpringHertz", "kpIsValidFloat( hertz )", [&] { kpPrismaticJoint_SetSpringHertz(pj, kNaN); }},
      {"kpPrismaticJoint_SetSpringDampingRatio", "kpIsValidFloat( dampingRatio )", [&] { kpPrismaticJoint_SetSpringDampingRatio(pj, kNaN); }},
      {"kpPrismaticJoint_SetTargetTranslation", "kpIsValidFloat( translation )", [&] { kpPrismaticJoint_SetTargetTranslation(pj, kNaN); }},
      {"kpPrismaticJoint_SetTargetMotorSpeed", "kpIsValidFloat( motorSpeed )", [&] { kpPrismaticJoint_SetTargetMotorSpeed(pj, kNaN); }},
      {"kpPrismaticJoint_SetMaxMotorForce", "kpIsValidFloat( force )", [&] { kpPrismaticJoint_SetMaxMotorForce(pj, kNaN); }},
      {"kpRevoluteJoint_SetSpringHertz", "kpIsValidFloat( hertz )", [&] { kpRevoluteJoint_SetSpringHertz(rj, kNaN); }},
      {"kpRevoluteJoint_SetSpringDampingRatio", "kpIsValidFloat( dampingRatio )", [&] { kpRevoluteJoint_SetSpringDampingRatio(rj, kNaN); }},
      {"kpRevoluteJoint_SetTargetAngle", "kpIsValidFloat( angle )", [&] { kpRevoluteJoint_SetTargetAngle(rj, kNaN); }},
      {"kpRevoluteJoint_SetTargetMotorSpeed", "kpIsValidFloat( motorSpeed )", [&] { kpRevoluteJoint_SetTargetMotorSpeed(rj, kNaN); }},
      {"kpRevoluteJoint_SetMaxMotorTorque", "kpIsValidFloat( torque )", [&] { kpRevoluteJoint_SetMaxMotorTorque(rj, kNaN); }},
      {"kpWeldJoint_SetLinearHertz", "kpIsValidFloat( hertz )", [&] { kpWeldJoint_SetLinearHertz(wj, kNaN); }},
      {"kpWeldJoint_SetLinearDampingRatio", "kpIsValidFloat( dampingRatio )", [&] { kpWeldJoint_SetLinearDampingRatio(wj, kNaN); }},
      {"kpWeldJoint_SetAngularHertz", "kpIsValidFloat( hertz )", [&] { kpWeldJoint_SetAngularHertz(wj, kNaN); }},
      {"kpWeldJoint_SetAngularDampingRatio", "kpIsValidFloat( dampingRatio )", [&] { kpWeldJoint_SetAngularDampingRatio(wj, kNaN); }},
      {"kpWheelJoint_SetSpringHertz", "kpIsValidFloat( hertz )", [&] { kpWheelJoint_SetSpringHertz(hj, kNaN); }},
      {"kpWheelJoint_SetSpringDampingRatio", "kpIsValidFloat( dampingRatio )", [&] { kpWheelJoint_SetSpringDampingRatio(hj, kNaN); }},
      {"kpWheelJoint_SetTargetMotorSpeed", "kpIsValidFloat( motorSpeed )", [&] { kpWheelJoint_SetTargetMotorSpeed(hj, kNaN); }},
      {"kpWheelJoint_SetMaxMotorTorque", "kpIsValidFloat( torque )", [&] { kpWheelJoint_SetMaxMotorTorque(hj, kNaN); }},
      {"kpPrismaticJoint_SetLimits", "kpIsValidFloat( lower )", [&] { kpPrismaticJoint_SetLimits(pj, kNaN, 1.0f); }},
      {"kpPrismaticJoint_SetLimits", "kpIsValidFloat( upper )", [&] { kpPrismaticJoint_SetLimits(pj, 1.0f, kNaN); }},
      {"kpWheelJoint_SetLimits", "kpIsValidFloat( lower )", [&] { kpWheelJoint_SetLimits(hj, kNaN, 1.0f); }},
      {"kpWheelJoint_SetLimits", "kpIsValidFloat( upper )", [&] { kpWheelJoint_SetLimits(hj, 1.0f, kNaN); }},
  };
  // clang-format on
  std::set<std::string> pinned;
  for (const Case& c : cases) {
    // Cleared per case, so each call is judged by what it alone logged.
    log.clear();
    c.call();
    // The log must hold exactly the one refusal built from this check and operation, so a setter
    // that logs nothing, logs twice or names another condition fails.
    EXPECT_EQ(log, std::vector<std::string>{Refusal(c.check, c.operation)}) << c.operation;
    // The two SetLimits operations each appear twice, once per bound, and collapse to one entry
    // here, as they do in CheckedSetters.
    pinned.insert(c.operation);
  }
  // Set equality holds both ways: a checked table row with no case here fails, and so does a case
  // whose operation no table row checks.
  EXPECT_EQ(pinned, CheckedSetters()) << "each checked row of the field tables needs its message pinned here";
}

}  // namespace
