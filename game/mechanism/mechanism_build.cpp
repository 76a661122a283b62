// Building a mechanism's bodies and hinge joint from its description, at the
// poses a save gives or at rest.
#include "game/mechanism/mechanism.h"
#include "game/mechanism/mechanism_internal.h"
#include "game/zone/oneway.h"

namespace {

using mechanism::FirstShape;

// Category 1 for every shape, plus 8 (ropes do not pass) unless "ropes_pass".
constexpr uint64_t kSolidCategory = 1;
constexpr uint64_t kRopeBlockingCategory = 8;

// One body of the given type at the pose, with the mechanism's shape.
kpBodyId CreateBody(const kestu_mech_desc& desc, kpWorldId world, kpBodyType type, const kestu_mech_pose& pose) {
  kpBodyDef def = kpDefaultBodyDef();
  def.type = type;
  def.position = pose.pos;
  def.rotation = pose.rot;
  def.linearVelocity = pose.vel;
  def.angularVelocity = pose.w;
  // A motor turns at a constant speed that sleep would stop.
  if (desc.kind == KESTU_MECH_MOTOR) def.enableSleep = false;
  kpBodyId body = kpCreateBody(world, &def);
  if (!kpBody_IsValid(body)) return body;

  kpShapeDef shape = kpDefaultShapeDef();
  shape.material.friction = desc.friction;
  shape.density = type == kpDynamicBody && desc.density > 0.0f ? desc.density : 1.0f;
  shape.filter.categoryBits = kSolidCategory | (desc.ropes_pass ? 0 : kRopeBlockingCategory);
  if (desc.kind == KESTU_MECH_PLATFORM) kestu_oneway_mark(&shape, desc.one_way);
  float hx = desc.half.x, hy = desc.half.y;
  if (desc.kind == KESTU_MECH_TRAPDOOR) {
    kpCapsule flap = {{-(hx - hy), 0.0f}, {hx - hy, 0.0f}, hy};
    kpCreateCapsuleShape(body, &shape, &flap);
  } else if (desc.shape == KESTU_SHAPE_CIRCLE) {
    kpCircle circle = {{0.0f, 0.0f}, hx};
    kpCreateCircleShape(body, &shape, &circle);
  } else {
    kpPolygon box = kpMakeBox(hx, hy);
    kpCreatePolygonShape(body, &shape, &box);
  }
  return body;
}

// A static hinge body at the pivot and a revolute joint from it to the body,
// at the given point of the body.
kpJointId CreateHinge(const kestu_mech_desc& desc, kpWorldId world, kpBodyId body, kpVec2 pivot, kpVec2 local,
                      const kestu_mech_state& state) {
  if (!kpBody_IsValid(body)) return kp_nullJointId;
  kpBodyDef hingeDef = kpDefaultBodyDef();
  hingeDef.position = pivot;
  kpBodyId hinge = kpCreateBody(world, &hingeDef);
  if (!kpBody_IsValid(hinge)) return kp_nullJointId;
  kpRevoluteJointDef def = kpDefaultRevoluteJointDef();
  def.base.bodyIdA = hinge;
  def.base.bodyIdB = body;
  def.base.localFrameA.p = {0.0f, 0.0f};
  def.base.localFrameB.p = local;
  def.maxMotorTorque = desc.torque;
  switch (desc.kind) {
    case KESTU_MECH_MOTOR:
      def.enableMotor = state.on != 0;
      def.motorSpeed = desc.speed;
      break;
    case KESTU_MECH_LEVER:
      def.enableLimit = true;
      def.lowerAngle = -desc.angle;
      def.upperAngle = desc.angle;
      def.enableMotor = true;
      def.motorSpeed = state.on ? -desc.speed : desc.speed;
      break;
    case KESTU_MECH_TRAPDOOR:
      // A closed flap is held level; an open or closing one may hang down.
      def.enableLimit = true;
      def.lowerAngle = state.target == 0 ? 0.0f : -desc.angle;
      def.upperAngle = 0.0f;
      def.enableMotor = state.target == 2;
      def.motorSpeed = desc.speed;
      break;
    default:
      break;
  }
  return kpCreateRevoluteJoint(world, &def);
}

}  // namespace

void kestu_mech_build(const kestu_mech_desc* desc, kpWorldId world, const kestu_mech_pose* pose,
                      const kestu_mech_pose* second_pose, const kestu_mech_state* state, kestu_mech_bodies* bodies) {
  *bodies = {};
  kestu_mech_state initial;
  if (state == nullptr) {
    kestu_mech_state_init(&initial, desc);
    state = &initial;
  }
  kestu_mech_pose rest;
  if (pose == nullptr) {
    kestu_mech_rest_pose(desc, state, false, &rest);
    pose = &rest;
  }
  float hx = desc->half.x, hy = desc->half.y;
  switch (desc->kind) {
    case KESTU_MECH_RELAY:
    case KESTU_MECH_DISPENSER:
      return;
    case KESTU_MECH_BOUNCER:
    case KESTU_MECH_BUTTON:
      bodies->body = CreateBody(*desc, world, kpStaticBody, *pose);
      return;
    case KESTU_MECH_BELT: {
      bodies->body = CreateBody(*desc, world, kpStaticBody, *pose);
      kpShapeId surface;
      if (state->on && kpBody_IsValid(bodies->body) && FirstShape(bodies->body, &surface)) {
        kpSurfaceMaterial material = kpShape_GetSurfaceMaterial(surface);
        material.tangentSpeed = desc->speed;
        kpShape_SetSurfaceMaterial(surface, &material);
      }
      return;
    }
    case KESTU_MECH_MOTOR:
      bodies->body = CreateBody(*desc, world, kpDynamicBody, *pose);
      bodies->joint = CreateHinge(*desc, world, bodies->body, desc->pos, {0.0f, 0.0f}, *state);
      return;
    case KESTU_MECH_LEVER:
      bodies->body = CreateBody(*desc, world, kpDynamicBody, *pose);
      bodies->joint = CreateHinge(*desc, world, bodies->body, desc->pos, {0.0f, -hy}, *state);
      return;
    case KESTU_MECH_TRAPDOOR:
      bodies->body = CreateBody(*desc, world, kpDynamicBody, *pose);
      bodies->joint =
          CreateHinge(*desc, world, bodies->body, {desc->pos.x + hy, desc->pos.y}, {-(hx - hy), 0.0f}, *state);
      return;
    case KESTU_MECH_COUNTERWEIGHT: {
      kestu_mech_pose secondRest;
      if (second_pose == nullptr) {
        kestu_mech_rest_pose(desc, state, true, &secondRest);
        second_pose = &secondRest;
      }
      bodies->body = CreateBody(*desc, world, kpKinematicBody, *pose);
      bodies->body2 = CreateBody(*desc, world, kpKinematicBody, *second_pose);
      return;
    }
    default:
      // Platforms, plates, gates, and kinds this build does not know.
      bodies->body = CreateBody(*desc, world, kpKinematicBody, *pose);
      return;
  }
}
