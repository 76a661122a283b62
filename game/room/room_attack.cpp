// Shots, strikes and darts, and the ray they share: it skips the attacker's
// own body, sensors and one-way shapes it passes, and the closest other hit
// counts.
#include "game/room/room_attack.h"

#include <cfloat>

#include "game/rules/rules.h"
#include "game/zone/oneway.h"

namespace {

// Carries the cast's settings into ray_callback through its context pointer and collects the
// closest accepted hit in best, which starts with no hit at fraction FLT_MAX.
struct RayContext {
  kpVec2 translation;
  kpBodyId skip;
  bool skip_bullets;
  room_ray_hit best;
};

// Returning -1 drops the shape and lets the cast go on, while returning the fraction clips the ray
// there, so later reports can only be nearer. The one-way test gets the translation and the
// fraction.
float ray_callback(kpShapeId shape, kpVec2 point, kpVec2 normal, float fraction, void* context) {
  (void)normal;
  auto* ray = static_cast<RayContext*>(context);
  kpBodyId body = kpShape_GetBody(shape);
  if (room_same_body(body, ray->skip) || kpShape_IsSensor(shape)) return -1.0f;
  if (ray->skip_bullets && kpBody_IsBullet(body)) return -1.0f;
  if (kestu_oneway_cast_passes(shape, ray->translation, fraction)) return -1.0f;
  // Only a strictly smaller fraction replaces the best, so of equal fractions the first one
  // reported stays.
  if (!ray->best.hit || fraction < ray->best.fraction) ray->best = {true, shape, point, fraction};
  return fraction;
}

// The active player whose entity's body this is, or null.
const kestu_player* player_of_body(const kestu_room* room, kpBodyId body) {
  // Scans active places in order and returns the first whose live entity owns this body; a place
  // whose entity has no slot is skipped.
  for (int i : room_active_places(room)) {
    const kestu_player& p = room->players[i];
    int slot = room_slot_of(room, p.entity);
    if (slot >= 0 && room_same_body(room->slots[slot].body, body)) return &p;
  }
  return nullptr;
}

// Normalises the character's aim, so (3, 4) gives (0.6, 0.8). A zero aim gives the zero vector,
// which shoot and strike take as no action.
kpVec2 unit_aim(const kestu_character& ch) {
  kpVec2 aim = {float(ch.aim_x), float(ch.aim_y)};
  float length = kpLength(aim);
  if (length == 0.0f) return {0.0f, 0.0f};
  return {aim.x / length, aim.y / length};
}

kestu_impact impact_of(uint8_t kind, kpVec2 position, uint32_t attacker, kpVec2 direction) {
  // Zero-initialised, so victim 0 means no victim and the pick-up fields stay 0.
  kestu_impact impact{};
  impact.kind = kind;
  impact.position = position;
  impact.attacker = attacker;
  impact.direction = direction;
  return impact;
}

void set_victim(kestu_impact* impact, const kestu_player* victim) {
  if (victim == nullptr) return;
  impact->victim = victim->id;
  impact->victim_guarding = victim->character.guarding;
}

}  // namespace

room_ray_hit room_cast_ray(kpWorldId world, kpVec2 origin, kpVec2 translation, kpBodyId skip, bool skip_bullets) {
  RayContext ray = {translation, skip, skip_bullets, {false, kp_nullShapeId, {0.0f, 0.0f}, FLT_MAX}};
  kpWorld_CastRay(world, origin, translation, kpDefaultQueryFilter(), ray_callback, &ray);
  return ray.best;
}

void room_shoot(kestu_room* room, const kestu_player& player) {
  kpVec2 dir = unit_aim(player.character);
  if (dir.x == 0.0f && dir.y == 0.0f) return;
  // The player's entity must be live here, because its slot index is used directly.
  kpBodyId body = room->slots[room_slot_of(room, player.entity)].body;
  kpVec2 origin = kpBody_GetPosition(body);
  // From the centre to just past the top of the capsule, of the room's base tuning.
  float reach = ((room->tuning.half + room->tuning.radius) + 0.06f) + 0.1f;
  kpVec2 translation = {dir.x * reach, dir.y * reach};
  room_ray_hit hit = room_cast_ray(room->world, origin, translation, body, false);
  // The shot impact is added whether or not the ray hits, so a hit records two impacts, the shot
  // first.
  room_impact_add(room, impact_of(KESTU_IMPACT_SHOT, origin, player.id, dir));
  kpVec2 dart_velocity = {KESTU_DART_SPEED * dir.x, KESTU_DART_SPEED * dir.y};
  if (!hit.hit) {
    // Without a hit, the shot becomes a dart at the ray's end, flying at 24 m/s along the aim;
    // with no free slot nothing is spawned.
    if (room->free_count > 0) room_spawn_dart(room, kpAdd(origin, translation), dart_velocity, player.id);
    return;
  }
  kpBodyId target = kpShape_GetBody(hit.shape);
  // Only dynamic bodies take the 1.2 impulse, but the hit is recorded for any body.
  if (kpBody_GetType(target) == kpDynamicBody) {
    kpBody_ApplyLinearImpulseToCenter(target, {1.2f * dir.x, 1.2f * dir.y}, true);
  }
  // The hit's direction is the dart velocity, 24 times the unit aim, not the aim itself.
  kestu_impact impact = impact_of(KESTU_IMPACT_HIT, hit.point, player.id, dart_velocity);
  set_victim(&impact, player_of_body(room, target));
  room_impact_add(room, impact);
}

void room_strike(kestu_room* room, const kestu_player& player) {
  kpVec2 dir = unit_aim(player.character);
  if (dir.x == 0.0f && dir.y == 0.0f) return;
  float r = kestu_rule_close_reach();
  kpBodyId body = room->slots[room_slot_of(room, player.entity)].body;
  kpVec2 own = kpBody_GetPosition(body);

  const kestu_player* target = nullptr;
  kpBodyId target_body = kp_nullBodyId;
  // Starting at r squared admits only players strictly nearer than r. Each accepted player narrows
  // it, so the nearest wins, and on equal distance the earlier place wins.
  float best = r * r;
  for (int i : room_active_places(room)) {
    const kestu_player& other = room->players[i];
    if (&other == &player) continue;
    int slot = room_slot_of(room, other.entity);
    if (slot < 0) continue;
    kpBodyId other_body = room->slots[slot].body;
    kpVec2 d = kpSub(kpBody_GetPosition(other_body), own);
    float q = kpDot(d, d);
    if (!(q < best)) continue;
    // Within 60 degrees of the aim, or standing on top of the striker.
    if (!(q <= 0.01f || kpSqrt(q) * 0.5f <= kpDot(d, dir))) continue;
    room_ray_hit hit = room_cast_ray(room->world, own, d, body, false);
    // Sight is blocked only when the ray first meets some other body; a ray that hits nothing
    // counts as clear.
    if (hit.hit && !room_same_body(kpShape_GetBody(hit.shape), other_body)) continue;
    best = q;
    target = &other;
    target_body = other_body;
  }

  if (target == nullptr) {
    // A miss is still recorded, placed 0.6 of the reach along the aim.
    kpVec2 at = {own.x + dir.x * r * 0.6f, own.y + dir.y * r * 0.6f};
    room_impact_add(room, impact_of(KESTU_IMPACT_STRIKE, at, player.id, dir));
    return;
  }
  // Scaling by the target's mass makes the velocity change 1.5 along the aim for any mass.
  float push = 1.5f * kpBody_GetMass(target_body);
  kpBody_ApplyLinearImpulseToCenter(target_body, {push * dir.x, push * dir.y}, true);
  kestu_impact impact = impact_of(KESTU_IMPACT_STRIKE, kpBody_GetPosition(target_body), player.id, dir);
  set_victim(&impact, target);
  room_impact_add(room, impact);
}

void room_judge_darts(kestu_room* room) {
  constexpr uint32_t darts = room_kind(KESTU_ENTITY_DART);
  for (int s : room_live(room, darts)) {
    kestu_entity_slot& dart = room->slots[s];
    kpContactData contacts[8];
    int n = kpBody_GetContactData(dart.body, contacts, 8);
    bool hit = false;
    uint32_t victim = 0;
    const kestu_player* victim_place = nullptr;
    for (int c = 0; c < n; ++c) {
      const kpManifold& m = contacts[c].manifold;
      bool pushed = false;
      // A contact counts only if one of its first two manifold points carried a positive normal
      // impulse, so a dart that merely touches something does not hit.
      for (int k = 0; k < m.pointCount && k < 2; ++k) pushed = pushed || m.points[k].totalNormalImpulse > 0.0f;
      if (!pushed) continue;
      hit = true;
      kpBodyId other = kpShape_GetBody(contacts[c].shapeIdA);
      if (room_same_body(other, dart.body)) other = kpShape_GetBody(contacts[c].shapeIdB);
      const kestu_player* p = player_of_body(room, other);
      // Of several players hit at once, the lowest nonzero id is the victim, whatever the contact
      // order.
      if (p != nullptr && p->id != 0 && (victim == 0 || p->id < victim)) {
        victim = p->id;
        victim_place = p;
      }
    }
    if (hit) {
      // The dart's tag is reported as the attacker. The dart is freed once its hit is recorded, so
      // it does not also count down its life.
      kestu_impact impact = impact_of(KESTU_IMPACT_HIT, kpBody_GetPosition(dart.body), dart.tag, dart.velocity);
      set_victim(&impact, victim_place);
      room_impact_add(room, impact);
      room_slot_free(room, s);
      continue;
    }
    // Below 1 also catches a restored life that never reaches 0 exactly.
    if (--dart.ticks <= 0) room_slot_free(room, s);
  }
}
