#include "physics/world/broad_phase_pairs.h"

#include <emmintrin.h>

#include <cstring>

#include "physics/world/body.h"
#include "physics/world/broad_phase.h"
#include "physics/world/contact.h"
#include "physics/collision/dynamic_tree_internal.h"
#include "physics/world/shape.h"
#include "physics/core/stack_allocator.h"
#include "physics/core/task.h"
#include "physics/world/world.h"

namespace {

// Candidates are filtered in batches so that the pair-set slots and shape
// records of a whole batch are fetched before any of them is tested.
constexpr int kCandidateBatchCapacity = 32;
// The seed ring; its live span stays below 64 entries (see GatherCrossSeeds).
constexpr int kSeedRingCapacity = 128;
// Expansion stops once pending entries plus seeds would pass this.
constexpr int kSeedBudget = 60;
constexpr int kMaxCrossSeeds = 128;
// Moving trees with fewer leaves than this are rebuilt on the stepping thread:
// their rebuild takes less than waking a worker and finishing its task, and a
// woken worker keeps its processor busy for a while after it. So do worlds
// whose worker cap has fallen to the stepping thread alone.
constexpr int kTreeTaskMinProxies = 256;

struct CandidatePair {
  int shapeIdA;  // the smaller id
  int shapeIdB;
};

// One per running task, on its stack; writes only its worker's pair keys.
struct CandidateBatch {
  kpWorld* world;
  kpArray<uint64_t>* pairKeys;
  CandidatePair pairs[kCandidateBatchCapacity];
  int count;
};

// Two subtrees to search against each other: a node of the dynamic tree and
// one of the static or kinematic tree, copied.
struct CrossSeed {
  kpTreeNode dynamicNode;
  kpTreeNode otherNode;
};

struct CrossPairsContext {
  kpWorld* world;
  const CrossSeed* seeds;
  int staticSeedCount;  // seeds below this index pair with the static tree
};

// Child pair indices of two internal nodes whose subtrees are still to be searched.
struct PairOfPairs {
  int pairA;
  int pairB;
};

bool MayPair(const kpTreeNode& a, const kpTreeNode& b) {
  return (kpIsMoved(a) || kpIsMoved(b)) && kpTreeOverlaps(a.aabb, b.aabb);
}

bool PassesPairFilters(kpWorld* world, int shapeIdA, int shapeIdB) {
  const kpShape* shapeA = world->shapes.data + shapeIdA;
  const kpShape* shapeB = world->shapes.data + shapeIdB;
  if (shapeA->bodyId == shapeB->bodyId) return false;
  if (shapeA->sensorIndex != KP_NULL_INDEX || shapeB->sensorIndex != KP_NULL_INDEX) return false;
  if (!kpShouldShapesCollide(shapeA->filter, shapeB->filter)) return false;
  if (!kpCanCollide(shapeA->type, shapeB->type)) return false;
  kpBody* bodyA = world->bodies.data + shapeA->bodyId;
  kpBody* bodyB = world->bodies.data + shapeB->bodyId;
  if (!kpShouldBodiesCollide(world, bodyA, bodyB)) return false;
  // The caller's filter goes last: it is the only test that is not cheap and pure.
  if ((shapeA->enableCustomFiltering || shapeB->enableCustomFiltering) && world->customFilterFcn != nullptr) {
    return world->customFilterFcn(kpMakeShapeId(world, shapeIdA), kpMakeShapeId(world, shapeIdB),
                                  world->customFilterContext);
  }
  return true;
}

void FlushCandidatePairs(CandidateBatch* batch) {
  int count = batch->count;
  batch->count = 0;
  kpWorld* world = batch->world;
  const kpHashSet* pairSet = &world->broadPhase.pairSet;

  uint64_t keys[kCandidateBatchCapacity];
  uint32_t hashes[kCandidateBatchCapacity];
  for (int i = 0; i < count; ++i) {
    const CandidatePair& pair = batch->pairs[i];
    keys[i] = uint64_t(uint32_t(pair.shapeIdA)) << 32 | uint32_t(pair.shapeIdB);
    hashes[i] = kpKeyHash(keys[i]);
    __builtin_prefetch(pairSet->keys + (hashes[i] & (pairSet->capacity - 1)));
    __builtin_prefetch(world->shapes.data + pair.shapeIdA);
    __builtin_prefetch(world->shapes.data + pair.shapeIdB);
  }

  for (int i = 0; i < count; ++i) {
    // A pair that already has a contact is never offered to the filters again.
    if (kpContainsHashedKey(pairSet, keys[i], hashes[i])) continue;
    if (!PassesPairFilters(world, batch->pairs[i].shapeIdA, batch->pairs[i].shapeIdB)) continue;
    kpArray_Push(*batch->pairKeys, keys[i]);
  }
}

void AddCandidate(CandidateBatch* batch, uint32_t userA, uint32_t userB) {
  int a = int32_t(userA);
  int b = int32_t(userB);
  batch->pairs[batch->count] = a < b ? CandidatePair{a, b} : CandidatePair{b, a};
  batch->count += 1;
  if (batch->count == kCandidateBatchCapacity) FlushCandidatePairs(batch);
}

inline __m128 LoadBox(const kpTreeNode& node) { return _mm_loadu_ps(&node.aabb.lowerBound.x); }

// Bit i set when the box of node i of a pair overlaps the box held as
// (lx, ly, lx, ly) in `lower` and (ux, uy, ux, uy) in `upper`: the closed
// test, each comparison false on a NaN.
inline int PairOverlaps(const kpTreeNode* pair, __m128 lower, __m128 upper) {
  __m128 first = LoadBox(pair[0]), second = LoadBox(pair[1]);
  __m128 pairLower = _mm_movelh_ps(first, second);  // (lx0, ly0, lx1, ly1)
  __m128 pairUpper = _mm_movehl_ps(second, first);  // (ux0, uy0, ux1, uy1)
  int bits = _mm_movemask_ps(_mm_and_ps(_mm_cmple_ps(pairLower, upper), _mm_cmple_ps(lower, pairUpper)));
  return ((bits & 0x3) == 0x3 ? 1 : 0) | ((bits & 0xC) == 0xC ? 2 : 0);
}

// Bit 2i + j set when node i of pair a and node j of pair b overlap.
inline int PairsOverlap(const kpTreeNode* a, const kpTreeNode* b) {
  __m128 a0 = LoadBox(a[0]), a1 = LoadBox(a[1]), b0 = LoadBox(b[0]), b1 = LoadBox(b[1]);
  __m128 aLower = _mm_movelh_ps(a0, a1), aUpper = _mm_movehl_ps(a1, a0);
  __m128 bLower = _mm_movelh_ps(b0, b1), bUpper = _mm_movehl_ps(b1, b0);
  // Lanes (a0 b0, a0 b1, a1 b0, a1 b1).
  __m128 x = _mm_and_ps(_mm_cmple_ps(_mm_shuffle_ps(aLower, aLower, _MM_SHUFFLE(2, 2, 0, 0)),
                                     _mm_shuffle_ps(bUpper, bUpper, _MM_SHUFFLE(2, 0, 2, 0))),
                        _mm_cmple_ps(_mm_shuffle_ps(bLower, bLower, _MM_SHUFFLE(2, 0, 2, 0)),
                                     _mm_shuffle_ps(aUpper, aUpper, _MM_SHUFFLE(2, 2, 0, 0))));
  __m128 y = _mm_and_ps(_mm_cmple_ps(_mm_shuffle_ps(aLower, aLower, _MM_SHUFFLE(3, 3, 1, 1)),
                                     _mm_shuffle_ps(bUpper, bUpper, _MM_SHUFFLE(3, 1, 3, 1))),
                        _mm_cmple_ps(_mm_shuffle_ps(bLower, bLower, _MM_SHUFFLE(3, 1, 3, 1)),
                                     _mm_shuffle_ps(aUpper, aUpper, _MM_SHUFFLE(3, 3, 1, 1))));
  return _mm_movemask_ps(_mm_and_ps(x, y));
}

// Searches the subtree below child pair `pair` of `nodes` for leaves that
// overlap `leaf`. Unless the leaf itself moved, only moved paths are entered.
// The stack is the caller's and starts empty; it ends empty.
void CollideProxyAndSubtree(CandidateBatch* batch, const kpTreeNode& leaf, const kpTreeNode* nodes, int pair,
                            kpGrowableStack<int, 512>& stack) {
  bool leafMoved = kpIsMoved(leaf);
  __m128 box = LoadBox(leaf);
  __m128 lower = _mm_movelh_ps(box, box);
  __m128 upper = _mm_movehl_ps(box, box);
  stack.Push(pair);
  while (!stack.IsEmpty()) {
    int p = stack.Pop();
    int hits = PairOverlaps(nodes + p, lower, upper);
    for (int i = 0; i < 2; ++i) {
      if ((hits & (1 << i)) == 0) continue;
      const kpTreeNode& node = nodes[p + i];
      if (!leafMoved && !kpIsMoved(node)) continue;
      if (kpIsLeaf(node)) {
        AddCandidate(batch, leaf.heightOrUser, node.heightOrUser);
      } else {
        stack.Push(kpChildIndex(node));
      }
    }
  }
}

// Traversal stacks of one search task, kept across its seeds and pairs.
struct SearchStacks {
  kpGrowableStack<PairOfPairs, 512> pairs;
  kpGrowableStack<int, 512> subtree;
};

// Finds the overlapping leaf pairs, one leaf below a and one below b, of which
// at least one moved. nodesA and nodesB are the arrays a and b belong to.
void CollideCrossPairs(CandidateBatch* batch, const kpTreeNode* nodesA, const kpTreeNode& a, const kpTreeNode* nodesB,
                       const kpTreeNode& b, SearchStacks& stacks) {
  if (!MayPair(a, b)) return;
  bool leafA = kpIsLeaf(a);
  bool leafB = kpIsLeaf(b);
  if (leafA && leafB) {
    AddCandidate(batch, a.heightOrUser, b.heightOrUser);
    return;
  }
  if (leafA) {
    CollideProxyAndSubtree(batch, a, nodesB, kpChildIndex(b), stacks.subtree);
    return;
  }
  if (leafB) {
    CollideProxyAndSubtree(batch, b, nodesA, kpChildIndex(a), stacks.subtree);
    return;
  }

  kpGrowableStack<PairOfPairs, 512>& stack = stacks.pairs;
  stack.Push({kpChildIndex(a), kpChildIndex(b)});
  while (!stack.IsEmpty()) {
    PairOfPairs entry = stack.Pop();
    const kpTreeNode* pairA = nodesA + entry.pairA;
    const kpTreeNode* pairB = nodesB + entry.pairB;
    // A combination qualifies when its boxes overlap and either node moved;
    // the four go in the order (a0 b0), (a0 b1), (a1 b0), (a1 b1).
    int moved = (kpIsMoved(pairA[0]) ? 0x3 : 0) | (kpIsMoved(pairA[1]) ? 0xC : 0) | (kpIsMoved(pairB[0]) ? 0x5 : 0) |
                (kpIsMoved(pairB[1]) ? 0xA : 0);
    int qualifying = moved == 0 ? 0 : PairsOverlap(pairA, pairB) & moved;
    while (qualifying != 0) {
      int bit = __builtin_ctz(uint32_t(qualifying));
      qualifying &= qualifying - 1;
      const kpTreeNode& nodeA = pairA[bit >> 1];
      const kpTreeNode& nodeB = pairB[bit & 1];
      bool isLeafA = kpIsLeaf(nodeA);
      bool isLeafB = kpIsLeaf(nodeB);
      if (isLeafA && isLeafB) {
        AddCandidate(batch, nodeA.heightOrUser, nodeB.heightOrUser);
      } else if (isLeafA) {
        CollideProxyAndSubtree(batch, nodeA, nodesB, kpChildIndex(nodeB), stacks.subtree);
      } else if (isLeafB) {
        CollideProxyAndSubtree(batch, nodeB, nodesA, kpChildIndex(nodeA), stacks.subtree);
      } else {
        stack.Push({kpChildIndex(nodeA), kpChildIndex(nodeB)});
      }
    }
  }
}

// Splits the search of the dynamic tree against another tree into
// independent seeds by expanding qualifying node pairs breadth first, until
// the pending entries plus the seeds would pass the budget. Each expansion
// adds at most three to that sum, so a gathering yields at most 63 seeds.
int GatherCrossSeeds(const kpDynamicTree* dynamicTree, const kpDynamicTree* otherTree, CrossSeed* seeds) {
  const kpTreeNode* dynamicNodes = dynamicTree->nodes;
  const kpTreeNode* otherNodes = otherTree->nodes;
  if (!MayPair(dynamicNodes[0], otherNodes[0])) return 0;

  // Indices run on past the ring's size in deep trees; the live span does not.
  CrossSeed ring[kSeedRingCapacity];
  int next = 0;
  int free = 0;
  int seedCount = 0;
  ring[free % kSeedRingCapacity] = {dynamicNodes[0], otherNodes[0]};
  free += 1;
  while ((free - next) + seedCount <= kSeedBudget) {
    const CrossSeed entry = ring[next % kSeedRingCapacity];
    if (kpIsLeaf(entry.dynamicNode) || kpIsLeaf(entry.otherNode)) {
      seeds[seedCount++] = entry;
    } else {
      int dynamicPair = kpChildIndex(entry.dynamicNode);
      int otherPair = kpChildIndex(entry.otherNode);
      for (int i = 0; i < 2; ++i) {
        for (int j = 0; j < 2; ++j) {
          const kpTreeNode& d = dynamicNodes[dynamicPair + i];
          const kpTreeNode& o = otherNodes[otherPair + j];
          if (!MayPair(d, o)) continue;
          ring[free % kSeedRingCapacity] = {d, o};
          free += 1;
        }
      }
    }
    next += 1;
    if (next == free) return seedCount;
  }
  for (; next < free; ++next) seeds[seedCount++] = ring[next % kSeedRingCapacity];
  return seedCount;
}

CandidateBatch MakeBatch(kpWorld* world, int workerIndex) {
  CandidateBatch batch;
  batch.world = world;
  batch.pairKeys = &world->taskContexts.data[workerIndex].pairKeys;
  batch.count = 0;
  return batch;
}

void CrossPairsTask(int startIndex, int endIndex, int workerIndex, void* context) {
  const CrossPairsContext* cross = static_cast<const CrossPairsContext*>(context);
  kpWorld* world = cross->world;
  const kpBroadPhase& broadPhase = world->broadPhase;
  const kpTreeNode* dynamicNodes = broadPhase.trees[kpDynamicBody].nodes;
  CandidateBatch batch = MakeBatch(world, workerIndex);
  SearchStacks stacks;
  for (int i = startIndex; i < endIndex; ++i) {
    const CrossSeed& seed = cross->seeds[i];
    int otherType = i < cross->staticSeedCount ? kpStaticBody : kpKinematicBody;
    CollideCrossPairs(&batch, dynamicNodes, seed.dynamicNode, broadPhase.trees[otherType].nodes, seed.otherNode,
                      stacks);
  }
  FlushCandidatePairs(&batch);
}

// Every pair of dynamic leaves has one lowest common ancestor, whose child
// pair is the only place where it is found, so no pair is found twice.
void SelfPairsTask(int startIndex, int endIndex, int workerIndex, void* context) {
  kpWorld* world = static_cast<kpWorld*>(context);
  const kpBroadPhase& broadPhase = world->broadPhase;
  const kpTreeNode* nodes = broadPhase.trees[kpDynamicBody].nodes;
  CandidateBatch batch = MakeBatch(world, workerIndex);
  SearchStacks stacks;
  for (int i = startIndex; i < endIndex; ++i) {
    int k = broadPhase.movedPairs[i];
    CollideCrossPairs(&batch, nodes, nodes[k], nodes, nodes[k + 1], stacks);
  }
  FlushCandidatePairs(&batch);
}

void UpdateTreesTask(void* context) {
  kpWorld* world = static_cast<kpWorld*>(context);
  kpDynamicTree_Rebuild(&world->broadPhase.trees[kpDynamicBody], false);
  kpDynamicTree_Rebuild(&world->broadPhase.trees[kpKinematicBody], false);
}

}  // namespace

void kpRadixSortKeys(uint64_t* keys, uint64_t* temp, int n) {
  uint32_t counts[8][256];
  memset(counts, 0, sizeof(counts));
  for (int i = 0; i < n; ++i) {
    uint64_t key = keys[i];
    for (int pass = 0; pass < 8; ++pass) counts[pass][(key >> (8 * pass)) & 0xFF] += 1;
  }

  uint64_t* source = keys;
  uint64_t* target = temp;
  for (int pass = 0; pass < 8; ++pass) {
    int shift = 8 * pass;
    const uint32_t* count = counts[pass];
    // Every key has the same byte here: the pass would move nothing.
    if (n == 0 || count[(source[0] >> shift) & 0xFF] == uint32_t(n)) continue;
    uint32_t offsets[256];
    uint32_t sum = 0;
    for (int b = 0; b < 256; ++b) {
      offsets[b] = sum;
      sum += count[b];
    }
    for (int i = 0; i < n; ++i) {
      uint64_t key = source[i];
      target[offsets[(key >> shift) & 0xFF]++] = key;
    }
    uint64_t* swap = source;
    source = target;
    target = swap;
  }
  if (source != keys) memcpy(keys, source, uint64_t(n) * sizeof(uint64_t));
}

void kpUpdateBroadPhasePairs(kpWorld* world) {
  kpBroadPhase* broadPhase = &world->broadPhase;
  kpDynamicTree* staticTree = &broadPhase->trees[kpStaticBody];
  kpDynamicTree* kinematicTree = &broadPhase->trees[kpKinematicBody];
  kpDynamicTree* dynamicTree = &broadPhase->trees[kpDynamicBody];

  bool anyMoved =
      kpIsMoved(staticTree->nodes[0]) || kpIsMoved(kinematicTree->nodes[0]) || kpIsMoved(dynamicTree->nodes[0]);
  if (!anyMoved && kinematicTree->ordered && dynamicTree->ordered) return;

  for (int i = 0; i < world->taskContexts.count; ++i) world->taskContexts.data[i].pairKeys.count = 0;

  kpStackAllocator* stack = &world->stack;
  int* movedPairs = static_cast<int*>(kpStackAlloc(stack, (dynamicTree->nodeCount / 2) * 4, "moved pairs"));
  broadPhase->movedPairs = movedPairs;
  int movedPairCount = 0;
  const kpTreeNode* dynamicNodes = dynamicTree->nodes;
  // Pair 0 (the root and its empty partner) is no sibling pair; free pairs are never flagged.
  for (int k = 2; k < dynamicTree->nodeCount; k += 2) {
    if (kpIsMoved(dynamicNodes[k]) || kpIsMoved(dynamicNodes[k + 1])) movedPairs[movedPairCount++] = k;
  }

  CrossSeed seeds[kMaxCrossSeeds];
  int staticSeedCount = GatherCrossSeeds(dynamicTree, staticTree, seeds);
  int seedCount = staticSeedCount + GatherCrossSeeds(dynamicTree, kinematicTree, seeds + staticSeedCount);

  CrossPairsContext crossContext = {world, seeds, staticSeedCount};
  kpParallelFor(world, CrossPairsTask, seedCount, 1, &crossContext);
  kpParallelFor(world, SelfPairsTask, movedPairCount, 64, world);

  kpDynamicTree_ClearMoved(staticTree);

  // The moving trees are rebuilt while this thread creates the contacts,
  // which never touches the trees; the step finishes the task before the solver.
  int movingProxies = kpDynamicTree_GetProxyCount(dynamicTree) + kpDynamicTree_GetProxyCount(kinematicTree);
  bool alone = world->workerCount > 1 && world->workerCap < 2;
  if (world->taskCount >= KP_MAX_TASKS_PER_STEP || movingProxies < kTreeTaskMinProxies || alone) {
    world->userTreeTask = nullptr;
    UpdateTreesTask(world);
  } else {
    void* handle = world->enqueueTaskFcn(UpdateTreesTask, world, world->userTaskContext);
    world->userTreeTask = handle;
    world->taskCount += 1;
    if (handle != nullptr) world->activeTaskCount += 1;
  }

  int keyCount = 0;
  for (int i = 0; i < world->taskContexts.count; ++i) keyCount += world->taskContexts.data[i].pairKeys.count;
  uint64_t* keys = static_cast<uint64_t*>(kpStackAlloc(stack, kpMaxInt(keyCount, 1) * 8, "pair keys"));
  int offset = 0;
  for (int i = 0; i < world->taskContexts.count; ++i) {
    const kpArray<uint64_t>& workerKeys = world->taskContexts.data[i].pairKeys;
    if (workerKeys.count > 0) memcpy(keys + offset, workerKeys.data, uint64_t(workerKeys.count) * sizeof(uint64_t));
    offset += workerKeys.count;
  }

  if (keyCount > 1) {
    uint64_t* temp = static_cast<uint64_t*>(kpStackAlloc(stack, keyCount * 8, "temp keys"));
    kpRadixSortKeys(keys, temp, keyCount);
    kpStackFree(stack, temp);
  }

  // Sorted keys make the contact ids and their order independent of which
  // worker found which pair.
  for (int i = 0; i < keyCount; ++i) {
    int shapeIdA = int(keys[i] >> 32);
    int shapeIdB = int(keys[i] & 0xFFFFFFFF);
    kpCreateContact(world, world->shapes.data + shapeIdA, world->shapes.data + shapeIdB);
  }

  kpStackFree(stack, keys);
  kpStackFree(stack, movedPairs);
  broadPhase->movedPairs = nullptr;
}

void kpFinishTreeTask(kpWorld* world) {
  if (world->userTreeTask == nullptr) return;
  world->finishTaskFcn(world->userTreeTask, world->userTaskContext);
  world->userTreeTask = nullptr;
  world->activeTaskCount -= 1;
}
