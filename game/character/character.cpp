// A character's life cycle, its body in the world and its grip.
#include <cstring>

#include "game/character/character.h"
#include "game/rules/rules.h"

void kestu_character_init(kestu_character* c) {
  std::memset(c, 0, sizeof *c);
  c->facing = 1;
  // 255 is past any coyote window below it, so a jump needs ground first.
  c->air_ticks = 255;
}

void kestu_character_reset(kestu_character* c) {
  // Fields not set here keep their values.
  c->air_ticks = 255;
  c->rope = 0;
  c->segment = 0;
  c->hold_distance = 0.0f;
  c->regrab_pause = 0;
  c->swim_pause = 0;
  c->clinging = 0;
  c->cling_side = 0;
  c->wall_pause = 0;
  c->carried = 0;
  c->throw_pause = 0;
  c->aiming = 0;
  c->aim_x = 0;
  c->aim_y = 0;
  c->attack_pause = 0;
  c->grip_ticks = 0;
  c->guarding = 0;
}

kpBodyId kestu_character_create_body(kpWorldId world, const kestu_player_tuning* tuning, float x, float y) {
  kpBodyDef def = kpDefaultBodyDef();
  def.type = kpDynamicBody;
  def.position = {x, y};
  // Rotation is locked, so the capsule stays upright.
  def.motionLocks.angularZ = true;
  kpBodyId body = kpCreateBody(world, &def);
  // No shape is made when the world refuses the body.
  if (!kpBody_IsValid(body)) return kp_nullBodyId;

  kpShapeDef shape = kpDefaultShapeDef();
  shape.material.friction = 0.6f;
  shape.density = tuning->density;
  // The capsule is half + radius tall on each side of the centre.
  kpCapsule capsule = {{0.0f, -tuning->half}, {0.0f, tuning->half}, tuning->radius};
  kpCreateCapsuleShape(body, &shape, &capsule);
  return body;
}

bool kestu_character_grip(kestu_character* c, const kestu_player_tuning* tuning, float load) {
  if ((c->rope != 0 || c->clinging != 0) && load > tuning->grip_mass) {
    // The counter saturates at 255 rather than wrapping.
    if (c->grip_ticks < 255) ++c->grip_ticks;
    if (c->grip_ticks >= kestu_rule_grip_ticks()) {
      // It restarts after firing, so a lasting overload fires again each full count.
      c->grip_ticks = 0;
      return true;
    }
    return false;
  }
  // Leaving the rope or the wall, or dropping under the grip mass, resets the count.
  c->grip_ticks = 0;
  return false;
}
