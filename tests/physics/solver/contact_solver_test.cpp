// The wide contact kernels run directly on one graph colour of hand-made
// contacts: the 4-lane and 8-lane kernels must agree bit for bit, and a
// contact's results must not depend on which contacts share its record.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "physics/solver/contact_solver.h"
#include "physics/kp.h"
#include "physics/solver/solver.h"
#include "physics/world/world.h"

namespace {

struct Lcg {
  uint32_t state;
  float Next() {
    state = state * 1664525u + 1013904223u;
    return float(state >> 8) * (1.0f / 16777216.0f);
  }
  float Range(float lo, float hi) { return lo + (hi - lo) * Next(); }
  // A quarter of the values are zeros of either sign.
  float Signed(float scale) {
    float u = Next();
    if (u < 0.125f) return 0.0f;
    if (u < 0.25f) return -0.0f;
    return Range(-scale, scale);
  }
};

// One contact of the colour: two bodies of its own (B may be static or
// kinematic) so that no dynamic body appears twice.
struct Fixture {
  std::vector<kpContactSim> sims;
  std::vector<kpBodyState> states;
};

kpContactSim MakeSim(Lcg& rng, int contactId, int indexA, int indexB, float restitution, bool hitEvents) {
  kpContactSim sim = {};
  sim.contactId = contactId;
  sim.bodySimIndexA = indexA;
  sim.bodySimIndexB = indexB;
  sim.simFlags = kp_simTouchingFlag | (hitEvents ? uint32_t(kp_simEnableHitEvent) : 0u);
  sim.invMassA = rng.Range(0.1f, 2.0f);
  sim.invIA = rng.Range(0.1f, 3.0f);
  bool bMoves = indexB >= 0;
  sim.invMassB = bMoves ? rng.Range(0.1f, 2.0f) : 0.0f;
  sim.invIB = bMoves ? rng.Range(0.1f, 3.0f) : 0.0f;
  kpCosSin cs = kpComputeCosSin(rng.Range(-3.0f, 3.0f));
  sim.manifold.normal = {cs.cosine, cs.sine};
  sim.manifold.pointCount = int(rng.Next() * 3.0f);
  sim.manifold.rollingImpulse = rng.Signed(0.1f);
  for (int k = 0; k < 2; ++k) {
    kpManifoldPoint& p = sim.manifold.points[k];
    p.anchorA = {rng.Signed(0.5f), rng.Signed(0.5f)};
    p.anchorB = {rng.Signed(0.5f), rng.Signed(0.5f)};
    p.separation = rng.Range(-0.02f, 0.02f);
    p.normalImpulse = rng.Range(0.0f, 1.0f);
    p.tangentImpulse = rng.Signed(0.3f);
    p.normalVelocity = 1234.5f;  // left alone unless the contact needs velocities
  }
  sim.friction = rng.Range(0.0f, 1.0f);
  sim.restitution = restitution;
  sim.rollingResistance = rng.Next() < 0.5f ? 0.0f : rng.Range(0.0f, 0.05f);
  sim.tangentSpeed = rng.Next() < 0.75f ? 0.0f : rng.Signed(1.0f);
  return sim;
}

kpBodyState MakeState(Lcg& rng, bool dynamic) {
  kpBodyState s = {};
  s.linearVelocity = {rng.Signed(-3.0f), rng.Signed(3.0f)};
  s.angularVelocity = rng.Signed(2.0f);
  s.flags = dynamic ? uint32_t(kp_isDynamicFlag) : 0u;
  s.deltaPosition = {rng.Signed(0.01f), rng.Signed(0.01f)};
  kpCosSin cs = kpComputeCosSin(rng.Signed(0.02f));
  s.deltaRotation = {cs.cosine, cs.sine};
  return s;
}

// Contact j uses states 2j and 2j + 1; every fourth B is static, every fifth kinematic.
Fixture MakeFixture(uint32_t seed, int count) {
  Lcg rng = {seed};
  Fixture f;
  for (int j = 0; j < count; ++j) {
    bool isStatic = j % 4 == 3;
    bool kinematic = j % 5 == 4;
    f.states.push_back(MakeState(rng, true));
    f.states.push_back(MakeState(rng, !kinematic));
    float restitution = rng.Next() < 0.4f ? rng.Range(0.1f, 0.8f) : 0.0f;
    f.sims.push_back(MakeSim(rng, j, 2 * j, isStatic ? -2 : 2 * j + 1, restitution, rng.Next() < 0.3f));
  }
  return f;
}

class ContactKernelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kpWorldDef def = kpDefaultWorldDef();
    def.restitutionIterations = 2;
    worldId_ = kpCreateWorld(&def);
    world_ = kpGetWorldFromId(worldId_);
  }
  void TearDown() override { kpDestroyWorld(worldId_); }

  // Runs every contact stage once over colour 0 at the given width, in place;
  // with restitutionOnly, only prepare, restitution and store.
  void Solve(Fixture& f, int width, bool restitutionOnly = false) {
    world_->simdWidth = width;
    int count = int(f.sims.size());
    int records = (count + width - 1) / width;
    int bytes = kpGetWideContactConstraintByteCount(width);
    std::vector<char> storage(size_t(bytes * records + 64));
    char* wide = storage.data() + (64 - reinterpret_cast<uintptr_t>(storage.data()) % 64);
    memset(wide, 0, size_t(bytes) * size_t(records));

    kpGraphColor colors[KP_GRAPH_COLOR_COUNT] = {};
    colors[0].constraints = wide;
    kpColorContactRange ranges[2] = {{0, count, f.sims.data()}, {records, 0, nullptr}};
    kpSetBitCountAndClear(&world_->taskContexts.data[0].hitEventBitSet, uint32_t(count));

    kpStepContext context{};
    kpPrepareStepContext(&context, world_, 1.0f / 60.0f, 4);
    context.graph = colors;
    context.states = f.states.data();
    context.wideConstraints = wide;
    context.colorContactRanges = ranges;
    context.wideConstraintCount = records;

    kpSolverBlock all{};
    all.startIndex = 0;
    all.count = int16_t(records);
    all.blockType = kp_contactBlock;
    all.colorIndex = 0xFF;
    kpSolverBlock colour{};
    colour.startIndex = 0;
    colour.count = int16_t(records);
    colour.blockType = kp_graphContactBlock;
    colour.colorIndex = 0;

    kpPrepareContacts_Wide(&all, &context);
    if (!restitutionOnly) {
      kpWarmStartContacts_Wide(&colour, &context);
      kpPushContacts_Wide(&colour, &context);
      kpSolveContacts_Wide(&colour, &context);
    }
    kpApplyRestitution_Wide(&colour, &context);
    kpApplyRestitution_Wide(&colour, &context);
    kpStoreImpulses_Wide(&all, &context, 0);
  }

  kpWorldId worldId_;
  kpWorld* world_;
};

TEST_F(ContactKernelTest, FourAndEightLanesGiveTheSameBits) {
  if (!kpIsAVX2Available()) GTEST_SKIP() << "no AVX2";
  for (bool propagate : {false, true}) {
    world_->enableRestitutionPropagation = propagate;
    for (uint32_t seed = 1; seed <= 20; ++seed) {
      // 13 contacts: a partly empty last record at both widths.
      Fixture narrow = MakeFixture(seed, 13);
      Fixture wide = narrow;
      Solve(narrow, 4);
      Solve(wide, 8);
      ASSERT_EQ(memcmp(narrow.states.data(), wide.states.data(), narrow.states.size() * sizeof(kpBodyState)), 0)
          << "seed " << seed << " propagate " << propagate;
      ASSERT_EQ(memcmp(narrow.sims.data(), wide.sims.data(), narrow.sims.size() * sizeof(kpContactSim)), 0)
          << "seed " << seed << " propagate " << propagate;
    }
  }
}

// Without warm starting a contact starts from no impulse: it comes out as the
// same contact warm started from stored impulses scaled to zero (signs kept).
TEST_F(ContactKernelTest, WarmStartingOffStartsFromZeroImpulses) {
  for (int width : {4, 8}) {
    if (width == 8 && !kpIsAVX2Available()) continue;
    for (uint32_t seed = 1; seed <= 5; ++seed) {
      Fixture cold = MakeFixture(seed, 13);
      Fixture zeroed = cold;
      for (kpContactSim& sim : zeroed.sims) {
        sim.manifold.rollingImpulse *= 0.0f;
        for (kpManifoldPoint& p : sim.manifold.points) {
          p.normalImpulse *= 0.0f;
          p.tangentImpulse *= 0.0f;
        }
      }
      world_->enableWarmStarting = false;
      Solve(cold, width);
      world_->enableWarmStarting = true;
      Solve(zeroed, width);
      ASSERT_EQ(memcmp(cold.states.data(), zeroed.states.data(), cold.states.size() * sizeof(kpBodyState)), 0)
          << "width " << width << " seed " << seed;
      ASSERT_EQ(memcmp(cold.sims.data(), zeroed.sims.data(), cold.sims.size() * sizeof(kpContactSim)), 0)
          << "width " << width << " seed " << seed;
    }
  }
}

// A contact without restitution or hit events shares its record first with
// contacts that have both, then with contacts that have neither: its bodies
// (zero signs included) and its manifold must come out the same.
TEST_F(ContactKernelTest, ContactResultDoesNotDependOnItsRecordNeighbours) {
  for (bool propagate : {false, true}) {
    world_->enableRestitutionPropagation = propagate;
    for (uint32_t seed = 1; seed <= 40; ++seed) {
      // Half the runs go straight from prepare to restitution, so the -0
      // velocities below reach the restitution pass unchanged.
      bool restitutionOnly = seed % 2 == 0;
      Fixture lively = MakeFixture(seed, 4);
      for (int j = 0; j < 4; ++j) {
        kpContactSim& sim = lively.sims[size_t(j)];
        sim.bodySimIndexB = 2 * j + 1;
        lively.states[2 * j + 1].flags = kp_isDynamicFlag;
        sim.restitution = j == 0 ? 0.0f : 0.5f;
        sim.simFlags = j == 0 ? kp_simTouchingFlag : kp_simTouchingFlag | kp_simEnableHitEvent;
      }
      // Velocities of -0 would turn into +0 under a zero impulse.
      lively.states[0].linearVelocity = {-0.0f, -0.0f};
      lively.states[1].linearVelocity = {-0.0f, -0.0f};
      lively.states[1].angularVelocity = -0.0f;
      lively.sims[0].manifold.normal = {1.0f, 0.0f};
      Fixture quiet = lively;
      for (int j = 1; j < 4; ++j) {
        quiet.sims[size_t(j)].restitution = 0.0f;
        quiet.sims[size_t(j)].simFlags = kp_simTouchingFlag;
      }
      Solve(lively, 4, restitutionOnly);
      Solve(quiet, 4, restitutionOnly);
      ASSERT_EQ(memcmp(&lively.states[0], &quiet.states[0], 2 * sizeof(kpBodyState)), 0) << "seed " << seed;
      ASSERT_EQ(memcmp(&lively.sims[0], &quiet.sims[0], sizeof(kpContactSim)), 0) << "seed " << seed;
      EXPECT_EQ(lively.sims[0].manifold.points[0].normalVelocity, 1234.5f);
    }
  }
}

// Five contacts: at width 4 the second record's three empty lanes (at width
// 8 the first record's three) read zeros and write nothing; a kinematic body
// is read but never written; and a dynamic body gets its velocity and
// nothing else, its deltas and flags staying as the position stage left them.
TEST_F(ContactKernelTest, OnlyTheVelocitiesOfDynamicBodiesAreWritten) {
  for (int width : {4, 8}) {
    if (width == 8 && !kpIsAVX2Available()) continue;
    Fixture f = MakeFixture(7, 5);
    ASSERT_EQ(f.states[9].flags, 0u);  // contact 4's B is kinematic
    Lcg rng = {99};
    f.states.push_back(MakeState(rng, true));
    f.states.push_back(MakeState(rng, true));
    std::vector<kpBodyState> before = f.states;
    Solve(f, width);
    EXPECT_EQ(memcmp(&f.states[9], &before[9], sizeof(kpBodyState)), 0) << "width " << width;
    EXPECT_EQ(memcmp(&f.states[10], &before[10], 2 * sizeof(kpBodyState)), 0) << "width " << width;
    EXPECT_NE(memcmp(&f.states[8], &before[8], sizeof(kpBodyState)), 0) << "width " << width;
    const size_t velocityBytes = offsetof(kpBodyState, flags);
    for (size_t i = 0; i < f.states.size(); ++i) {
      EXPECT_EQ(memcmp(reinterpret_cast<const char*>(&f.states[i]) + velocityBytes,
                       reinterpret_cast<const char*>(&before[i]) + velocityBytes, sizeof(kpBodyState) - velocityBytes),
                0)
          << "width " << width << ", state " << i;
    }
  }
}

TEST(ContactSolverLayout, WideRecordSizes) {
  EXPECT_EQ(kpGetWideContactConstraintByteCount(8), 1184);
  EXPECT_EQ(kpGetWideContactConstraintByteCount(4), 592);
  EXPECT_EQ(kpGetWideContactConstraintByteCount(16), 592);
}

}  // namespace
