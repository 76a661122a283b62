// Ropes: a chain of short capsule bodies hanging from a static anchor on
// hinges, and a player's hold on one: grabbing, climbing, swinging and
// letting go. The room and the client's prediction build and step ropes with
// these same functions.
#pragma once

#include <cstdint>

#include "game/character/character.h"
#include "physics/kp.h"

inline constexpr int KESTU_ROPE_MAX_SEGMENTS = 64;
// Rope segments are category 2 and collide only with category 8, the
// statics that ropes do not pass.
inline constexpr uint64_t KESTU_CATEGORY_ROPE = 2;
inline constexpr uint64_t KESTU_CATEGORY_ROPE_BLOCKING = 8;

struct kestu_rope {
  kpBodyId anchor;  // static body at the anchor point
  kpVec2 anchor_pos;
  float segment_length;                        // rope length / segment count
  int32_t count;                               // segments built
  kpBodyId segments[KESTU_ROPE_MAX_SEGMENTS];  // top first
};

// Where a rebuilt segment goes instead of hanging straight down.
struct kestu_rope_pose {
  kpVec2 position;
  kpRot rotation;
  kpVec2 velocity;
  float angular_velocity;
  bool awake;
};

// ---- Building --------------------------------------------------------------------------

// Starts an empty rope at (x, y): its static anchor body, which is returned.
kpBodyId kestu_rope_begin(kestu_rope* rope, kpWorldId world, float x, float y, float length, int segments);
// Hangs the next segment below the last one, hinged to it; pose (not owned)
// places it, or null for straight down. The null body, and nothing made, once
// the rope has 64 segments.
kpBodyId kestu_rope_add_segment(kestu_rope* rope, kpWorldId world, const kestu_rope_pose* pose);

// ---- Holding ------------------------------------------------------------------------------
// The hold lives in the character (rope, segment, hold_distance) and the
// joint handle in the caller's player place; both are updated together.

// Drops the hold: destroys the joint if the character holds a rope and the
// joint is valid, and clears the handle, rope, segment and hold_distance.
void kestu_rope_let_go(kestu_character* character, kpJointId* rope_joint);
// Hangs the player's top at distance metres from the anchor along the rope,
// limited to [0.25, length - 0.1]; a rope without segments drops the hold.
void kestu_rope_hold(const kestu_rope* rope, kestu_character* character, kpWorldId world, kpBodyId player,
                     kpJointId* rope_joint, const kestu_player_tuning* tuning, float distance);
// Grabs the first segment within reach of the player's hands, ropes in order
// and segments from the top; nothing while carrying, clinging or paused.
void kestu_rope_try_grab(const kestu_rope* ropes, int rope_count, kestu_character* character, kpWorldId world,
                         kpBodyId player, kpJointId* rope_joint, const kestu_player_tuning* tuning);
// One input's rope handling (jump lets go, the stick climbs), then the
// character's movement, then a grab while use is held.
void kestu_rope_player_step(const kestu_rope* ropes, int rope_count, kestu_character* character, kpWorldId world,
                            kpBodyId player, kpJointId* rope_joint, const kestu_player_tuning* tuning,
                            const kestu_input* input, const kestu_zone_env* env);
