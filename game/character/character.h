// Characters: a player's movement state, the body multipliers its equipment
// and vocation give, the effective tuning computed from them, strike and aim
// input, and one tick of movement. The room and the client's prediction call
// these same functions, so every formula here is part of the state hash:
// floats in the written order, no double arithmetic.
#pragma once

#include <cstdint>

#include "game/description/roomdesc.h"
#include "game/foundation/record.h"
#include "physics/kp.h"

struct kestu_zone_env;

// Filter category of climbable statics.
inline constexpr uint64_t KESTU_CATEGORY_CLIMBABLE = 4;

// ---- State --------------------------------------------------------------------------

// One player's movement state. Hashed and snapshotted field by field.
struct kestu_character {
  uint8_t prev_buttons;  // buttons of the last input moved with
  int8_t facing;         // +1 right, -1 left
  uint8_t air_ticks;     // ticks since ground; 255 after a jump and on a rope
  uint8_t jump_cut;      // 1 once this jump was cut short
  uint8_t grounded;      // 1 when the last move found ground
  uint8_t rope;          // held rope's index + 1, 0 for none
  uint8_t segment;       // held rope segment's index
  float hold_distance;   // metres from the anchor along the rope
  uint8_t regrab_pause;
  uint8_t swim_pause;
  uint8_t clinging;
  int8_t cling_side;  // +1 wall to the right, -1 to the left
  uint8_t wall_pause;
  uint32_t carried;  // entity id of the carried body, 0 for none
  uint8_t throw_pause;
  uint8_t aiming;  // attack held in shoot mode
  int8_t aim_x;
  int8_t aim_y;
  uint8_t attack_pause;
  uint8_t grip_ticks;  // ticks the grip has been overloaded
  uint8_t guarding;    // set by the room each input
};

// Indices of a body's multipliers.
enum kestu_body_multiplier {
  KESTU_BODY_JUMP = 0,
  KESTU_BODY_SPEED = 1,
  KESTU_BODY_CLIMB = 2,
  KESTU_BODY_ACCEL = 3,
  KESTU_BODY_CARRY = 4,
  KESTU_BODY_THROW = 5,
  KESTU_BODY_SWIM = 6,
  KESTU_BODY_GRIP = 7,
  KESTU_BODY_EXTRA_MASS = 8,  // kilograms of load, not a factor
  KESTU_BODY_MULTIPLIER_COUNT = 9,
};

enum kestu_attack_mode {
  KESTU_ATTACK_NONE = 0,
  KESTU_ATTACK_STRIKE = 1,
  KESTU_ATTACK_SHOOT = 2,
};

// A player's body: multipliers from equipment and vocation, attack mode and
// guard permission.
struct kestu_body {
  float multipliers[KESTU_BODY_MULTIPLIER_COUNT];
  uint8_t mode;   // kestu_attack_mode
  uint8_t guard;  // 1 when guarding is allowed
};

// Everything 0 but facing +1 and air_ticks 255.
void kestu_character_init(kestu_character* character);
// After a respawn or a fall out of the room: drops the rope hold, the carry,
// every pause, the aim and guarding; keeps prev_buttons, facing, jump_cut and
// grounded. The caller destroys the joints first.
void kestu_character_reset(kestu_character* character);
// Multipliers 0..7 at 1, extra mass 0, shoot mode, guarding allowed.
void kestu_body_default(kestu_body* body);

// ---- Tuning and bodies ---------------------------------------------------------------

// The effective tuning: the base scaled by the body's multipliers, each
// limited to [1/3, 3]; NaN multipliers are neutralised, so any event value is safe.
void kestu_body_apply(const kestu_player_tuning* base, const kestu_body* body, kestu_player_tuning* out);
// A dynamic capsule body with locked rotation; the null body when the world
// refuses the position (a non-finite one).
kpBodyId kestu_character_create_body(kpWorldId world, const kestu_player_tuning* tuning, float x, float y);

// ---- Per-tick rules ------------------------------------------------------------------

// Counts overloaded ticks while on a rope or clinging; true once, on the
// 60th, when the grip is lost. The load is body, extra and carried mass.
bool kestu_character_grip(kestu_character* character, const kestu_player_tuning* tuning, float load);
// Strike mode: true on a new strike, with its direction in aim_x, aim_y.
bool kestu_character_strike(kestu_character* character, const kestu_input* input);
// Shoot mode: true when a held aim is released. While attack is held the
// input's stick and left/right are cleared, so the character stands.
bool kestu_character_aim(kestu_character* character, kestu_input* input);
// One tick of movement from the input. env is the zone environment at the
// body (not owned), or null for the world's gravity and no water.
void kestu_character_move(kestu_character* character, kpWorldId world, kpBodyId body, const kestu_player_tuning* tuning,
                          const kestu_input* input, const kestu_zone_env* env);
