// Contact manifolds: up to two contact points with a shared normal for every
// pair of shapes that can touch.
//
// Every function works in shape A's frame. It takes the two geometries and the
// transform that places B in A's frame, and returns the normal (unit, from A
// towards B) and each point's anchor relative to A's origin, all in A's frame;
// no function sees a world transform. A point is produced while the surfaces
// are at most the speculative distance apart, read from the length scale at
// each call. These are pure functions (the chain functions also update the
// caller's simplex cache) and run on many worker threads at once.
#pragma once

#include <cstdint>

#include "physics/collision.h"
#include "physics/math_functions.h"

typedef struct kpLocalManifoldPoint {
  kpVec2 anchor;     // midway between the surfaces, relative to A's origin
  float separation;  // negative while the shapes overlap
  uint16_t id;       // (feature on A << 8) | feature on B; carries impulses over
} kpLocalManifoldPoint;

// The empty manifold is all zero; in a one-point manifold points[1] is all zero.
typedef struct kpLocalManifold {
  kpVec2 normal;
  kpLocalManifoldPoint points[2];
  int pointCount;
} kpLocalManifold;

// ---- Circles, capsules and segments -------------------------------------------------

kpLocalManifold kpCollideCircles(const kpCircle& circleA, const kpCircle& circleB, kpTransform xf);
kpLocalManifold kpCollideCapsuleAndCircle(const kpCapsule& capsuleA, const kpCircle& circleB, kpTransform xf);
kpLocalManifold kpCollideSegmentAndCircle(const kpSegment& segmentA, const kpCircle& circleB, kpTransform xf);
kpLocalManifold kpCollidePolygonAndCircle(const kpPolygon& polygonA, const kpCircle& circleB, kpTransform xf);
kpLocalManifold kpCollideCapsules(const kpCapsule& capsuleA, const kpCapsule& capsuleB, kpTransform xf);
kpLocalManifold kpCollideSegmentAndCapsule(const kpSegment& segmentA, const kpCapsule& capsuleB, kpTransform xf);

// ---- Polygons (capsules and segments count as two-vertex rounded polygons) ----------------

kpLocalManifold kpCollidePolygons(const kpPolygon& polygonA, const kpPolygon& polygonB, kpTransform xf);
kpLocalManifold kpCollidePolygonAndCapsule(const kpPolygon& polygonA, const kpCapsule& capsuleB, kpTransform xf);
kpLocalManifold kpCollideSegmentAndPolygon(const kpSegment& segmentA, const kpPolygon& polygonB, kpTransform xf);

// The largest over poly1's edges of the smallest signed distance of poly2's
// vertices from that edge; both polygons in one frame. The lowest edge index
// wins ties and is written to edgeIndex.
float kpFindMaxSeparation(const kpPolygon& poly1, const kpPolygon& poly2, int* edgeIndex);
// Clips the incident edge against the reference edge (polyA's edgeA, or
// polyB's edgeB when flip) and keeps both points whatever their separation.
kpLocalManifold kpClipPolygons(const kpPolygon& polyA, const kpPolygon& polyB, int edgeA, int edgeB, bool flip);

// ---- Chain segments (solid on the right of point1 -> point2, one-sided) ------------------

kpLocalManifold kpCollideChainSegmentAndCircle(const kpChainSegment& segmentA, const kpCircle& circleB, kpTransform xf);
// cache warm-starts the closest-point query; it belongs to one contact and is updated.
kpLocalManifold kpCollideChainSegmentAndPolygon(const kpChainSegment& segmentA, const kpPolygon& polygonB,
                                                kpTransform xf, kpSimplexCache* cache);
kpLocalManifold kpCollideChainSegmentAndCapsule(const kpChainSegment& segmentA, const kpCapsule& capsuleB,
                                                kpTransform xf, kpSimplexCache* cache);

// Clips the incident edge b1 -> b2 against the reference edge a1 -> a2 whose
// normal is `normal`; ra and rb are the reference and incident radii. Two
// points (ids id1 and id2) or none.
kpLocalManifold kpClipSegments(kpVec2 a1, kpVec2 a2, kpVec2 b1, kpVec2 b2, kpVec2 normal, float ra, float rb,
                               uint16_t id1, uint16_t id2);
