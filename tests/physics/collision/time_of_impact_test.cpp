// Tests of the time of impact: the target separation is reached and never passed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "physics/core/core.h"
#include "physics/kp.h"

namespace {

kpSweep Still(kpVec2 c) { return {{0, 0}, c, c, kpRot_identity, kpRot_identity}; }
kpSweep Slide(kpVec2 c1, kpVec2 c2) { return {{0, 0}, c1, c2, kpRot_identity, kpRot_identity}; }

kpTOIInput BallAgainstBall(float radius, kpVec2 from, kpVec2 to, float maxFraction) {
  kpVec2 origin = {0, 0};
  kpTOIInput input = {};
  input.proxyA = kpMakeProxy(&origin, 1, radius);
  input.proxyB = kpMakeProxy(&origin, 1, radius);
  input.sweepA = Still({0, 0});
  input.sweepB = Slide(from, to);
  input.maxFraction = maxFraction;
  return input;
}

TEST(TimeOfImpact, MovingBallsStopAtTheTargetSeparation) {
  struct Case {
    const char* name;
    float radius;
    kpVec2 from, to;
    float maxFraction;
    int state;
    float fraction;
    kpVec2 normal, point;
  };
  const Case cases[] = {
      {"head on", 0.5f, {10, 0}, {-10, 0}, 1.0f, kpTOIStateHit, 9.005f / 20.0f, {1, 0}, {0.4975f, 0}},
      {"stops short", 0.5f, {10, 0}, {-10, 0}, 0.4f, kpTOIStateSeparated, 0.4f, {0, 0}, {0, 0}},
      {"passes by", 0.5f, {10, 3}, {-10, 3}, 1.0f, kpTOIStateSeparated, 1.0f, {0, 0}, {0, 0}},
      {"within tolerance", 0.5f, {0.996f, 0}, {-10, 0}, 1.0f, kpTOIStateHit, 0.0f, {1, 0}, {0.498f, 0}},
      {"just outside", 0.5f, {1, 0}, {-10, 0}, 1.0f, kpTOIStateHit, 0.005f / 11.0f, {1, 0}, {0.4975f, 0}},
      {"overlapping", 0.5f, {0, 0}, {-10, 0}, 1.0f, kpTOIStateOverlapped, 0.0f, {0, 0}, {0, 0}},
      {"points", 0.0f, {10, 0}, {-10, 0}, 1.0f, kpTOIStateHit, 9.995f / 20.0f, {1, 0}, {0.0025f, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    kpTOIInput input = BallAgainstBall(c.radius, c.from, c.to, c.maxFraction);
    kpTOIOutput out = kpComputeTimeOfImpact(&input);
    EXPECT_EQ(out.state, c.state);
    EXPECT_NEAR(out.fraction, c.fraction, 2e-6f);
    EXPECT_NEAR(out.normal.x, c.normal.x, 1e-5f);
    EXPECT_NEAR(out.normal.y, c.normal.y, 1e-5f);
    EXPECT_NEAR(out.point.x, c.point.x, 2e-4f);
    EXPECT_NEAR(out.point.y, c.point.y, 2e-4f);
  }
}

// Distance between the cores of two proxies placed by their sweeps.
float CoreDistance(const kpTOIInput& input, float t) {
  kpTransform xfA = kpGetSweepTransform(&input.sweepA, t);
  kpTransform xfB = kpGetSweepTransform(&input.sweepB, t);
  kpDistanceInput d = {};
  d.proxyA = input.proxyA;
  d.proxyB = input.proxyB;
  d.transform = kpRelativeTransform(xfA, xfB);
  kpSimplexCache cache = {};
  return kpComputeShapeDistance(&d, &cache, nullptr, 0).distance;
}

kpShapeProxy RandomProxy(std::mt19937& rng) {
  std::uniform_int_distribution<int> countDist(1, 8);
  std::uniform_real_distribution<float> coord(-1.0f, 1.0f);
  std::uniform_real_distribution<float> radiusDist(0.0f, 0.3f);
  kpVec2 points[8];
  int count = countDist(rng);
  for (int i = 0; i < count; ++i) points[i] = {coord(rng), coord(rng)};
  float radius = (rng() & 1) ? radiusDist(rng) : 0.0f;
  return kpMakeProxy(points, count, radius);
}

// The root finder is exact for a separation that is linear in time, which
// holds when neither body turns: the sweeps translate with a fixed rotation.
// With rotation the separation along an axis can dip between two samples.
kpSweep RandomTranslation(std::mt19937& rng) {
  std::uniform_real_distribution<float> pos(-6.0f, 6.0f);
  std::uniform_real_distribution<float> angle(-3.0f, 3.0f);
  std::uniform_real_distribution<float> local(-0.5f, 0.5f);
  kpSweep s;
  s.localCenter = {local(rng), local(rng)};
  s.c1 = {pos(rng), pos(rng)};
  s.c2 = {pos(rng), pos(rng)};
  s.q1 = kpMakeRot(angle(rng));
  s.q2 = s.q1;
  return s;
}

TEST(TimeOfImpact, NeverReportsATimeAfterTheCoresComeWithinTarget) {
#ifdef KESTU_SANITIZE
  const int trials = 300;
#else
  const int trials = 2000;
#endif
  const int samples = 400;
  std::mt19937 rng(20240611);
  const float slop = kpLinearSlop();
  const float tolerance = 0.25f * slop;
  int hits = 0, separated = 0;
  for (int trial = 0; trial < trials; ++trial) {
    kpTOIInput input = {};
    input.proxyA = RandomProxy(rng);
    input.proxyB = RandomProxy(rng);
    input.sweepA = RandomTranslation(rng);
    input.sweepB = RandomTranslation(rng);
    input.maxFraction = 1.0f;
    float radii = input.proxyA.radius + input.proxyB.radius;
    float target = std::max(slop, radii - slop);

    kpTOIOutput out = kpComputeTimeOfImpact(&input);
    ASSERT_GE(out.state, kpTOIStateFailed);
    ASSERT_LE(out.state, kpTOIStateSeparated);
    ASSERT_GE(out.fraction, 0.0f);
    ASSERT_LE(out.fraction, 1.0f);

    // The first sampled time at which the cores are closer than the target
    // minus the tolerance: the reported time must not come after it.
    float first = 2.0f;
    for (int i = 0; i <= samples; ++i) {
      float t = float(i) / float(samples);
      if (CoreDistance(input, t) < target - tolerance) {
        first = t;
        break;
      }
    }
    if (out.state == kpTOIStateHit) {
      ++hits;
      EXPECT_LE(out.fraction, first) << "trial " << trial;
      // After advancing, the cores are not yet closer than the target band
      // (a pair that starts within the target is a hit at fraction 0).
      if (out.fraction > 0.0f) {
        EXPECT_GE(CoreDistance(input, out.fraction), target - 2.0f * tolerance) << "trial " << trial;
      }
    } else if (out.state == kpTOIStateSeparated) {
      ++separated;
      EXPECT_EQ(first, 2.0f) << "trial " << trial << " separated but cores met at " << first;
    } else if (out.state == kpTOIStateOverlapped) {
      EXPECT_EQ(out.fraction, 0.0f);
    }
  }
  EXPECT_GT(hits, trials / 10);
  EXPECT_GT(separated, trials / 10);
}

}  // namespace
