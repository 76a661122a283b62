// Test-only: a small stepped world for the character, rope and carry tests.
// The test lays out statics, ropes and water, places one player, and steps it
// one input a tick the way the room does: grip with the loaded mass, the zone
// environment at the body, the rope step (which moves the character), the
// zone forces, then one world step of 1/60 s with 4 sub-steps.
#pragma once

#include <algorithm>
#include <vector>

#include "game/kestu_game.h"

namespace stage {

constexpr float kTick = 0.0166666675f;
constexpr int kSubSteps = 4;

inline kestu_input input(uint8_t buttons = 0, int stick_x = 0, int stick_y = 0) {
  return {1, buttons, static_cast<int8_t>(stick_x), static_cast<int8_t>(stick_y)};
}

class Stage {
 public:
  explicit Stage(float gravity = -10.0f) {
    kpWorldDef def = kpDefaultWorldDef();
    def.gravity = {0.0f, gravity};
    def.workerCount = 1;
    world = kpCreateWorld(&def);
    kestu_oneway_install(world);
    kestu_player_tuning_default(&base);
    kestu_body_default(&body);
    kestu_body_apply(&base, &body, &tuning);
    kestu_character_init(&character);
  }
  ~Stage() { kpDestroyWorld(world); }
  Stage(const Stage&) = delete;
  Stage& operator=(const Stage&) = delete;

  // ---- Layout ----

  // A static box; category 1 plus the given bits, one-way in a direction.
  kpShapeId block(float x1, float y1, float x2, float y2, float friction = 0.6f, uint64_t bits = 0, int one_way = 0) {
    kpBodyDef def = kpDefaultBodyDef();
    def.position = {(x1 + x2) * 0.5f, (y1 + y2) * 0.5f};
    kpBodyId b = kpCreateBody(world, &def);
    kpShapeDef shape = kpDefaultShapeDef();
    shape.material.friction = friction;
    shape.filter.categoryBits = 1 | bits;
    kestu_oneway_mark(&shape, one_way);
    kpPolygon box = kpMakeBox((x2 - x1) * 0.5f, (y2 - y1) * 0.5f);
    return kpCreatePolygonShape(b, &shape, &box);
  }
  // Floor with its top at y = 0 over [x1, x2].
  kpShapeId floor(float x1 = -60.0f, float x2 = 60.0f, float friction = 0.6f) {
    return block(x1, -1.0f, x2, 0.0f, friction);
  }
  // A belt is a static whose surface moves at tangent speed.
  kpShapeId belt(float x1, float x2, float speed) {
    kpShapeId s = floor(x1, x2);
    kpSurfaceMaterial m = kpShape_GetSurfaceMaterial(s);
    m.tangentSpeed = speed;
    kpShape_SetSurfaceMaterial(s, &m);
    return s;
  }
  // A wall from the floor up to top, from x to the right over width.
  void wall(float x, float top, bool climbable, float width = 1.0f) {
    block(x, 0.0f, x + width, top, 0.6f, climbable ? KESTU_CATEGORY_CLIMBABLE : 0);
  }
  int rope(float x, float y, float length, int segments) {
    kestu_rope& r = ropes[rope_count];
    kestu_rope_begin(&r, world, x, y, length, segments);
    for (int i = 0; i < segments; ++i) kestu_rope_add_segment(&r, world, nullptr);
    return rope_count++;
  }
  void water(float x1, float x2, float bottom, float top, float density = 1.0f, float drag = 1.0f) {
    kestu_zone_desc& z = zones[zone_count++];
    z = {};
    z.kind = KESTU_ZONE_WATER;
    z.pos = {(x1 + x2) * 0.5f, (bottom + top) * 0.5f};
    z.half = {(x2 - x1) * 0.5f, (top - bottom) * 0.5f};
    z.density = density;
    z.drag = drag;
  }

  // ---- Bodies ----

  // The player standing with its feet at (x, feet).
  kpBodyId place(float x, float feet = 0.0f) {
    player = kestu_character_create_body(world, &base, x, feet + base.half + base.radius);
    return player;
  }
  kpBodyId box(float x, float y, float half = 0.25f) {
    kpBodyDef def = kpDefaultBodyDef();
    def.type = kpDynamicBody;
    def.position = {x, y};
    kpBodyId b = kpCreateBody(world, &def);
    kpShapeDef shape = kpDefaultShapeDef();
    kpPolygon p = kpMakeBox(half, half);
    kpCreatePolygonShape(b, &shape, &p);
    return b;
  }
  void setBody(int index, float value) {
    body.multipliers[index] = value;
    kestu_body_apply(&base, &body, &tuning);
  }
  void carry(kpBodyId load) {
    carried = load;
    character.carried = 1;
    kestu_carry_hold(world, player, load, &tuning, &carry_joint);
  }

  // ---- Stepping ----

  // The player's part of a room tick; returns whether the grip was lost.
  bool move(const kestu_input& in) {
    float load = kpBody_GetMass(player) + body.multipliers[KESTU_BODY_EXTRA_MASS];
    if (character.carried != 0) load = load + kpBody_GetMass(carried);
    bool lost = kestu_character_grip(&character, &tuning, load);
    if (lost && character.rope != 0) {
      kestu_rope_let_go(&character, &rope_joint);
      character.regrab_pause = 60;
    } else if (lost && character.clinging != 0) {
      character.clinging = 0;
      character.wall_pause = 60;
    }
    kpVec2 p = kpBody_GetPosition(player);
    kestu_zone_env env;
    kestu_zone_env_at(&env, zones, zone_count, kpWorld_GetGravity(world), p.x, p.y);
    kestu_rope_player_step(ropes, rope_count, &character, world, player, &rope_joint, &tuning, &in, &env);
    return lost;
  }
  // Zone forces and the world step that close the tick.
  void settle() {
    if (zone_count > 0) {
      kestu_zone_apply(zones, zone_count, kpWorld_GetGravity(world), player);
      if (character.carried != 0) kestu_zone_apply(zones, zone_count, kpWorld_GetGravity(world), carried);
    }
    kpWorld_Step(world, kTick, kSubSteps);
  }
  bool step(const kestu_input& in) {
    bool lost = move(in);
    settle();
    return lost;
  }
  void run(int ticks, const kestu_input& in) {
    for (int i = 0; i < ticks; ++i) step(in);
  }
  // Steps until the player's vertical speed turns from rising to falling;
  // returns the highest centre height reached.
  float apex(const kestu_input& in, int limit = 600) {
    float top = position().y;
    for (int i = 0; i < limit; ++i) {
      step(in);
      top = std::max(top, position().y);
      if (i > 2 && velocity().y <= 0.0f) break;
    }
    return top;
  }

  kpVec2 position() const { return kpBody_GetPosition(player); }
  kpVec2 velocity() const { return kpBody_GetLinearVelocity(player); }

  kpWorldId world;
  kestu_player_tuning base;
  kestu_player_tuning tuning;
  kestu_body body;
  kestu_character character;
  kpBodyId player = kp_nullBodyId;
  kpBodyId carried = kp_nullBodyId;
  kpJointId rope_joint = kp_nullJointId;
  kpJointId carry_joint = kp_nullJointId;
  kestu_rope ropes[16] = {};
  int rope_count = 0;
  kestu_zone_desc zones[8] = {};
  int zone_count = 0;
};

}  // namespace stage
