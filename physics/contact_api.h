// Contact manifolds as the world keeps them: up to two points with a shared
// normal, in world axes, anchored at the bodies' centres of mass.
#pragma once

#include <cstddef>
#include <cstdint>

#include "physics/id.h"
#include "physics/math_functions.h"

typedef struct kpManifoldPoint {
  kpVec2 anchorA;  // from body A's centre of mass, world axes
  kpVec2 anchorB;  // from body B's centre of mass, world axes
  float separation;
  float normalImpulse;
  float tangentImpulse;
  float totalNormalImpulse;
  float normalVelocity;
  float cachedSeparation;  // the separation contact recycling extrapolates from
  uint16_t id;             // feature id; a matching id carries impulses over
  uint8_t persisted;       // matched a point of the previous manifold
} kpManifoldPoint;

typedef struct kpManifold {
  kpVec2 normal;  // unit, from A to B
  float rollingImpulse;
  kpManifoldPoint points[2];
  int pointCount;
} kpManifold;

static_assert(sizeof(kpManifoldPoint) == 44);
static_assert(offsetof(kpManifoldPoint, id) == 40 && offsetof(kpManifoldPoint, persisted) == 42);
static_assert(sizeof(kpManifold) == 104);
static_assert(offsetof(kpManifold, points) == 12 && offsetof(kpManifold, pointCount) == 100);

// A contact as callers see it: its handle, its two shapes (A the primary
// side) and a copy of its manifold.
typedef struct kpContactData {
  kpContactId contactId;
  kpShapeId shapeIdA;
  kpShapeId shapeIdB;
  kpManifold manifold;
} kpContactData;

// The data of a live contact; all zero for an id whose contact is gone.
kpContactData kpContact_GetData(kpContactId contactId);
