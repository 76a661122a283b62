/*
 * Validity tests and fast scalar trigonometry for the math types. The checks reject non-finite
 * parts and rotations or plane normals too far from unit length. kpAtan2 folds its arguments into
 * one octant before a polynomial, and kpComputeCosSin reduces the angle in double precision,
 * applies rational forms and renormalises the pair.
 */
#include "physics/math_functions.h"

#include <bit>

namespace {
float FromBits(uint32_t bits) { return std::bit_cast<float>(bits); }
}  // namespace

bool kpIsValidVec2(kpVec2 v) { return kpIsValidFloat(v.x) && kpIsValidFloat(v.y); }

bool kpIsValidPos(kpVec2 p) { return kpIsValidVec2(p); }

bool kpIsValidRot(kpRot q) {
  if (!kpIsValidFloat(q.s) || !kpIsValidFloat(q.c)) return false;
  const float lower = FromBits(0x3F7FD8AE);  // 0.9994
  const float upper = FromBits(0x3F8013A9);  // 1.0006
  // Compares squared length, so no square root is taken; both bounds are strict.
  float lengthSquared = q.s * q.s + q.c * q.c;
  return lengthSquared > lower && lengthSquared < upper;
}

bool kpIsValidTransform(kpTransform xf) { return kpIsValidVec2(xf.p) && kpIsValidRot(xf.q); }

bool kpIsValidWorldTransform(kpTransform xf) { return kpIsValidTransform(xf); }

bool kpIsValidPlane(kpPlane plane) {
  if (!kpIsValidVec2(plane.normal)) return false;
  const float tolerance = FromBits(0x37480000);  // 100 * FLT_EPSILON
  float lengthSquared = plane.normal.y * plane.normal.y + plane.normal.x * plane.normal.x;
  // Written as !(a < b) so a NaN difference also fails.
  if (!(kpAbsFloat(1.0f - lengthSquared) < tolerance)) return false;
  return kpIsValidFloat(plane.offset);
}

float kpAtan2(float y, float x) {
  // The origin has no direction; it returns 0 instead of dividing 0 by 0 below.
  if (x == 0.0f && y == 0.0f) return 0.0f;

  const float a1 = FromBits(0x3CCB7DDA);
  const float a2 = FromBits(0x3E3F4C37);
  const float a3 = FromBits(0xBDC0B66D);
  const float a4 = FromBits(0x3EAA0D0A);
  const float halfPi = FromBits(0x3FC90FDB);
  const float pi = FromBits(0x40490FDB);

  float ax = x < 0.0f ? -x : x;
  float ay = y < 0.0f ? -y : y;
  float mx = ay > ax ? ay : ax;
  float mn = ay < ax ? ay : ax;
  // a lies in [0, 1], so the polynomial sees one octant and the three tests below mirror the
  // result back: atan2(0, -1) gives a = 0, r = 0, then x < 0 turns it into the pi constant.
  float a = mn / mx;

  float s = a * a;
  float q = s * s;
  float r = (a1 * q + a2) * s + (a3 * q - a4);
  r = r * (s * a) + a;

  if (ay > ax) r = halfPi - r;
  if (x < 0.0f) r = pi - r;
  if (y < 0.0f) r = -r;
  return r;
}

kpCosSin kpComputeCosSin(float radians) {
  const float pi = FromBits(0x40490FDB);
  const float halfPi = FromBits(0x3FC90FDB);
  const float p2 = FromBits(0x411DE9E7);  // pi * pi, rounded
  const float p5 = FromBits(0x42456461);  // 5 * p2, rounded
  const double twoPi = std::bit_cast<double>(uint64_t(0x401921FB60000000ull));
  const double roundMagic = std::bit_cast<double>(uint64_t(0x4338000000000000ull));  // 1.5 * 2^52

  float x = radians;
  if (radians < -1e6f) {
    x = -1e6f;
  } else if (radians > 1e6f) {
    x = 1e6f;
  }

  // Reduce to about [-pi, pi] in binary64; adding and removing 1.5 * 2^52
  // rounds x / 2pi to the nearest integer, ties to even.
  double wide = static_cast<double>(x);
  double k = ((wide / twoPi) + roundMagic) - roundMagic;
  double reduced = wide - k * twoPi;
  float r = static_cast<float>(reduced);

  float c;
  // Beyond ±halfPi the angle is shifted by pi and the result negated, so the form only sees
  // [-halfPi, halfPi]; r = 0 gives c = p2 / p2 = 1.
  if (r < -halfPi) {
    float u = r + pi;
    float y2 = u * u;
    c = -((p2 - 4.0f * y2) / (y2 + p2));
  } else if (r > halfPi) {
    float u = r - pi;
    float y2 = u * u;
    c = -((p2 - 4.0f * y2) / (y2 + p2));
  } else {
    float y2 = r * r;
    c = (p2 - 4.0f * y2) / (y2 + p2);
  }

  float s;
  // The negative branch evaluates the same form at -r and negates it, so s(-a) = -s(a).
  if (r < 0.0f) {
    float u = r + pi;
    float t = pi - u;
    s = ((-16.0f * u) * t) / (p5 - (4.0f * u) * t);
  } else {
    float t = pi - r;
    s = ((16.0f * r) * t) / (p5 - (4.0f * r) * t);
  }

  // Forces c² + s² = 1 up to rounding; a zero pair stays zero instead of dividing by zero.
  float mag = kpSqrt(c * c + s * s);
  float invMag = mag > 0.0f ? 1.0f / mag : 0.0f;
  return kpCosSin{c * invMag, s * invMag};
}

kpRot kpComputeRotationBetweenUnitVectors(kpVec2 from, kpVec2 to) {
  kpRot q;
  // Dot and cross give the unnormalised cosine and sine; (1, 0) to (0, 1) yields c = 0, s = 1.
  q.c = from.x * to.x + from.y * to.y;
  q.s = from.x * to.y - from.y * to.x;
  return kpNormalizeRot(q);
}
