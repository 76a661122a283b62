// Bounds, picking and origins of elements.
#include <algorithm>
#include <cmath>

#include "editor/model/element.h"
#include "editor/model/element_shape.h"

using namespace element_shape;

namespace {

// The axis-aligned box of half extents hx and hy centred on c.
AABB around(kpVec2 c, float hx, float hy) { return {c.x - hx, c.y - hy, c.x + hx, c.y + hy}; }

// Bounds a box turned by angle with the axis-aligned box that encloses it. Each half width is the
// sum of both half extents projected on that axis, taken with absolute cosines and sines so any
// quadrant works. For example, hx 2, hy 1 at a quarter turn gives half widths 1 and 2.
AABB turnedBox(kpVec2 c, float hx, float hy, float angle) {
  float ca = std::fabs(std::cos(angle)), sa = std::fabs(std::sin(angle));
  return around(c, hx * ca + hy * sa, hx * sa + hy * ca);
}

// The box is grown by grow on every side, so a point up to grow metres outside any edge still
// counts.
bool inside(const AABB& b, float x, float y, float grow) {
  return x >= b.minX - grow && x <= b.maxX + grow && y >= b.minY - grow && y <= b.maxY + grow;
}

// Turns the point's offset from c into the box's own frame, where the test becomes a plain
// comparison against the half extents widened by tol.
bool inTurnedBox(kpVec2 c, float hx, float hy, float angle, float x, float y, float tol) {
  float lx, ly;
  toLocal(x - c.x, y - c.y, angle, lx, ly);
  return std::fabs(lx) <= hx + tol && std::fabs(ly) <= hy + tol;
}

float distance(kpVec2 c, float x, float y) { return std::hypot(x - c.x, y - c.y); }

// Distance from (x, y) to the segment a-b; a zero-length segment measures to a.
float segmentDistance(kpVec2 a, kpVec2 b, float x, float y) {
  float ex = b.x - a.x, ey = b.y - a.y;
  float len2 = ex * ex + ey * ey;
  if (len2 <= 0.0f) return distance(a, x, y);
  // t is where the point projects onto the line through a and b, as a fraction of the segment.
  // Clamping it to 0..1 makes points beyond either end measure to that end. For example, a (0, 0),
  // b (2, 0) and point (3, 1) give t 1.5, clamped to 1, so the distance to (2, 0) is 1.
  float t = std::clamp(((x - a.x) * ex + (y - a.y) * ey) / len2, 0.0f, 1.0f);
  return std::hypot(x - (a.x + t * ex), y - (a.y + t * ey));
}

AABB mechBounds(const kestu_mech_desc& m) {
  float hx = m.half.x, hy = m.half.y;
  if (m.kind == KESTU_MECH_TRAPDOOR) return {m.pos.x, m.pos.y - hy, m.pos.x + 2.0f * hx, m.pos.y + hy};
  if (m.kind == KESTU_MECH_RELAY) return around(m.pos, 0.4f, 0.4f);
  if (m.kind == KESTU_MECH_LEVER) {
    float r = std::max(hx, hy);
    return around(m.pos, r, r);
  }
  if (mechCircle(m)) return around(m.pos, hx, hx);
  if (mechTurned(m)) return turnedBox(m.pos, hx, hy, m.angle);
  return around(m.pos, hx, hy);
}

// Levers and relays are picked by their bounds box. A trapdoor is tested about the middle of its
// flap, pos.x + half.x. Circles are tested by distance. Everything else uses the turned-box test,
// with angle 0 for kinds that do not turn.
bool mechHit(const kestu_mech_desc& m, float x, float y, float t) {
  if (m.kind == KESTU_MECH_LEVER || m.kind == KESTU_MECH_RELAY) return inside(mechBounds(m), x, y, t);
  if (m.kind == KESTU_MECH_TRAPDOOR) {
    return std::fabs(x - (m.pos.x + m.half.x)) <= m.half.x + t && std::fabs(y - m.pos.y) <= m.half.y + t;
  }
  if (mechCircle(m)) return distance(m.pos, x, y) <= m.half.x + t;
  return inTurnedBox(m.pos, m.half.x, m.half.y, mechTurned(m) ? m.angle : 0.0f, x, y, t);
}

}  // namespace

// r.index is not checked against the collection count, so the caller must pass a reference valid
// for the room.
AABB elemBounds(const kestu_roomdesc& room, Ref r) {
  switch (r.coll) {
    case kCollStatics: {
      const kestu_static_desc& s = room.statics[r.index];
      if (staticBox(s)) return turnedBox(s.pos, s.half.x, s.half.y, s.angle);
      if (staticCircle(s)) return around(s.pos, s.half.x, s.half.x);
      // A segment stores its second endpoint in half, so the box simply spans the two endpoints.
      return {std::min(s.pos.x, s.half.x), std::min(s.pos.y, s.half.y), std::max(s.pos.x, s.half.x),
              std::max(s.pos.y, s.half.y)};
    }
    case kCollDynamics: {
      const kestu_dynamic_desc& d = room.dynamics[r.index];
      if (dynamicBox(d)) return turnedBox(d.pos, d.half.x, d.half.y, d.angle);
      return around(d.pos, d.half.x, d.half.x);
    }
    case kCollDoors:
      return around(room.doors[r.index].pos, room.doors[r.index].half.x, room.doors[r.index].half.y);
    case kCollRopes: {
      const kestu_rope_desc& p = room.ropes[r.index];
      // A rope hangs straight down from its anchor by its length, drawn 0.16 m wide.
      return {p.pos.x - 0.08f, p.pos.y - p.length, p.pos.x + 0.08f, p.pos.y};
    }
    case kCollMechanisms:
      return mechBounds(room.mechanisms[r.index]);
    case kCollZones:
      return around(room.zones[r.index].pos, room.zones[r.index].half.x, room.zones[r.index].half.y);
    case kCollSpawn:
      return around(room.spawn, 0.4f, 0.4f);
  }
  // Reached only for a collection outside 0..6.
  return {0.0f, 0.0f, 0.0f, 0.0f};
}

AABB elemUnionBounds(const kestu_roomdesc& room, const std::vector<Ref>& refs) {
  // refs[0] is read without a check, so an empty list is out of bounds.
  AABB u = elemBounds(room, refs[0]);
  for (size_t i = 1; i < refs.size(); ++i) {
    AABB b = elemBounds(room, refs[i]);
    u.minX = std::min(u.minX, b.minX);
    u.minY = std::min(u.minY, b.minY);
    u.maxX = std::max(u.maxX, b.maxX);
    u.maxY = std::max(u.maxY, b.maxY);
  }
  return u;
}

bool elemHit(const kestu_roomdesc& room, Ref r, float x, float y, float tol) {
  switch (r.coll) {
    case kCollStatics: {
      const kestu_static_desc& s = room.statics[r.index];
      if (staticBox(s)) return inTurnedBox(s.pos, s.half.x, s.half.y, s.angle, x, y, tol);
      if (staticCircle(s)) return distance(s.pos, x, y) <= s.half.x + tol;
      // Thin lines get twice the reach so they can be picked at all.
      return segmentDistance(s.pos, s.half, x, y) <= 2.0f * tol;
    }
    case kCollDynamics: {
      const kestu_dynamic_desc& d = room.dynamics[r.index];
      if (dynamicBox(d)) return inTurnedBox(d.pos, d.half.x, d.half.y, d.angle, x, y, tol);
      return distance(d.pos, x, y) <= d.half.x + tol;
    }
    case kCollRopes: {
      const kestu_rope_desc& p = room.ropes[r.index];
      // The rope is the vertical segment from its anchor down to pos.y - length.
      return segmentDistance(p.pos, kpVec2{p.pos.x, p.pos.y - p.length}, x, y) <= 2.0f * tol;
    }
    case kCollMechanisms:
      return mechHit(room.mechanisms[r.index], x, y, tol);
    case kCollDoors:
    case kCollZones:
    case kCollSpawn:
      // These kinds pick by their bounds box grown by tol.
      return inside(elemBounds(room, r), x, y, tol);
  }
  return false;
}

void elemOrigin(const kestu_roomdesc& room, Ref r, float& x, float& y) {
  // p stays (0, 0) when the collection matches no case.
  kpVec2 p{0.0f, 0.0f};
  switch (r.coll) {
    case kCollStatics:
      p = room.statics[r.index].pos;
      break;
    case kCollDynamics:
      p = room.dynamics[r.index].pos;
      break;
    case kCollDoors:
      p = room.doors[r.index].pos;
      break;
    case kCollRopes:
      p = room.ropes[r.index].pos;
      break;
    case kCollMechanisms:
      p = room.mechanisms[r.index].pos;
      break;
    case kCollZones:
      p = room.zones[r.index].pos;
      break;
    case kCollSpawn:
      p = room.spawn;
      break;
  }
  x = p.x;
  y = p.y;
}
