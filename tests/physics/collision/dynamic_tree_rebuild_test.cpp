// Tests of dynamic tree rebuilds and refits, and of overlap and cast traversals in their pinned order.
#include <gtest/gtest.h>

#include "tests/physics/collision/dynamic_tree_checks.h"
#include "physics/kp.h"

using namespace tree_checks;

namespace {

struct Tree {
  kpDynamicTree t;
  explicit Tree(int capacity = 16) { kpCreateDynamicTreeInternal(&t, capacity); }
  ~Tree() { kpDestroyDynamicTreeInternal(&t); }
  int Add(kpAABB box, uint64_t category = ~0ull) { return kpCreateTreeProxy(&t, box, category, 0); }
  const kpTreeNode& operator[](int i) const { return t.nodes[i]; }
};

// Child pair of every internal node and proxy of every leaf, by node index.
std::vector<int> Shape(const kpDynamicTree& t) {
  std::vector<int> shape;
  for (int k = 0; k < t.nodeCount; ++k)
    shape.push_back(IsLeaf(t.nodes[k]) ? -Index(t.nodes[k]) - 10 : Index(t.nodes[k]));
  return shape;
}
constexpr int L(int proxy) { return -proxy - 10; }
constexpr int kEmpty = -int(kpTreeIndexMask) - 10;

// Two clusters: A (ids 0, 1) and B (ids 2, 3). Insertion leaves the tree
// unordered: root -> pair 4 = {A at 4 -> pair 2, B at 5 -> pair 6}.
void AddClusters(Tree& tree) {
  tree.Add(MakeBox(0, 0, 1, 1));
  tree.Add(MakeBox(1, 0, 2, 1));
  tree.Add(MakeBox(10, 0, 11, 1));
  tree.Add(MakeBox(11, 0, 12, 1));
}

// After an enlarged L1 and a rotation: root -> 2; 2 -> 4 and L3; 3 = L1
// (flagged); 4 -> L2, L4. Node 2 is an unflagged kept subtree.
void AddRotatedFixture(Tree& tree) {
  tree.Add(MakeBox(0, 0, 1, 1));
  tree.Add(MakeBox(10, 0, 11, 1));
  tree.Add(MakeBox(1, 0, 2, 1));
  kpDynamicTree_EnlargeProxy(&tree.t, 0, MakeBox(0, 0, 12, 1));
  tree.Add(MakeBox(10, 1, 11, 2));
}

struct Collected {
  std::vector<int> ids;
  int stopAfter = -1;
};

bool Collect(int id, uint64_t, void* context) {
  auto* c = static_cast<Collected*>(context);
  c->ids.push_back(id);
  return int(c->ids.size()) != c->stopAfter;
}

float CollectRay(const kpRayCastInput&, int id, uint64_t, void* context) {
  auto* c = static_cast<Collected*>(context);
  c->ids.push_back(id);
  return int(c->ids.size()) == c->stopAfter ? 0.0f : -1.0f;
}

float CollectBox(const kpBoxCastInput&, int id, uint64_t, void* context) {
  auto* c = static_cast<Collected*>(context);
  c->ids.push_back(id);
  return int(c->ids.size()) == c->stopAfter ? 0.0f : -1.0f;
}

}  // namespace

TEST(DynamicTreeRebuild, FullRebuildSplitsAtTheMidpointOfTheCentres) {
  Tree tree;
  AddRotatedFixture(tree);
  EXPECT_EQ(kpDynamicTree_Rebuild(&tree.t, true), 4);
  // Items in traversal order L1, L3, L2, L4; x splits at 6 then at 8.25.
  EXPECT_EQ(Shape(tree.t), (std::vector<int>{2, kEmpty, L(2), 4, L(0), 6, L(1), L(3)}));
  EXPECT_EQ(tree.t.parents[4], 3);
  EXPECT_EQ(tree.t.parents[6], 5);
  EXPECT_EQ(kpDynamicTree_GetHeight(&tree.t), 3);
  for (int k = 0; k < tree.t.nodeCount; ++k) EXPECT_FALSE(IsMoved(tree[k])) << k;
  EXPECT_TRUE(tree.t.ordered);
  EXPECT_EQ(tree.t.freeList, -1);
  EXPECT_EQ(Validate(tree.t), "");
}

TEST(DynamicTreeRebuild, PartialRebuildKeepsUnflaggedSubtreesWhole) {
  Tree tree;
  AddRotatedFixture(tree);
  EXPECT_EQ(kpDynamicTree_Rebuild(&tree.t, false), 2);
  EXPECT_EQ(Shape(tree.t), (std::vector<int>{2, kEmpty, 4, L(0), 6, L(2), L(1), L(3)}));
  int moved[4];
  EXPECT_EQ(kpDynamicTree_GatherMovedProxies(&tree.t, moved), 0);
  EXPECT_EQ(Validate(tree.t), "");
}

TEST(DynamicTreeRebuild, RebuildWithoutFlagsCopiesOnlyAnUnorderedTree) {
  Tree tree;
  AddClusters(tree);
  ASSERT_FALSE(tree.t.ordered);
  EXPECT_EQ(Shape(tree.t), (std::vector<int>{4, kEmpty, L(0), L(1), 2, 6, L(2), L(3)}));
  EXPECT_EQ(kpDynamicTree_Rebuild(&tree.t, false), 1);
  EXPECT_EQ(Shape(tree.t), (std::vector<int>{2, kEmpty, 4, 6, L(0), L(1), L(2), L(3)}));
  EXPECT_TRUE(tree.t.ordered);
  EXPECT_EQ(Validate(tree.t), "");

  uint64_t before = Digest(tree.t);
  EXPECT_EQ(kpDynamicTree_Rebuild(&tree.t, false), 0);
  EXPECT_EQ(Digest(tree.t), before);
}

TEST(DynamicTreeRebuild, SmallAndDegenerateItemSets) {
  {
    Tree tree;
    kpCreateTreeProxyInternal(&tree.t, MakeBox(0, 0, 1, 1), 1, 0, true);
    EXPECT_EQ(kpDynamicTree_Rebuild(&tree.t, true), 1);
    EXPECT_EQ(tree[0].packed, kpTreeLeafFlag);
    EXPECT_EQ(tree.t.nodeCount, 2);
  }
  {
    Tree tree;
    tree.Add(MakeBox(5, 0, 6, 1));
    tree.Add(MakeBox(0, 0, 1, 1));
    EXPECT_EQ(kpDynamicTree_Rebuild(&tree.t, true), 2);
    EXPECT_EQ(Shape(tree.t), (std::vector<int>{2, kEmpty, L(0), L(1)}));
  }
  {
    // Equal extents split on y: the x split would group the first two instead.
    Tree tree;
    tree.Add(MakeBox(0, 0, 0, 0));
    tree.Add(MakeBox(2, 0.5f, 2, 0.5f));
    tree.Add(MakeBox(0.5f, 2, 0.5f, 2));
    EXPECT_EQ(kpDynamicTree_Rebuild(&tree.t, true), 3);
    EXPECT_EQ(Shape(tree.t), (std::vector<int>{2, kEmpty, 4, L(2), L(1), L(0)}));
  }
  {
    // Identical centres partition nothing: each range splits at half its count.
    Tree tree;
    for (int i = 0; i < 5; ++i) tree.Add(MakeBox(0, 0, 1, 1));
    EXPECT_EQ(kpDynamicTree_Rebuild(&tree.t, true), 5);
    std::vector<int> shape = Shape(tree.t);
    EXPECT_EQ(shape[0], 2);
    EXPECT_EQ(shape[2], 4);
    EXPECT_EQ(shape[3], 6);
    EXPECT_EQ(shape[7], 8);
    EXPECT_EQ(kpDynamicTree_GetHeight(&tree.t), 3);
    EXPECT_EQ(Validate(tree.t), "");
  }
}

// The median split exactly as first written: bounds in index order, the
// midpoint of the longer axis, and the Hoare exchanges.
int ReferencePartitionMid(int* indices, kpVec2* centers, int count) {
  kpVec2 lower = centers[0], upper = centers[0];
  for (int i = 1; i < count; ++i) {
    lower = kpMin(lower, centers[i]);
    upper = kpMax(upper, centers[i]);
  }
  bool splitX = (upper.x - lower.x) > (upper.y - lower.y);
  float pivot = splitX ? (lower.x + upper.x) * 0.5f : 0.5f * (lower.y + upper.y);
  auto key = [&](int k) { return splitX ? centers[k].x : centers[k].y; };
  int i = 0, j = count;
  while (i < j) {
    while (i < j && key(i) < pivot) ++i;
    while (i < j && key(j - 1) >= pivot) --j;
    if (i < j) {
      std::swap(indices[i], indices[j - 1]);
      std::swap(centers[i], centers[j - 1]);
      ++i;
      --j;
    }
  }
  return (0 < i && i < count) ? i : count / 2;
}

// The split reaches every tree in a snapshot: whatever the centres, the
// split point and the order of indices and centres (zero signs and NaN
// payloads included) must be those of the literal scheme.
TEST(DynamicTreeRebuild, PartitionMatchesTheLiteralSchemeBitForBit) {
  struct Case {
    const char* name;
    float (*value)(Rng&);
  };
  const Case cases[] = {
      {"spread reals", [](Rng& rng) { return rng.Real(-50.0f, 50.0f); }},
      {"few distinct values", [](Rng& rng) { return float(rng.Int(4)); }},
      {"signed zeros", [](Rng& rng) { return rng.Int(3) == 0 ? 0.25f : (rng.Int(2) == 0 ? 0.0f : -0.0f); }},
      {"NaNs among reals", [](Rng& rng) { return rng.Int(40) == 0 ? std::nanf("") : rng.Real(-1.0f, 1.0f); }},
      {"infinities among reals",
       [](Rng& rng) {
         int pick = rng.Int(30);
         return pick == 0 ? INFINITY : (pick == 1 ? -INFINITY : rng.Real(-1.0f, 1.0f));
       }},
      {"denormals", [](Rng& rng) { return std::ldexp(float(rng.Int(64)), -149); }},
  };
  for (const Case& c : cases) {
    Rng rng(11);
    for (int round = 0; round < 300; ++round) {
      int count = 3 + rng.Int(round < 150 ? 12 : 400);
      std::vector<int> indices(static_cast<size_t>(count));
      std::vector<kpVec2> centers(static_cast<size_t>(count));
      for (int k = 0; k < count; ++k) {
        indices[size_t(k)] = k;
        float x = c.value(rng);
        // Half the rounds spread y wider, so both axes get split.
        float y = round % 2 == 0 ? c.value(rng) : 3.0f * c.value(rng);
        centers[size_t(k)] = {x, y};
      }
      std::vector<int> expectedIndices = indices;
      std::vector<kpVec2> expectedCenters = centers;
      int expected = ReferencePartitionMid(expectedIndices.data(), expectedCenters.data(), count);
      int got = kpPartitionMid(indices.data(), centers.data(), count);
      ASSERT_EQ(got, expected) << c.name << ", round " << round;
      ASSERT_EQ(indices, expectedIndices) << c.name << ", round " << round;
      ASSERT_EQ(memcmp(centers.data(), expectedCenters.data(), centers.size() * sizeof(kpVec2)), 0)
          << c.name << ", round " << round;
    }
  }
}

// A leaf shrunk in place whose flags were cleared without a refit leaves its
// ancestors wide; a later refit must not touch them, as every peer keeps them.
TEST(DynamicTreeRebuild, RefitRecomputesOnlyFlaggedBoxes) {
  for (bool ordered : {false, true}) {
    SCOPED_TRACE(ordered);
    Tree tree;
    AddClusters(tree);
    if (ordered) kpDynamicTree_Rebuild(&tree.t, false);
    ASSERT_EQ(tree.t.ordered, ordered);
    int clusterA = tree.t.parents[tree.t.proxies[0].node];
    int clusterB = tree.t.parents[tree.t.proxies[3].node];
    kpDynamicTree_MarkProxyMoved(&tree.t, 0, MakeBox(0.25f, 0.25f, 0.75f, 0.75f));
    kpDynamicTree_ClearMoved(&tree.t);
    kpDynamicTree_MarkProxyMoved(&tree.t, 3, MakeBox(11, 0, 14, 3));
    kpDynamicTree_Refit(&tree.t);

    const kpAABB expectA = MakeBox(0, 0, 2, 1), expectB = MakeBox(10, 0, 14, 3), expectRoot = MakeBox(0, 0, 14, 3);
    EXPECT_EQ(memcmp(&tree[clusterA].aabb, &expectA, sizeof(kpAABB)), 0);
    EXPECT_EQ(memcmp(&tree[clusterB].aabb, &expectB, sizeof(kpAABB)), 0);
    EXPECT_EQ(memcmp(&tree[0].aabb, &expectRoot, sizeof(kpAABB)), 0);
    EXPECT_TRUE(IsMoved(tree[0]) && IsMoved(tree[clusterB]) && !IsMoved(tree[clusterA]));
    EXPECT_EQ(Validate(tree.t), "");
  }
}

TEST(DynamicTreeRebuild, Statistics) {
  Tree tree;
  EXPECT_EQ(kpDynamicTree_GetHeight(&tree.t), 0);
  EXPECT_EQ(kpDynamicTree_GetAreaRatio(&tree.t), 0.0f);
  kpAABB zero = kpDynamicTree_GetRootBounds(&tree.t);
  EXPECT_TRUE(zero.lowerBound.x == 0 && zero.lowerBound.y == 0 && zero.upperBound.x == 0 && zero.upperBound.y == 0);
  AddClusters(tree);
  kpDynamicTree_Rebuild(&tree.t, false);
  EXPECT_EQ(kpDynamicTree_GetHeight(&tree.t), 2);
  EXPECT_EQ(kpDynamicTree_GetAreaRatio(&tree.t), 12.0f / 26.0f);
}

TEST(DynamicTreeQuery, OverlapVisitsInTraversalOrderAndStopsOnRequest) {
  Tree tree;
  AddRotatedFixture(tree);
  Collected all;
  kpAABB everything = MakeBox(-1, -1, 20, 20);
  kpTreeStats stats = kpDynamicTree_OverlapAABB(&tree.t, everything, ~0ull, Collect, &all);
  EXPECT_EQ(all.ids, (std::vector<int>{0, 2, 1, 3}));
  EXPECT_EQ(stats.nodeVisits, 3);
  EXPECT_EQ(stats.leafVisits, 4);

  Collected first;
  first.stopAfter = 1;
  stats = kpDynamicTree_OverlapAABB(&tree.t, everything, ~0ull, Collect, &first);
  EXPECT_EQ(first.ids, std::vector<int>{0});
  EXPECT_EQ(stats.leafVisits, 1);
}

TEST(DynamicTreeQuery, OverlapIsClosedAndMasked) {
  Tree tree;
  tree.Add(MakeBox(0, 0, 1, 1), 1);
  tree.Add(MakeBox(2, 0, 3, 1), 2);
  struct Case {
    kpAABB query;
    uint64_t mask;
    std::vector<int> masked;
    std::vector<int> all;
  };
  const Case cases[] = {
      {MakeBox(1, 1, 2, 2), ~0ull, {0, 1}, {0, 1}},  // touches both at a corner
      {MakeBox(1, 1, 2, 2), 2, {1}, {0, 1}},
      {MakeBox(1.5f, -5, 1.75f, 5), ~0ull, {}, {}},
      {MakeBox(-INFINITY, -INFINITY, INFINITY, INFINITY), 1, {0}, {0, 1}},
  };
  for (const Case& c : cases) {
    Collected masked, all;
    kpDynamicTree_OverlapAABB(&tree.t, c.query, c.mask, Collect, &masked);
    kpDynamicTree_OverlapAABBAll(&tree.t, c.query, Collect, &all);
    EXPECT_EQ(Sorted(masked.ids), c.masked);
    EXPECT_EQ(Sorted(all.ids), c.all);
  }
}

// Node 1 stays empty beside a leaf root; its inverted box still meets an
// infinite query, and its index bits name no proxy.
TEST(DynamicTreeQuery, InfiniteQueriesOnALeafRootSkipTheEmptyNode) {
  Tree tree;
  tree.Add(MakeBox(0, 0, 1, 1));
  kpAABB all = MakeBox(-INFINITY, -INFINITY, INFINITY, INFINITY);
  Collected overlap, box;
  kpTreeStats stats = kpDynamicTree_OverlapAABBAll(&tree.t, all, Collect, &overlap);
  EXPECT_EQ(overlap.ids, std::vector<int>{0});
  EXPECT_EQ(stats.nodeVisits, 1);
  kpBoxCastInput cast = {all, {1, 0}, 1};
  kpDynamicTree_CastBox(&tree.t, cast, ~0ull, CollectBox, &box);
  EXPECT_EQ(box.ids, std::vector<int>{0});
}

// Of two internal candidates the nearer is handled first; handling pushes,
// so the farther subtree is the one explored first.
TEST(DynamicTreeQuery, CastsVisitLeavesInPinnedOrder) {
  Tree tree;
  AddClusters(tree);  // root pair 4: A cluster at 4, B cluster at 5
  struct Case {
    const char* name;
    kpVec2 origin;
    kpVec2 translation;
    std::vector<int> order;
  };
  const Case cases[] = {
      {"from the left", {-5, 0.5f}, {20, 0}, {2, 3, 0, 1}},
      {"from the right", {17, 0.5f}, {-20, 0}, {0, 1, 2, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Collected ray, box;
    kpRayCastInput input = {c.origin, c.translation, 1};
    kpTreeStats stats = kpDynamicTree_CastRay(&tree.t, input, ~0ull, CollectRay, &ray);
    EXPECT_EQ(ray.ids, c.order);
    EXPECT_EQ(stats.nodeVisits, 3);
    kpBoxCastInput boxInput = {MakeBox(c.origin.x - 0.1f, 0.4f, c.origin.x + 0.1f, 0.6f), c.translation, 1};
    kpDynamicTree_CastBox(&tree.t, boxInput, ~0ull, CollectBox, &box);
    EXPECT_EQ(box.ids, c.order);
  }

  // A wide box below both clusters, equally far from their centres: the
  // second is handled first on a tie.
  Collected tie;
  kpBoxCastInput below = {MakeBox(-1, -2, 13, -1), {0, 5}, 1};
  kpDynamicTree_CastBox(&tree.t, below, ~0ull, CollectBox, &tie);
  EXPECT_EQ(tie.ids, (std::vector<int>{0, 1, 2, 3}));
}

TEST(DynamicTreeQuery, CastsStopAtZeroAndSkipMaskedLeaves) {
  Tree tree;
  tree.Add(MakeBox(0, 0, 1, 1), 1);
  tree.Add(MakeBox(2, 0, 3, 1), 2);
  tree.Add(MakeBox(4, 0, 5, 1), 1);
  kpRayCastInput ray = {{-1, 0.5f}, {10, 0}, 1};
  kpBoxCastInput box = {MakeBox(-1.1f, 0.4f, -0.9f, 0.6f), {10, 0}, 1};

  Collected stop;
  stop.stopAfter = 1;
  kpTreeStats stats = kpDynamicTree_CastRay(&tree.t, ray, ~0ull, CollectRay, &stop);
  EXPECT_EQ(stats.leafVisits, 1);
  Collected stopBox;
  stopBox.stopAfter = 1;
  stats = kpDynamicTree_CastBox(&tree.t, box, ~0ull, CollectBox, &stopBox);
  EXPECT_EQ(stats.leafVisits, 1);

  Collected masked, maskedBox;
  kpDynamicTree_CastRay(&tree.t, ray, 1, CollectRay, &masked);
  kpDynamicTree_CastBox(&tree.t, box, 1, CollectBox, &maskedBox);
  EXPECT_EQ(Sorted(masked.ids), (std::vector<int>{0, 2}));
  EXPECT_EQ(Sorted(maskedBox.ids), (std::vector<int>{0, 2}));
}

namespace {

struct Shortening {
  std::vector<float> seen;
  float answer;
};

float ShortenRay(const kpRayCastInput& input, int, uint64_t, void* context) {
  auto* s = static_cast<Shortening*>(context);
  s->seen.push_back(input.maxFraction);
  return s->answer;
}

float ShortenBox(const kpBoxCastInput& input, int, uint64_t, void* context) {
  auto* s = static_cast<Shortening*>(context);
  s->seen.push_back(input.maxFraction);
  return s->answer;
}

}  // namespace

// Both nodes of a pair are tested before either is handled, so a cast
// shortened by the first still hands the second to the callback.
TEST(DynamicTreeQuery, CallbackResultsShortenOnlyWithinTheCurrentMaximum) {
  Tree tree;
  for (int i = 0; i < 4; ++i) tree.Add(MakeBox(float(3 * i), 0, float(3 * i) + 1, 1));
  kpRayCastInput ray = {{-1, 0.5f}, {20, 0}, 1};
  kpBoxCastInput box = {MakeBox(-1.1f, 0.4f, -0.9f, 0.6f), {20, 0}, 1};
  struct Case {
    float answer;
    std::vector<float> seen;
  };
  const Case cases[] = {
      {0.15f, {1, 0.15f, 0.15f}},  // leaves at x = 6, then 9 (same pair), then 0; x = 3 is pruned
      {-1.0f, {1, 1, 1, 1}},
      {NAN, {1, 1, 1, 1}},
      {2.0f, {1, 1, 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    Shortening r{{}, c.answer}, b{{}, c.answer};
    kpDynamicTree_CastRay(&tree.t, ray, ~0ull, ShortenRay, &r);
    kpDynamicTree_CastBox(&tree.t, box, ~0ull, ShortenBox, &b);
    EXPECT_EQ(r.seen, c.seen);
    EXPECT_EQ(b.seen, c.seen);
  }
}

namespace {

// Lays out by hand, as a snapshot restore would, a tree `levels` deep whose
// spine runs through the first or the second node of every pair, with a
// two-leaf subtree beside it at each level.
void BuildSpine(kpDynamicTree& t, int levels, bool spineSecond) {
  Rng rng{uint64_t(levels)};
  int nextProxy = 0;
  auto leaf = [&](int k) {
    int id = nextProxy++;
    t.nodes[k] = {rng.Box(1000, 5), 0, uint32_t(id) | kpTreeLeafFlag, uint32_t(id)};
    t.proxies[id] = {uint64_t(id), ~0ull, k, -1};
  };
  auto takePair = [&](int parent) {
    int p = t.nodeCount;
    t.nodeCount += 2;
    t.parents[p] = t.parents[p + 1] = parent;
    return p;
  };
  auto internal = [&](int k, int child) {
    const kpTreeNode& a = t.nodes[child];
    const kpTreeNode& b = t.nodes[child + 1];
    int ha = IsLeaf(a) ? 0 : int(a.heightOrUser), hb = IsLeaf(b) ? 0 : int(b.heightOrUser);
    kpAABB box = {kpMin(a.aabb.lowerBound, b.aabb.lowerBound), kpMax(a.aabb.upperBound, b.aabb.upperBound)};
    t.nodes[k] = {box, 0, uint32_t(child), uint32_t(1 + std::max(ha, hb))};
  };

  std::vector<std::pair<int, int>> spine;
  int node = 0;
  for (int level = 0; level < levels; ++level) {
    int pair = takePair(node);
    int side = spineSecond ? pair : pair + 1;
    int leaves = takePair(side);
    leaf(leaves);
    leaf(leaves + 1);
    internal(side, leaves);
    spine.push_back({node, pair});
    node = spineSecond ? pair + 1 : pair;
  }
  leaf(node);
  for (auto it = spine.rbegin(); it != spine.rend(); ++it) internal(it->first, it->second);
  t.proxyCount = nextProxy;
  t.proxyFreeList = -1;
}

std::vector<int> OverlapAll(const kpDynamicTree& t) {
  Collected all;
  kpDynamicTree_OverlapAABBAll(&t, MakeBox(-1e9f, -1e9f, 1e9f, 1e9f), Collect, &all);
  return Sorted(all.ids);
}

}  // namespace

// Deeper than any fixed traversal stack of 512 entries: every walk must
// still reach every node, in the same order as on a shallow tree.
TEST(DynamicTreeDeep, SpinesDeeperThanAnyFixedStackAreWalkedWhole) {
  const int levels = 700;
  const int proxies = 2 * levels + 1;
  for (bool spineSecond : {true, false}) {
    SCOPED_TRACE(spineSecond);
    Tree tree(proxies);
    BuildSpine(tree.t, levels, spineSecond);
    ASSERT_EQ(Validate(tree.t), "");
    std::vector<int> all = LiveProxies(tree.t);
    EXPECT_EQ(OverlapAll(tree.t), all);

    Collected ray;
    kpRayCastInput input = {{-1100, 0}, {2200, 1}, 1};
    kpDynamicTree_CastRay(&tree.t, input, ~0ull, CollectRay, &ray);
    for (int id : all) {
      if (SlabFraction(input.origin, input.translation, 1, kpDynamicTree_GetProxyBounds(&tree.t, id)) >= 0) {
        EXPECT_NE(std::find(ray.ids.begin(), ray.ids.end(), id), ray.ids.end()) << id;
      }
    }

    for (int id : all) kpDynamicTree_MarkProxyMovedSerial(&tree.t, id);
    std::vector<int> gathered(all.size());
    EXPECT_EQ(kpDynamicTree_GatherMovedProxies(&tree.t, gathered.data()), proxies);
    kpDynamicTree_ClearMoved(&tree.t);
    for (int k = 0; k < tree.t.nodeCount; ++k) ASSERT_FALSE(IsMoved(tree[k])) << k;

    tree.t.ordered = false;
    Rng rng(5);
    for (int id : all) kpDynamicTree_MarkProxyMoved(&tree.t, id, rng.Box(1000, 5));
    kpDynamicTree_Refit(&tree.t);
    EXPECT_EQ(Validate(tree.t), "");
    kpDynamicTree_ClearMoved(&tree.t);

    // Unflagged and unordered: the whole tree is copied as one kept subtree.
    EXPECT_EQ(kpDynamicTree_Rebuild(&tree.t, false), 1);
    EXPECT_EQ(kpDynamicTree_GetHeight(&tree.t), levels + 1);
    EXPECT_EQ(Validate(tree.t), "");
    EXPECT_EQ(OverlapAll(tree.t), all);
  }
}

// Each centre lies below half the next one on its axis, so the midpoint
// split peels off one item per level, alternating axes: the top-down build
// nests deeper than 512 levels.
TEST(DynamicTreeDeep, BuildDeeperThanAFixedStackCompletes) {
  std::vector<float> coordinates;
  for (int j = 1; j <= 22; ++j) coordinates.push_back(std::ldexp(float((1 << j) - 1), -149));
  for (int e = -126; e <= 126; ++e) coordinates.push_back(std::ldexp(1.0f + float(e + 126) / 32768.0f, e));
  Tree tree;
  for (float c : coordinates) {
    tree.Add(MakeBox(c, 0, c, 0));
    tree.Add(MakeBox(0, c, 0, c));
  }
  int count = int(2 * coordinates.size());
  EXPECT_EQ(kpDynamicTree_Rebuild(&tree.t, true), count);
  EXPECT_GT(kpDynamicTree_GetHeight(&tree.t), 512);
  EXPECT_EQ(Validate(tree.t), "");
  Collected all;
  kpDynamicTree_OverlapAABBAll(&tree.t, MakeBox(0, 0, FLT_MAX, FLT_MAX), Collect, &all);
  EXPECT_EQ(Sorted(all.ids), LiveProxies(tree.t));
}
