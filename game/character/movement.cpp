// One tick of a character's movement: footing from the body's contacts, then
// walking, air control, jumping, clinging and climbing, swimming or swinging.
// Forces and impulses go to the body's centre and wake it. The velocity is
// read once, before any impulse of this tick, and every formula below uses
// that reading.
#include <cmath>

#include "game/character/body_handle.h"
#include "game/character/character.h"
#include "game/zone/zone.h"

namespace {

constexpr int kFootingContacts = 16;
constexpr float kTickRate = 60.0f;  // a velocity error becomes an acceleration over one tick
constexpr uint8_t kWallPause = 15;
constexpr uint8_t kSwimPause = 20;
constexpr float kClimbForceLimit = 40.0f;

struct Footing {
  bool grounded = false;
  kpVec2 groundVelocity = {0.0f, 0.0f};
  float friction = 1.0f;
  int wallSide = 0;  // +1 a climbable wall to the right, -1 to the left
};

float clampf(float v, float lower, float upper) { return v < lower ? lower : (v > upper ? upper : v); }

Footing footing(kpBodyId body) {
  Footing f;
  kpContactData contacts[kFootingContacts];
  int count = kpBody_GetContactData(body, contacts, kFootingContacts);
  float bestGround = 0.5f;
  float bestWall = 0.7f;
  for (int i = 0; i < count; ++i) {
    const kpContactData& contact = contacts[i];
    if (contact.manifold.pointCount == 0) continue;
    // The manifold normal points from A to B; turn it to point at the body.
    kpShapeId other = contact.shapeIdA;
    kpVec2 n = contact.manifold.normal;
    if (kestu_same_body(kpShape_GetBody(contact.shapeIdA), body)) {
      other = contact.shapeIdB;
      n = {-n.x, -n.y};
    }
    if (n.y > bestGround) {
      bestGround = n.y;
      kpVec2 v = kpBody_GetLinearVelocity(kpShape_GetBody(other));
      float tangentSpeed = kpShape_GetSurfaceMaterial(other).tangentSpeed;
      f.groundVelocity = {v.x + n.y * tangentSpeed, v.y + -n.x * tangentSpeed};
      f.friction = kpShape_GetFriction(other);
      f.grounded = true;
    }
    float side = std::fabs(n.x);
    if (side > bestWall && (kpShape_GetFilter(other).categoryBits & KESTU_CATEGORY_CLIMBABLE) != 0) {
      bestWall = side;
      f.wallSide = n.x < 0.0f ? 1 : -1;
    }
  }
  return f;
}

void push(kpBodyId body, float fx, float fy) { kpBody_ApplyForceToCenter(body, {fx, fy}, true); }
void kick(kpBodyId body, float ix, float iy) { kpBody_ApplyLinearImpulseToCenter(body, {ix, iy}, true); }

// What one move works with.
struct Move {
  kestu_character* c;
  kpBodyId body;
  const kestu_player_tuning* t;
  const kestu_zone_env* env;
  uint8_t buttons;
  float h;   // horizontal intent
  float sy;  // stick y
  float m;
  kpVec2 v;
  float gy;
  float vj;  // jump speed
  bool jumpPressed;
};

void swim(const Move& mv) {
  kestu_character* c = mv.c;
  float s = 20.0f * mv.t->swim_factor;
  kpVec2 p = kpBody_GetPosition(mv.body);
  float fx = clampf((mv.h * mv.t->air_speed - mv.v.x) * kTickRate, -s, s);
  float fy;
  bool below = p.y < mv.env->surface;
  if (mv.sy == 0.0f || ((mv.sy > 0.0f || std::isnan(mv.sy)) && !below)) {
    fy = 0.0f;  // rising stops at the surface
  } else {
    fy = clampf((mv.t->air_speed * mv.sy * 0.6f - mv.v.y) * kTickRate, -s, s);
  }
  push(mv.body, fx * mv.m, fy * mv.m);

  if (mv.jumpPressed && c->swim_pause == 0) {
    // Near the surface a stroke is a jump out of the water.
    float speed = mv.env->surface - p.y < 0.7f ? mv.vj : 3.0f * mv.t->swim_factor;
    if (speed > mv.v.y) kick(mv.body, 0.0f, (speed - mv.v.y) * mv.m);
    c->swim_pause = kSwimPause;
    c->air_ticks = 255;
    c->jump_cut = 0;
  }
  c->prev_buttons = mv.buttons;
}

// Returns true when the cling ends the move (the character climbs).
bool cling(const Move& mv, const Footing& f) {
  kestu_character* c = mv.c;
  float side = static_cast<float>(c->cling_side);
  if (f.wallSide != c->cling_side) {
    // The wall ended under the hands: pop over the ledge.
    c->clinging = 0;
    if (mv.v.y > 0.5f) {
      float iy = mv.v.y < 3.0f ? (3.0f - mv.v.y) * mv.m : 0.0f;
      kick(mv.body, (2.0f * side - mv.v.x) * mv.m, iy);
    }
    return false;
  }
  if (mv.jumpPressed) {
    c->clinging = 0;
    c->wall_pause = kWallPause;
    kick(mv.body, (-side * mv.t->air_speed - mv.v.x) * mv.m, (0.85f * mv.vj - mv.v.y) * mv.m);
    c->air_ticks = 255;
    c->jump_cut = 0;
    return false;
  }
  if (side * mv.h < -0.5f) {
    c->clinging = 0;
    c->wall_pause = kWallPause;
    return false;
  }
  if (f.grounded && mv.sy <= 0.3f && side * mv.h <= 0.5f) {
    c->clinging = 0;
    return false;
  }
  float fy = clampf((mv.sy * mv.t->climb_speed - mv.v.y) * kTickRate, -kClimbForceLimit, kClimbForceLimit);
  float fx = clampf(-mv.v.x * kTickRate, -kClimbForceLimit, kClimbForceLimit);
  push(mv.body, (3.0f * side + fx) * mv.m, (fy - mv.gy) * mv.m);
  c->grounded = 0;
  c->air_ticks = 255;
  c->prev_buttons = mv.buttons;
  return true;
}

}  // namespace

void kestu_character_move(kestu_character* c, kpWorldId world, kpBodyId body, const kestu_player_tuning* t,
                          const kestu_input* input, const kestu_zone_env* env) {
  Move mv{};
  mv.c = c;
  mv.body = body;
  mv.t = t;
  mv.env = env;
  mv.buttons = input->buttons;
  bool left = (mv.buttons & KESTU_BUTTON_LEFT) != 0;
  bool right = (mv.buttons & KESTU_BUTTON_RIGHT) != 0;

  // 1. Intent; both buttons together go right.
  if (right) {
    mv.h = 1.0f;
    c->facing = 1;
  } else if (left) {
    mv.h = -1.0f;
    c->facing = -1;
  } else {
    mv.h = static_cast<float>(input->stick_x) / 127.0f;
    if (mv.h > 0.1f) c->facing = 1;
    if (mv.h < -0.1f) c->facing = -1;
  }

  // 2. Pauses.
  if (c->regrab_pause != 0) --c->regrab_pause;
  if (c->swim_pause != 0) --c->swim_pause;
  if (c->wall_pause != 0) --c->wall_pause;
  if (c->throw_pause != 0) --c->throw_pause;

  // 3. Jump speed for the height under the local gravity; weak gravity
  // falls back to the formula for g = 1.
  mv.gy = env != nullptr ? env->gravity.y : kpWorld_GetGravity(world).y;
  if (mv.gy > -1.0f) {
    mv.vj = std::sqrt(2.0f * t->jump_height);
  } else {
    mv.vj = std::sqrt(((-mv.gy) + (-mv.gy)) * t->jump_height);
  }

  // 4. Jump counts on the tick the button goes down, not while it is held.
  mv.jumpPressed = (mv.buttons & KESTU_BUTTON_JUMP) != 0 && (c->prev_buttons & KESTU_BUTTON_JUMP) == 0;
  mv.m = kpBody_GetMass(body);
  mv.v = kpBody_GetLinearVelocity(body);

  // 5. On a rope the character only swings.
  if (c->rope != 0) {
    push(body, mv.h * mv.m * t->rope_swing, 0.0f);
    c->air_ticks = 255;
    c->clinging = 0;
    c->grounded = 0;
    c->prev_buttons = mv.buttons;
    return;
  }

  // 6. The stick's climb direction and what the feet stand on.
  mv.sy = static_cast<float>(input->stick_y) / 127.0f;
  Footing f = footing(body);
  c->grounded = f.grounded ? 1 : 0;

  // 7. Holding a wall: climbing there ends the move.
  if (c->clinging != 0 && cling(mv, f)) return;

  // 8. Touching a climbable wall: in the air the character takes hold at
  // once, on the ground only when pushing into it.
  if (c->clinging == 0 && f.wallSide != 0 && c->carried == 0 && c->wall_pause == 0) {
    if (!f.grounded) {
      c->clinging = 1;
      c->cling_side = static_cast<int8_t>(f.wallSide);
      c->grounded = 0;
    } else if (static_cast<float>(f.wallSide) * mv.h > 0.5f) {
      c->clinging = 1;
      c->cling_side = static_cast<int8_t>(f.wallSide);
      c->grounded = 1;
    }
  }

  bool inWater = env != nullptr && env->in_water != 0;
  kpVec2 gv = f.groundVelocity;
  if (c->grounded != 0) {
    // 9. Ground: reach the run speed relative to the ground; slippery ground
    // grips less.
    c->air_ticks = 0;
    if (inWater) {
      swim(mv);
      return;
    }
    float a = t->ground_accel;
    if (f.friction < 0.3f) a = a * (f.friction / 0.3f);
    push(body, clampf((mv.h * t->run_speed - (mv.v.x - gv.x)) * kTickRate, -a, a) * mv.m, 0.0f);
  } else {
    // 10. Air: weaker control, and idle drift is damped gently.
    if (c->air_ticks < 255) ++c->air_ticks;
    if (inWater) {
      swim(mv);
      return;
    }
    float a = t->air_accel;
    float fx = clampf((t->air_speed * mv.h - mv.v.x) * kTickRate, -a, a);
    if (mv.h == 0.0f) fx = fx * 0.25f;
    push(body, fx * mv.m, 0.0f);
  }

  // 12. Jump, also within the coyote ticks after leaving the ground.
  if (mv.jumpPressed && static_cast<int>(c->air_ticks) <= t->coyote_ticks) {
    float d = mv.vj - (mv.v.y - gv.y);
    if (d > 0.0f) kick(body, 0.0f, d * mv.m);
    c->air_ticks = 255;
    c->jump_cut = 0;
  }

  // 13. Letting go of jump early halves the rise, once per jump.
  bool jumpHeld = (mv.buttons & KESTU_BUTTON_JUMP) != 0;
  bool jumpWasHeld = (c->prev_buttons & KESTU_BUTTON_JUMP) != 0;
  if (!jumpHeld && jumpWasHeld && c->jump_cut == 0 && c->grounded == 0 && mv.v.y > 1.0f) {
    kick(body, 0.0f, -mv.m * mv.v.y * 0.5f);
    c->jump_cut = 1;
  }

  // 14. Remember the buttons, so the next tick sees what was newly pressed.
  c->prev_buttons = mv.buttons;
}
