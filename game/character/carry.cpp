// Carrying: the extents of a load, lifting it, throwing it or putting it down.
#include "game/character/carry.h"

#include <algorithm>
#include <cmath>

namespace {

// Clearance between the carrier's top and the load.
constexpr float kHoldGap = 0.05f;
// Gap between the carrier's side and a load put down, and above the floor.
constexpr float kSideGap = 0.05f;
constexpr float kFloorGap = 0.02f;
// A stick shorter than this throws straight up.
constexpr float kThrowDeadZone = 0.3f;

struct Extents {
  float hx = 0.3f;
  float hy = 0.3f;
};

// Half width and height of the body's first shape in its own frame, rounding
// radius included; 0.3 each for a body without one of the three kinds.
Extents extentsOf(kpBodyId body) {
  Extents e;
  kpShapeId shape;
  if (kpBody_GetShapes(body, &shape, 1) < 1) return e;
  switch (kpShape_GetType(shape)) {
    case kpPolygonShape: {
      kpPolygon polygon = kpShape_GetPolygon(shape);
      float x = 0.0f, y = 0.0f;
      for (int i = 0; i < polygon.count; ++i) {
        x = std::max(x, std::fabs(polygon.vertices[i].x));
        y = std::max(y, std::fabs(polygon.vertices[i].y));
      }
      e.hx = x + polygon.radius;
      e.hy = y + polygon.radius;
      break;
    }
    case kpCapsuleShape: {
      kpCapsule capsule = kpShape_GetCapsule(shape);
      e.hx = std::fabs(capsule.center2.x - capsule.center1.x) * 0.5f + capsule.radius;
      e.hy = std::fabs(capsule.center2.y - capsule.center1.y) * 0.5f + capsule.radius;
      break;
    }
    case kpCircleShape: {
      kpCircle circle = kpShape_GetCircle(shape);
      e.hx = circle.radius;
      e.hy = circle.radius;
      break;
    }
    default:
      break;
  }
  return e;
}

float holdHeight(const kestu_player_tuning* t, float hy) { return ((t->half + t->radius) + hy) + kHoldGap; }

}  // namespace

float kestu_carry_hold_y(const kestu_player_tuning* t, kpBodyId body) { return holdHeight(t, extentsOf(body).hy); }

void kestu_carry_release(kpJointId* joint) {
  if (kpJoint_IsValid(*joint)) kpDestroyJoint(*joint);
  *joint = kp_nullJointId;
}

void kestu_carry_hold(kpWorldId world, kpBodyId carrier, kpBodyId carried, const kestu_player_tuning* t,
                      kpJointId* joint) {
  kestu_carry_release(joint);
  float d = kestu_carry_hold_y(t, carried);
  kpTransform xf = kpBody_GetTransform(carrier);
  kpVec2 position = {xf.p.x - d * xf.q.s, xf.p.y + d * xf.q.c};
  kpBody_SetTransform(carried, position, xf.q);
  kpBody_SetLinearVelocity(carried, kpBody_GetLinearVelocity(carrier));
  kpBody_SetAngularVelocity(carried, 0.0f);
  kpBody_SetAwake(carried, true);

  kpWeldJointDef def = kpDefaultWeldJointDef();
  def.base.bodyIdA = carrier;
  def.base.bodyIdB = carried;
  def.base.localFrameA.p = {0.0f, d};
  *joint = kpCreateWeldJoint(world, &def);
}

void kestu_carry_throw(kpBodyId carrier, kpBodyId carried, kpJointId* joint, const kestu_player_tuning* t, int facing,
                       int stick_x, int stick_y) {
  kestu_carry_release(joint);
  kpVec2 v = kpBody_GetLinearVelocity(carrier);

  if (stick_y < KESTU_CARRY_PUT_DOWN_STICK) {
    // Beside the carrier on its facing side, bottom just above its feet.
    float side = facing < 0 ? -1.0f : 1.0f;
    Extents e = extentsOf(carried);
    kpVec2 c = kpBody_GetPosition(carrier);
    float x = c.x + ((e.hx + t->radius) + kSideGap) * side;
    float y = (((c.y - t->half) - t->radius) + e.hy) + kFloorGap;
    kpBody_SetTransform(carried, {x, y}, {1.0f, 0.0f});
    kpBody_SetLinearVelocity(carried, v);
    kpBody_SetAngularVelocity(carried, 0.0f);
    kpBody_SetAwake(carried, true);
    return;
  }

  kpVec2 s = {static_cast<float>(stick_x) / 127.0f, static_cast<float>(stick_y) / 127.0f};
  float length = std::sqrt(s.x * s.x + s.y * s.y);
  kpVec2 velocity;
  if (length > kThrowDeadZone) {
    velocity = {(s.x / length) * t->throw_speed + v.x, (s.y / length) * t->throw_speed + v.y};
  } else {
    velocity = {0.0f + v.x, t->throw_speed + v.y};
  }
  kpBody_SetLinearVelocity(carried, velocity);
  kpBody_SetAwake(carried, true);
}
