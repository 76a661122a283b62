// Collision geometry: the convex shape records and their mass and bounds,
// convex hulls, ray and shape casts, mover collision, closest points (GJK),
// shape casts by conservative advancement and time of impact.
//
// Every function here is a pure function of its arguments and part of the
// deterministic simulation: each float operation is performed in the order
// written, in single precision unless a comment names double.
#pragma once

#include <cstdint>

#include "physics/math_functions.h"

// The most vertices a polygon, hull or proxy holds.
#define KP_MAX_POLYGON_VERTICES 8

// ---- Shape records ------------------------------------------------------------------

typedef struct kpCircle {
  kpVec2 center;
  float radius;
} kpCircle;

// A segment from center1 to center2 inflated by radius.
typedef struct kpCapsule {
  kpVec2 center1;
  kpVec2 center2;
  float radius;
} kpCapsule;

typedef struct kpSegment {
  kpVec2 point1;
  kpVec2 point2;
} kpSegment;

// Counter-clockwise vertices; normals[i] is the outward unit normal of the
// edge from vertex i to vertex i + 1. Slots at and beyond count are zero in
// every polygon the builders make.
typedef struct kpPolygon {
  kpVec2 vertices[KP_MAX_POLYGON_VERTICES];
  kpVec2 normals[KP_MAX_POLYGON_VERTICES];
  kpVec2 centroid;
  float radius;
  int count;
} kpPolygon;

// One segment of a chain, solid on the right of point1 -> point2, with the
// neighbouring vertices that keep bodies from catching on the joints.
typedef struct kpChainSegment {
  kpVec2 ghost1;
  kpSegment segment;
  kpVec2 ghost2;
  int chainId;
} kpChainSegment;

typedef enum kpShapeType {
  kpCircleShape = 0,
  kpCapsuleShape = 1,
  kpSegmentShape = 2,
  kpPolygonShape = 3,
  kpChainSegmentShape = 4,
  kpShapeTypeCount = 5,
} kpShapeType;

// The geometry of a shape, selected by its kpShapeType.
typedef union kpShapeGeometry {
  kpCircle circle;
  kpCapsule capsule;
  kpSegment segment;
  kpPolygon polygon;
  kpChainSegment chainSegment;
} kpShapeGeometry;

static_assert(sizeof(kpPolygon) == 144, "polygon layout is part of the snapshot image");
static_assert(sizeof(kpShapeGeometry) == 144, "geometry union layout is part of the snapshot image");
static_assert(sizeof(kpChainSegment) == 36, "chain segment layout is part of the snapshot image");

// Rotational inertia is about the centre of mass, not the shape origin.
typedef struct kpMassData {
  float mass;
  kpVec2 center;
  float rotationalInertia;
} kpMassData;

// ---- Convex hull --------------------------------------------------------------------

// count is 0 (no usable hull) or 3..8; points are counter-clockwise.
typedef struct kpHull {
  kpVec2 points[KP_MAX_POLYGON_VERTICES];
  int count;
} kpHull;

// The convex outline of 3..8 points, welding near points and dropping nearly
// collinear ones; the empty hull when none can be made.
kpHull kpComputeHull(const kpVec2* points, int count);
// True when the hull is strictly convex, counter-clockwise and has no nearly
// collinear vertex.
bool kpValidateHull(const kpHull* hull);
// The hull of the points strictly right of p1 -> p2, ordered from p1 to p2
// (p1 and p2 excluded). A step of kpComputeHull.
kpHull kpRecurseHull(kpVec2 p1, kpVec2 p2, const kpVec2* points, int count);

// ---- Polygon builders -----------------------------------------------------------------

// A hull of fewer than 3 points gives kpMakeSquare(0.5) whatever the radius.
kpPolygon kpMakePolygon(const kpHull& hull, float radius);
kpPolygon kpMakeOffsetPolygon(const kpHull& hull, kpVec2 position, kpRot rotation);
kpPolygon kpMakeOffsetRoundedPolygon(const kpHull& hull, kpVec2 position, kpRot rotation, float radius);
kpPolygon kpMakeSquare(float halfWidth);
kpPolygon kpMakeBox(float halfWidth, float halfHeight);
kpPolygon kpMakeRoundedBox(float halfWidth, float halfHeight, float radius);
kpPolygon kpMakeOffsetBox(float halfWidth, float halfHeight, kpVec2 center, kpRot rotation);
kpPolygon kpMakeOffsetRoundedBox(float halfWidth, float halfHeight, kpVec2 center, kpRot rotation, float radius);
kpPolygon kpTransformPolygon(const kpTransform& transform, const kpPolygon& polygon);
// Area centroid, summed triangle by triangle from vertices[0].
kpVec2 kpComputePolygonCentroid(const kpVec2* vertices, int count);

// ---- Mass -------------------------------------------------------------------------------

kpMassData kpComputeCircleMass(const kpCircle& shape, float density);
kpMassData kpComputeCapsuleMass(const kpCapsule& shape, float density);
// Rounded corners are approximated by pushing each vertex out; a polygon of
// zero area gives non-finite values.
kpMassData kpComputePolygonMass(const kpPolygon& shape, float density);

// ---- Bounds (radii applied in double, each bound rounded once) ---------------------------

kpAABB kpComputeCircleBounds(const kpCircle& shape, const kpTransform& transform);
kpAABB kpComputeCapsuleBounds(const kpCapsule& shape, const kpTransform& transform);
kpAABB kpComputePolygonBounds(const kpPolygon& shape, const kpTransform& transform);
kpAABB kpComputeSegmentBounds(const kpSegment& shape, const kpTransform& transform);
// Bounds of a shape's geometry enlarged by margin, by shape type; the zero box
// for a type outside 0..4. The shape record passes its type and geometry.
kpAABB kpComputeFatGeometryAABB(int type, const kpShapeGeometry& geometry, const kpTransform& transform, float margin);

// ---- Point tests (point in the shape's frame) -------------------------------------------

bool kpPointInCircle(const kpCircle& shape, kpVec2 point);
bool kpPointInCapsule(const kpCapsule& shape, kpVec2 point);
bool kpPointInPolygon(const kpPolygon& shape, kpVec2 point);

// ---- Validity ---------------------------------------------------------------------------

typedef struct kpRayCastInput {
  kpVec2 origin;
  kpVec2 translation;
  float maxFraction;
} kpRayCastInput;

// Finite origin and translation, 0 <= maxFraction < 100000 * L.
bool kpIsValidRay(const kpRayCastInput& input);
bool kpIsValidCircle(const kpCircle& shape);
bool kpIsValidCapsule(const kpCapsule& shape);
bool kpIsValidSegment(const kpSegment& shape);
bool kpIsValidChainSegment(const kpChainSegment& shape);
// Counts, radius and finiteness only: convexity and winding are not tested.
bool kpIsValidPolygon(const kpPolygon& shape);

// ---- Distance ---------------------------------------------------------------------------

// A convex point cloud inflated by radius: the core of any convex shape.
typedef struct kpShapeProxy {
  kpVec2 points[KP_MAX_POLYGON_VERTICES];
  int count;
  float radius;
} kpShapeProxy;

// The last simplex of a pair as point indices, to warm-start the next query.
// A zero cache means no warm start.
typedef struct kpSimplexCache {
  uint16_t count;
  uint8_t indexA[3];
  uint8_t indexB[3];
} kpSimplexCache;

static_assert(sizeof(kpSimplexCache) == 8, "simplex cache layout is part of the snapshot image");

typedef struct kpDistanceInput {
  kpShapeProxy proxyA;
  kpShapeProxy proxyB;
  kpTransform transform;  // B in A's frame
  bool useRadii;
} kpDistanceInput;

// Points and normal are in A's frame; the normal points from A towards B.
typedef struct kpDistanceOutput {
  kpVec2 pointA;
  kpVec2 pointB;
  kpVec2 normal;
  float distance;
  int iterations;    // support-point evaluations
  int simplexCount;  // simplices written to the trace
} kpDistanceOutput;

typedef struct kpSimplexVertex {
  kpVec2 wA;  // support point on A
  kpVec2 wB;  // support point on B, in A's frame
  kpVec2 w;   // wA - wB
  float a;    // barycentric weight; -1 until weighted
  int indexA;
  int indexB;
} kpSimplexVertex;

typedef struct kpSimplex {
  kpSimplexVertex vertices[3];
  int count;
} kpSimplex;

typedef struct kpSegmentDistanceResult {
  kpVec2 closest1;
  kpVec2 closest2;
  float fraction1;
  float fraction2;
  float distanceSquared;
} kpSegmentDistanceResult;

// Closest points of the segments p1 -> q1 and p2 -> q2.
kpSegmentDistanceResult kpComputeSegmentDistance(kpVec2 p1, kpVec2 q1, kpVec2 p2, kpVec2 q2);

// Copies min(count, 8) points; a negative count is stored as given and copies nothing.
kpShapeProxy kpMakeProxy(const kpVec2* points, int count, float radius);
// As kpMakeProxy with every point moved by (position, rotation).
kpShapeProxy kpMakeOffsetProxy(const kpVec2* points, int count, float radius, kpVec2 position, kpRot rotation);

// Closest points of two proxies by GJK. The cache is read to warm-start and
// written with the final simplex. When simplexes is not null and capacity > 0
// the initial simplex is written to simplexes[0].
kpDistanceOutput kpComputeShapeDistance(const kpDistanceInput* input, kpSimplexCache* cache, kpSimplex* simplexes,
                                        int simplexCapacity);

// ---- Casts ------------------------------------------------------------------------------

typedef struct kpShapeCastInput {
  kpShapeProxy proxy;
  kpVec2 translation;
  float maxFraction;
  bool canEncroach;  // may start closer than the target separation
} kpShapeCastInput;

// A miss is the all-zero record.
typedef struct kpCastOutput {
  kpVec2 normal;
  kpVec2 point;
  float fraction;
  int iterations;
  bool hit;
} kpCastOutput;

typedef struct kpShapeCastPairInput {
  kpShapeProxy proxyA;
  kpShapeProxy proxyB;
  kpTransform transform;  // B in A's frame at the start
  kpVec2 translationB;    // B's displacement over the cast, in A's frame
  float maxFraction;
  bool canEncroach;
} kpShapeCastPairInput;

// B moving against A by conservative advancement; results in A's frame.
kpCastOutput kpCastShape(const kpShapeCastPairInput* input);

// Rays in the shape's frame; closed form except for rounded polygons.
kpCastOutput kpCastRayCircle(const kpCircle& shape, const kpRayCastInput& input);
kpCastOutput kpCastRayCapsule(const kpCapsule& shape, const kpRayCastInput& input);
// oneSided: the segment is hit only from its right side.
kpCastOutput kpCastRaySegment(const kpSegment& shape, const kpRayCastInput& input, bool oneSided);
kpCastOutput kpCastRayPolygon(const kpPolygon& shape, const kpRayCastInput& input);

kpCastOutput kpCastShapeCircle(const kpCircle& shape, const kpShapeCastInput& input);
kpCastOutput kpCastShapeCapsule(const kpCapsule& shape, const kpShapeCastInput& input);
kpCastOutput kpCastShapeSegment(const kpSegment& shape, const kpShapeCastInput& input);
kpCastOutput kpCastShapePolygon(const kpPolygon& shape, const kpShapeCastInput& input);

// ---- Mover collision --------------------------------------------------------------------

// A miss is the all-zero record. plane.normal points from the shape to the
// mover; plane.offset is how far the mover must move along it.
typedef struct kpPlaneResult {
  kpPlane plane;
  kpVec2 point;
  bool hit;
} kpPlaneResult;

kpPlaneResult kpCollideMoverAndCircle(const kpCapsule& mover, const kpCircle& shape);
kpPlaneResult kpCollideMoverAndCapsule(const kpCapsule& mover, const kpCapsule& shape);
kpPlaneResult kpCollideMoverAndPolygon(const kpCapsule& mover, const kpPolygon& shape);
kpPlaneResult kpCollideMoverAndSegment(const kpCapsule& mover, const kpSegment& shape);

// ---- Sweeps and time of impact ------------------------------------------------------------

// A body's motion over a step: the centre of mass moves on a line, the
// rotation is interpolated.
typedef struct kpSweep {
  kpVec2 localCenter;  // centre of mass in the body frame
  kpVec2 c1, c2;       // centre of mass at the start and end
  kpRot q1, q2;        // rotation at the start and end
} kpSweep;

// The transform of the body origin at a fraction of the sweep.
kpTransform kpGetSweepTransform(const kpSweep* sweep, float time);

typedef struct kpTOIInput {
  kpShapeProxy proxyA;  // in A's body frame
  kpShapeProxy proxyB;  // in B's body frame
  kpSweep sweepA;       // both sweeps in one common frame
  kpSweep sweepB;
  float maxFraction;
} kpTOIInput;

typedef enum kpTOIState {
  kpTOIStateUnknown = 0,
  kpTOIStateFailed = 1,
  kpTOIStateOverlapped = 2,
  kpTOIStateHit = 3,
  kpTOIStateSeparated = 4,
} kpTOIState;

// point and normal are in the sweeps' common frame.
typedef struct kpTOIOutput {
  int state;  // a kpTOIState
  kpVec2 point;
  kpVec2 normal;
  float fraction;
} kpTOIOutput;

// The first fraction at which the two swept proxies come within the target
// separation; see kpTOIState for the outcomes.
kpTOIOutput kpComputeTimeOfImpact(const kpTOIInput* input);
