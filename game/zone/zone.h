// Zones: axis-aligned boxes of a room description that change the physics of
// what is inside them. Gravity zones replace gravity, water zones give
// buoyancy and drag, wind zones pull bodies towards a flow velocity. Zones
// act in description order, so where two overlap the later one wins.
#pragma once

#include <cstdint>

#include "game/description/roomdesc.h"
#include "physics/kp.h"

// The environment at one point.
struct kestu_zone_env {
  kpVec2 gravity;
  uint8_t in_water;
  float surface;  // the top of the water, py + hy
  float drag;     // the water's drag per second
};

// The environment at (x, y): the world gravity unless a gravity zone holds
// the point; in water up to 0.4 above a water zone's surface. Zones of other
// kinds are skipped; a count of 0 or less is no zones.
void kestu_zone_env_at(kestu_zone_env* env, const kestu_zone_desc* zones, int zone_count, kpVec2 world_gravity, float x,
                       float y);

// Applies the zone forces to one body without waking it. Only awake dynamic
// bodies with a positive mass are touched.
void kestu_zone_apply(const kestu_zone_desc* zones, int zone_count, kpVec2 world_gravity, kpBodyId body);
