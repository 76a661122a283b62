// Tests of dynamic tree insertion, removal, rotation, enlargement and marking, against brute force
// and a pinned node digest.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <set>
#include <thread>

#include "tests/physics/collision/dynamic_tree_checks.h"
#include "physics/kp.h"

using namespace tree_checks;

namespace {

// Owns one kpDynamicTree: the constructor creates it for `capacity` proxies (16 proxies give 32
// node slots, as the growth test asserts) and the destructor releases it. Add gives every proxy
// all category bits, so any mask but zero matches it, and passes the user data and the initial
// moved flag through.
struct Tree {
  kpDynamicTree t;
  explicit Tree(int capacity = 16) { kpCreateDynamicTreeInternal(&t, capacity); }
  ~Tree() { kpDestroyDynamicTreeInternal(&t); }
  int Add(kpAABB box, uint64_t user = 0, bool moved = false) {
    return kpCreateTreeProxyInternal(&t, box, ~0ull, user, moved);
  }
  const kpTreeNode& operator[](int i) const { return t.nodes[i]; }
};

// Expected state of one node. childOrProxy is the node's index bits: the first child of its pair
// for an internal node, the proxy id for a leaf.
struct ExpectedNode {
  int index;
  bool leaf;
  int childOrProxy;
  int height;  // internal only
  bool moved;
  kpAABB box;
};

// Checks only the listed nodes, so unlisted slots may hold anything. Boxes are compared byte for
// byte, so a signed zero or a NaN payload that differs counts as a mismatch; the failure message
// prints the actual box.
void ExpectNodes(const kpDynamicTree& t, const std::vector<ExpectedNode>& expected) {
  for (const ExpectedNode& s : expected) {
    SCOPED_TRACE("node " + std::to_string(s.index));
    const kpTreeNode& n = t.nodes[s.index];
    EXPECT_EQ(IsLeaf(n), s.leaf);
    EXPECT_EQ(Index(n), s.childOrProxy);
    EXPECT_EQ(IsMoved(n), s.moved);
    if (!s.leaf) {
      EXPECT_EQ(int(n.heightOrUser), s.height);
    }
    EXPECT_EQ(memcmp(&n.aabb, &s.box, sizeof(kpAABB)), 0) << n.aabb.lowerBound.x << "," << n.aabb.lowerBound.y << " "
                                                          << n.aabb.upperBound.x << "," << n.aabb.upperBound.y;
  }
}

// L1 [0,1]x[0,1], L2 [10,11]x[0,1], L3 [1,2]x[0,1]: L3 pairs with L1 under node 2.
void AddThreeLeaves(Tree& tree) {
  tree.Add(MakeBox(0, 0, 1, 1));
  tree.Add(MakeBox(10, 0, 11, 1));
  tree.Add(MakeBox(1, 0, 2, 1));
}

}  // namespace

// The first proxy becomes a leaf root at node 0, and node 1 stays empty, so nodeCount is already
// 2. The leaf's heightOrUser keeps the low 32 bits of the user data, 0x42 here.
TEST(DynamicTree, FirstInsertionsFillRootThenPairTwo) {
  Tree tree;
  EXPECT_EQ(tree.Add(MakeBox(0, 0, 1, 1), 0x1234567800000042ull), 0);
  EXPECT_EQ(tree.t.proxies[0].node, 0);
  EXPECT_EQ(tree[0].packed, kpTreeLeafFlag | 0u);
  EXPECT_EQ(tree[0].heightOrUser, 0x42u);
  EXPECT_EQ(tree.t.nodeCount, 2);

  // The second proxy turns the root internal: its children are the pair at 2 and 3, with height 1
  // and the union box [0,4]x[0,1].
  EXPECT_EQ(tree.Add(MakeBox(3, 0, 4, 1), 7), 1);
  EXPECT_EQ(tree.t.nodeCount, 4);
  ExpectNodes(tree.t, {{0, false, 2, 1, false, MakeBox(0, 0, 4, 1)},
                       {2, true, 0, 0, false, MakeBox(0, 0, 1, 1)},
                       {3, true, 1, 0, false, MakeBox(3, 0, 4, 1)}});
  EXPECT_EQ(tree.t.parents[2], 0);
  EXPECT_EQ(tree.t.parents[3], 0);
  EXPECT_TRUE(tree.t.ordered);
  EXPECT_EQ(kpDynamicTree_GetHeight(&tree.t), 1);
  EXPECT_EQ(Validate(tree.t), "");
}

// Both leaves would grow to the same perimeter: the first child stays the choice.
TEST(DynamicTree, EqualCostsKeepTheEarlierCandidate) {
  // Joining either leaf gives a box of perimeter 8 ([0,3]x[0,1] or [2,5]x[0,1]), so the first
  // child, node 2, is chosen. Its leaf moves down to node 4, and the new leaf takes node 5.
  Tree tree;
  tree.Add(MakeBox(0, 0, 1, 1));
  tree.Add(MakeBox(4, 0, 5, 1));
  int id = tree.Add(MakeBox(2, 0, 3, 1));
  EXPECT_EQ(tree.t.proxies[id].node, 5);
  EXPECT_EQ(tree.t.proxies[0].node, 4);
  EXPECT_EQ(tree.t.parents[4], 2);
  EXPECT_EQ(Validate(tree.t), "");
}

// Destroying proxy 0 copies its sibling's leaf up into the root and frees pair 2, which becomes
// the free-list head with both nodes emptied and unparented.
TEST(DynamicTree, RemovalCopiesSiblingUpAndFreedPairAndIdAreReused) {
  Tree tree;
  tree.Add(MakeBox(0, 0, 1, 1));
  int second = tree.Add(MakeBox(3, 0, 4, 1));
  kpDestroyTreeProxy(&tree.t, 0);
  EXPECT_EQ(tree.t.proxies[second].node, 0);
  EXPECT_EQ(tree[0].packed, kpTreeLeafFlag | uint32_t(second));
  EXPECT_EQ(tree.t.freeList, 2);
  EXPECT_TRUE(IsEmptyNode(tree[2]) && IsEmptyNode(tree[3]));
  EXPECT_EQ(tree.t.parents[2], -1);
  EXPECT_EQ(tree.t.proxies[0].next, 2);  // the old free-list head
  EXPECT_EQ(Validate(tree.t), "");

  // The freed id 0 and the freed pair 2 are reused, so nodeCount stays at 4. The surviving leaf
  // drops to node 2, and the new one lands at node 3.
  EXPECT_EQ(tree.Add(MakeBox(5, 0, 6, 1)), 0);
  EXPECT_EQ(tree.t.nodeCount, 4);
  EXPECT_EQ(tree.t.freeList, -1);
  EXPECT_EQ(tree.t.proxies[0].node, 3);
  EXPECT_EQ(Validate(tree.t), "");

  // With both proxies gone, the root is empty and its bounds read as zero.
  kpDestroyTreeProxy(&tree.t, 0);
  kpDestroyTreeProxy(&tree.t, second);
  EXPECT_TRUE(IsEmptyNode(tree[0]));
  EXPECT_EQ(kpDynamicTree_GetRootBounds(&tree.t).upperBound.x, 0.0f);
  EXPECT_EQ(Validate(tree.t), "");
}

// The expected byte counts read as 104 fixed, 24 per proxy slot and 36 per node slot. Sixteen
// proxies fill all 32 nodes exactly.
TEST(DynamicTree, ArraysGrowByHalfAndDropTheSpare) {
  Tree tree(16);
  EXPECT_EQ(tree.t.nodeCapacity, 32);
  EXPECT_EQ(kpDynamicTree_GetByteCount(&tree.t), 104 + 24 * 16 + 36 * 32);
  Rng rng(3);
  for (int i = 0; i < 16; ++i) tree.Add(rng.Box(50, 4));
  EXPECT_EQ(tree.t.nodeCount, 32);
  EXPECT_EQ(tree.t.proxyFreeList, -1);

  EXPECT_EQ(kpDynamicTree_Rebuild(&tree.t, true), 16);
  ASSERT_NE(tree.t.spareNodes, nullptr);
  EXPECT_EQ(tree.t.rebuildCapacity, 24);
  EXPECT_EQ(kpDynamicTree_GetByteCount(&tree.t), 104 + 24 * 16 + 36 * 32 + 32 * 32 + 64 * 24);

  int64_t before = kpGetByteCount();
  // The 17th proxy grows both arrays by half (32→48 nodes, 16→24 proxies) and frees the spare
  // buffer. Net change: 16*36 + 8*24 - 32*32 = 576 + 192 - 1024 = -256 bytes.
  EXPECT_EQ(tree.Add(rng.Box(50, 4)), 16);
  EXPECT_EQ(tree.t.nodeCapacity, 48);
  EXPECT_EQ(tree.t.proxyCapacity, 24);
  EXPECT_EQ(tree.t.spareNodes, nullptr);
  EXPECT_EQ(kpGetByteCount() - before, (48 - 32) * 36 + (24 - 16) * 24 - 32 * 32);
  EXPECT_EQ(Validate(tree.t), "");
}

// Built by hand from the cost rule: L4 joins L2; a previously enlarged L1
// makes node 2 so wide that exchanging it for node 3's pair shrinks it.
TEST(DynamicTree, RotationExchangesWhenItStrictlyShrinksTheSibling) {
  // The rule is traced on node 2, whose box after the enlargement is [0,12]x[0,1], perimeter 26.
  // Exchanging L1 for the new L2/L4 pair makes node 2 hold that pair and L3. In the cheaper case
  // its box becomes [1,11]x[0,2], perimeter 24 < 26, so the exchange happens. With L4 at y 2..3 it
  // would be [1,11]x[0,3], perimeter 26, which is not strictly smaller, so nothing changes.
  struct Case {
    const char* name;
    kpAABB l4;
    bool rotates;
  };
  const Case cases[] = {
      {"cheaper", MakeBox(10, 1, 11, 2), true},
      {"equal cost", MakeBox(10, 2, 11, 3), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Tree tree;
    AddThreeLeaves(tree);
    ASSERT_EQ(tree.t.proxies[0].node, 4);
    ASSERT_EQ(tree.t.proxies[2].node, 5);
    kpDynamicTree_EnlargeProxy(&tree.t, 0, MakeBox(0, 0, 12, 1));
    EXPECT_EQ(tree.Add(c.l4), 3);
    // After the exchange, only the root and the enlarged L1, now at node 3, carry the moved flag.
    // The subtree at node 2 is rebuilt clean.
    if (c.rotates) {
      ExpectNodes(tree.t, {{0, false, 2, 3, true, MakeBox(0, 0, 12, 2)},
                           {2, false, 4, 2, false, MakeBox(1, 0, 11, 2)},
                           {3, true, 0, 0, true, MakeBox(0, 0, 12, 1)},
                           {4, false, 6, 1, false, MakeBox(10, 0, 11, 2)},
                           {5, true, 2, 0, false, MakeBox(1, 0, 2, 1)},
                           {6, true, 1, 0, false, MakeBox(10, 0, 11, 1)},
                           {7, true, 3, 0, false, MakeBox(10, 1, 11, 2)}});
      EXPECT_EQ(tree.t.parents[6], 4);
    } else {
      ExpectNodes(tree.t, {{0, false, 2, 2, true, MakeBox(0, 0, 12, 3)},
                           {2, false, 4, 1, true, MakeBox(0, 0, 12, 1)},
                           {3, false, 6, 1, false, MakeBox(10, 0, 11, 3)},
                           {4, true, 0, 0, true, MakeBox(0, 0, 12, 1)}});
    }
    EXPECT_TRUE(tree.t.ordered);
    EXPECT_EQ(Validate(tree.t), "");
  }
}

// The old root's pair index is 2, but its copy lands at node 4, so a parent now points below
// itself and ordered drops to false.
TEST(DynamicTree, OrderIsLostWhenACopiedSubtreeLandsAboveItsChildren) {
  Tree tree;
  tree.Add(MakeBox(0, 0, 1, 1));
  tree.Add(MakeBox(1, 0, 2, 1));
  tree.Add(MakeBox(10, 0, 11, 1));  // joins the root: the old root moves to pair 4
  EXPECT_FALSE(tree.t.ordered);
  EXPECT_EQ(Index(tree[0]), 4);
  EXPECT_EQ(Index(tree[4]), 2);
  EXPECT_EQ(Validate(tree.t), "");
}

// The internal move with `true` flags every node from the new leaf up to the root. The plain move,
// as the loop below checks, leaves no node flagged.
TEST(DynamicTree, ReinsertionFlagsThePathOrRecomputesIt) {
  Tree tree;
  AddThreeLeaves(tree);
  kpDynamicTree_MoveProxyInternal(&tree.t, 1, MakeBox(10, 0, 11, 1), true);
  int leaf = tree.t.proxies[1].node;
  for (int k = leaf; k != -1; k = tree.t.parents[k]) EXPECT_TRUE(IsMoved(tree[k])) << k;
  EXPECT_EQ(Validate(tree.t), "");

  kpDynamicTree_MoveProxy(&tree.t, 1, MakeBox(10, 0, 11, 1));
  for (int k = 0; k < tree.t.nodeCount; ++k) EXPECT_FALSE(IsMoved(tree[k])) << k;

  // A flag elsewhere survives the recomputation on the shared ancestors.
  kpDynamicTree_MarkProxyMovedSerial(&tree.t, 0);
  kpDynamicTree_MoveProxy(&tree.t, 1, MakeBox(11, 0, 12, 1));
  EXPECT_FALSE(IsMoved(tree[tree.t.proxies[1].node]));
  EXPECT_TRUE(IsMoved(tree[0]));
  EXPECT_EQ(Validate(tree.t), "");
}

TEST(DynamicTree, EnlargeGrowsAncestorsUntilOneHoldsTheBoxThenOnlyFlags) {
  Tree tree;
  AddThreeLeaves(tree);  // node 0 [0,11], node 2 [0,2] (L1 at 4, L3 at 5), L2 at 3

  kpDynamicTree_EnlargeProxy(&tree.t, 2, MakeBox(1, 0, 1.5f, 0.5f));  // inside its parent
  ExpectNodes(tree.t, {{5, true, 2, 0, true, MakeBox(1, 0, 1.5f, 0.5f)},
                       {2, false, 4, 1, true, MakeBox(0, 0, 2, 1)},
                       {0, false, 2, 2, true, MakeBox(0, 0, 11, 1)},
                       {4, true, 0, 0, false, MakeBox(0, 0, 1, 1)}});

  kpDynamicTree_ClearMoved(&tree.t);
  kpDynamicTree_EnlargeProxy(&tree.t, 0, MakeBox(-1, 0, 3, 1));  // beyond node 2 and the root
  ExpectNodes(tree.t, {{4, true, 0, 0, true, MakeBox(-1, 0, 3, 1)},
                       {2, false, 4, 1, true, MakeBox(-1, 0, 3, 1)},
                       {0, false, 2, 2, true, MakeBox(-1, 0, 11, 1)}});
  EXPECT_EQ(Validate(tree.t), "");
}

// Each of two threads marks its own half of a random third of 3000 proxies with its current
// bounds. The spin on `go` starts both at once, so flags race on shared ancestors. The expected
// set is rebuilt by walking each marked leaf up through parents.
TEST(DynamicTree, ConcurrentMarkingFlagsExactlyTheAncestorsOfMarkedLeaves) {
  Tree tree(64);
  Rng rng(11);
  for (int i = 0; i < 3000; ++i) tree.Add(rng.Box(1000, 8));
  std::vector<int> marked[2];
  for (int id = 0; id < 3000; ++id)
    if (rng.Int(3) == 0) marked[id % 2].push_back(id);

  std::atomic<bool> go{false};
  auto worker = [&](int w) {
    while (!go.load()) {
    }
    for (int id : marked[w]) kpDynamicTree_MarkProxyMoved(&tree.t, id, kpDynamicTree_GetProxyBounds(&tree.t, id));
  };
  std::thread a(worker, 0), b(worker, 1);
  go = true;
  a.join();
  b.join();

  std::vector<char> expected(size_t(tree.t.nodeCount), 0);
  for (const auto& list : marked)
    for (int id : list)
      for (int k = tree.t.proxies[id].node; k != -1; k = tree.t.parents[k]) expected[size_t(k)] = 1;
  for (int k = 0; k < tree.t.nodeCount; ++k) ASSERT_EQ(IsMoved(tree[k]), bool(expected[size_t(k)])) << k;
  EXPECT_EQ(Validate(tree.t), "");
}

// Finalizing on one thread marks without atomics; the nodes must come out
// exactly as the shared marking leaves them.
TEST(DynamicTree, MarkingAloneFlagsWhatSharedMarkingFlags) {
  // Both trees get identical inserts and identical marks, one with the shared (last argument true)
  // path and one without, so their node arrays must match byte for byte.
  Tree shared(64), alone(64);
  Rng rng(12);
  for (int i = 0; i < 500; ++i) {
    kpAABB box = rng.Box(1000, 8);
    shared.Add(box);
    alone.Add(box);
  }
  for (int id = 0; id < 500; id += 1 + rng.Int(4)) {
    kpAABB box = rng.Box(1000, 8);
    kpDynamicTree_MarkProxyMovedInternal(&shared.t, id, box, true);
    kpDynamicTree_MarkProxyMovedInternal(&alone.t, id, box, false);
  }
  ASSERT_EQ(shared.t.nodeCount, alone.t.nodeCount);
  EXPECT_EQ(memcmp(shared.t.nodes, alone.t.nodes, size_t(shared.t.nodeCount) * sizeof(kpTreeNode)), 0);
}

// A non-finite box drives the sibling search's bounds to +inf or NaN, which
// steers the descent into a leaf child. Read as a pair index, the leaf's
// proxy id 0 leads to the root and then to empty node 1, whose index bits
// lie far outside the node array; the search must stop at the leaf.
TEST(DynamicTree, NonFiniteBoxNeverSteersTheSiblingSearchIntoALeaf) {
  // Every box is added to the same three-leaf tree.
  const kpAABB boxes[] = {
      MakeBox(-INFINITY, -INFINITY, INFINITY, INFINITY),
      MakeBox(NAN, NAN, NAN, NAN),
      MakeBox(-FLT_MAX, -FLT_MAX, FLT_MAX, FLT_MAX),
      MakeBox(0, 0, INFINITY, 1),
  };
  for (const kpAABB& box : boxes) {
    Tree tree;
    tree.Add(MakeBox(10, 0, 11, 1));
    tree.Add(MakeBox(0, 0, 1, 1));
    tree.Add(MakeBox(1, 0, 2, 1));
    // Reinserting proxy 0 with its own box reshapes the tree so that node 2 is internal and proxy
    // 0's leaf sits at node 3, as asserted next.
    kpDynamicTree_MoveProxy(&tree.t, 0, MakeBox(10, 0, 11, 1));
    ASSERT_FALSE(IsLeaf(tree[2]));
    ASSERT_EQ(tree.t.proxies[0].node, 3);

    int id = tree.Add(box);
    EXPECT_EQ(kpDynamicTree_GetProxyCount(&tree.t), 4);
    EXPECT_NE(tree.t.proxies[id].node, -1);
    EXPECT_EQ(Validate(tree.t, false), "");
    tree.Add(MakeBox(5, 5, 6, 6));
    kpDynamicTree_MoveProxy(&tree.t, 1, MakeBox(20, 0, 21, 1));
    kpDynamicTree_MoveProxy(&tree.t, id, box);
    EXPECT_EQ(Validate(tree.t, false), "");
  }
}

namespace {

// Model record of a live proxy: the bounds and user data it should report.
struct Live {
  kpAABB box;
  uint64_t user;
};

// Checks the proxy count, each proxy's bounds byte for byte, and its user data against the model.
// The ids gathered as moved must be exactly those whose leaf carries the flag. The buffer gets one
// slot of slack and is cut to the returned count.
void CheckAgainstModel(const kpDynamicTree& t, const std::map<int, Live>& model) {
  ASSERT_EQ(kpDynamicTree_GetProxyCount(&t), int(model.size()));
  for (const auto& [id, live] : model) {
    kpAABB b = kpDynamicTree_GetProxyBounds(&t, id);
    ASSERT_EQ(memcmp(&b, &live.box, sizeof(b)), 0) << id;
    ASSERT_EQ(kpDynamicTree_GetUserData(&t, id), live.user) << id;
  }
  std::vector<int> flagged;
  for (const auto& [id, live] : model)
    if (IsMoved(t.nodes[t.proxies[id].node])) flagged.push_back(id);
  std::vector<int> gathered(model.size() + 1);
  gathered.resize(size_t(kpDynamicTree_GatherMovedProxies(&t, gathered.data())));
  std::sort(gathered.begin(), gathered.end());
  EXPECT_EQ(gathered, flagged);
}

// `tree` lets callbacks read user data and proxy bounds; `closest` starts at infinity so that any
// hit lowers it.
struct Collected {
  std::vector<int> ids;
  float closest = INFINITY;
  const kpDynamicTree* tree = nullptr;
};

bool CollectOverlap(int id, uint64_t user, void* context) {
  auto* c = static_cast<Collected*>(context);
  EXPECT_EQ(user, c->tree->proxies[id].userData);
  c->ids.push_back(id);
  return true;
}

// The shortening test shows a negative answer leaves maxFraction unchanged, so every leaf the full
// cast reaches is reported.
float CollectRay(const kpRayCastInput&, int id, uint64_t, void* context) {
  static_cast<Collected*>(context)->ids.push_back(id);
  return -1.0f;
}

// Returns the exact slab fraction, negative on a miss, so each hit shortens the cast and `closest`
// tracks the least fraction seen.
float ClosestRay(const kpRayCastInput& input, int id, uint64_t, void* context) {
  auto* c = static_cast<Collected*>(context);
  float f = SlabFraction(input.origin, input.translation, input.maxFraction, kpDynamicTree_GetProxyBounds(c->tree, id));
  if (f >= 0.0f) c->closest = std::min(c->closest, f);
  return f;
}

float CollectBox(const kpBoxCastInput&, int id, uint64_t, void* context) {
  static_cast<Collected*>(context)->ids.push_back(id);
  return -1.0f;
}

// The box cast is checked as a ray from the box centre against the proxy bounds inflated by the
// box's half extents.
float ClosestBox(const kpBoxCastInput& input, int id, uint64_t, void* context) {
  auto* c = static_cast<Collected*>(context);
  kpVec2 center = {(input.box.lowerBound.x + input.box.upperBound.x) * 0.5f,
                   (input.box.lowerBound.y + input.box.upperBound.y) * 0.5f};
  kpVec2 half = {(input.box.upperBound.x - input.box.lowerBound.x) * 0.5f,
                 (input.box.upperBound.y - input.box.lowerBound.y) * 0.5f};
  float f = SlabFraction(center, input.translation, input.maxFraction,
                         Inflate(kpDynamicTree_GetProxyBounds(c->tree, id), half));
  if (f >= 0.0f) c->closest = std::min(c->closest, f);
  return f;
}

// std::includes needs both ranges sorted ascending.
bool IsSubset(const std::vector<int>& small, const std::vector<int>& big) {
  return std::includes(big.begin(), big.end(), small.begin(), small.end());
}

// Box queries must equal brute force; casts must report every leaf the
// swept shape hits and nothing outside the swept bounds, and the closest
// hit must equal the brute-force minimum.
void CheckQueries(const kpDynamicTree& t, Rng& rng) {
  // The mask is either every bit or a random value in 0..15, matching the single category bits
  // 1<<0..1<<3 that RunScript assigns. A zero mask must report nothing.
  for (int q = 0; q < 4; ++q) {
    kpAABB box = rng.Box(110, 60);
    uint64_t mask = rng.Int(4) == 0 ? ~0ull : uint64_t(rng.Next() & 15);
    Collected got;
    got.tree = &t;
    kpDynamicTree_OverlapAABB(&t, box, mask, CollectOverlap, &got);
    EXPECT_EQ(Sorted(got.ids), BruteOverlap(t, box, mask));
    got.ids.clear();
    kpDynamicTree_OverlapAABBAll(&t, box, CollectOverlap, &got);
    EXPECT_EQ(Sorted(got.ids), BruteOverlap(t, box, ~0ull));

    kpRayCastInput ray = {{rng.Real(-120, 120), rng.Real(-120, 120)},
                          {rng.Real(-200, 200), rng.Real(-200, 200)},
                          rng.Real(0.2f, 1.0f)};
    kpBoxCastInput cast = {rng.Box(110, 10), ray.translation, ray.maxFraction};
    kpVec2 castCenter = {(cast.box.lowerBound.x + cast.box.upperBound.x) * 0.5f,
                         (cast.box.lowerBound.y + cast.box.upperBound.y) * 0.5f};
    kpVec2 castHalf = {(cast.box.upperBound.x - cast.box.lowerBound.x) * 0.5f,
                       (cast.box.upperBound.y - cast.box.lowerBound.y) * 0.5f};
    // Bounds of the ray segment and of the box swept over maxFraction*translation: no reported
    // leaf may lie outside them.
    kpVec2 end = {ray.maxFraction * ray.translation.x + ray.origin.x,
                  ray.maxFraction * ray.translation.y + ray.origin.y};
    kpAABB segment = {kpMin(ray.origin, end), kpMax(ray.origin, end)};
    kpVec2 shift = {ray.maxFraction * ray.translation.x, ray.maxFraction * ray.translation.y};
    kpAABB swept = {kpMin(cast.box.lowerBound, kpAdd(cast.box.lowerBound, shift)),
                    kpMax(cast.box.upperBound, kpAdd(cast.box.upperBound, shift))};

    // Brute force over live proxies gives the exact hits and the least fraction for the ray and
    // for the box cast.
    std::vector<int> rayHits, boxHits, minimal;
    float rayClosest = INFINITY, boxClosest = INFINITY;
    for (int id : LiveProxies(t)) {
      if ((t.proxies[id].categoryBits & mask) == 0) continue;
      kpAABB b = kpDynamicTree_GetProxyBounds(&t, id);
      float f = SlabFraction(ray.origin, ray.translation, ray.maxFraction, b);
      if (f >= 0.0f) {
        rayHits.push_back(id);
        rayClosest = std::min(rayClosest, f);
      }
      f = SlabFraction(castCenter, cast.translation, cast.maxFraction, Inflate(b, castHalf));
      if (f >= 0.0f) {
        boxHits.push_back(id);
        boxClosest = std::min(boxClosest, f);
      }
    }

    got = Collected{};
    got.tree = &t;
    kpDynamicTree_CastRay(&t, ray, mask, CollectRay, &got);
    std::vector<int> reported = Sorted(got.ids);
    // The tree may report leaves the exact test misses, so only inclusion is required, not
    // equality.
    EXPECT_TRUE(IsSubset(rayHits, reported));
    for (int id : reported) EXPECT_TRUE(ClosedOverlap(segment, kpDynamicTree_GetProxyBounds(&t, id)));
    got.ids.clear();
    kpDynamicTree_CastRay(&t, ray, mask, ClosestRay, &got);
    // Both sides use SlabFraction on the same inputs, so the closest fraction must match exactly.
    EXPECT_EQ(got.closest, rayClosest);

    got = Collected{};
    got.tree = &t;
    kpDynamicTree_CastBox(&t, cast, mask, CollectBox, &got);
    reported = Sorted(got.ids);
    EXPECT_TRUE(IsSubset(boxHits, reported));
    for (int id : reported) EXPECT_TRUE(ClosedOverlap(swept, kpDynamicTree_GetProxyBounds(&t, id)));
    got.ids.clear();
    kpDynamicTree_CastBox(&t, cast, mask, ClosestBox, &got);
    EXPECT_EQ(got.closest, boxClosest);
  }
}

// Runs a seeded mix of every tree operation, checking the invariants and
// the query answers as it goes when asked; returns the final digest.
uint64_t RunScript(uint64_t seed, int steps, bool check) {
  // op 0-2 inserts (op 0 pre-flagged), 3-4 destroys, 5-6 moves (6 flags the path), 7-8 enlarges, 9
  // marks and changes the category, 10-11 moves boxes in place and refits, 12 rebuilds (fully one
  // time in four), 13 clears flags half the time. Below 8 proxies it always inserts.
  Tree tree;
  std::map<int, Live> model;
  Rng rng(seed);
  for (int step = 0; step < steps; ++step) {
    int op = rng.Int(14);
    if (model.size() < 8 || op < 3) {
      kpAABB box = rng.Box(100, 6);
      uint64_t user = (uint64_t(rng.Next()) << 32) | rng.Next();
      int id = kpCreateTreeProxyInternal(&tree.t, box, 1ull << rng.Int(4), user, op == 0);
      model[id] = {box, user};
    } else if (op == 12) {
      kpDynamicTree_Rebuild(&tree.t, rng.Int(4) == 0);
    } else if (op == 13) {
      if (rng.Int(2) == 0) kpDynamicTree_ClearMoved(&tree.t);
    } else {
      auto it = model.begin();
      std::advance(it, rng.Int(int(model.size())));
      int id = it->first;
      if (op < 5) {
        kpDestroyTreeProxy(&tree.t, id);
        model.erase(it);
      } else if (op < 7) {
        kpAABB box = rng.Box(100, 6);
        kpDynamicTree_MoveProxyInternal(&tree.t, id, box, op == 6);
        it->second.box = box;
      } else if (op < 9) {
        // The reference updates the model, and the box only grows, left by up to 3 and upward by
        // up to 3.
        kpAABB& box = it->second.box;
        box.lowerBound.x -= rng.Real(0, 3);
        box.upperBound.y += rng.Real(0, 3);
        kpDynamicTree_EnlargeProxy(&tree.t, id, box);
      } else if (op < 10) {
        kpDynamicTree_MarkProxyMovedSerial(&tree.t, id);
        kpDynamicTree_SetCategoryBits(&tree.t, id, 1ull << rng.Int(4));
      } else {
        // As the solver does: new boxes in place for several leaves, then one refit.
        for (int k = 0; k < 1 + rng.Int(6); ++k) {
          auto moved = model.begin();
          std::advance(moved, rng.Int(int(model.size())));
          kpAABB& box = moved->second.box;
          float dx = rng.Real(-4, 4), dy = rng.Real(-4, 4);
          box = {{box.lowerBound.x + dx, box.lowerBound.y + dy}, {box.upperBound.x + dx, box.upperBound.y + dy}};
          kpDynamicTree_MarkProxyMoved(&tree.t, moved->first, box);
        }
        kpDynamicTree_Refit(&tree.t);
      }
    }
    // Every 25th step checks structure, model and queries. After the first failure it returns 0 to
    // stop a flood of repeated errors.
    if (check && step % 25 == 0) {
      EXPECT_EQ(Validate(tree.t), "") << "step " << step;
      CheckAgainstModel(tree.t, model);
      CheckQueries(tree.t, rng);
      if (::testing::Test::HasFailure()) return 0;
    }
  }
  return Digest(tree.t);
}

}  // namespace

// The sanitizer build runs a quarter of the steps per seed.
TEST(DynamicTree, RandomOperationsKeepInvariantsAndAnswerLikeBruteForce) {
#ifdef KESTU_SANITIZE
  const int steps = 1500;
#else
  const int steps = 6000;
#endif
  for (uint64_t seed : {1, 2, 3}) {
    SCOPED_TRACE(seed);
    RunScript(seed, steps, true);
  }
}

// The node array is part of every snapshot and state hash: a fixed script
// must give the same bytes in every build.
TEST(DynamicTree, FixedScriptReproducesTheNodeDigest) {
  // With checking off, the script draws no query randoms, so the digest depends only on the tree
  // operations.
  EXPECT_EQ(RunScript(20240601, 1500, false), 0xa9ee30cc718038beull);
}

namespace {

// The context is the tree itself: each reported id must still map to a node.
bool CountLive(int id, uint64_t, void* context) {
  auto* tree = static_cast<const kpDynamicTree*>(context);
  EXPECT_NE(tree->proxies[id].node, -1);
  return true;
}
// Answering 0.5 keeps halving the cast, so shortening is exercised on non-finite inputs.
float CountLiveRay(const kpRayCastInput&, int id, uint64_t user, void* context) {
  CountLive(id, user, context);
  return 0.5f;
}
float CountLiveBox(const kpBoxCastInput&, int id, uint64_t user, void* context) {
  CountLive(id, user, context);
  return 0.5f;
}

}  // namespace

// Degenerate shapes can hand the tree infinite or NaN boxes. Answers may be
// meaningless then, but the structure must hold and no walk may leave the
// arrays (the sanitizer build checks the latter).
TEST(DynamicTree, NonFiniteBoxesNeverBreakTheStructure) {
  Tree tree;
  Rng rng(99);
  std::vector<int> live;
  // Cases 0-4 plant NaN, infinite or extreme bounds; cases 5-7 keep the finite random box, so
  // about 3 in 8 boxes stay finite.
  auto box = [&]() {
    kpAABB b = rng.Box(100, 6);
    switch (rng.Int(8)) {
      case 0:
        b.lowerBound.x = NAN;
        break;
      case 1:
        b.upperBound.y = INFINITY;
        break;
      case 2:
        b = MakeBox(-INFINITY, -INFINITY, INFINITY, INFINITY);
        break;
      case 3:
        b.lowerBound.y = -FLT_MAX;
        break;
      case 4:
        b = MakeBox(NAN, NAN, NAN, NAN);
        break;
      default:
        break;
    }
    return b;
  };
  const kpAABB everything = MakeBox(-INFINITY, -INFINITY, INFINITY, INFINITY);
  for (int step = 0; step < 3000; ++step) {
    int op = rng.Int(8);
    if (live.size() < 4 || op < 3) {
      live.push_back(tree.Add(box(), 1, op == 0));
    } else if (op == 7) {
      kpDynamicTree_Rebuild(&tree.t, rng.Int(2) == 0);
    } else {
      size_t k = size_t(rng.Int(int(live.size())));
      int id = live[k];
      if (op == 3) {
        kpDestroyTreeProxy(&tree.t, id);
        live.erase(live.begin() + long(k));
      } else if (op == 4) {
        kpDynamicTree_MoveProxyInternal(&tree.t, id, box(), rng.Int(2) == 0);
      } else if (op == 5) {
        kpDynamicTree_EnlargeProxy(&tree.t, id, box());
      } else {
        kpDynamicTree_MarkProxyMoved(&tree.t, id, box());
        kpDynamicTree_Refit(&tree.t);
      }
    }
    if (step % 50 == 0) {
      ASSERT_EQ(Validate(tree.t, false), "") << "step " << step;
      kpTreeStats stats = kpDynamicTree_OverlapAABBAll(&tree.t, everything, CountLive, &tree.t);
      // No leaf may be reported twice or for a dead proxy, so visits cannot exceed the live count.
      EXPECT_LE(stats.leafVisits, int(live.size()));
      kpDynamicTree_OverlapAABB(&tree.t, box(), ~0ull, CountLive, &tree.t);
      // Casts with an infinite or NaN translation and a cast of an infinite box must still stay
      // inside the arrays.
      kpRayCastInput ray = {{rng.Real(-100, 100), 0}, {INFINITY, rng.Real(-1, 1)}, 1};
      kpDynamicTree_CastRay(&tree.t, ray, ~0ull, CountLiveRay, &tree.t);
      kpBoxCastInput cast = {box(), {rng.Real(-100, 100), NAN}, 1};
      kpDynamicTree_CastBox(&tree.t, cast, ~0ull, CountLiveBox, &tree.t);
      cast = {everything, {1, 1}, 1};
      kpDynamicTree_CastBox(&tree.t, cast, ~0ull, CountLiveBox, &tree.t);
      std::vector<int> gathered(live.size());
      // Gathering writes at most one id per live proxy, which is what the buffer is sized for.
      EXPECT_LE(kpDynamicTree_GatherMovedProxies(&tree.t, gathered.data()), int(live.size()));
    }
  }
}
