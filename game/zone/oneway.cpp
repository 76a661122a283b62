/*
 * Marks shapes as one-way by packing a direction into their filter category bits, reads it back,
 * and acts on it in the engine's callbacks. For a contact between one one-way shape and a dynamic
 * body, the pre-solve callback turns the platform normal with its body, measures the other body's
 * speed along it relative to the platform, and clears the manifold when the contact faces away or
 * sinks past a speed-dependent tolerance. The continuous callback and the cast test use the same
 * normal and speed rules.
 */
#include "game/zone/oneway.h"

#include <cstdint>
#include <cstring>

#include "game/description/roomdesc.h"
#include "game/zone/oneway_callbacks.h"

namespace {

// Indexed by direction: 0 is none, 1 is (0, 1) and 4 is (-1, 0).
constexpr kpVec2 kNormals[5] = {{0.0f, 0.0f}, {0.0f, 1.0f}, {1.0f, 0.0f}, {0.0f, -1.0f}, {-1.0f, 0.0f}};

}  // namespace

kpVec2 kestu_oneway_vector(int direction) {
  // Out-of-range directions get the zero vector rather than reading past the table.
  return direction >= 0 && direction <= 4 ? kNormals[direction] : kNormals[0];
}

// ---- Marking shapes ------------------------------------------------------------------

namespace {

constexpr uint64_t kOneWayBit = 0x10;
constexpr int kDirectionShift = 5;

}  // namespace

void kestu_oneway_mark(kpShapeDef* def, int direction) {
  if (direction < KESTU_ONEWAY_UP || direction > KESTU_ONEWAY_LEFT) return;
  def->enablePreSolveEvents = true;
  // OR keeps the shape's other category bits; direction 3 sets 16 | (2 << 5) = 80.
  def->filter.categoryBits |= kOneWayBit | (uint64_t(direction - 1) << kDirectionShift);
}

int kestu_oneway_of(kpShapeId shape) {
  uint64_t category = kpShape_GetFilter(shape).categoryBits;
  if ((category & kOneWayBit) == 0) return 0;
  // Two bits give 0..3, and adding 1 restores directions 1..4.
  return int((category >> kDirectionShift) & 3) + 1;
}

// ---- Acting on contacts and casts ------------------------------------------------------

namespace {

// A contact between exactly one one-way shape and a shape of a dynamic body.
struct OneWayPair {
  bool oneWayIsA;
  kpVec2 normal;  // the one-way normal turned with its body
  float speed;    // the other body's velocity relative to the platform, along the normal
};

kpVec2 rotatedNormal(kpShapeId shape, int direction) {
  return kpRotateVector(kpBody_GetRotation(kpShape_GetBody(shape)), kestu_oneway_vector(direction));
}

bool findPair(kpShapeId shapeA, kpShapeId shapeB, OneWayPair* pair) {
  int directionA = kestu_oneway_of(shapeA);
  int directionB = kestu_oneway_of(shapeB);
  // Both shapes one-way, or neither, is not a one-way pair and keeps normal collision.
  if ((directionA != 0) == (directionB != 0)) return false;
  pair->oneWayIsA = directionA != 0;
  kpShapeId oneWay = pair->oneWayIsA ? shapeA : shapeB;
  kpShapeId other = pair->oneWayIsA ? shapeB : shapeA;
  kpBodyId otherBody = kpShape_GetBody(other);
  if (kpBody_GetType(otherBody) != kpDynamicBody) return false;
  pair->normal = rotatedNormal(oneWay, pair->oneWayIsA ? directionA : directionB);
  // Subtracting the platform's velocity lets a moving platform hold bodies riding with it.
  kpVec2 relative = kpSub(kpBody_GetLinearVelocity(otherBody), kpBody_GetLinearVelocity(kpShape_GetBody(oneWay)));
  pair->speed = kpDot(relative, pair->normal);
  return true;
}

}  // namespace

float kestu_oneway_tolerance(float u) {
  // A body moving out along the normal gets the plain -0.08; one approaching at u = -6 gets -(0.1
  // + 0.08) = -0.18, so faster bodies may sink deeper before the contact is dropped.
  if (u > 0.0f) return -0.08f;
  return -((-0.0166666675f * u) + 0.08f);
}

bool kestu_oneway_pre_solve(kpShapeId shapeA, kpShapeId shapeB, kpManifold* manifold, void*) {
  OneWayPair pair;
  if (!findPair(shapeA, shapeB, &pair)) return true;
  // The manifold normal points from A to B; face it away from the platform.
  kpVec2 c = pair.oneWayIsA ? manifold->normal : kpNeg(manifold->normal);
  // A contact normal more than 60 degrees off the platform normal (cosine under 0.5) means the
  // body is not coming down on the held side, so it passes.
  bool pass = kpDot(c, pair.normal) < 0.5f;
  float tolerance = kestu_oneway_tolerance(pair.speed);
  // Stops at the first point deeper than the tolerance, or skips the loop once pass is set.
  for (int i = 0; i < manifold->pointCount && !pass; ++i) {
    if (manifold->points[i].separation < tolerance) pass = true;
  }
  // Zero points switches the contact off for this step only; returning true keeps it for later
  // steps.
  if (pass) manifold->pointCount = 0;
  return true;
}

bool kestu_oneway_pre_continuous(kpShapeId shapeA, kpShapeId shapeB, kpVec2, kpVec2, void*) {
  OneWayPair pair;
  if (!findPair(shapeA, shapeB, &pair)) return true;
  // Only a body moving against the normal, toward the held side, keeps continuous collision.
  return pair.speed < 0.0f;
}

void kestu_oneway_install(kpWorldId world) {
  kpWorld_SetPreSolveCallback(world, kestu_oneway_pre_solve, kestu_oneway_pre_continuous, nullptr);
}

bool kestu_oneway_cast_passes(kpShapeId shape, kpVec2 translation, float fraction) {
  int direction = kestu_oneway_of(shape);
  if (direction == 0) return false;
  kpVec2 n = rotatedNormal(shape, direction);
  // A cast starting in the shape (fraction 0) or moving along or across the normal passes through.
  return !(kpDot(n, translation) < 0.0f && fraction > 0.0f);
}
