// Whole-tree updates: the top-down rebuild into the spare array, the refit,
// gathering and clearing moved flags, and the statistics.
#include <emmintrin.h>

#include <cstring>

#include "physics/dynamic_tree.h"
#include "physics/collision/dynamic_tree_internal.h"

namespace {

// Bounds of the centres, each component's least and greatest value, in one
// pass over pairs of centres. False when a centre has a NaN: then the order
// in which the values meet decides the bounds, and the caller walks them in
// index order instead. Without a NaN the order can only change the sign of a
// zero bound, and nothing that follows tells the two zeros apart.
bool CenterBounds(const kpVec2* centers, int count, kpVec2* lower, kpVec2* upper) {
  __m128 first = _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(centers)));
  __m128 low = _mm_movelh_ps(first, first);
  __m128 high = low;
  __m128 nan = _mm_setzero_ps();
  int i = 1;
  for (; i + 2 <= count; i += 2) {
    __m128 v = _mm_loadu_ps(&centers[i].x);
    low = _mm_min_ps(low, v);
    high = _mm_max_ps(high, v);
    nan = _mm_or_ps(nan, _mm_cmpunord_ps(v, v));
  }
  if (i < count) {
    __m128 v = _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(centers + i)));
    v = _mm_movelh_ps(v, v);
    low = _mm_min_ps(low, v);
    high = _mm_max_ps(high, v);
    nan = _mm_or_ps(nan, _mm_cmpunord_ps(v, v));
  }
  low = _mm_min_ps(low, _mm_movehl_ps(low, low));
  high = _mm_max_ps(high, _mm_movehl_ps(high, high));
  _mm_storel_pi(reinterpret_cast<__m64*>(lower), low);
  _mm_storel_pi(reinterpret_cast<__m64*>(upper), high);
  return _mm_movemask_ps(nan) == 0;
}

// The Hoare partition as written: i moves up past centres below the pivot,
// j down past centres at or above it, and the pair they stop at is exchanged.
int HoarePartition(int* indices, kpVec2* centers, int count, bool splitX, float pivot) {
  int i = 0;
  int j = count;
  while (i < j) {
    if (splitX) {
      while (i < j && centers[i].x < pivot) ++i;
      while (i < j && centers[j - 1].x >= pivot) --j;
    } else {
      while (i < j && centers[i].y < pivot) ++i;
      while (i < j && centers[j - 1].y >= pivot) --j;
    }
    if (i < j) {
      int index = indices[i];
      indices[i] = indices[j - 1];
      indices[j - 1] = index;
      kpVec2 center = centers[i];
      centers[i] = centers[j - 1];
      centers[j - 1] = center;
      ++i;
      --j;
    }
  }
  return i;
}

}  // namespace

// Hoare partition of the centres about the middle of their bounds on the
// longer axis (y on a tie). Indices move with their centres.
int kpPartitionMid(int* indices, kpVec2* centers, int count) {
  kpVec2 lower, upper;
  if (!CenterBounds(centers, count, &lower, &upper)) {
    lower = centers[0];
    upper = centers[0];
    for (int i = 1; i < count; ++i) {
      lower = kpMin(lower, centers[i]);
      upper = kpMax(upper, centers[i]);
    }
  }

  bool splitX = (upper.x - lower.x) > (upper.y - lower.y);
  float pivot = splitX ? (lower.x + upper.x) * 0.5f : 0.5f * (lower.y + upper.y);

  int i = HoarePartition(indices, centers, count, splitX, pivot);
  return (0 < i && i < count) ? i : count / 2;
}

namespace {

struct RebuildTarget {
  kpDynamicTree* tree;
  const kpTreeNode* oldNodes;
  kpTreeNode* newNodes;
  int nodeCount;

  int TakePair(int parent) {
    int pair = nodeCount;
    nodeCount += 2;
    tree->parents[pair] = parent;
    tree->parents[pair + 1] = parent;
    return pair;
  }

  void SetChild(int index, int pair) {
    kpTreeNode& node = newNodes[index];
    node.packed = (node.packed & ~kpTreeIndexMask) | uint32_t(pair);
  }

  // Copies a kept subtree depth-first, the first child's whole subtree
  // before the second's, so its pairs stay numbered in index order.
  void CopySubtree(const kpTreeNode& root, int target) {
    newNodes[target] = root;
    if (kpIsLeaf(root)) {
      tree->proxies[kpChildIndex(root)].node = target;
      return;
    }
    struct Pending {
      int oldPair;
      int node;
    };
    kpGrowableStack<Pending, 512> pending;

    int oldPair = kpChildIndex(root);
    int pair = TakePair(target);
    SetChild(target, pair);
    for (;;) {
      newNodes[pair] = oldNodes[oldPair];
      newNodes[pair + 1] = oldNodes[oldPair + 1];
      const kpTreeNode& second = newNodes[pair + 1];
      if (kpIsLeaf(second)) {
        tree->proxies[kpChildIndex(second)].node = pair + 1;
      } else {
        pending.Push({kpChildIndex(second), pair + 1});
      }

      const kpTreeNode& first = newNodes[pair];
      int node;
      if (kpIsLeaf(first)) {
        tree->proxies[kpChildIndex(first)].node = pair;
        if (pending.IsEmpty()) return;
        Pending next = pending.Pop();
        oldPair = next.oldPair;
        node = next.node;
      } else {
        oldPair = kpChildIndex(first);
        node = pair;
      }
      pair = TakePair(node);
      SetChild(node, pair);
    }
  }

  void Place(const kpTreeNode& item, int target) {
    if (kpIsLeaf(item)) {
      newNodes[target] = item;
      tree->proxies[kpChildIndex(item)].node = target;
    } else {
      CopySubtree(item, target);
    }
  }

  void WriteParent(int index, int pair) {
    const kpTreeNode& a = newNodes[pair];
    const kpTreeNode& b = newNodes[pair + 1];
    kpTreeNode& node = newNodes[index];
    node.aabb = kpTreeUnion(a.aabb, b.aabb);
    node.reserved = 0;
    node.packed = uint32_t(pair) | ((a.packed | b.packed) & kpTreeMovedFlag);
    node.heightOrUser = uint32_t(1 + kpMaxInt(kpNodeHeight(a), kpNodeHeight(b)));
  }

  // Top-down over items [0, count) into node 0. Each node's first child is
  // finished, pairs and all, before its second, so pairs are numbered depth
  // first. An explicit stack keeps any depth safe. The range being split
  // stays in locals; the stack holds only what each ancestor still owes (its
  // second child and its box), so a frame is never read back right after it
  // was written, which would stall on the stores still in flight.
  void Build(int count) {
    int* indices = tree->rebuildIndices;
    kpVec2* centers = tree->rebuildCenters;
    const kpTreeNode* items = tree->rebuildItems;

    struct Frame {
      int node;
      int pair;
      int split;
      int end;
      bool secondDone;
    };
    kpGrowableStack<Frame, 64> stack;
    int node = 0, start = 0, end = count;
    for (;;) {
      // Split [start, end), two items or more, below `node`; descend into the
      // first child while it holds more than one item.
      int pair = TakePair(node);
      int n = end - start;
      int split = n == 2 ? start + 1 : start + kpPartitionMid(indices + start, centers + start, n);
      Frame& frame = stack.Emplace();
      frame.node = node;
      frame.pair = pair;
      frame.split = split;
      frame.end = end;
      frame.secondDone = false;
      if (split - start > 1) {
        node = pair;
        end = split;
        continue;
      }
      Place(items[indices[start]], pair);

      // Climb while the innermost pending node has its second child to do
      // as a single item, or both done.
      bool descend = false;
      while (!stack.IsEmpty()) {
        Frame& top = stack.Top();
        if (!top.secondDone) {
          top.secondDone = true;
          if (top.end - top.split > 1) {
            node = top.pair + 1;
            start = top.split;
            end = top.end;
            descend = true;
            break;
          }
          Place(items[indices[top.split]], top.pair + 1);
        }
        WriteParent(top.node, top.pair);
        stack.Pop();
      }
      if (!descend) return;
    }
  }
};

void AddItem(kpDynamicTree* tree, int& count, const kpTreeNode& node) {
  tree->rebuildIndices[count] = count;
  kpTreeNode item = node;
  item.packed &= ~kpTreeMovedFlag;
  tree->rebuildItems[count] = item;
  tree->rebuildCenters[count] = kpTreeCenter(node.aabb);
  count += 1;
}

// Leaves of the whole tree, or, following flagged paths only, flagged
// paths' leaves and the unflagged subtrees hanging off them.
int CollectItems(kpDynamicTree* tree, bool fullBuild) {
  const kpTreeNode* nodes = tree->nodes;
  int count = 0;
  const kpTreeNode& root = nodes[0];
  if (kpIsLeaf(root) || (!fullBuild && !kpIsMoved(root))) {
    AddItem(tree, count, root);
    return count;
  }
  kpTreeStack stack;
  stack.Push(kpChildIndex(root));
  while (!stack.IsEmpty()) {
    int pair = stack.Pop();
    for (int index = pair; index <= pair + 1; ++index) {
      const kpTreeNode& node = nodes[index];
      if (!kpIsLeaf(node) && (fullBuild || kpIsMoved(node))) {
        stack.Push(kpChildIndex(node));
      } else {
        AddItem(tree, count, node);
      }
    }
  }
  return count;
}

}  // namespace

int kpDynamicTree_Rebuild(kpDynamicTree* tree, bool fullBuild) {
  if (tree->proxyCount == 0) return 0;
  if (!fullBuild && !kpIsMoved(tree->nodes[0]) && tree->ordered) return 0;

  if (tree->spareNodes == nullptr) {
    tree->spareNodes = static_cast<kpTreeNode*>(kpAllocZero(uint64_t(tree->nodeCapacity) * sizeof(kpTreeNode)));
  }
  if (tree->rebuildCapacity < tree->proxyCount) {
    uint64_t oldCapacity = uint64_t(tree->rebuildCapacity);
    kpFree(tree->rebuildIndices, oldCapacity * sizeof(int32_t));
    kpFree(tree->rebuildItems, oldCapacity * sizeof(kpTreeNode));
    kpFree(tree->rebuildCenters, oldCapacity * sizeof(kpVec2));
    int capacity = tree->proxyCount + tree->proxyCount / 2;
    tree->rebuildIndices = static_cast<int32_t*>(kpAlloc(uint64_t(capacity) * sizeof(int32_t)));
    tree->rebuildItems = static_cast<kpTreeNode*>(kpAlloc(uint64_t(capacity) * sizeof(kpTreeNode)));
    tree->rebuildCenters = static_cast<kpVec2*>(kpAlloc(uint64_t(capacity) * sizeof(kpVec2)));
    tree->rebuildCapacity = capacity;
  }

  int count = CollectItems(tree, fullBuild);

  RebuildTarget target{tree, tree->nodes, tree->spareNodes, 2};
  target.newNodes[1] = kpEmptyTreeNode();
  tree->parents[0] = KP_NULL_INDEX;
  tree->parents[1] = KP_NULL_INDEX;
  if (count == 1) {
    target.Place(tree->rebuildItems[0], 0);
  } else {
    target.Build(count);
  }

  tree->spareNodes = tree->nodes;
  tree->nodes = target.newNodes;
  tree->nodeCount = target.nodeCount;
  tree->freeList = KP_NULL_INDEX;
  tree->ordered = true;
  return count;
}

void kpDynamicTree_Refit(kpDynamicTree* tree) {
  kpTreeNode* nodes = tree->nodes;
  if (!kpIsMoved(nodes[0])) return;

  if (tree->ordered) {
    // Children lie above their parents, so one backwards sweep finishes
    // every child before its parent.
    for (int pair = tree->nodeCount - 2; pair >= 0; pair -= 2) {
      for (int index = pair; index <= pair + 1; ++index) {
        kpTreeNode& node = nodes[index];
        if (!kpIsLeaf(node) && kpIsMoved(node)) {
          int child = kpChildIndex(node);
          node.aabb = kpTreeUnion(nodes[child].aabb, nodes[child + 1].aabb);
        }
      }
    }
    return;
  }

  // Post-order from the root: a node is pushed once to be entered and once
  // more, marked, to be finished after its children.
  constexpr int kFinish = int(0x80000000u);
  if (kpIsLeaf(nodes[0])) return;
  kpTreeStack stack;
  stack.Push(0);
  while (!stack.IsEmpty()) {
    int entry = stack.Pop();
    if ((entry & kFinish) != 0) {
      kpTreeNode& node = nodes[entry & ~kFinish];
      int child = kpChildIndex(node);
      node.aabb = kpTreeUnion(nodes[child].aabb, nodes[child + 1].aabb);
      continue;
    }
    const kpTreeNode& node = nodes[entry];
    if (kpIsLeaf(node) || !kpIsMoved(node)) continue;
    int child = kpChildIndex(node);
    stack.Push(entry | kFinish);
    stack.Push(child);
    stack.Push(child + 1);
  }
}

int kpDynamicTree_GatherMovedProxies(const kpDynamicTree* tree, int* proxyIds) {
  const kpTreeNode* nodes = tree->nodes;
  const kpTreeNode& root = nodes[0];
  if (!kpIsMoved(root)) return 0;
  if (kpIsLeaf(root)) {
    proxyIds[0] = kpChildIndex(root);
    return 1;
  }
  int count = 0;
  kpTreeStack stack;
  stack.Push(kpChildIndex(root));
  while (!stack.IsEmpty()) {
    int pair = stack.Pop();
    for (int index = pair; index <= pair + 1; ++index) {
      const kpTreeNode& node = nodes[index];
      if (!kpIsMoved(node)) continue;
      if (kpIsLeaf(node)) {
        proxyIds[count++] = kpChildIndex(node);
      } else {
        stack.Push(kpChildIndex(node));
      }
    }
  }
  return count;
}

void kpDynamicTree_ClearMoved(kpDynamicTree* tree) {
  kpTreeNode* nodes = tree->nodes;
  if (!kpIsMoved(nodes[0])) return;
  nodes[0].packed &= ~kpTreeMovedFlag;
  if (kpIsLeaf(nodes[0])) return;
  kpTreeStack stack;
  stack.Push(kpChildIndex(nodes[0]));
  while (!stack.IsEmpty()) {
    int pair = stack.Pop();
    for (int index = pair; index <= pair + 1; ++index) {
      kpTreeNode& node = nodes[index];
      if (!kpIsMoved(node)) continue;
      node.packed &= ~kpTreeMovedFlag;
      if (!kpIsLeaf(node)) stack.Push(kpChildIndex(node));
    }
  }
}

// ---- Statistics ----------------------------------------------------------------------

int kpDynamicTree_GetHeight(const kpDynamicTree* tree) {
  const kpTreeNode& root = tree->nodes[0];
  return kpIsLeaf(root) ? 0 : int(root.heightOrUser);
}

kpAABB kpDynamicTree_GetRootBounds(const kpDynamicTree* tree) {
  if (tree->proxyCount == 0) return {{0.0f, 0.0f}, {0.0f, 0.0f}};
  return tree->nodes[0].aabb;
}

float kpDynamicTree_GetAreaRatio(const kpDynamicTree* tree) {
  if (tree->proxyCount == 0) return 0.0f;
  float rootArea = kpTreePerimeter(tree->nodes[0].aabb);
  if (rootArea <= 0.0f) return 0.0f;
  float totalArea = 0.0f;
  for (int index = 2; index < tree->nodeCount; ++index) {
    const kpTreeNode& node = tree->nodes[index];
    if (!kpIsLeaf(node)) totalArea += kpTreePerimeter(node.aabb);
  }
  return totalArea / rootArea;
}

int kpDynamicTree_GetByteCount(const kpDynamicTree* tree) {
  // Summed in 64 bits so a huge tree wraps instead of overflowing.
  int64_t bytes =
      104 + 24 * int64_t(tree->proxyCapacity) + 36 * int64_t(tree->nodeCapacity) + 64 * int64_t(tree->rebuildCapacity);
  if (tree->spareNodes != nullptr) bytes += 32 * int64_t(tree->nodeCapacity);
  return int(bytes);
}

void kpDynamicTree_Validate(const kpDynamicTree*) {}

void kpDynamicTree_ValidateNoMoved(const kpDynamicTree*) {}
