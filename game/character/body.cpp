// Body multipliers and the effective tuning they give.
#include <cmath>

#include "game/character/character.h"
#include "game/rules/rules.h"

namespace {

// Every multiplier acts within [floor, ceiling]; NaN is handled by the caller.
float limit(float v) {
  // The floor test comes first, so it wins if the floor is above the ceiling.
  if (v < kestu_rule_effect_floor()) return kestu_rule_effect_floor();
  if (v > kestu_rule_effect_ceiling()) return kestu_rule_effect_ceiling();
  return v;
}

}  // namespace

void kestu_body_default(kestu_body* body) {
  // Every factor starts at 1; extra mass is kilograms and starts at 0.
  for (int i = 0; i < KESTU_BODY_EXTRA_MASS; ++i) body->multipliers[i] = 1.0f;
  body->multipliers[KESTU_BODY_EXTRA_MASS] = 0.0f;
  body->mode = KESTU_ATTACK_SHOOT;
  body->guard = 1;
}

void kestu_body_apply(const kestu_player_tuning* base, const kestu_body* body, kestu_player_tuning* out) {
  kestu_player_tuning t = *base;
  const float* k = body->multipliers;

  // A NaN speed or climb counts as 1 and is still limited, so both fields of the pair scale alike.
  float speed = std::isnan(k[KESTU_BODY_SPEED]) ? 1.0f : k[KESTU_BODY_SPEED];
  t.run_speed = t.run_speed * limit(speed);
  t.air_speed = t.air_speed * limit(speed);

  float climb = std::isnan(k[KESTU_BODY_CLIMB]) ? 1.0f : k[KESTU_BODY_CLIMB];
  t.climb_speed = t.climb_speed * limit(climb);
  t.rope_climb = t.rope_climb * limit(climb);

  // For these four a NaN leaves the field at its base value.
  if (!std::isnan(k[KESTU_BODY_ACCEL])) t.ground_accel = t.ground_accel * limit(k[KESTU_BODY_ACCEL]);
  if (!std::isnan(k[KESTU_BODY_CARRY])) t.carry_mass = t.carry_mass * limit(k[KESTU_BODY_CARRY]);
  // Throw speed scales by the square root, so a multiplier of 3 gives about 1.73 times.
  if (!std::isnan(k[KESTU_BODY_THROW])) t.throw_speed = t.throw_speed * std::sqrt(limit(k[KESTU_BODY_THROW]));
  if (!std::isnan(k[KESTU_BODY_GRIP])) t.grip_mass = t.grip_mass * limit(k[KESTU_BODY_GRIP]);

  // Swim is stored as a factor and not multiplied into a field.
  t.swim_factor = std::isnan(k[KESTU_BODY_SWIM]) ? 1.0f : limit(k[KESTU_BODY_SWIM]);

  // Load beyond the body lowers the jump in proportion to the carry mass.
  float extra = k[KESTU_BODY_EXTRA_MASS] > 0.0f ? k[KESTU_BODY_EXTRA_MASS] : 0.0f;
  float jump = std::isnan(k[KESTU_BODY_JUMP]) ? 1.0f : k[KESTU_BODY_JUMP];
  // Carry mass is already scaled here: 20 kg extra with 40 carry and jump 1 gives j = 0.5, limited
  // again. A load above the carry mass makes j negative, and limit raises it to the floor. 0 over
  // 0 is NaN, which leaves the jump unchanged.
  float j = (1.0f - extra / t.carry_mass) * limit(jump);
  if (!std::isnan(j)) t.jump_height = t.jump_height * limit(j);

  *out = t;
}
