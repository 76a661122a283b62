// The accessors generated from the field tables of bodies, shapes, joints and
// the world: each refusal logs the literal message callers and logs rely on.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "physics/api/body_fields.h"
#include "physics/api/joint_fields.h"
#include "physics/api/shape_fields.h"
#include "physics/api/world_fields.h"
#include "physics/joints/joint.h"
#include "tests/physics/interface_fixture.h"

namespace {

using interface_fixture::Refusal;

class FieldAccessorsTest : public interface_fixture::WorldTest {
 protected:
  kpJointId Joint(kpJointType type) {
    kpBodyId a = Body(kpDynamicBody, {0.0f, 0.0f});
    kpBodyId b = Body(kpDynamicBody, {1.0f, 0.0f});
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

// Every generated setter that checks its value, and the literal message its
// refusal logs; the list of them comes from the field tables themselves, so a
// new checked row cannot go unpinned.
#define KP_TEST_NO_ROW(...)
#define KP_TEST_BODY_SET(Name, Type, at, field, value, check, checkText, operation) {checkText, operation},
#define KP_TEST_SHAPE_SET(Name, Type, field, value, check, checkText, operation) {checkText, operation},
#define KP_TEST_WORLD_SET(Name, Type, field, value, check, store, checkText, operation) {checkText, operation},
#define KP_TEST_JOINT_SET(Kind, kind, Name, Type, field, value, checkText, operation) {checkText, operation},
#define KP_TEST_JOINT_LIMITS(Kind, kind, lowerField, upperField, operation) {"", operation},

std::set<std::string> CheckedSetters() {
  const std::pair<const char*, const char*> rows[] = {
      KP_BODY_FIELDS(KP_TEST_NO_ROW, KP_TEST_BODY_SET, KP_TEST_NO_ROW, KP_TEST_NO_ROW) KP_SHAPE_FIELDS(
          KP_TEST_NO_ROW, KP_TEST_SHAPE_SET, KP_TEST_NO_ROW)
          KP_WORLD_FIELDS(KP_TEST_NO_ROW, KP_TEST_NO_ROW, KP_TEST_NO_ROW, KP_TEST_WORLD_SET) KP_JOINT_FIELDS(
              KP_TEST_NO_ROW, KP_TEST_NO_ROW, KP_TEST_JOINT_SET, KP_TEST_NO_ROW, KP_TEST_NO_ROW, KP_TEST_JOINT_LIMITS)};
  std::set<std::string> operations;
  for (const auto& [checkText, operation] : rows) {
    if (checkText != nullptr) operations.insert(operation);  // a row checked with none logs nothing
  }
  return operations;
}

TEST_F(FieldAccessorsTest, EveryCheckedSetterLogsItsLiteralMessage) {
  const float kNaN = std::nanf("");
  const kpVec2 kNaNVec = {kNaN, 0.0f};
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
    log.clear();
    c.call();
    EXPECT_EQ(log, std::vector<std::string>{Refusal(c.check, c.operation)}) << c.operation;
    pinned.insert(c.operation);
  }
  EXPECT_EQ(pinned, CheckedSetters()) << "each checked row of the field tables needs its message pinned here";
}

}  // namespace
