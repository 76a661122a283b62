// Wind on one shape: drag along the air's velocity relative to the shape's
// centroid and, for capsules and polygons, lift across it, added to the
// body's force and torque for the next step. The public call around it is
// kpShape_ApplyWind in physics/api/shape_operations.cpp.
#include "physics/collision/shape_proxy.h"
#include "physics/world/body.h"
#include "physics/world/shape.h"
#include "physics/world/solver_set.h"
#include "physics/world/world.h"

// Pushes one shape's body with wind, adding to the sim's force and torque rather than replacing
// them. Only circles, capsules and polygons on enabled dynamic bodies count; a sleeping body is
// woken, or skipped when wake is false. The air velocity relative to the centroid gives a
// direction u and a speed. Each shape type then applies 0.5·rho·width·speed² along u, and capsules
// and polygons add lift across u.
void kpApplyWindInternal(kpWorld* world, const kpShape* shape, kpVec2 wind, float drag, float lift, bool wake) {
  int type = shape->type;
  if (type != kpCircleShape && type != kpCapsuleShape && type != kpPolygonShape) return;
  kpBody* body = world->bodies.data + shape->bodyId;
  if (body->type != kpDynamicBody || body->setIndex == kp_disabledSet) return;
  if (body->setIndex >= kp_firstSleepingSet) {
    if (!wake) return;
    kpWakeBody(world, body);
  }
  kpBodySim* sim = kpGetBodySim(world, body);
  const kpBodyState* state = kpGetBodyState(world, body);

  float L = kpGetLengthUnitsPerMeter();
  // rho is divided by the cube of the length units per meter; at 2 units per meter it is 1.225/8,
  // about 0.153.
  float rho = 1.225f / ((L * L) * L);
  const float eps = kpTinySquaredLength;
  float c = sim->transform.q.c;
  float s = sim->transform.q.s;
  kpVec2 lc = sim->localCenter;
  kpVec2 v = state->linearVelocity;
  float w = state->angularVelocity;

  kpVec2 d = {shape->localCentroid.x - lc.x, shape->localCentroid.y - lc.y};
  // rr is the centroid's offset from the center of mass in world axes. It is both the lever arm
  // and the point where the body's velocity is taken.
  kpVec2 rr = {c * d.x - s * d.y, d.x * s + d.y * c};

  // drag scales the body's point velocity v + w × rr before it is taken from the wind, so drag 0
  // ignores the body's own motion.
  kpVec2 u = {wind.x - (v.x + -w * rr.y) * drag, wind.y - (v.y + w * rr.x) * drag};
  float speedSquared = u.x * u.x + u.y * u.y;
  float speed = 0.0f;
  if (speedSquared > eps) {
    speed = kpSqrt(speedSquared);
    float inv = 1.0f / speed;
    u = {u.x * inv, u.y * inv};
  } else {
    // Still air: speed stays 0, so every F below is 0 and the sums gain nothing.
    u = {0.0f, 0.0f};
  }

  kpVec2 force = {0.0f, 0.0f};
  float torque = 0.0f;
  const kpShapeGeometry& g = shape->geometry;
  if (type == kpCircleShape) {
    float R = g.circle.radius;
    float F = (((rho * 0.5f) * (R + R)) * speed) * speed;
    force = {u.x * F, F * u.y};
    torque = rr.x * force.y - rr.y * force.x;
  } else if (type == kpCapsuleShape) {
    float R = g.capsule.radius;
    kpVec2 e = {g.capsule.center2.x - g.capsule.center1.x, g.capsule.center2.y - g.capsule.center1.y};
    kpVec2 a = {c * e.x - s * e.y, e.x * s + e.y * c};
    // The segment's extent across the flow plus the diameter: a length-2 segment along x gives 2 +
    // 2R in wind along y and 2R in wind along x.
    float width = kpAbsFloat(u.y * a.x - a.y * u.x) + (R + R);
    kpVec2 n;
    float lengthSquared = a.x * a.x + a.y * a.y;
    if (lengthSquared > eps) {
      float inv = 1.0f / kpSqrt(lengthSquared);
      kpVec2 t = {a.x * inv, a.y * inv};
      // n is the segment normal that faces upwind; t = (1, 0) and u = (0, 1) give a cross of 1 and
      // n = (0, -1).
      if (-t.y * u.x + u.y * t.x > 0.0f) {
        n = {t.y, -t.x};
      } else {
        n = {-t.y, t.x};
      }
    } else {
      n = {-0.0f, 0.0f};
    }
    float m = u.y * n.x - n.y * u.x;
    float F = (((rho * 0.5f) * width) * speed) * speed;
    force = {((-m * u.y) * lift + u.x) * F, ((m * u.x) * lift + u.y) * F};
    // The force acts at the capsule surface facing the wind.
    torque = (n.x * R + rr.x) * force.y - (R * n.y + rr.y) * force.x;
  } else {
    const kpPolygon& polygon = g.polygon;
    int count = kpUsableProxyCount(polygon.count);
    if (count >= 1) {
      kpVec2 prev = polygon.vertices[count - 1];
      for (int i = 0; i < count; ++i) {
        kpVec2 vertex = polygon.vertices[i];
        float ex = vertex.x - prev.x;
        float ey = vertex.y - prev.y;
        kpVec2 e = {c * ex - s * ey, ex * s + ey * c};
        float cr = u.y * e.x - u.x * e.y;
        // Only edges with positive cross(e, u) are loaded, and cr is then the edge's width as seen
        // across the flow.
        if (cr > 0.0f) {
          float lengthSquared = e.x * e.x + e.y * e.y;
          kpVec2 n;
          if (lengthSquared > eps) {
            float gInv = 1.0f / kpSqrt(lengthSquared);
            n = {e.y * gInv, -(gInv * e.x)};
          } else {
            n = {0.0f, -0.0f};
          }
          float m = n.x * u.y - n.y * u.x;
          float F = (((rho * 0.5f) * cr) * speed) * speed;
          kpVec2 f = {((-m * u.y) * lift + u.x) * F, ((m * u.x) * lift + u.y) * F};
          kpVec2 h = {(prev.x * 0.5f + vertex.x * 0.5f) - lc.x, (prev.y * 0.5f + vertex.y * 0.5f) - lc.y};
          kpVec2 ph = {c * h.x - s * h.y, h.x * s + h.y * c};
          force = {force.x + f.x, force.y + f.y};
          torque = (ph.x * f.y - ph.y * f.x) + torque;
        }
        prev = vertex;
      }
    }
  }

  sim->force = {force.x + sim->force.x, force.y + sim->force.y};
  sim->torque = torque + sim->torque;
}
