/*
 * Checks the engine's float math in two ways: pinned cases compare exact bit patterns, so any
 * change in rounding shows up, and sweeps bound the error against double-precision std::cos,
 * std::sin and std::atan2. It covers cosine and sine pairs, atan2, the validity tests for floats,
 * rotations and planes, normalization, rotation between vectors, relative transforms, and min, max
 * and clamp. The Bits and FromBits helpers carry every exact comparison.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cstdint>
#include <limits>

#include "physics/kp.h"

namespace {

// Reinterprets without converting, so negative zero and sign flips are told apart where == would
// treat them as equal.
uint32_t Bits(float f) { return std::bit_cast<uint32_t>(f); }
float FromBits(uint32_t b) { return std::bit_cast<float>(b); }

struct CosSinCase {
  float radians;
  uint32_t cosine, sine;
};

TEST(CosSin, MatchesPinnedBits) {
  // The -0.5 row differs from the 0.5 row only in the sine's sign bit. The last five rows pin that
  // -1e6, -3e7 and negative infinity all give one identical pair, while 1e6 and FLT_MAX give the
  // same cosine with the sine negated.
  const CosSinCase cases[] = {
      {0.0f, Bits(1.0f), Bits(0.0f)},
      {FromBits(0x3FC90FDB), Bits(0.0f), Bits(1.0f)},   // pi / 2
      {FromBits(0x40490FDB), Bits(-1.0f), Bits(0.0f)},  // pi
      {6.2831855f, Bits(1.0f), Bits(0.0f)},
      {0.5f, 0x3F60943C, 0x3EF5C425},
      {-0.5f, 0x3F60943C, 0x3EF5C425 | 0x80000000u},
      {2.0f, 0xBED5839F, 0x3F68AD80},
      {-1e6f, 0x3F6D1CA2, 0x3EC10494},
      {-3e7f, 0x3F6D1CA2, 0x3EC10494},
      {1e6f, 0x3F6D1CA2, 0xBEC10494},
      {-std::numeric_limits<float>::infinity(), 0x3F6D1CA2, 0x3EC10494},
      {std::numeric_limits<float>::max(), 0x3F6D1CA2, 0xBEC10494},
  };
  for (const CosSinCase& c : cases) {
    kpCosSin cs = kpComputeCosSin(c.radians);
    EXPECT_EQ(Bits(cs.cosine), c.cosine) << c.radians;
    EXPECT_EQ(Bits(cs.sine), c.sine) << c.radians;
  }
}

TEST(CosSin, NaNGivesNaNPair) {
  kpCosSin cs = kpComputeCosSin(std::numeric_limits<float>::quiet_NaN());
  EXPECT_TRUE(std::isnan(cs.cosine));
  EXPECT_TRUE(std::isnan(cs.sine));
}

TEST(CosSin, StaysNearUnitAndNearTheTrueAngle) {
  // 4001 angles from -20 to 20 radians in steps of 0.01; unit length must hold within 2e-6 and
  // each component within 2e-3.
  for (int i = -2000; i <= 2000; ++i) {
    float a = 0.01f * float(i);
    kpCosSin cs = kpComputeCosSin(a);
    EXPECT_NEAR(cs.cosine * cs.cosine + cs.sine * cs.sine, 1.0f, 2e-6f);
    EXPECT_NEAR(cs.cosine, std::cos(double(a)), 2e-3) << a;
    EXPECT_NEAR(cs.sine, std::sin(double(a)), 2e-3) << a;
  }
}

struct Atan2Case {
  float y, x;
  uint32_t bits;
};

TEST(Atan2, MatchesPinnedBits) {
  const Atan2Case cases[] = {
      {0.0f, 0.0f, 0},          {-0.0f, -0.0f, 0},        {0.0f, -1.0f, 0x40490FDB},  {-0.0f, -1.0f, 0x40490FDB},
      {1.0f, 0.0f, 0x3FC90FDB}, {1.0f, 1.0f, 0x3F4911AA}, {-1.0f, -1.0f, 0xC016CB70},
  };
  for (const Atan2Case& c : cases) EXPECT_EQ(Bits(kpAtan2(c.y, c.x)), c.bits) << c.y << "," << c.x;
}

TEST(Atan2, IsCloseToTheTrueAngle) {
  for (int i = 0; i < 720; ++i) {
    // 720 steps of 0.00872664626 span about 6.28 radians from -3.1, so the inputs go once around
    // the circle and come from kpComputeCosSin itself.
    kpCosSin cs = kpComputeCosSin(float(i) * 0.00872664626f - 3.1f);
    double expected = std::atan2(double(cs.sine), double(cs.cosine));
    EXPECT_NEAR(kpAtan2(cs.sine, cs.cosine), expected, 1e-4);
  }
}

TEST(Validity, RotationWindowIsStrict) {
  // With s = 0 the magnitude tested is c itself: the accepted band ends between 0.9996 and 0.9997
  // at the low side and between 1.0002 and 1.0003 at the high side.
  EXPECT_TRUE(kpIsValidRot({0.9997f, 0.0f}));
  EXPECT_TRUE(kpIsValidRot({1.0002f, 0.0f}));
  EXPECT_FALSE(kpIsValidRot({0.9996f, 0.0f}));
  EXPECT_FALSE(kpIsValidRot({1.0003f, 0.0f}));
  EXPECT_FALSE(kpIsValidRot({std::numeric_limits<float>::quiet_NaN(), 0.0f}));
}

TEST(Validity, FloatTestUsesBits) {
  EXPECT_TRUE(kpIsValidFloat(-0.0f));
  EXPECT_TRUE(kpIsValidFloat(FromBits(1)));  // smallest subnormal
  EXPECT_TRUE(kpIsValidFloat(FLT_MAX));
  // These are the standard patterns for positive and negative infinity, then NaNs; each fails,
  // while subnormals, negative zero and FLT_MAX pass.
  EXPECT_FALSE(kpIsValidFloat(FromBits(0x7F800000)));
  EXPECT_FALSE(kpIsValidFloat(FromBits(0xFF800000)));
  EXPECT_FALSE(kpIsValidFloat(FromBits(0x7F800001)));
  EXPECT_FALSE(kpIsValidFloat(FromBits(0xFFFFFFFF)));
}

TEST(Validity, PlaneNeedsUnitNormalAndFiniteOffset) {
  EXPECT_TRUE(kpIsValidPlane({{0.6f, 0.8f}, 3.0f}));
  // 0.6 and 0.81 give a normal of length about 1.006, which is rejected.
  EXPECT_FALSE(kpIsValidPlane({{0.6f, 0.81f}, 3.0f}));
  EXPECT_FALSE(kpIsValidPlane({{1.0f, 0.0f}, std::numeric_limits<float>::infinity()}));
}

TEST(Normalize, UsesTheRoundedReciprocalAndTheFloor) {
  float length = -1.0f;
  kpVec2 u = kpNormalizeWithLength({3.0f, 4.0f}, &length);
  EXPECT_EQ(length, 5.0f);
  // The unit vector is each component times the float reciprocal of 5, not the component divided
  // by 5, and the two can differ in the last bit.
  float k = 1.0f / 5.0f;
  EXPECT_EQ(u.x, 3.0f * k);
  EXPECT_EQ(u.y, 4.0f * k);
  u = kpNormalizeWithLength({1e-18f, 0.0f}, &length);
  EXPECT_EQ(length, 0.0f);
  EXPECT_EQ(u.x, 0.0f);
}

TEST(Rotation, BetweenUnitVectorsTurnsFromIntoTo) {
  kpRot q = kpComputeRotationBetweenUnitVectors({1.0f, 0.0f}, {0.0f, 1.0f});
  EXPECT_EQ(q.c, 0.0f);
  EXPECT_EQ(q.s, 1.0f);
  // Zero inputs give the all-zero rotation, not the identity.
  q = kpComputeRotationBetweenUnitVectors({0.0f, 0.0f}, {0.0f, 0.0f});
  EXPECT_EQ(q.c, 0.0f);
  EXPECT_EQ(q.s, 0.0f);
}

TEST(Transform, RelativeTransformRoundTrips) {
  kpTransform a = {{1.0f, 2.0f}, kpMakeRot(0.3f)};
  kpTransform b = {{-4.0f, 0.5f}, kpMakeRot(-1.1f)};
  // rel maps points from b's local frame into a's, so applying rel and then a must match applying
  // b directly.
  kpTransform rel = kpRelativeTransform(a, b);
  kpVec2 local = {0.25f, -0.75f};
  kpVec2 viaRel = kpTransformPoint(a, kpTransformPoint(rel, local));
  kpVec2 direct = kpTransformPoint(b, local);
  EXPECT_NEAR(viaRel.x, direct.x, 1e-5f);
  EXPECT_NEAR(viaRel.y, direct.y, 1e-5f);
  kpVec2 back = kpInvTransformPoint(b, direct);
  EXPECT_NEAR(back.x, local.x, 1e-5f);
  EXPECT_NEAR(back.y, local.y, 1e-5f);
}

TEST(MinMax, TiesAndNaNsYieldTheSecondOperand) {
  // Ties go to the second operand, so the sign of zero follows it.
  EXPECT_EQ(Bits(kpMaxFloat(0.0f, -0.0f)), Bits(-0.0f));
  EXPECT_EQ(Bits(kpMinFloat(-0.0f, 0.0f)), Bits(0.0f));
  EXPECT_EQ(kpMaxFloat(std::numeric_limits<float>::quiet_NaN(), 2.0f), 2.0f);
  EXPECT_EQ(kpClampFloat(5.0f, 3.0f, 1.0f), 1.0f);  // inverted bounds: hi unless below lo
  EXPECT_EQ(kpClampFloat(0.0f, 3.0f, 1.0f), 3.0f);
}

}  // namespace
