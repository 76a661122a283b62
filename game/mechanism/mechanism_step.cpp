// One tick of the mechanisms with bodies (kinds 1 to 10), and what players do
// to levers and buttons. The order of every engine call is part of the room
// hash: keep it as it stands.
#include "game/mechanism/mechanism.h"
#include "game/mechanism/mechanism_internal.h"

namespace {

constexpr float kTick = 1.0f / 60.0f;
// Closer than this a moving body counts as there.
constexpr float kArrivedDistance = 0.000001f;
// A trapdoor has closed once its hinge angle is above this.
constexpr float kClosedAngle = -0.02f;
// Bouncers push what rests on their face, over up to this many bodies.
constexpr int kBouncerCapacity = 32;
constexpr kpVec2 kStill = {0.0f, 0.0f};

uint8_t Bit(int signal) { return signal != 0 ? 1 : 0; }

// The emitters' common tail: a countdown keeps the output on, then it drops.
void CountDownOrTurnOff(kestu_mech_state* state) {
  if (state->wait != 0) {
    --state->wait;
  } else {
    state->on = 0;
  }
}

// Moves a kinematic body towards a point at the given speed; true once it is
// there. The last step puts it exactly on the point.
bool MoveTowards(kpBodyId body, kpVec2 point, float speed) {
  kpVec2 d = kpSub(point, kpBody_GetPosition(body));
  if (d.x == 0.0f && d.y == 0.0f) {
    kpVec2 v = kpBody_GetLinearVelocity(body);
    if (v.x != 0.0f || v.y != 0.0f) kpBody_SetLinearVelocity(body, kStill);
    return true;
  }
  float length = kpLength(d);
  if (speed * kTick >= length || length <= kArrivedDistance) {
    kpBody_SetTransform(body, point, kpBody_GetRotation(body));
    kpBody_SetLinearVelocity(body, kStill);
    return true;
  }
  float k = speed / length;
  kpBody_SetLinearVelocity(body, {d.x * k, d.y * k});
  return false;
}

void StepPlatform(const kestu_mech_desc& desc, kestu_mech_state* state, kpBodyId body, int signal) {
  state->on = Bit(signal);
  int pathCount = mechanism::PathCount(desc);
  bool moving;
  if (desc.step) {
    // Bit 0 remembers the trigger, bit 1 says a rising edge set it moving.
    if (signal && (state->last & 1) == 0 && pathCount > 0) state->last |= 3;
    if (signal) {
      state->last |= 1;
    } else {
      state->last &= uint8_t(~1u);
    }
    moving = (state->last & 2) != 0;
  } else {
    moving = signal && pathCount > 0;
  }
  if (!moving) {
    kpBody_SetLinearVelocity(body, kStill);
    return;
  }
  if (state->wait != 0) {
    --state->wait;
    kpBody_SetLinearVelocity(body, kStill);
    return;
  }
  kpVec2 point;
  kestu_mech_waypoint(&desc, state->target, &point.x, &point.y);
  if (!MoveTowards(body, point, desc.speed)) return;
  if (desc.step) {
    state->last &= uint8_t(~2u);
    state->wait = 0;
  } else {
    state->wait = uint16_t(desc.wait);
  }
  // Signed, so that a step back from home is -1 and not 255.
  int e = int(state->target) + int(state->dir);
  if (desc.loop) {
    state->target = uint8_t(e > pathCount ? 0 : (e < 0 ? pathCount : e));
  } else if (e > pathCount) {
    state->dir = -1;
    state->target = uint8_t(state->target - 1);
  } else if (e < 0) {
    state->dir = 1;
    state->target = uint8_t(state->target + 1);
  } else {
    state->target = uint8_t(e);
  }
}

void StepLever(const kestu_mech_desc& desc, kestu_mech_state* state, kpJointId joint) {
  float speed = desc.speed;
  if (state->on) {
    if (desc.wait <= 0) {
      speed = -desc.speed;
    } else if (state->wait != 0) {
      --state->wait;
      speed = -desc.speed;
    } else {
      state->on = 0;  // springs back
    }
  }
  if (kpJoint_IsValid(joint) && kpRevoluteJoint_GetTargetMotorSpeed(joint) != speed) {
    kpRevoluteJoint_SetTargetMotorSpeed(joint, speed);
    kpJoint_WakeBodies(joint);
  }
}

// Sets the flap's limits [lower, 0] and its closing motor, in this order.
void SetFlap(kpJointId joint, float lower, bool motor, bool wake) {
  kpRevoluteJoint_SetLimits(joint, lower, 0.0f);
  kpRevoluteJoint_EnableMotor(joint, motor);
  if (wake) kpJoint_WakeBodies(joint);
}

void StepTrapdoor(const kestu_mech_desc& desc, kestu_mech_state* state, kpBodyId body, kpJointId joint, int signal) {
  bool open;
  if (desc.trigger != 0 && signal) {
    open = true;
  } else {
    open = desc.mass > 0.0f && kestu_mech_load(body) >= desc.mass;
  }
  state->on = open ? 1 : 0;
  if (!kpJoint_IsValid(joint)) return;
  switch (state->target) {
    case 0:
      if (open) {
        state->target = 1;
        state->wait = uint16_t(desc.wait);
        SetFlap(joint, -desc.angle, false, true);
      }
      break;
    case 1:
      if (open) {
        state->wait = uint16_t(desc.wait);
        break;
      }
      // The countdown runs first; the tick it reaches 0 starts the closing.
      if (state->wait != 0) --state->wait;
      if (state->wait == 0) {
        state->target = 2;
        SetFlap(joint, -desc.angle, true, true);
      }
      break;
    case 2:
      if (open) {
        state->target = 1;
        state->wait = uint16_t(desc.wait);
        SetFlap(joint, -desc.angle, false, false);
      } else if (kpRevoluteJoint_GetCurrentAngle(joint) > kClosedAngle) {
        state->target = 0;
        SetFlap(joint, 0.0f, false, false);
      }
      break;
    default:
      break;  // a restored phase above 2 matches nothing and stays
  }
}

void StepBouncer(const kestu_mech_desc& desc, kestu_mech_state* state, kpBodyId body, int signal) {
  state->on = Bit(signal);
  if (!signal) return;
  kpVec2 n = kpRotateVector(kpBody_GetRotation(body), {0.0f, 1.0f});
  kpBodyId resting[kBouncerCapacity];
  int count = kestu_mech_touching(body, n, resting, kBouncerCapacity);
  for (int i = 0; i < count; ++i) {
    kpVec2 v = kpBody_GetLinearVelocity(resting[i]);
    float along = kpDot(v, n);
    if (along < desc.speed) {
      float raise = desc.speed - along;
      kpBody_SetLinearVelocity(resting[i], {v.x + n.x * raise, v.y + n.y * raise});
    }
  }
}

void StepBelt(const kestu_mech_desc& desc, kestu_mech_state* state, kpBodyId body, int signal) {
  state->on = Bit(signal);
  kpShapeId surface;
  if (!mechanism::FirstShape(body, &surface)) return;
  float speed = signal ? desc.speed : 0.0f;
  kpSurfaceMaterial material = kpShape_GetSurfaceMaterial(surface);
  if (material.tangentSpeed != speed) {
    material.tangentSpeed = speed;
    kpShape_SetSurfaceMaterial(surface, &material);
  }
}

}  // namespace

void kestu_mech_step(const kestu_mech_desc* desc, kestu_mech_state* state, const kestu_mech_bodies* bodies,
                     int signal) {
  if (desc->kind < KESTU_MECH_PLATFORM || desc->kind > KESTU_MECH_BUTTON) return;
  kpBodyId body = bodies->body;
  if (!kpBody_IsValid(body)) return;
  switch (desc->kind) {
    case KESTU_MECH_PLATFORM:
      StepPlatform(*desc, state, body, signal);
      break;
    case KESTU_MECH_MOTOR:
      state->on = Bit(signal);
      if (kpJoint_IsValid(bodies->joint)) kpRevoluteJoint_EnableMotor(bodies->joint, signal != 0);
      break;
    case KESTU_MECH_LEVER:
      StepLever(*desc, state, bodies->joint);
      break;
    case KESTU_MECH_PLATE:
      if (kestu_mech_load(body) >= desc->mass) {
        state->on = 1;
        state->wait = uint16_t(desc->wait);
      } else {
        CountDownOrTurnOff(state);
      }
      break;
    case KESTU_MECH_GATE:
      state->target = state->on = Bit(signal);
      MoveTowards(body, signal ? desc->to : desc->pos, desc->speed);
      break;
    case KESTU_MECH_TRAPDOOR:
      StepTrapdoor(*desc, state, body, bodies->joint, signal);
      break;
    case KESTU_MECH_COUNTERWEIGHT:
      state->target = state->on = Bit(signal);
      MoveTowards(body, {desc->pos.x, signal ? desc->pos.y - desc->travel : desc->pos.y}, desc->speed);
      if (kpBody_IsValid(bodies->body2)) {
        MoveTowards(bodies->body2, {desc->to.x, signal ? desc->to.y + desc->travel : desc->to.y}, desc->speed);
      }
      break;
    case KESTU_MECH_BOUNCER:
      StepBouncer(*desc, state, body, signal);
      break;
    case KESTU_MECH_BELT:
      StepBelt(*desc, state, body, signal);
      break;
    case KESTU_MECH_BUTTON:
      if (state->target) {
        state->on = 1;
        state->target = 0;
        state->wait = uint16_t(desc->wait);
      } else {
        CountDownOrTurnOff(state);
      }
      break;
  }
}

void kestu_mech_lever_toggle(const kestu_mech_desc* desc, kestu_mech_state* state, const kestu_mech_bodies* bodies) {
  if (desc->kind != KESTU_MECH_LEVER) return;
  state->on = state->on ? 0 : 1;
  state->wait = state->on && desc->wait > 0 ? uint16_t(desc->wait) : 0;
  if (bodies != nullptr && kpJoint_IsValid(bodies->joint)) {
    kpRevoluteJoint_SetTargetMotorSpeed(bodies->joint, state->on ? -desc->speed : desc->speed);
    kpJoint_WakeBodies(bodies->joint);
  }
}

void kestu_mech_button_press(kestu_mech_state* state) { state->target = 1; }
