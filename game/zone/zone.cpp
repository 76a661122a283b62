/*
 * Applies gravity, wind and water zones to a body and reports the environment at a point; each
 * zone is an axis-aligned box of centre pos and half extents half. The environment takes its
 * gravity from the last gravity zone containing the point and its water from the last water zone
 * reaching it. Forces add per zone: gravity zones replace world gravity by adding the difference,
 * wind pulls velocity toward the flow, and water adds lift and drag scaled by how much of the
 * body's vertical extent lies below the surface.
 */
#include "game/zone/zone.h"

namespace {

// The water band reaches this far above the surface, so a swimmer whose
// centre bobs just out of the water still counts as in it.
constexpr float kWaterBand = 0.4f;

// Edges count as inside.
bool containsX(const kestu_zone_desc& zone, float x) {
  return zone.pos.x - zone.half.x <= x && x <= zone.pos.x + zone.half.x;
}

bool contains(const kestu_zone_desc& zone, kpVec2 p) {
  return containsX(zone, p.x) && zone.pos.y - zone.half.y <= p.y && p.y <= zone.pos.y + zone.half.y;
}

// Whether any zone acts at p: the same tests as the forces below, so a body
// that no zone reaches is passed over after one look-up instead of six.
bool anyZoneAt(const kestu_zone_desc* zones, int zone_count, kpVec2 p) {
  for (int i = 0; i < zone_count; ++i) {
    const kestu_zone_desc& zone = zones[i];
    if ((zone.kind == KESTU_ZONE_GRAVITY || zone.kind == KESTU_ZONE_WIND) && contains(zone, p)) return true;
    // Water is matched on x alone because its vertical test uses the body's bounds, not its
    // centre.
    if (zone.kind == KESTU_ZONE_WATER && containsX(zone, p.x)) return true;
  }
  return false;
}

// The body's volume as its mass over the density of its first shape.
float volume(kpBodyId body, float mass) {
  kpShapeId shape;
  // Without a shape, or with no positive density, the volume falls back to the mass, as if the
  // density were 1.
  if (kpBody_GetShapes(body, &shape, 1) < 1) return mass;
  float density = kpShape_GetDensity(shape);
  return density > 0.0f ? mass / density : mass;
}

}  // namespace

void kestu_zone_env_at(kestu_zone_env* env, const kestu_zone_desc* zones, int zone_count, kpVec2 world_gravity, float x,
                       float y) {
  // Every field is written, so a point outside all zones gets world gravity and no water.
  env->gravity = world_gravity;
  env->in_water = 0;
  env->surface = 0.0f;
  env->drag = 0.0f;
  for (int i = 0; i < zone_count; ++i) {
    const kestu_zone_desc& zone = zones[i];
    if (zone.kind == KESTU_ZONE_GRAVITY && contains(zone, {x, y})) {
      env->gravity = zone.gravity;
    } else if (zone.kind == KESTU_ZONE_WATER && containsX(zone, x)) {
      float surface = zone.pos.y + zone.half.y;
      // With the surface at 5 the point counts as in water up to y = 5.4.
      if (zone.pos.y - zone.half.y <= y && y <= surface + kWaterBand) {
        env->in_water = 1;
        env->surface = surface;
        env->drag = zone.drag;
      }
    }
  }
}

void kestu_zone_apply(const kestu_zone_desc* zones, int zone_count, kpVec2 world_gravity, kpBodyId body) {
  if (zone_count <= 0) return;
  kpVec2 p = kpBody_GetPosition(body);
  if (!anyZoneAt(zones, zone_count, p)) return;
  if (kpBody_GetType(body) != kpDynamicBody || !kpBody_IsAwake(body)) return;
  float m = kpBody_GetMass(body);
  // The negated test also rejects a NaN mass.
  if (!(m > 0.0f)) return;
  kpVec2 v = kpBody_GetLinearVelocity(body);
  kpVec2 g = world_gravity;
  bool haveBounds = false;
  float lower = 0.0f, upper = 0.0f;
  for (int i = 0; i < zone_count; ++i) {
    const kestu_zone_desc& zone = zones[i];
    if (zone.kind == KESTU_ZONE_GRAVITY && contains(zone, p)) {
      // The engine already applies world gravity times the gravity scale, so adding the difference
      // replaces it: world (0, -10), zone (0, -5), mass 2, scale 1 gives an extra (0, 10).
      float k = kpBody_GetGravityScale(body) * m;
      kpBody_ApplyForceToCenter(body, {(zone.gravity.x - g.x) * k, (zone.gravity.y - g.y) * k}, false);
    } else if (zone.kind == KESTU_ZONE_WIND && contains(zone, p)) {
      float k = zone.drag * m;
      kpBody_ApplyForceToCenter(body, {(zone.flow.x - v.x) * k, (zone.flow.y - v.y) * k}, false);
    } else if (zone.kind == KESTU_ZONE_WATER && containsX(zone, p.x)) {
      // The bounds are computed once, on the first water zone, and shared by the rest.
      if (!haveBounds) {
        kpAABB box = kpBody_ComputeBounds(body);
        lower = box.lowerBound.y;
        upper = box.upperBound.y;
        haveBounds = true;
      }
      float surface = zone.pos.y + zone.half.y;
      float bottom = zone.pos.y - zone.half.y;
      if (!(lower < surface && upper > bottom)) continue;
      float height = upper - lower;
      float f = 1.0f;
      if (height > 0.0f) {
        // Bounds from 0 to 2 under a surface at 1 give f = 0.5; a body wholly under clamps to 1,
        // and a flat body keeps 1.
        f = (surface - lower) / height;
        if (f > 1.0f) f = 1.0f;
      }
      float lift = (volume(body, m) * zone.density) * f;
      float drag = (zone.drag * m) * f;
      // Lift opposes world gravity, not a zone's, and drag acts on velocity relative to the
      // water's flow.
      kpVec2 force = {-g.x * lift - (v.x - zone.flow.x) * drag, -g.y * lift - (v.y - zone.flow.y) * drag};
      kpBody_ApplyForceToCenter(body, force, false);
      // Damps spin in proportion to the submerged fraction.
      float torque = ((-zone.drag * kpBody_GetAngularVelocity(body)) * kpBody_GetRotationalInertia(body)) * f;
      kpBody_ApplyTorque(body, torque, false);
    }
  }
}
