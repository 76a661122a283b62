// The per-body interface the game calls every tick: transforms, velocities,
// forces and impulses, damping and thresholds, flags, names, and the body's
// contacts, shapes, joints and extents; creation, destruction, mass, type,
// enabling and waking, whose work is done in world/body.cpp.
#include <cstring>

#include "physics/api/body_fields.h"
#include "physics/api/field_checks.h"
#include "physics/world/body.h"
#include "physics/world/broad_phase.h"
#include "physics/world/contact.h"
#include "physics/world/island.h"
#include "physics/joints/joint.h"
#include "physics/io/recording.h"
#include "physics/world/shape.h"
#include "physics/world/solver_set.h"
#include "physics/world/world.h"

namespace {

// Resolves the world from the id's world0 field. Every function below reaches its world through
// this call or through Lookup.
kpWorld* WorldOf(kpBodyId bodyId) { return kpGetWorld(bodyId.world0); }

// Pairs the world with the body record, so each function does one lookup and then reaches the sim
// and the state through both.
struct BodyRef {
  kpWorld* world;
  kpBody* body;
};

// The world is resolved first because kpGetBodyFullId needs it to find the body record for the
// full id.
BodyRef Lookup(kpBodyId bodyId) {
  kpWorld* world = WorldOf(bodyId);
  return {world, kpGetBodyFullId(world, bodyId)};
}

// Changes only body->flags. Copying the bits to the sim is left to the caller, as the flag macro
// does with kpSyncBodyFlags.
void SetFlag(kpBody* body, uint32_t flag, bool on) {
  if (on) {
    body->flags |= flag;
  } else {
    // ~flag clears every bit of the mask, so a mask of several bits clears them all together.
    body->flags &= ~flag;
  }
}

// The awake state of a dynamic body that may take a force or an impulse,
// after waking a sleeping one when asked; null when the body stays unchanged.
kpBodyState* ForceTarget(kpWorld* world, kpBody* body, bool wake) {
  // Static, kinematic and disabled bodies take no forces or impulses. A null result tells each
  // caller to stop after recording.
  if (body->type != kpDynamicBody || body->setIndex == kp_disabledSet) return nullptr;
  // Set indices at or above kp_firstSleepingSet are sleeping sets, and waking moves the body
  // before its state is looked up. With wake false, a sleeping body is not moved, and the state
  // lookup decides what callers get.
  if (wake && body->setIndex >= kp_firstSleepingSet) kpWakeBody(world, body);
  return kpGetBodyState(world, body);
}

// Keeps an impulse-updated velocity within the world's speed limit by one
// factor on both components.
void CapLinearSpeed(const kpWorld* world, kpBodyState* state) {
  float maxSpeed = world->maxLinearSpeed;
  kpVec2 v = state->linearVelocity;
  float speedSquared = v.x * v.x + v.y * v.y;
  // Comparing squares skips the square root whenever the speed is within the limit.
  if (speedSquared > maxSpeed * maxSpeed) {
    // One factor scales both components, which keeps the direction. For example, maxSpeed 4 and v
    // (6,8) give speedSquared 100 > 16 and factor 4/10 = 0.4, so v becomes (2.4,3.2).
    float factor = maxSpeed / kpSqrt(speedSquared);
    state->linearVelocity = {v.x * factor, v.y * factor};
  }
}

// The velocity reported for a body with no state.
kpVec2 Zero() { return {0.0f, 0.0f}; }

}  // namespace

// ---- Transforms and points -------------------------------------------------------------------

kpVec2 kpBody_GetPosition(kpBodyId bodyId) {
  // The position is the body origin, transform.p, not the center of mass; that is sim->center.
  BodyRef r = Lookup(bodyId);
  return kpGetBodySim(r.world, r.body)->transform.p;
}

kpRot kpBody_GetRotation(kpBodyId bodyId) {
  BodyRef r = Lookup(bodyId);
  return kpGetBodySim(r.world, r.body)->transform.q;
}

kpTransform kpBody_GetTransform(kpBodyId bodyId) {
  BodyRef r = Lookup(bodyId);
  return kpGetBodySim(r.world, r.body)->transform;
}

// Inverse-transforms into the body frame. For example, a body at (2,0) with no rotation maps world
// point (3,1) to local (1,1).
kpVec2 kpBody_GetLocalPoint(kpBodyId bodyId, kpVec2 worldPoint) {
  return kpInvTransformPoint(kpBody_GetTransform(bodyId), worldPoint);
}

kpVec2 kpBody_GetWorldPoint(kpBodyId bodyId, kpVec2 localPoint) {
  return kpTransformPoint(kpBody_GetTransform(bodyId), localPoint);
}

// Vectors are only rotated, so the body position plays no part, unlike in the point conversions
// above.
kpVec2 kpBody_GetLocalVector(kpBodyId bodyId, kpVec2 worldVector) {
  return kpInvRotateVector(kpBody_GetRotation(bodyId), worldVector);
}

kpVec2 kpBody_GetWorldVector(kpBodyId bodyId, kpVec2 localVector) {
  return kpRotateVector(kpBody_GetRotation(bodyId), localVector);
}

void kpBody_SetTransform(kpBodyId bodyId, kpVec2 position, kpRot rotation) {
  // Both checks run before the lookup, so a refused input leaves the world and the recording
  // untouched.
  if (kpCheckFails(kpIsValidPos(position), "kpIsValidPos( position )", "kpBody_SetTransform") ||
      kpCheckFails(kpIsValidRot(rotation), "kpIsValidRot( rotation )", "kpBody_SetTransform")) {
    return;
  }
  BodyRef r = Lookup(bodyId);
  // The call is recorded before anything changes, so a replay sees calls in the same order as the
  // live run.
  KP_RECORD(r.world, BodySetTransform, bodyId, position, rotation);
  kpWorld* world = r.world;
  kpBodySim* sim = kpGetBodySim(world, r.body);

  sim->transform = {position, rotation};
  // rotation0 and center0 get the same pose as transform and center, so the sim keeps no
  // difference between its previous and current pose.
  sim->rotation0 = rotation;
  kpRot q = rotation;
  kpVec2 lc = sim->localCenter;
  kpVec2 p = position;
  // center = q * localCenter + p. For example, a 90 degree turn (c=0, s=1), lc (1,0) and p (5,5)
  // give center (5,6).
  sim->center = {q.c * lc.x - q.s * lc.y + p.x, q.s * lc.x + q.c * lc.y + p.y};
  sim->center0 = sim->center;
  kpSyncCollideBody(world, r.body);

  kpTransform transform = sim->transform;
  float speculativeDistance = kpSpeculativeDistance();
  for (int shapeId = r.body->headShapeId; shapeId != KP_NULL_INDEX;) {
    kpShape* shape = world->shapes.data + shapeId;
    // Each shape's box is recomputed from the new transform and stored in shape->aabb, the box
    // that kpBody_ComputeBounds unions.
    kpAABB box = kpComputeFatGeometryAABB(shape->type, shape->geometry, transform, speculativeDistance);
    shape->aabb = box;
    kpAABB& fat = world->fatBoxes.data[shapeId];
    // The fat box is widened and the proxy moved only when the new box leaves the stored fat box.
    // Moves that stay inside it leave the broad phase as it is.
    if (!kpAABB_Contains(fat, box)) {
      // The margin applies to static shapes here too, unlike at creation.
      float margin = shape->margin;
      fat = {{box.lowerBound.x - margin, box.lowerBound.y - margin},
             {box.upperBound.x + margin, box.upperBound.y + margin}};
      // A shape without a proxy only has its stored fat box replaced.
      if (shape->proxyKey != KP_NULL_INDEX) kpBroadPhase_MoveProxy(&world->broadPhase, shape->proxyKey, fat);
    }
    // The next index is read from the shape just updated, and the walk ends at KP_NULL_INDEX.
    shapeId = shape->nextShapeId;
  }
}

// ---- Velocities ------------------------------------------------------------------------------

kpVec2 kpBody_GetLinearVelocity(kpBodyId bodyId) {
  BodyRef r = Lookup(bodyId);
  // With no state for the body, the velocity getters report zero instead.
  kpBodyState* state = kpGetBodyState(r.world, r.body);
  return state != nullptr ? state->linearVelocity : Zero();
}

float kpBody_GetAngularVelocity(kpBodyId bodyId) {
  BodyRef r = Lookup(bodyId);
  kpBodyState* state = kpGetBodyState(r.world, r.body);
  return state != nullptr ? state->angularVelocity : 0.0f;
}

void kpBody_SetLinearVelocity(kpBodyId bodyId, kpVec2 linearVelocity) {
  if (kpCheckFails(kpIsValidVec2(linearVelocity), "kpIsValidVec2( linearVelocity )", "kpBody_SetLinearVelocity"))
    return;
  BodyRef r = Lookup(bodyId);
  KP_RECORD(r.world, BodySetLinearVelocity, bodyId, linearVelocity);
  // A static body is refused only after recording, so the call still appears in a recording though
  // it changes nothing.
  if (r.body->type == kpStaticBody) return;
  // Only a nonzero velocity wakes the body. Setting zero on a sleeping body does not wake it, and
  // the state lookup then decides whether anything is written.
  if (linearVelocity.x * linearVelocity.x + linearVelocity.y * linearVelocity.y > 0.0f) kpWakeBody(r.world, r.body);
  kpBodyState* state = kpGetBodyState(r.world, r.body);
  if (state != nullptr) state->linearVelocity = linearVelocity;
}

void kpBody_SetAngularVelocity(kpBodyId bodyId, float angularVelocity) {
  if (kpCheckFails(kpIsValidFloat(angularVelocity), "kpIsValidFloat( angularVelocity )", "kpBody_SetAngularVelocity"))
    return;
  BodyRef r = Lookup(bodyId);
  KP_RECORD(r.world, BodySetAngularVelocity, bodyId, angularVelocity);
  // A body with its angular lock set ignores the call, as a static body does, so a locked rotation
  // gets no velocity here.
  if (r.body->type == kpStaticBody || (r.body->flags & kp_lockAngularZ) != 0) return;
  if (angularVelocity != 0.0f) kpWakeBody(r.world, r.body);
  kpBodyState* state = kpGetBodyState(r.world, r.body);
  if (state != nullptr) state->angularVelocity = angularVelocity;
}

void kpBody_SetTargetTransform(kpBodyId bodyId, kpTransform target, float timeStep, bool wake) {
  if (kpCheckFails(kpIsValidWorldTransform(target), "kpIsValidWorldTransform( target )", "kpBody_SetTargetTransform") ||
      kpCheckFails(kpIsValidFloat(timeStep), "kpIsValidFloat( timeStep )", "kpBody_SetTargetTransform")) {
    return;
  }
  BodyRef r = Lookup(bodyId);
  KP_RECORD(r.world, BodySetTargetTransform, bodyId, target, timeStep, wake);
  kpWorld* world = r.world;
  kpBody* body = r.body;
  // A time step of zero or less would divide by zero or flip the velocity's sign, so it is refused
  // along with disabled and static bodies.
  if (body->setIndex == kp_disabledSet || body->type == kpStaticBody || timeStep <= 0.0f) return;
  // A body outside the awake set is left alone unless wake is set.
  if (body->setIndex != kp_awakeSet && !wake) return;

  const kpBodySim* sim = kpGetBodySim(world, body);
  // v carries the center of mass from where it is to where the target pose puts it in one step:
  // (qt * lc + target.p - center) / timeStep. For example, lc zero, center (0,0), target.p (1,0)
  // and timeStep 0.5 give v (2,0).
  float inv = 1.0f / timeStep;
  kpVec2 lc = sim->localCenter;
  kpRot qt = target.q;
  kpVec2 p = target.p;
  kpRot qc = sim->transform.q;
  kpVec2 m = sim->center;
  kpVec2 v = {((lc.x * qt.c - lc.y * qt.s) + p.x - m.x) * inv, ((lc.x * qt.s + lc.y * qt.c) + p.y - m.y) * inv};
  // atan2 of the cross and dot of the target and current rotations gives the signed angle between
  // them, so the body turns the short way. For example, current 0, target 90 degrees (c=0, s=1)
  // and timeStep 0.5 give atan2(1,0) * 2 = pi.
  float w = inv * kpAtan2(qt.s * qc.c - qt.c * qc.s, qt.s * qc.s + qt.c * qc.c);

  if (body->setIndex != kp_awakeSet) {
    // Estimates the fastest point speed as angular speed times maxExtent plus linear speed. For
    // example, w 1, maxExtent 2 and |v| 3 give 5.
    float motion = kpAbsFloat(w) * sim->maxExtent + kpSqrt(v.x * v.x + v.y * v.y);
    // When the sleep threshold exceeds that motion, a sleeping body stays asleep even with wake
    // set, and no velocity is written.
    if (body->sleepThreshold > motion) return;
    kpWakeBody(world, body);
  }
  // By here the body is awake, either already or through the wake above.
  kpBodyState* state = kpGetBodyState(world, body);
  state->linearVelocity = v;
  state->angularVelocity = w;
}

kpVec2 kpBody_GetLocalPointVelocity(kpBodyId bodyId, kpVec2 localPoint) {
  BodyRef r = Lookup(bodyId);
  const kpBodyState* state = kpGetBodyState(r.world, r.body);
  if (state == nullptr) return Zero();
  const kpBodySim* sim = kpGetBodySim(r.world, r.body);
  // The local offset from the center of mass is rotated into the world and crossed with w, giving
  // v + w x (q d). For example, identity q, d (1,0), w 2 and v zero give (0,2).
  kpVec2 d = {localPoint.x - sim->localCenter.x, localPoint.y - sim->localCenter.y};
  kpRot q = sim->transform.q;
  float w = state->angularVelocity;
  kpVec2 v = state->linearVelocity;
  return {(d.x * q.s + d.y * q.c) * -w + v.x, (d.x * q.c - d.y * q.s) * w + v.y};
}

kpVec2 kpBody_GetWorldPointVelocity(kpBodyId bodyId, kpVec2 worldPoint) {
  BodyRef r = Lookup(bodyId);
  const kpBodyState* state = kpGetBodyState(r.world, r.body);
  if (state == nullptr) return Zero();
  kpVec2 center = kpGetBodySim(r.world, r.body)->center;
  float w = state->angularVelocity;
  kpVec2 v = state->linearVelocity;
  // The same w x r, with r measured from the world center. For example, a point at (0,1) from a
  // center at the origin with w 2 gives (-2,0).
  return {(worldPoint.y - center.y) * -w + v.x, (worldPoint.x - center.x) * w + v.y};
}

// ---- Forces and impulses ---------------------------------------------------------------------

void kpBody_ApplyForce(kpBodyId bodyId, kpVec2 force, kpVec2 point, bool wake) {
  if (kpCheckFails(kpIsValidVec2(force), "kpIsValidVec2( force )", "kpBody_ApplyForce") ||
      kpCheckFails(kpIsValidPos(point), "kpIsValidPos( point )", "kpBody_ApplyForce")) {
    return;
  }
  BodyRef r = Lookup(bodyId);
  KP_RECORD(r.world, BodyApplyForce, bodyId, force, point, wake);
  // The returned state is only a go/no-go here, because forces build up on the sim rather than the
  // state.
  if (ForceTarget(r.world, r.body, wake) == nullptr) return;
  kpBodySim* sim = kpGetBodySim(r.world, r.body);
  kpVec2 c = sim->center;
  // Forces and torques add up in the sim until kpBody_ClearForces, so several calls sum.
  sim->force = {sim->force.x + force.x, sim->force.y + force.y};
  // The torque is r x F with r = point - center. For example, r (1,0) and F (0,3) add 3.
  sim->torque = sim->torque + ((point.x - c.x) * force.y - force.x * (point.y - c.y));
}

void kpBody_ApplyForceToCenter(kpBodyId bodyId, kpVec2 force, bool wake) {
  if (kpCheckFails(kpIsValidVec2(force), "kpIsValidVec2( force )", "kpBody_ApplyForceToCenter")) return;
  BodyRef r = Lookup(bodyId);
  KP_RECORD(r.world, BodyApplyForceToCenter, bodyId, force, wake);
  if (ForceTarget(r.world, r.body, wake) == nullptr) return;
  kpBodySim* sim = kpGetBodySim(r.world, r.body);
  // A force at the center of mass adds no torque, so only the force sum changes.
  sim->force = {sim->force.x + force.x, sim->force.y + force.y};
}

void kpBody_ApplyTorque(kpBodyId bodyId, float torque, bool wake) {
  if (kpCheckFails(kpIsValidFloat(torque), "kpIsValidFloat( torque )", "kpBody_ApplyTorque")) return;
  BodyRef r = Lookup(bodyId);
  KP_RECORD(r.world, BodyApplyTorque, bodyId, torque, wake);
  if (ForceTarget(r.world, r.body, wake) == nullptr) return;
  kpBodySim* sim = kpGetBodySim(r.world, r.body);
  sim->torque = sim->torque + torque;
}

void kpBody_ApplyLinearImpulse(kpBodyId bodyId, kpVec2 impulse, kpVec2 point, bool wake) {
  if (kpCheckFails(kpIsValidVec2(impulse), "kpIsValidVec2( impulse )", "kpBody_ApplyLinearImpulse") ||
      kpCheckFails(kpIsValidPos(point), "kpIsValidPos( point )", "kpBody_ApplyLinearImpulse")) {
    return;
  }
  BodyRef r = Lookup(bodyId);
  KP_RECORD(r.world, BodyApplyLinearImpulse, bodyId, impulse, point, wake);
  kpBodyState* state = ForceTarget(r.world, r.body, wake);
  if (state == nullptr) return;
  const kpBodySim* sim = kpGetBodySim(r.world, r.body);
  kpVec2 v = state->linearVelocity;
  kpVec2 c = sim->center;
  // An impulse changes velocity at once by invMass * impulse. For example, invMass 0.5 and impulse
  // (2,0) add (1,0). The angular part is r x impulse times invInertia.
  state->linearVelocity = {sim->invMass * impulse.x + v.x, sim->invMass * impulse.y + v.y};
  state->angularVelocity =
      ((point.x - c.x) * impulse.y - (point.y - c.y) * impulse.x) * sim->invInertia + state->angularVelocity;
  // The cap touches only linear velocity; the angular velocity just set stays as computed.
  CapLinearSpeed(r.world, state);
}

void kpBody_ApplyLinearImpulseToCenter(kpBodyId bodyId, kpVec2 impulse, bool wake) {
  if (kpCheckFails(kpIsValidVec2(impulse), "kpIsValidVec2( impulse )", "kpBody_ApplyLinearImpulseToCenter")) return;
  BodyRef r = Lookup(bodyId);
  KP_RECORD(r.world, BodyApplyLinearImpulseToCenter, bodyId, impulse, wake);
  kpBodyState* state = ForceTarget(r.world, r.body, wake);
  if (state == nullptr) return;
  float invMass = kpGetBodySim(r.world, r.body)->invMass;
  kpVec2 v = state->linearVelocity;
  state->linearVelocity = {invMass * impulse.x + v.x, invMass * impulse.y + v.y};
  CapLinearSpeed(r.world, state);
}

void kpBody_ApplyAngularImpulse(kpBodyId bodyId, float impulse, bool wake) {
  if (kpCheckFails(kpIsValidFloat(impulse), "kpIsValidFloat( impulse )", "kpBody_ApplyAngularImpulse")) return;
  BodyRef r = Lookup(bodyId);
  KP_RECORD(r.world, BodyApplyAngularImpulse, bodyId, impulse, wake);
  kpBodyState* state = ForceTarget(r.world, r.body, wake);
  if (state == nullptr) return;
  // No cap follows, since CapLinearSpeed handles only linear velocity.
  state->angularVelocity = impulse * kpGetBodySim(r.world, r.body)->invInertia + state->angularVelocity;
}

// Zeroes whatever the sim holds, with no type, set or lock test.
void kpBody_ClearForces(kpBodyId bodyId) {
  BodyRef r = Lookup(bodyId);
  KP_RECORD(r.world, BodyClearForces, bodyId);
  kpBodySim* sim = kpGetBodySim(r.world, r.body);
  sim->force = {0.0f, 0.0f};
  sim->torque = 0.0f;
}

// ---- Plain fields, generated from their rows in body_fields.h ---------------------------------

#define KP_BODY_AT_body(r) (r).body
// The row's at column picks one of these two through KP_BODY_AT_##at: the body record itself, or
// its sim from kpGetBodySim.
#define KP_BODY_AT_sim(r) kpGetBodySim((r).world, (r).body)

// The arguments name types, parameters and fields, which take no parentheses.
// NOLINTBEGIN(bugprone-macro-parentheses)
#define KP_BODY_GET(Name, Type, at, field) \
  Type kpBody_Get##Name(kpBodyId bodyId) { \
    BodyRef r = Lookup(bodyId); \
    return KP_BODY_AT_##at(r)->field; \
  }

// The row's check column picks KP_FIELD_CHECK_valid or KP_FIELD_CHECK_nonNegative, which runs
// before the lookup. A locked world refuses after the check. The value is recorded before it is
// stored.
#define KP_BODY_SET(Name, Type, at, field, value, check, checkText, operation) \
  void kpBody_Set##Name(kpBodyId bodyId, Type value) { \
    KP_FIELD_CHECK_##check(value, checkText, operation); \
    BodyRef r = Lookup(bodyId); \
    if (r.world->locked) return; \
    KP_RECORD(r.world, BodySet##Name, bodyId, value); \
    KP_BODY_AT_##at(r)->field = value; \
  }

// The call is recorded even when the flag is unchanged. A value that already matches the bit
// returns early, so kpSyncBodyFlags runs only on a real change.
#define KP_BODY_FLAG(Setter, bit) \
  void kpBody_##Setter(kpBodyId bodyId, bool flag) { \
    BodyRef r = Lookup(bodyId); \
    if (r.world->locked) return; \
    KP_RECORD(r.world, Body##Setter, bodyId, flag); \
    if (((r.body->flags & bit) != 0) == flag) return; \
    SetFlag(r.body, bit, flag); \
    kpSyncBodyFlags(r.world, r.body); \
  }

// Reads from the record the row names. For example, Bullet reads the sim's flags, which match the
// body's after the kpSyncBodyFlags call in the flag setter.
#define KP_BODY_IS(Name, at, flag) \
  bool kpBody_Is##Name(kpBodyId bodyId) { \
    BodyRef r = Lookup(bodyId); \
    return (KP_BODY_AT_##at(r)->flags & flag) != 0; \
  }
// NOLINTEND(bugprone-macro-parentheses)

KP_BODY_FIELDS(KP_BODY_GET, KP_BODY_SET, KP_BODY_FLAG, KP_BODY_IS)

// ---- Flags -----------------------------------------------------------------------------------

void kpBody_EnableContactEvents(kpBodyId bodyId, bool flag) {
  // The setting is written onto each shape in the body's list; the body record itself is not
  // changed.
  BodyRef r = Lookup(bodyId);
  KP_RECORD(r.world, BodyEnableContactEvents, bodyId, flag);
  for (int shapeId = r.body->headShapeId; shapeId != KP_NULL_INDEX;) {
    kpShape* shape = r.world->shapes.data + shapeId;
    shape->enableContactEvents = flag;
    shapeId = shape->nextShapeId;
  }
}

// As with contact events, each shape of the body gets the flag and the body record is untouched.
void kpBody_EnableHitEvents(kpBodyId bodyId, bool flag) {
  BodyRef r = Lookup(bodyId);
  KP_RECORD(r.world, BodyEnableHitEvents, bodyId, flag);
  for (int shapeId = r.body->headShapeId; shapeId != KP_NULL_INDEX;) {
    kpShape* shape = r.world->shapes.data + shapeId;
    shape->enableHitEvents = flag;
    shapeId = shape->nextShapeId;
  }
}

// ---- Names, user data, world -----------------------------------------------------------------

void kpBody_SetName(kpBodyId bodyId, const char* name) {
  KP_RECORD(kpGetWorld(bodyId.world0), BodySetName, bodyId, name);
  // Recording resolves the world directly, so the name is recorded before the body is looked up.
  kpBody* body = Lookup(bodyId).body;
  // Bytes past the terminator are zero, as at creation: the name is copied
  // into snapshot images whole.
  memset(body->name, 0, sizeof(body->name));
  if (name == nullptr) return;
  // Copies at most 10 characters and stops at the terminator. The memset above leaves every byte
  // after them zero.
  for (int i = 0; i < 10 && name[i] != 0; ++i) body->name[i] = name[i];
}

// Stores the pointer with no recording and no lock test.
void kpBody_SetUserData(kpBodyId bodyId, void* userData) { Lookup(bodyId).body->userData = userData; }

kpWorldId kpBody_GetWorld(kpBodyId bodyId) {
  kpWorld* world = WorldOf(bodyId);
  // The returned id holds world0 plus one and the world's current generation. For example, world0
  // 0 gives id 1.
  return {uint16_t(bodyId.world0 + 1), world->generation};
}

// ---- Contacts, shapes, joints, extents -------------------------------------------------------

int kpBody_GetContactCapacity(kpBodyId bodyId) {
  // contactCount counts every contact on the body's list, touching or not. kpBody_GetContactData
  // copies only touching ones, so it can return fewer.
  BodyRef r = Lookup(bodyId);
  if (r.world->locked) return 0;
  return r.body->contactCount;
}

int kpBody_GetContactData(kpBodyId bodyId, kpContactData* contactData, int capacity) {
  BodyRef r = Lookup(bodyId);
  kpWorld* world = r.world;
  if (world->locked) return 0;
  int index = 0;
  // A key packs the contact index and the body's side. key >> 1 is the contact and key & 1 is the
  // edge holding this body's link; for example, key 7 is contact 3, edge 1.
  for (int contactKey = r.body->headContactKey; contactKey != KP_NULL_INDEX && index < capacity;) {
    kpContact* contact = world->contacts.data + (contactKey >> 1);
    // The next key is read before the touching test, so a skipped contact still advances the walk.
    contactKey = contact->edges[contactKey & 1].nextKey;
    // A contact that is not touching is skipped and takes no slot of the output array.
    if ((contact->flags & kp_contactTouchingFlag) == 0) continue;
    kpContactData* data = contactData + index;
    data->contactId = kpMakeContactId(world, contact->contactId);
    data->shapeIdA = kpMakeShapeId(world, contact->shapeIdA);
    data->shapeIdB = kpMakeShapeId(world, contact->shapeIdB);
    data->manifold = kpGetContactSim(world, contact)->manifold;
    index += 1;
  }
  // The count written, at most capacity.
  return index;
}

int kpBody_GetShapes(kpBodyId bodyId, kpShapeId* shapeIds, int capacity) {
  BodyRef r = Lookup(bodyId);
  int index = 0;
  // The walk stops at capacity; later shapes are left out, and the count is the only sign of it.
  for (int shapeId = r.body->headShapeId; shapeId != KP_NULL_INDEX && index < capacity;) {
    shapeIds[index++] = kpMakeShapeId(r.world, shapeId);
    shapeId = r.world->shapes.data[shapeId].nextShapeId;
  }
  return index;
}

int kpBody_GetJoints(kpBodyId bodyId, kpJointId* jointIds, int capacity) {
  BodyRef r = Lookup(bodyId);
  int index = 0;
  for (int jointKey = r.body->headJointKey; jointKey != KP_NULL_INDEX && index < capacity;) {
    const kpJoint* joint = r.world->joints.data + (jointKey >> 1);
    // Joint ids hold the joint index plus one, the body's world0 and the joint's generation. Keys
    // decode as for contacts.
    jointIds[index++] = {joint->jointId + 1, bodyId.world0, joint->generation};
    jointKey = joint->edges[jointKey & 1].nextKey;
  }
  return index;
}

float kpBody_GetMinExtent(kpBodyId bodyId) {
  BodyRef r = Lookup(bodyId);
  return kpGetBodySim(r.world, r.body)->minExtent;
}

float kpBody_GetMaxExtent(kpBodyId bodyId) {
  BodyRef r = Lookup(bodyId);
  return kpGetBodySim(r.world, r.body)->maxExtent;
}

float kpBody_GetMaxExtentFromOrigin(kpBodyId bodyId) {
  BodyRef r = Lookup(bodyId);
  const kpBodySim* sim = kpGetBodySim(r.world, r.body);
  kpVec2 lc = sim->localCenter;
  // The distance from the body origin to the center of mass plus the extent measured from that
  // center. For example, local center (3,4) and maxExtent 2 give 7.
  return kpSqrt(lc.x * lc.x + lc.y * lc.y) + sim->maxExtent;
}

kpAABB kpBody_ComputeBounds(kpBodyId bodyId) {
  BodyRef r = Lookup(bodyId);
  kpWorld* world = r.world;
  // A locked world returns a value-initialized box.
  if (world->locked) return kpAABB{};
  if (r.body->headShapeId == KP_NULL_INDEX) {
    kpVec2 p = kpGetBodySim(world, r.body)->transform.p;
    // A body without shapes reports a zero-size box at its origin.
    return {p, p};
  }
  const kpShape* shape = world->shapes.data + r.body->headShapeId;
  kpAABB box = shape->aabb;
  // The union starts from the first shape's box, so no empty starting box is needed.
  for (int shapeId = shape->nextShapeId; shapeId != KP_NULL_INDEX;) {
    shape = world->shapes.data + shapeId;
    box = kpAABB_Union(box, shape->aabb);
    shapeId = shape->nextShapeId;
  }
  return box;
}

// ---- Creation and destruction ----------------------------------------------------------------

kpBodyId kpCreateBody(kpWorldId worldId, const kpBodyDef* def) {
  // Every def field is checked before the world is looked up, and any failed check returns
  // kp_nullBodyId.
  if (kpCheckFails(kpIsValidPos(def->position), "kpIsValidPos( def->position )", "kpCreateBody") ||
      kpCheckFails(kpIsValidRot(def->rotation), "kpIsValidRot( def->rotation )", "kpCreateBody") ||
      kpCheckFails(kpIsValidVec2(def->linearVelocity), "kpIsValidVec2( def->linearVelocity )", "kpCreateBody") ||
      kpCheckFails(kpIsValidFloat(def->angularVelocity), "kpIsValidFloat( def->angularVelocity )", "kpCreateBody") ||
      kpCheckFails(kpIsValidFloat(def->linearDamping) && def->linearDamping >= 0.0f,
                   "kpIsValidFloat( def->linearDamping ) && def->linearDamping >= 0.0f", "kpCreateBody") ||
      kpCheckFails(kpIsValidFloat(def->angularDamping) && def->angularDamping >= 0.0f,
                   "kpIsValidFloat( def->angularDamping ) && def->angularDamping >= 0.0f", "kpCreateBody") ||
      kpCheckFails(kpIsValidFloat(def->sleepThreshold) && def->sleepThreshold >= 0.0f,
                   "kpIsValidFloat( def->sleepThreshold ) && def->sleepThreshold >= 0.0f", "kpCreateBody") ||
      kpCheckFails(kpIsValidFloat(def->safetyFactor) && def->safetyFactor >= 0.0f,
                   "kpIsValidFloat( def->safetyFactor ) && def->safetyFactor >= 0.0f", "kpCreateBody") ||
      kpCheckFails(kpIsValidFloat(def->gravityScale), "kpIsValidFloat( def->gravityScale )", "kpCreateBody") ||
      // A type outside 0..2 would index past the broad phase's three trees.
      kpCheckFails(def->type >= 0 && def->type <= 2, "def->type >= 0 && def->type <= 2", "kpCreateBody")) {
    return kp_nullBodyId;
  }
  kpWorld* world = kpGetWorldFromId(worldId);
  // A locked world returns the null id without recording.
  if (world->locked) return kp_nullBodyId;
  kpBodyId id = kpCreateBodyInternal(world, def);
  // Recorded after creation because the record carries the new id.
  KP_RECORD_RET(world, CreateBody, worldId, def, id);
  return id;
}

void kpDestroyBody(kpBodyId bodyId) {
  BodyRef r = Lookup(bodyId);
  // Unlike the velocity setters, the lock test comes before recording, so a refused destroy is not
  // recorded.
  if (r.world->locked) return;
  KP_RECORD(r.world, DestroyBody, bodyId);
  kpDestroyBodyInternal(r.world, r.body);
}

// ---- Mass ------------------------------------------------------------------------------------

void kpBody_SetMassData(kpBodyId bodyId, kpMassData massData) {
  if (kpCheckFails(kpIsValidFloat(massData.mass) && massData.mass >= 0.0f,
                   "kpIsValidFloat( massData.mass ) && massData.mass >= 0.0f", "kpBody_SetMassData") ||
      kpCheckFails(kpIsValidFloat(massData.rotationalInertia) && massData.rotationalInertia >= 0.0f,
                   "kpIsValidFloat( massData.rotationalInertia ) && massData.rotationalInertia >= 0.0f",
                   "kpBody_SetMassData") ||
      kpCheckFails(kpIsValidVec2(massData.center), "kpIsValidVec2( massData.center )", "kpBody_SetMassData")) {
    return;
  }
  BodyRef r = Lookup(bodyId);
  if (r.world->locked) return;
  KP_RECORD(r.world, BodySetMassData, bodyId, massData);
  kpApplyBodyMassData(r.world, r.body, massData);
}

kpMassData kpBody_GetMassData(kpBodyId bodyId) {
  BodyRef r = Lookup(bodyId);
  // Mass and inertia come from the body record, the center from the sim's localCenter.
  kpMassData massData = {r.body->mass, kpGetBodySim(r.world, r.body)->localCenter, r.body->inertia};
  return massData;
}

void kpBody_UpdateMassFromShapes(kpBodyId bodyId) {
  BodyRef r = Lookup(bodyId);
  if (r.world->locked) return;
  KP_RECORD(r.world, BodyUpdateMassFromShapes, bodyId);
  kpUpdateBodyMassData(r.world, r.body);
}

// ---- Type, enabling, waking ------------------------------------------------------------------

// Takes no lock test, so it must not be called from a step's callbacks.
void kpBody_SetType(kpBodyId bodyId, kpBodyType type) {
  // The same 0..2 range as kpCreateBody, checked before any lookup or recording.
  if (kpCheckFails(type >= 0 && type <= 2, "type >= 0 && type <= 2", "kpBody_SetType")) return;
  BodyRef r = Lookup(bodyId);
  KP_RECORD(r.world, BodySetType, bodyId, type);
  kpApplyBodyType(r.world, r.body, type);
}

kpBodyType kpBody_GetType(kpBodyId bodyId) { return kpBodyType(Lookup(bodyId).body->type); }

void kpBody_Disable(kpBodyId bodyId) {
  BodyRef r = Lookup(bodyId);
  if (r.world->locked) return;
  KP_RECORD(r.world, BodyDisable, bodyId);
  kpDisableBodyInternal(r.world, r.body);
}

void kpBody_Enable(kpBodyId bodyId) {
  BodyRef r = Lookup(bodyId);
  if (r.world->locked) return;
  KP_RECORD(r.world, BodyEnable, bodyId);
  kpEnableBodyInternal(r.world, r.body);
}

bool kpBody_IsEnabled(kpBodyId bodyId) {
  kpWorld* world = WorldOf(bodyId);
  // A body counts as enabled whenever it sits outside the disabled set, sleeping or awake.
  return kpGetBodyFullId(world, bodyId)->setIndex != kp_disabledSet;
}

bool kpBody_IsAwake(kpBodyId bodyId) {
  kpWorld* world = WorldOf(bodyId);
  return kpGetBodyFullId(world, bodyId)->setIndex == kp_awakeSet;
}

void kpBody_SetAwake(kpBodyId bodyId, bool awake) {
  kpWorld* world = WorldOf(bodyId);
  if (world->locked) return;
  KP_RECORD(world, BodySetAwake, bodyId, awake);
  kpBody* body = kpGetBodyFullId(world, bodyId);
  if (awake) {
    kpWakeBody(world, body);
    return;
  }
  // Only an awake body is put to sleep, and that happens through its whole island.
  if (body->setIndex != kp_awakeSet) return;
  kpIsland* island = world->islands.data + body->islandId;
  // An island with removed constraints pending is split first, so the sleep attempt works on the
  // island as it now stands.
  if (island->constraintRemoveCount > 0) kpSplitIsland(world, body->islandId);
  kpTrySleepIsland(world, body->islandId);
}

void kpBody_WakeTouching(kpBodyId bodyId) {
  kpWorld* world = WorldOf(bodyId);
  if (world->locked) return;
  KP_RECORD(world, BodyWakeTouching, bodyId);
  kpBody* body = kpGetBodyFullId(world, bodyId);
  int contactKey = body->headContactKey;
  while (contactKey != KP_NULL_INDEX) {
    kpContact* contact = world->contacts.data + (contactKey >> 1);
    // The next key is read before waking, so the walk moves on whatever kpWakeBody does.
    contactKey = contact->edges[contactKey & 1].nextKey;
    const kpShape* shapeA = world->shapes.data + contact->shapeIdA;
    const kpShape* shapeB = world->shapes.data + contact->shapeIdB;
    // The other body is whichever shape does not belong to this body. The list holds touching and
    // non-touching contacts alike, so each gets woken.
    int otherId = shapeA->bodyId == body->id ? shapeB->bodyId : shapeA->bodyId;
    kpWakeBody(world, world->bodies.data + otherId);
  }
}

void kpBody_EnableSleeping(kpBodyId bodyId, bool enableSleep) {
  kpWorld* world = WorldOf(bodyId);
  if (world->locked) return;
  KP_RECORD(world, BodyEnableSleeping, bodyId, enableSleep);
  kpBody* body = kpGetBodyFullId(world, bodyId);
  bool current = (body->flags & kp_enableSleepFlag) != 0;
  // An unchanged setting returns before any sync or wake.
  if (current == enableSleep) return;
  if (enableSleep) {
    body->flags |= kp_enableSleepFlag;
  } else {
    body->flags &= ~uint32_t(kp_enableSleepFlag);
  }
  kpSyncBodyFlags(world, body);
  // Turning sleeping off also wakes the body.
  if (!enableSleep) kpWakeBody(world, body);
}

bool kpBody_IsSleepingEnabled(kpBodyId bodyId) {
  kpWorld* world = WorldOf(bodyId);
  return (kpGetBodyFullId(world, bodyId)->flags & kp_enableSleepFlag) != 0;
}

void kpBody_SetMotionLocks(kpBodyId bodyId, const kpMotionLocks* locks) {
  kpWorld* world = WorldOf(bodyId);
  if (world->locked) return;
  KP_RECORD(world, BodySetMotionLocks, bodyId, locks);
  kpBody* body = kpGetBodyFullId(world, bodyId);
  // Packs the locks as bit 0 for linearX, bit 1 for linearY and bit 2 for angularZ. The comparison
  // and store below treat these as the kp_lockLinearX, kp_lockLinearY and kp_lockAngularZ bits.
  uint32_t bits =
      uint32_t(locks->linearX ? 1 : 0) | uint32_t(locks->linearY ? 1 : 0) << 1 | uint32_t(locks->angularZ ? 1 : 0) << 2;
  uint32_t lockMask = kp_lockLinearX | kp_lockLinearY | kp_lockAngularZ;
  // Unchanged locks return before any sync, velocity change or mass update.
  if ((body->flags & lockMask) == bits) return;
  body->flags = (body->flags & ~lockMask) | bits;
  kpSyncBodyFlags(world, body);
  kpBodyState* state = kpGetBodyState(world, body);
  if (state != nullptr) {
    // Each locked axis drops its current velocity.
    if (locks->linearX) state->linearVelocity.x = 0.0f;
    if (locks->linearY) state->linearVelocity.y = 0.0f;
    if (locks->angularZ) state->angularVelocity = 0.0f;
  }
  // Mass data is recomputed with the new lock bits already in the flags.
  kpUpdateBodyMassData(world, body);
}

kpMotionLocks kpBody_GetMotionLocks(kpBodyId bodyId) {
  kpWorld* world = WorldOf(bodyId);
  uint32_t flags = kpGetBodyFullId(world, bodyId)->flags;
  kpMotionLocks locks = {};
  locks.linearX = (flags & kp_lockLinearX) != 0;
  locks.linearY = (flags & kp_lockLinearY) != 0;
  // Each lock is read from its own flag bit, so the result mirrors what kpBody_SetMotionLocks
  // stored.
  locks.angularZ = (flags & kp_lockAngularZ) != 0;
  return locks;
}
