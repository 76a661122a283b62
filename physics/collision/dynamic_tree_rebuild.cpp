// Whole-tree updates: the top-down rebuild into the spare array, the refit,
// gathering and clearing moved flags, and the statistics.
#include <cstring>

#include "physics/dynamic_tree.h"
#include "physics/collision/dynamic_tree_internal.h"

namespace {

// Hoare partition of the centres about the middle of their bounds on the
// longer axis (y on a tie). Indices move with their centres.
int PartitionMid(int* indices, kpVec2* centers, int count) {
  kpVec2 lower = centers[0];
  kpVec2 upper = centers[0];
  for (int i = 1; i < count; ++i) {
    lower = kpMin(lower, centers[i]);
    upper = kpMax(upper, centers[i]);
  }

  bool splitX = (upper.x - lower.x) > (upper.y - lower.y);
  float pivot = splitX ? (lower.x + upper.x) * 0.5f : 0.5f * (lower.y + upper.y);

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
  return (0 < i && i < count) ? i : count / 2;
}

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
  // first. An explicit stack keeps any depth safe.
  void Build(int count) {
    int* indices = tree->rebuildIndices;
    kpVec2* centers = tree->rebuildCenters;
    const kpTreeNode* items = tree->rebuildItems;

    struct Frame {
      int node;
      int start;
      int end;
      int pair;
      int split;
      int stage;
    };
    kpGrowableStack<Frame, 64> stack;
    stack.Push({0, 0, count, 0, 0, 0});
    while (!stack.IsEmpty()) {
      Frame& frame = stack.Top();
      if (frame.stage == 0) {
        frame.pair = TakePair(frame.node);
        int n = frame.end - frame.start;
        frame.split =
            n == 2 ? frame.start + 1 : frame.start + PartitionMid(indices + frame.start, centers + frame.start, n);
        frame.stage = 1;
        if (frame.split - frame.start == 1) {
          Place(items[indices[frame.start]], frame.pair);
        } else {
          Frame child = {frame.pair, frame.start, frame.split, 0, 0, 0};
          stack.Push(child);
          continue;
        }
      }
      if (frame.stage == 1) {
        frame.stage = 2;
        if (frame.end - frame.split == 1) {
          Place(items[indices[frame.split]], frame.pair + 1);
        } else {
          Frame child = {frame.pair + 1, frame.split, frame.end, 0, 0, 0};
          stack.Push(child);
          continue;
        }
      }
      WriteParent(frame.node, frame.pair);
      stack.Pop();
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
