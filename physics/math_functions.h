// The engine's small-value vocabulary: vectors, rotations, transforms, boxes,
// planes, validity tests and the deterministic trigonometry.
//
// Every inline operation here has a fixed grouping of single-precision
// operations; peers compare state hashes bit for bit, so do not "simplify"
// an expression, and normalise by multiplying with the rounded reciprocal.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

typedef struct kpVec2 {
  float x, y;
} kpVec2;

// Cosine and sine of an angle, of unit length.
typedef struct kpRot {
  float c, s;
} kpRot;

// Rotate first, then translate by p.
typedef struct kpTransform {
  kpVec2 p;
  kpRot q;
} kpTransform;

typedef struct kpAABB {
  kpVec2 lowerBound;
  kpVec2 upperBound;
} kpAABB;

typedef struct kpCosSin {
  float cosine;
  float sine;
} kpCosSin;

typedef struct kpPlane {
  kpVec2 normal;
  float offset;
} kpPlane;

constexpr float kpPi = 3.14159265359f;
constexpr kpVec2 kpVec2_zero = {0.0f, 0.0f};
constexpr kpRot kpRot_identity = {1.0f, 0.0f};
constexpr kpTransform kpTransform_identity = {{0.0f, 0.0f}, {1.0f, 0.0f}};

// ---- Validity ------------------------------------------------------------------

// Works on the bits, so the answer does not depend on the FP environment.
inline bool kpIsValidFloat(float a) {
  uint32_t bits;
  memcpy(&bits, &a, sizeof(bits));
  return (bits & 0x7FFFFFFFu) < 0x7F800000u;
}
bool kpIsValidVec2(kpVec2 v);
bool kpIsValidPos(kpVec2 p);
bool kpIsValidRot(kpRot q);
bool kpIsValidTransform(kpTransform xf);
bool kpIsValidWorldTransform(kpTransform xf);
bool kpIsValidPlane(kpPlane plane);

// ---- Deterministic trigonometry ------------------------------------------------

// Angle in [-pi, pi]; 0 for (0, 0).
float kpAtan2(float y, float x);
// Normalised cosine and sine of an angle by a fixed rational approximation.
kpCosSin kpComputeCosSin(float radians);
// The rotation that turns unit vector `from` into unit vector `to`.
kpRot kpComputeRotationBetweenUnitVectors(kpVec2 from, kpVec2 to);

// ---- Scalars: one max/min/clamp for the whole engine ---------------------------
// max(a, b) = a > b ? a : b. A tie (+0 against -0) or a NaN yields the second
// operand, exactly as the SSE/AVX max and min instructions do, so the scalar
// and wide solvers agree on zero signs. Never use std::max/std::min here.

inline float kpMaxFloat(float a, float b) { return a > b ? a : b; }
inline float kpMinFloat(float a, float b) { return a < b ? a : b; }
inline float kpClampFloat(float a, float lower, float upper) { return a < lower ? lower : (a > upper ? upper : a); }
inline float kpAbsFloat(float a) { return a < 0.0f ? -a : a; }
inline int kpMaxInt(int a, int b) { return a > b ? a : b; }
inline int kpMinInt(int a, int b) { return a < b ? a : b; }
inline int kpClampInt(int a, int lower, int upper) { return a < lower ? lower : (a > upper ? upper : a); }
inline float kpSqrt(float a) { return std::sqrt(a); }

// ---- Vectors --------------------------------------------------------------------

inline float kpDot(kpVec2 a, kpVec2 b) { return a.x * b.x + a.y * b.y; }
inline float kpCross(kpVec2 a, kpVec2 b) { return a.x * b.y - a.y * b.x; }
// v x s (vector cross scalar) = (s * v.y, -s * v.x)
inline kpVec2 kpCrossVS(kpVec2 v, float s) { return {s * v.y, -s * v.x}; }
// s x v (scalar cross vector) = (-s * v.y, s * v.x)
inline kpVec2 kpCrossSV(float s, kpVec2 v) { return {-s * v.y, s * v.x}; }
inline kpVec2 kpLeftPerp(kpVec2 v) { return {-v.y, v.x}; }
inline kpVec2 kpRightPerp(kpVec2 v) { return {v.y, -v.x}; }
inline kpVec2 kpAdd(kpVec2 a, kpVec2 b) { return {a.x + b.x, a.y + b.y}; }
inline kpVec2 kpSub(kpVec2 a, kpVec2 b) { return {a.x - b.x, a.y - b.y}; }
inline kpVec2 kpNeg(kpVec2 a) { return {-a.x, -a.y}; }
inline kpVec2 kpMulSV(float s, kpVec2 v) { return {s * v.x, s * v.y}; }
// a + s * b
inline kpVec2 kpMulAdd(kpVec2 a, float s, kpVec2 b) { return {a.x + s * b.x, a.y + s * b.y}; }
// a - s * b
inline kpVec2 kpMulSub(kpVec2 a, float s, kpVec2 b) { return {a.x - s * b.x, a.y - s * b.y}; }
inline kpVec2 kpLerp(kpVec2 a, kpVec2 b, float t) { return {(1.0f - t) * a.x + t * b.x, (1.0f - t) * a.y + t * b.y}; }
inline kpVec2 kpAbs(kpVec2 a) { return {kpAbsFloat(a.x), kpAbsFloat(a.y)}; }
inline kpVec2 kpMin(kpVec2 a, kpVec2 b) { return {kpMinFloat(a.x, b.x), kpMinFloat(a.y, b.y)}; }
inline kpVec2 kpMax(kpVec2 a, kpVec2 b) { return {kpMaxFloat(a.x, b.x), kpMaxFloat(a.y, b.y)}; }
inline float kpLength(kpVec2 v) { return kpSqrt(v.x * v.x + v.y * v.y); }
inline float kpLengthSquared(kpVec2 v) { return v.x * v.x + v.y * v.y; }
inline float kpDistance(kpVec2 a, kpVec2 b) {
  float dx = b.x - a.x, dy = b.y - a.y;
  return kpSqrt(dx * dx + dy * dy);
}
inline float kpDistanceSquared(kpVec2 a, kpVec2 b) {
  kpVec2 c = {b.x - a.x, b.y - a.y};
  return c.x * c.x + c.y * c.y;
}
inline bool kpVec2_IsEqual(kpVec2 a, kpVec2 b) { return a.x == b.x && a.y == b.y; }

// Unit vector and its length; (0, 0) and 0 below the tiny squared length.
inline kpVec2 kpNormalizeWithLength(kpVec2 v, float* length) {
  float lengthSquared = v.x * v.x + v.y * v.y;
  if (lengthSquared > 1.17549435e-35f) {
    float len = kpSqrt(lengthSquared);
    float invLength = 1.0f / len;
    *length = len;
    return {v.x * invLength, v.y * invLength};
  }
  *length = 0.0f;
  return {0.0f, 0.0f};
}
inline kpVec2 kpNormalize(kpVec2 v) {
  float length;
  return kpNormalizeWithLength(v, &length);
}

// ---- Rotations --------------------------------------------------------------------

inline kpRot kpNormalizeRot(kpRot q) {
  float mag = kpSqrt(q.s * q.s + q.c * q.c);
  float invMag = mag > 0.0f ? 1.0f / mag : 0.0f;
  return {q.c * invMag, q.s * invMag};
}
inline kpRot kpMakeRot(float radians) {
  kpCosSin cs = kpComputeCosSin(radians);
  return {cs.cosine, cs.sine};
}
inline float kpRot_GetAngle(kpRot q) { return kpAtan2(q.s, q.c); }
inline kpVec2 kpRot_GetXAxis(kpRot q) { return {q.c, q.s}; }
inline kpVec2 kpRot_GetYAxis(kpRot q) { return {-q.s, q.c}; }
inline kpVec2 kpRotateVector(kpRot q, kpVec2 v) { return {q.c * v.x - q.s * v.y, q.s * v.x + q.c * v.y}; }
inline kpVec2 kpInvRotateVector(kpRot q, kpVec2 v) { return {q.c * v.x + q.s * v.y, q.c * v.y - q.s * v.x}; }
// q * r
inline kpRot kpMulRot(kpRot q, kpRot r) { return {q.c * r.c - q.s * r.s, q.s * r.c + q.c * r.s}; }
// transpose(q) * r
inline kpRot kpInvMulRot(kpRot q, kpRot r) { return {q.c * r.c + q.s * r.s, q.c * r.s - q.s * r.c}; }

// ---- Transforms ------------------------------------------------------------------

inline kpVec2 kpTransformPoint(kpTransform t, kpVec2 p) {
  float x = (t.q.c * p.x - t.q.s * p.y) + t.p.x;
  float y = (t.q.s * p.x + t.q.c * p.y) + t.p.y;
  return {x, y};
}
inline kpVec2 kpInvTransformPoint(kpTransform t, kpVec2 p) {
  float vx = p.x - t.p.x;
  float vy = p.y - t.p.y;
  return {t.q.c * vx + t.q.s * vy, t.q.c * vy - t.q.s * vx};
}
// B expressed in A's frame.
inline kpTransform kpRelativeTransform(kpTransform A, kpTransform B) {
  kpTransform C;
  C.q = kpInvMulRot(A.q, B.q);
  C.p = kpInvRotateVector(A.q, kpSub(B.p, A.p));
  return C;
}
// A * B
inline kpTransform kpMulTransforms(kpTransform A, kpTransform B) {
  kpTransform C;
  C.q = kpMulRot(A.q, B.q);
  C.p = kpAdd(kpRotateVector(A.q, B.p), A.p);
  return C;
}

// ---- Boxes -------------------------------------------------------------------------

inline bool kpAABB_Overlaps(kpAABB a, kpAABB b) {
  return !(b.lowerBound.x > a.upperBound.x || b.lowerBound.y > a.upperBound.y || a.lowerBound.x > b.upperBound.x ||
           a.lowerBound.y > b.upperBound.y);
}
inline bool kpAABB_Contains(kpAABB a, kpAABB b) {
  return a.lowerBound.x <= b.lowerBound.x && a.lowerBound.y <= b.lowerBound.y && b.upperBound.x <= a.upperBound.x &&
         b.upperBound.y <= a.upperBound.y;
}
inline kpAABB kpAABB_Union(kpAABB a, kpAABB b) {
  return {{kpMinFloat(a.lowerBound.x, b.lowerBound.x), kpMinFloat(a.lowerBound.y, b.lowerBound.y)},
          {kpMaxFloat(a.upperBound.x, b.upperBound.x), kpMaxFloat(a.upperBound.y, b.upperBound.y)}};
}
inline float kpAABB_Perimeter(kpAABB a) {
  float wx = a.upperBound.x - a.lowerBound.x;
  float wy = a.upperBound.y - a.lowerBound.y;
  return 2.0f * (wx + wy);
}
inline kpVec2 kpAABB_Center(kpAABB a) {
  return {0.5f * (a.lowerBound.x + a.upperBound.x), 0.5f * (a.lowerBound.y + a.upperBound.y)};
}
inline kpVec2 kpAABB_Extents(kpAABB a) {
  return {0.5f * (a.upperBound.x - a.lowerBound.x), 0.5f * (a.upperBound.y - a.lowerBound.y)};
}
