// The pair update: new pairs equal a brute-force oracle over the fat boxes
// and the pair rules, contacts are created in ascending pair-key order with
// predictable ids, and the result does not depend on the worker count.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <set>
#include <vector>

#include "physics/world/broad_phase_pairs.h"
#include "physics/kp.h"
#include "physics/solver/scheduler.h"
#include "physics/world/world.h"
#include "tests/physics/world/world_checks.h"

namespace {

// Runs the pair update as the step does: fresh task budget before, the tree
// task finished after.
void UpdatePairs(kpWorld* world) {
  // Zeroing both task counters before the update lets a test read taskCount afterwards as the
  // number of tasks this one update started. Resetting the scheduler, when there is one, gives it
  // a fresh budget too.
  world->taskCount = 0;
  world->activeTaskCount = 0;
  if (world->scheduler != nullptr) kpResetScheduler(world->scheduler);
  kpUpdateBroadPhasePairs(world);
  // The update may leave the tree rebuild running as a user task. Finishing it here and giving
  // back its slot in activeTaskCount means the next call never sees an unfinished task.
  if (world->userTreeTask != nullptr) {
    world->finishTaskFcn(world->userTreeTask, world->userTaskContext);
    world->userTreeTask = nullptr;
    world->activeTaskCount -= 1;
  }
}

// Puts the smaller id in the high 32 bits, so the key does not depend on argument order. For
// example, PairKey(5, 2) and PairKey(2, 5) both give (2 << 32) | 5. Sorting such keys orders pairs
// by smaller id, then by larger id.
uint64_t PairKey(int a, int b) {
  return a < b ? (uint64_t(uint32_t(a)) << 32 | uint32_t(b)) : (uint64_t(uint32_t(b)) << 32 | uint32_t(a));
}

// Both axes use closed intervals, so boxes that only touch at an edge count as overlapping.
bool Overlaps(const kpAABB& a, const kpAABB& b) {
  return a.lowerBound.x <= b.upperBound.x && a.lowerBound.y <= b.upperBound.y && b.lowerBound.x <= a.upperBound.x &&
         b.lowerBound.y <= a.upperBound.y;
}

// The custom filter of the random scenes: a pure function of the two ids.
bool RejectSomePairs(kpShapeId a, kpShapeId b, void*) { return (a.index1 * 7 + b.index1 * 3) % 5 != 0; }

// Holds what the oracle needs from a shape's leaf: its fat box, whether the tree flagged it as
// moved, and which tree holds it.
struct ProxyView {
  kpAABB box;
  bool moved;
  int type;
};

// The low two bits of proxyKey pick the tree and the rest is the proxy id; key 13 is proxy 3 in
// tree 1. The returned type is the tree index, which the oracle compares with kpDynamicBody.
ProxyView ViewProxy(kpWorld* world, const kpShape& shape) {
  const kpDynamicTree& tree = world->broadPhase.trees[shape.proxyKey & 3];
  int proxyId = shape.proxyKey >> 2;
  const kpTreeNode& leaf = tree.nodes[tree.proxies[proxyId].node];
  return {leaf.aabb, (leaf.packed & kpTreeMovedFlag) != 0, shape.proxyKey & 3};
}

// The pair rules, written out independently of the engine: boxes overlap, a
// side moved, a side is dynamic, different bodies, no sensor, filters, shape
// types that have a manifold, the custom filter, and no contact yet.
std::vector<uint64_t> OraclePairs(kpWorld* world) {
  // Each unordered pair of shapes is visited once because b starts at a + 1. Freed slots (id -1)
  // and shapes without a proxy are skipped.
  std::vector<uint64_t> keys;
  for (int a = 0; a < world->shapes.count; ++a) {
    const kpShape& shapeA = world->shapes.data[a];
    if (shapeA.id == -1 || shapeA.proxyKey == -1) continue;
    ProxyView viewA = ViewProxy(world, shapeA);
    for (int b = a + 1; b < world->shapes.count; ++b) {
      const kpShape& shapeB = world->shapes.data[b];
      if (shapeB.id == -1 || shapeB.proxyKey == -1) continue;
      ProxyView viewB = ViewProxy(world, shapeB);
      // A pair needs at least one moved side, so two resting proxies never yield a new pair.
      // QuietStepDoesNothing and the static-shape test depend on this.
      if (!Overlaps(viewA.box, viewB.box) || !(viewA.moved || viewB.moved)) continue;
      // The tree index stands for the body type here, so pairs with no dynamic side are dropped:
      // static, kinematic or a mix of the two.
      if (viewA.type != kpDynamicBody && viewB.type != kpDynamicBody) continue;
      if (shapeA.bodyId == shapeB.bodyId || shapeA.sensorIndex != -1 || shapeB.sensorIndex != -1) continue;
      const kpFilter& fa = shapeA.filter;
      const kpFilter& fb = shapeB.filter;
      // A shared nonzero group overrides the masks: it accepts when positive and rejects when
      // negative. Otherwise each mask must admit the other's category. For category 1 with mask ~0
      // against category 2 with mask ~1, the check 1 & ~1 gives 0, so the pair is rejected.
      if (fa.groupIndex == fb.groupIndex && fa.groupIndex != 0) {
        if (fa.groupIndex < 0) continue;
      } else if ((fa.maskBits & fb.categoryBits) == 0 || (fa.categoryBits & fb.maskBits) == 0) {
        continue;
      }
      // Two segment-like shapes never pair, since they have no manifold.
      bool lineA = shapeA.type == kpSegmentShape || shapeA.type == kpChainSegmentShape;
      bool lineB = shapeB.type == kpSegmentShape || shapeB.type == kpChainSegmentShape;
      if (lineA && lineB) continue;
      // The filter is consulted only when a side enables custom filtering and a callback is set.
      // Calling RejectSomePairs directly matches the callback that BuildScene installs.
      if ((shapeA.enableCustomFiltering || shapeB.enableCustomFiltering) && world->customFilterFcn != nullptr &&
          !RejectSomePairs(kpMakeShapeId(world, a), kpMakeShapeId(world, b), nullptr)) {
        continue;
      }
      // Pairs already in the pair set are left out, so the list holds only the contacts this
      // update must add.
      if (kpContainsKey(&world->broadPhase.pairSet, PairKey(a, b))) continue;
      keys.push_back(PairKey(a, b));
    }
  }
  // The keys are sorted ascending because the update is expected to create contacts in key order.
  std::sort(keys.begin(), keys.end());
  return keys;
}

// The ids the next `count` contacts receive: freed ids last freed first, then new ones.
std::vector<int> NextContactIds(const kpIdPool& pool, int count) {
  // Free ids are popped from the end first. With freeIds [4, 9], freeCount 2, nextIndex 12 and
  // count 4, this yields 9, 4, 12, 13.
  std::vector<int> ids;
  for (int i = 0; i < count; ++i) {
    ids.push_back(i < pool.freeCount ? pool.freeIds[pool.freeCount - 1 - i] : pool.nextIndex + (i - pool.freeCount));
  }
  return ids;
}

// The shapes list keeps creation order with destroyed shapes erased, so ShuffleProxies only picks
// live shapes.
struct RandomScene {
  kpWorldId worldId;
  kpWorld* world;
  std::vector<kpShapeId> shapes;
};

// Both box dimensions are drawn from 0.1 to 0.8.
kpPolygon RandomBox(std::mt19937& rng) {
  std::uniform_real_distribution<float> size(0.1f, 0.8f);
  return kpMakeBox(size(rng), size(rng));
}

// Adds one body of a random type with one or two random shapes.
void AddRandomBody(RandomScene& scene, std::mt19937& rng) {
  std::uniform_real_distribution<float> position(-8.0f, 8.0f);
  std::uniform_int_distribution<int> pick(0, 99);
  kpBodyDef bodyDef = kpDefaultBodyDef();
  int roll = pick(rng);
  // A roll of 0 to 24 gives a static body (25%), 25 to 39 a kinematic body (15%), and the rest a
  // dynamic body (60%).
  bodyDef.type = roll < 25 ? kpStaticBody : (roll < 40 ? kpKinematicBody : kpDynamicBody);
  bodyDef.position = {position(rng), position(rng)};
  kpBodyId bodyId = kpCreateBody(scene.worldId, &bodyDef);
  // About 15% of bodies get two shapes. The second shape sits 0.5 further along x on the same
  // body.
  int shapeCount = pick(rng) < 15 ? 2 : 1;
  for (int s = 0; s < shapeCount; ++s) {
    kpShapeDef shapeDef = kpDefaultShapeDef();
    // The rolls are about 8% sensors, 20% custom filtering and 30% forced contact creation.
    shapeDef.isSensor = pick(rng) < 8;
    shapeDef.enableSensorEvents = shapeDef.isSensor;
    shapeDef.enableCustomFiltering = pick(rng) < 20;
    shapeDef.invokeContactCreation = pick(rng) < 30;
    // In 15% of shapes the category is one of the three low bits and the mask clears one of those
    // bits, so some pairs fail the mask rule. Another 15% get group -1 or 1 with a mask of none or
    // all, to test the group override. The rest keep the default filter.
    int filterRoll = pick(rng);
    if (filterRoll < 15) {
      shapeDef.filter.categoryBits = uint64_t(1) << (pick(rng) % 3);
      shapeDef.filter.maskBits = ~(uint64_t(1) << (pick(rng) % 3));
    } else if (filterRoll < 30) {
      shapeDef.filter.groupIndex = pick(rng) % 2 == 0 ? -1 : 1;
      shapeDef.filter.maskBits = pick(rng) % 2 == 0 ? 0 : ~uint64_t(0);
    }
    kpVec2 offset = {0.5f * float(s), 0.0f};
    // Values 0, 1 and 2 give a circle, capsule and segment; 3 and 4 give a box, so boxes come up
    // two times in five.
    int typeRoll = pick(rng) % 5;
    kpShapeId shapeId;
    if (typeRoll == 0) {
      // The radius ranges from 0.2 to 1.19.
      kpCircle circle = {offset, 0.2f + 0.01f * float(pick(rng))};
      shapeId = kpCreateCircleShape(bodyId, &shapeDef, &circle);
    } else if (typeRoll == 1) {
      kpCapsule capsule = {offset, {offset.x + 0.6f, offset.y + 0.3f}, 0.15f};
      shapeId = kpCreateCapsuleShape(bodyId, &shapeDef, &capsule);
    } else if (typeRoll == 2) {
      kpSegment segment = {offset, {offset.x + 1.2f, offset.y - 0.4f}};
      shapeId = kpCreateSegmentShape(bodyId, &shapeDef, &segment);
    } else {
      kpPolygon box = RandomBox(rng);
      shapeId = kpCreatePolygonShape(bodyId, &shapeDef, &box);
    }
    scene.shapes.push_back(shapeId);
  }
}

RandomScene BuildScene(uint32_t seed, int workerCount, int bodyCount) {
  // The rng stream depends only on the seed, so a seed and body count ask for the same bodies and
  // shapes whatever the worker count.
  std::mt19937 rng(seed);
  kpWorldDef worldDef = kpDefaultWorldDef();
  worldDef.workerCount = workerCount;
  RandomScene scene;
  scene.worldId = kpCreateWorld(&worldDef);
  scene.world = kpGetWorldFromId(scene.worldId);
  // The callback is installed on every scene, but it only matters for shapes with
  // enableCustomFiltering set.
  kpWorld_SetCustomFilterCallback(scene.worldId, RejectSomePairs, nullptr);
  for (int i = 0; i < bodyCount; ++i) AddRandomBody(scene, rng);
  return scene;
}

// Moves a random subset of proxies, static ones included, by random offsets;
// destroys a few shapes and adds a few bodies, whose static shapes are
// flagged only when they force pair creation.
void ShuffleProxies(RandomScene& scene, std::mt19937& rng) {
  std::uniform_int_distribution<int> pick(0, 99);
  std::uniform_real_distribution<float> step(-1.5f, 1.5f);
  kpWorld* world = scene.world;
  for (kpShapeId id : scene.shapes) {
    // index1 is one-based, so the slot is index1 - 1.
    kpShape* shape = world->shapes.data + (id.index1 - 1);
    // About 30% of the proxied shapes are moved.
    if (shape->proxyKey == -1 || pick(rng) >= 30) continue;
    kpVec2 d = {step(rng), step(rng)};
    // The world's fat box and the tree leaf get the same shifted box. This keeps the oracle, which
    // reads the leaf, consistent with DropSeparatedContacts, which reads fatBoxes.
    kpAABB box = world->fatBoxes.data[shape->id];
    box.lowerBound = {box.lowerBound.x + d.x, box.lowerBound.y + d.y};
    box.upperBound = {box.upperBound.x + d.x, box.upperBound.y + d.y};
    world->fatBoxes.data[shape->id] = box;
    kpBroadPhase_MoveProxy(&world->broadPhase, shape->proxyKey, box);
  }
  for (int i = 0; i < 3; ++i) {
    // Erasing the destroyed id keeps later moves and picks off a freed shape slot.
    size_t victim = size_t(pick(rng)) % scene.shapes.size();
    kpDestroyShape(scene.shapes[victim], false);
    scene.shapes.erase(scene.shapes.begin() + std::ptrdiff_t(victim));
  }
  // Bodies added after the destroys may land in freed shape slots.
  for (int i = 0; i < 4; ++i) AddRandomBody(scene, rng);
}

// Destroys the contacts whose fat boxes separated, as the step does, so
// that freed ids and pair-set removals take part in later rounds.
void DropSeparatedContacts(kpWorld* world) {
  // Every contact slot is scanned; a contactId of -1 marks a free slot.
  for (int id = 0; id < world->contacts.count; ++id) {
    kpContact* contact = world->contacts.data + id;
    if (contact->contactId == -1) continue;
    // Separation is judged on fat boxes, the same boxes the pairs came from. Each destroyed
    // contact returns its id to the pool that NextContactIds predicts from.
    if (!Overlaps(world->fatBoxes.data[contact->shapeIdA], world->fatBoxes.data[contact->shapeIdB])) {
      kpDestroyContact(world, contact);
    }
  }
}

struct CreatedContact {
  int id;
  int shapeIdA;
  int shapeIdB;
  // The defaulted equality lets the worker-count test compare whole creation logs.
  bool operator==(const CreatedContact&) const = default;
};

// Runs rounds of moves and pair updates, checking every round against the
// oracle, and returns every contact created, in creation order.
std::vector<CreatedContact> RunRounds(uint32_t seed, int workerCount, int bodyCount, int rounds) {
  RandomScene scene = BuildScene(seed, workerCount, bodyCount);
  kpWorld* world = scene.world;
  // This second rng is seeded from the seed mixed with a constant, so the shuffles follow their
  // own stream yet stay fixed per seed.
  std::mt19937 rng(seed ^ 0x9E3779B9u);
  std::vector<CreatedContact> created;
  for (int round = 0; round < rounds; ++round) {
    // Round 0 checks the freshly built scene before anything moves.
    if (round > 0) {
      ShuffleProxies(scene, rng);
      DropSeparatedContacts(world);
    }
    // The oracle and the predicted ids must be taken before the update, because it changes both
    // the pair set and the id pool.
    std::vector<uint64_t> expected = OraclePairs(world);
    std::vector<int> ids = NextContactIds(world->contactIdPool, int(expected.size()));
    // The live contact count is the ids handed out minus the ids sitting free.
    int liveBefore = world->contactIdPool.nextIndex - world->contactIdPool.freeCount;

    UpdatePairs(world);

    // Exactly the oracle's number of contacts must be added: none missing and none extra.
    EXPECT_EQ(world->contactIdPool.nextIndex - world->contactIdPool.freeCount, liveBefore + int(expected.size()))
        << "seed " << seed << " round " << round;
    for (size_t i = 0; i < expected.size(); ++i) {
      // The i-th predicted id must hold the i-th smallest key, tying creation order to key order.
      const kpContact& contact = world->contacts.data[ids[i]];
      EXPECT_EQ(PairKey(contact.shapeIdA, contact.shapeIdB), expected[i])
          << "seed " << seed << " round " << round << " contact " << i;
      created.push_back({ids[i], contact.shapeIdA, contact.shapeIdB});
    }
    EXPECT_EQ(world_checks::CheckWorld(world), "");
    // The update must leave movedPairs null afterwards.
    EXPECT_EQ(world->broadPhase.movedPairs, nullptr);
  }
  kpDestroyWorld(scene.worldId);
  return created;
}

#ifdef KESTU_SANITIZE
// Sanitized builds run fewer scenes.
constexpr int kSceneCount = 3;
#else
constexpr int kSceneCount = 12;
#endif

TEST(BroadPhasePairs, NewPairsMatchTheOracleInKeyOrder) {
  for (uint32_t seed = 1; seed <= uint32_t(kSceneCount); ++seed) {
    // Bodies grow from 80 to 60 + 20 × kSceneCount with the seed. The non-empty check keeps a
    // scene with no contacts from passing for free.
    std::vector<CreatedContact> created = RunRounds(seed, 1, 60 + int(seed) * 20, 6);
    EXPECT_FALSE(created.empty());
  }
}

TEST(BroadPhasePairs, ContactsDoNotDependOnTheWorkerCount) {
  // This runs kSceneCount / 2 seeds: 6 normally, 1 when sanitized.
  for (uint32_t seed = 100; seed < 100 + uint32_t(kSceneCount) / 2; ++seed) {
    std::vector<CreatedContact> one = RunRounds(seed, 1, 300, 4);
    // Contact ids and shape ids must match the single-worker run for both 2 and 8 workers.
    for (int workers : {2, 8}) EXPECT_EQ(RunRounds(seed, workers, 300, 4), one) << "workers " << workers;
  }
}

}  // namespace

namespace {

TEST(BroadPhasePairs, RadixSortAgreesWithStdSort) {
  std::mt19937_64 rng(7);
  std::vector<std::vector<uint64_t>> cases = {
      {},
      {42},
      {3, 1, 2},
      {0x100000002, 0x100000001, 0x0FFFFFFFF, 0x100000002, 0},  // duplicates and a zero
  };
  std::vector<uint64_t> lowByteOnly;  // seven of the eight passes have nothing to do
  // All keys share the bits above the low byte; only the low byte varies.
  for (int i = 0; i < 200; ++i) lowByteOnly.push_back(0x0000000500000000 | uint64_t(rng() & 0xFF));
  cases.push_back(lowByteOnly);
  std::vector<uint64_t> wide;
  for (int i = 0; i < 1000; ++i) wide.push_back(rng());
  cases.push_back(wide);
  std::vector<uint64_t> pairKeys;  // the shape of real keys: small ids in both halves
  for (int i = 0; i < 1000; ++i) pairKeys.push_back(uint64_t(rng() % 300) << 32 | (rng() % 5000));
  cases.push_back(pairKeys);

  for (const std::vector<uint64_t>& input : cases) {
    std::vector<uint64_t> keys = input;
    // temp is one longer than keys, so even the empty case passes a real buffer. The result is
    // read back from keys.
    std::vector<uint64_t> temp(keys.size() + 1);
    kpRadixSortKeys(keys.data(), temp.data(), int(keys.size()));
    std::vector<uint64_t> expected = input;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(keys, expected) << "case of " << input.size() << " keys";
  }
}

// A world with one dynamic circle and the shapes a test adds.
struct SmallWorld {
  kpWorldId worldId;
  kpWorld* world;
  // The world has no bodies until a test adds them.
  explicit SmallWorld(int workerCount = 1) {
    kpWorldDef def = kpDefaultWorldDef();
    def.workerCount = workerCount;
    worldId = kpCreateWorld(&def);
    world = kpGetWorldFromId(worldId);
  }
  ~SmallWorld() { kpDestroyWorld(worldId); }

  // Each circle gets its own body, so two circles share a body only when a test builds that
  // directly.
  kpShapeId AddCircle(kpBodyType type, kpVec2 position, const kpShapeDef& shapeDef, float radius = 0.5f) {
    kpBodyDef bodyDef = kpDefaultBodyDef();
    bodyDef.type = type;
    bodyDef.position = position;
    kpBodyId bodyId = kpCreateBody(worldId, &bodyDef);
    kpCircle circle = {{0.0f, 0.0f}, radius};
    return kpCreateCircleShape(bodyId, &shapeDef, &circle);
  }

  int LiveContacts() const { return world->contactIdPool.nextIndex - world->contactIdPool.freeCount; }

  // The pair set is keyed by zero-based shape slots, hence index1 - 1.
  bool HasContact(kpShapeId a, kpShapeId b) const {
    return kpContainsKey(&world->broadPhase.pairSet, PairKey(a.index1 - 1, b.index1 - 1));
  }

  // Shifts the fat box and the leaf together, as ShuffleProxies does.
  void MoveShape(kpShapeId id, kpVec2 delta) {
    kpShape* shape = world->shapes.data + (id.index1 - 1);
    kpAABB box = world->fatBoxes.data[shape->id];
    box.lowerBound = {box.lowerBound.x + delta.x, box.lowerBound.y + delta.y};
    box.upperBound = {box.upperBound.x + delta.x, box.upperBound.y + delta.y};
    world->fatBoxes.data[shape->id] = box;
    kpBroadPhase_MoveProxy(&world->broadPhase, shape->proxyKey, box);
  }
};

TEST(BroadPhasePairs, QuietStepDoesNothing) {
  SmallWorld w;
  kpShapeDef def = kpDefaultShapeDef();
  // Two circles of radius 0.5 whose centers are 0.6 apart overlap.
  kpShapeId a = w.AddCircle(kpDynamicBody, {0.0f, 0.0f}, def);
  kpShapeId b = w.AddCircle(kpDynamicBody, {0.6f, 0.0f}, def);
  // Enough lone leaves that the rebuild is handed to a task, whose count
  // shows whether the update ran.
  // NOLINTNEXTLINE(bugprone-integer-division): whole rows
  for (int i = 0; i < 300; ++i) w.AddCircle(kpDynamicBody, {10.0f + 3.0f * float(i % 20), 3.0f * float(i / 20)}, def);
  // The first update pairs a and b and hands the rebuild of 302 leaves to a task.
  UpdatePairs(w.world);
  EXPECT_TRUE(w.HasContact(a, b));
  EXPECT_GT(w.world->taskCount, 0);

  // Nothing flagged and both moving trees ordered after the rebuild: no
  // search, no task, no contact.
  UpdatePairs(w.world);
  // A second update with nothing moved starts no task and adds no contact.
  EXPECT_EQ(w.world->taskCount, 0);
  EXPECT_EQ(w.LiveContacts(), 1);
}

TEST(BroadPhasePairs, SmallTreesAreRebuiltWithoutATask) {
  // Even with four workers, two leaves are too few to start a task.
  SmallWorld w(4);
  kpShapeDef def = kpDefaultShapeDef();
  kpShapeId a = w.AddCircle(kpDynamicBody, {0.0f, 0.0f}, def);
  kpShapeId b = w.AddCircle(kpDynamicBody, {0.6f, 0.0f}, def);
  UpdatePairs(w.world);
  EXPECT_TRUE(w.HasContact(a, b));
  EXPECT_EQ(w.world->taskCount, 0);
  // The inline rebuild still leaves the dynamic tree ordered.
  EXPECT_TRUE(w.world->broadPhase.trees[kpDynamicBody].ordered);
}

TEST(BroadPhasePairs, StaticShapesPairOnlyWhenForcedOrWhenSomethingMoves) {
  for (bool forced : {false, true}) {
    SmallWorld w;
    kpShapeDef def = kpDefaultShapeDef();
    kpShapeId ball = w.AddCircle(kpDynamicBody, {0.0f, 0.0f}, def);
    // This first update spends the ball's moved flag before the ground appears.
    UpdatePairs(w.world);  // the ball's flag is spent
    kpShapeDef groundDef = kpDefaultShapeDef();
    groundDef.invokeContactCreation = forced;
    kpShapeId ground = w.AddCircle(kpStaticBody, {0.0f, -0.8f}, groundDef);
    // Only the new static proxy is fresh here, so a pair forms only when the ground forces contact
    // creation.
    UpdatePairs(w.world);
    EXPECT_EQ(w.HasContact(ball, ground), forced) << "forced " << forced;
    // Moving the ball makes it a moved side, so the pair forms in both cases. One live contact
    // shows the forced case did not get a duplicate.
    w.MoveShape(ball, {0.0f, -0.01f});
    UpdatePairs(w.world);
    EXPECT_TRUE(w.HasContact(ball, ground)) << "forced " << forced;
    EXPECT_EQ(w.LiveContacts(), 1);
  }
}

TEST(BroadPhasePairs, PairRulesDecideWhichOverlapsBecomeContacts) {
  struct Case {
    const char* name;
    kpFilter filterA;
    kpFilter filterB;
    bool sensorB;
    bool sameBody;
    kpBodyType typeB;
    bool expected;
  };
  const kpFilter open = {1, ~uint64_t(0), 0};
  const Case cases[] = {
      {"default filters", open, open, false, false, kpDynamicBody, true},
      {"mask excludes category", {1, ~uint64_t(0), 0}, {2, ~uint64_t(1), 0}, false, false, kpDynamicBody, false},
      {"positive group beats masks", {1, 0, 3}, {2, 0, 3}, false, false, kpDynamicBody, true},
      {"negative group beats masks", {1, ~uint64_t(0), -3}, {1, ~uint64_t(0), -3}, false, false, kpDynamicBody, false},
      {"different groups use masks", {1, 0, 3}, {1, ~uint64_t(0), 4}, false, false, kpDynamicBody, false},
      {"sensor", open, open, true, false, kpDynamicBody, false},
      {"same body", open, open, false, true, kpDynamicBody, false},
      {"dynamic against static", open, open, false, false, kpStaticBody, true},
      {"dynamic against kinematic", open, open, false, false, kpKinematicBody, true},
  };
  // Each case uses a fresh world, so no contact carries over.
  for (const Case& c : cases) {
    SmallWorld w;
    kpShapeDef defA = kpDefaultShapeDef();
    defA.filter = c.filterA;
    kpShapeDef defB = kpDefaultShapeDef();
    defB.filter = c.filterB;
    defB.isSensor = c.sensorB;
    kpShapeId a = w.AddCircle(kpDynamicBody, {0.0f, 0.0f}, defA);
    kpShapeId b;
    if (c.sameBody) {
      kpCircle circle = {{0.3f, 0.0f}, 0.5f};
      // The same-body case puts b on a's own body, 0.3 to the side.
      b = kpCreateCircleShape(kpMakeBodyId(w.world, w.world->shapes.data[a.index1 - 1].bodyId), &defB, &circle);
    } else {
      b = w.AddCircle(c.typeB, {0.6f, 0.0f}, defB);
    }
    UpdatePairs(w.world);
    EXPECT_EQ(w.HasContact(a, b), c.expected) << c.name;
    EXPECT_EQ(w.LiveContacts(), c.expected ? 1 : 0) << c.name;
  }
}

// The global counter is reset just before the update it measures.
int g_filterCalls = 0;
bool CountingFilter(kpShapeId, kpShapeId, void*) {
  g_filterCalls += 1;
  return true;
}

TEST(BroadPhasePairs, ExistingPairIsNotOfferedToTheCustomFilterAgain) {
  SmallWorld w;
  kpWorld_SetCustomFilterCallback(w.worldId, CountingFilter, nullptr);
  kpShapeDef def = kpDefaultShapeDef();
  def.enableCustomFiltering = true;
  kpShapeId a = w.AddCircle(kpDynamicBody, {0.0f, 0.0f}, def);
  kpShapeId b = w.AddCircle(kpDynamicBody, {0.6f, 0.0f}, def);
  g_filterCalls = 0;
  UpdatePairs(w.world);
  // One call for the one new pair.
  EXPECT_EQ(g_filterCalls, 1);
  EXPECT_TRUE(w.HasContact(a, b));
  // Both shapes are flagged as moved and still overlap. Since the pair set already holds the pair,
  // the filter is not asked again and the count stays 1.
  w.MoveShape(a, {0.05f, 0.0f});
  w.MoveShape(b, {-0.05f, 0.0f});
  UpdatePairs(w.world);
  EXPECT_EQ(g_filterCalls, 1);
  EXPECT_EQ(w.LiveContacts(), 1);
}

}  // namespace
