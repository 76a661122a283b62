// Tests of the contact solver's lane width: detection and the widths that reach the solver.
#include <gtest/gtest.h>

#include "physics/kp.h"

namespace {

class SimdWidth : public ::testing::Test {
 protected:
  void TearDown() override { kpSetSIMDWidth(0); }
  const int detected = kpIsAVX2Available() ? 8 : 4;
};

TEST_F(SimdWidth, DetectionMapsAvx2ToEightLanes) {
  kpSetSIMDWidth(0);
  EXPECT_EQ(kpGetSIMDWidth(), detected);
  EXPECT_EQ(kpGetSIMDWidth(), detected);
}

TEST_F(SimdWidth, OnlyEightAndFourReachTheSolver) {
  struct Case {
    int requested;
    int stored;
  } cases[] = {
      {8, detected},  // 8 only where AVX2 is usable
      {4, 4},         // 4 even with AVX2
      {-1, 4},       {1, 4}, {3, 4}, {7, 4}, {16, 4},
  };
  for (const Case& c : cases) {
    kpSetSIMDWidth(c.requested);
    EXPECT_EQ(kpGetSIMDWidth(), c.stored) << c.requested;
  }
}

TEST_F(SimdWidth, ZeroMakesTheNextReadDetectAgain) {
  kpSetSIMDWidth(4);
  kpSetSIMDWidth(0);
  EXPECT_EQ(kpGetSIMDWidth(), detected);
}

}  // namespace
