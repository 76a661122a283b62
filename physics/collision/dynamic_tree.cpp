/*
 * Keeps a 2D bounding-box hierarchy in a flat node array where children always sit in adjacent
 * pairs, beside a parents array and a proxy table that maps each caller handle to its leaf.
 * Inserting a proxy takes a pair, chooses a sibling by a perimeter-cost search, moves the
 * sibling's content down into the pair and refits (optionally rotating) up to the root. Removal
 * copies the leaf's sibling into the parent slot and pushes the pair on a free list. Every slot
 * move relinks the moved content's proxy or children, and any move that leaves a first child at or
 * before its parent clears the ordered flag. Refits OR the moved flag upward, so a flagged leaf
 * has flagged ancestors, and the marking calls stop at the first flagged ancestor.
 */
#include "physics/dynamic_tree.h"

#include <atomic>
#include <cfloat>

#include "physics/collision/dynamic_tree_internal.h"

namespace {

// Chains slots first to capacity-1 into a free list in index order and ends it at the last slot,
// so capacity must exceed first.
void InitFreeProxies(kpTreeProxy* proxies, int first, int capacity) {
  for (int i = first; i < capacity; ++i) {
    proxies[i].node = KP_NULL_INDEX;
    proxies[i].next = i + 1;
  }
  proxies[capacity - 1].next = KP_NULL_INDEX;
}

// The node's content moved to `index`: point its proxy or its children back at it.
void FixBackLinks(kpDynamicTree* tree, int index) {
  const kpTreeNode& node = tree->nodes[index];
  // For a leaf the child field holds its proxy id; for an internal node it holds the first slot of
  // its children's pair.
  int child = kpChildIndex(node);
  if (kpIsLeaf(node)) {
    tree->proxies[child].node = index;
  } else {
    tree->parents[child] = index;
    tree->parents[child + 1] = index;
  }
}

// Box = union of the children, flag = OR of theirs, height = 1 + the larger.
void RefitNode(kpDynamicTree* tree, int index) {
  kpTreeNode* nodes = tree->nodes;
  kpTreeNode& node = nodes[index];
  int child = kpChildIndex(node);
  const kpTreeNode& a = nodes[child];
  const kpTreeNode& b = nodes[child + 1];
  node.aabb = kpTreeUnion(a.aabb, b.aabb);
  node.reserved = 0;
  // Leaving the leaf flag off makes the node internal, and because only the moved bit is
  // inherited, a refit also clears the flag once no child carries it.
  node.packed = uint32_t(child) | ((a.packed | b.packed) & kpTreeMovedFlag);
  node.heightOrUser = uint32_t(1 + kpMaxInt(kpNodeHeight(a), kpNodeHeight(b)));
}

// True for an internal node whose children's pair does not lie after it, the case the ordered flag
// rules out.
bool BreaksOrder(const kpDynamicTree* tree, int index) {
  const kpTreeNode& node = tree->nodes[index];
  return !kpIsLeaf(node) && kpChildIndex(node) <= index;
}

// Returns the first slot of a pair, popping the free list (linked through parents[first]) before
// taking fresh slots at the end.
int AllocatePair(kpDynamicTree* tree) {
  if (tree->freeList != KP_NULL_INDEX) {
    int pair = tree->freeList;
    tree->freeList = tree->parents[pair];
    return pair;
  }
  // Count and capacity are both even, so this grows exactly when no pair is left; capacity 32 with
  // nodeCount 32 becomes (32+16+1)&~1 = 48.
  if (tree->nodeCount + 1 >= tree->nodeCapacity) {
    int oldCapacity = tree->nodeCapacity;
    int newCapacity = (oldCapacity + oldCapacity / 2 + 1) & ~1;
    // The arrays may move, so callers must read tree->nodes again after this call.
    tree->nodes = static_cast<kpTreeNode*>(kpGrowAllocZero(tree->nodes, uint64_t(oldCapacity) * sizeof(kpTreeNode),
                                                           uint64_t(newCapacity) * sizeof(kpTreeNode)));
    tree->parents = static_cast<int32_t*>(kpGrowAllocZero(tree->parents, uint64_t(oldCapacity) * sizeof(int32_t),
                                                          uint64_t(newCapacity) * sizeof(int32_t)));
    // The rebuild's target must match the node array; it is made again on demand.
    kpFree(tree->spareNodes, uint64_t(oldCapacity) * sizeof(kpTreeNode));
    tree->spareNodes = nullptr;
    tree->nodeCapacity = newCapacity;
  }
  int pair = tree->nodeCount;
  tree->nodeCount += 2;
  return pair;
}

// Any back-link into this pair must already point elsewhere, since its parent entries become the
// free-list link.
void FreePair(kpDynamicTree* tree, int pair) {
  tree->nodes[pair] = kpEmptyTreeNode();
  tree->nodes[pair + 1] = kpEmptyTreeNode();
  tree->parents[pair] = tree->freeList;
  tree->parents[pair + 1] = KP_NULL_INDEX;
  tree->freeList = pair;
}

// The sibling that adds the least perimeter over the whole path, found by a
// branch-and-bound descent. Comparisons are strict, so on equal costs the
// higher node, then the first child, wins.
int FindBestSibling(const kpDynamicTree* tree, const kpAABB& box) {
  const kpTreeNode* nodes = tree->nodes;
  float areaD = kpTreePerimeter(box);
  kpVec2 centerD = kpTreeCenter(box);

  // The root must be internal, because kpChildIndex of a leaf is a proxy id; InsertLeaf handles an
  // empty or leaf root itself.
  int index = 0;
  float areaBase = kpTreePerimeter(nodes[0].aabb);
  float direct = kpTreePerimeter(kpTreeUnion(nodes[0].aabb, box));
  float inherited = 0.0f;
  int best = 0;
  float bestCost = direct;

  for (;;) {
    // direct is this node's perimeter joined with the box and inherited is the growth of all its
    // ancestors; at the root inherited is 0, so this check cannot beat bestCost there.
    float cost = direct + inherited;
    if (cost < bestCost) {
      best = index;
      bestCost = cost;
    }
    // Whatever is chosen below also pays for this node's growth.
    inherited = inherited + (direct - areaBase);

    int child1 = kpChildIndex(nodes[index]);
    int child2 = child1 + 1;
    const kpTreeNode& node1 = nodes[child1];
    const kpTreeNode& node2 = nodes[child2];
    bool leaf1 = kpIsLeaf(node1);
    bool leaf2 = kpIsLeaf(node2);

    float direct1 = kpTreePerimeter(kpTreeUnion(node1.aabb, box));
    float area1 = 0.0f;
    // FLT_MAX keeps a leaf child from ever being chosen for descent.
    float lower1 = FLT_MAX;
    if (leaf1) {
      float cost1 = direct1 + inherited;
      if (cost1 < bestCost) {
        best = child1;
        bestCost = cost1;
      }
    } else {
      area1 = kpTreePerimeter(node1.aabb);
      float m = areaD - area1;
      // No node under node1 can cost less than the smaller of node1's own cost and its growth plus
      // the box's perimeter; areaD 4, area1 10, direct1 12 and inherited 2 give 14 + (4 - 10) = 8.
      lower1 = (direct1 + inherited) + (m < 0.0f ? m : 0.0f);
    }

    float direct2 = kpTreePerimeter(kpTreeUnion(node2.aabb, box));
    float area2 = 0.0f;
    float lower2 = FLT_MAX;
    if (leaf2) {
      float cost2 = direct2 + inherited;
      if (cost2 < bestCost) {
        best = child2;
        bestCost = cost2;
      }
    } else {
      area2 = kpTreePerimeter(node2.aabb);
      float m = areaD - area2;
      lower2 = (direct2 + inherited) + (m < 0.0f ? m : 0.0f);
    }

    // Ends when no internal child's bound can beat the best cost found so far.
    if ((leaf1 && leaf2) || (bestCost <= lower1 && bestCost <= lower2)) break;

    // On equal bounds, the squared distances from the box's centre replace the bounds, so the
    // nearer child is searched.
    if (lower1 == lower2 && !leaf1) {
      kpVec2 c1 = kpTreeCenter(node1.aabb);
      kpVec2 c2 = kpTreeCenter(node2.aabb);
      float dx1 = centerD.x - c1.x, dy1 = centerD.y - c1.y;
      float dx2 = centerD.x - c2.x, dy2 = centerD.y - c2.y;
      lower1 = dx1 * dx1 + dy1 * dy1;
      lower2 = dx2 * dx2 + dy2 * dy2;
    }

    // A leaf child1 has bound FLT_MAX, so the descent then goes to child2.
    if (lower1 < lower2 && !leaf1) {
      index = child1;
      areaBase = area1;
      direct = direct1;
    } else {
      // A leaf has no children to search. Only a bound at or beyond FLT_MAX
      // (an infinite or NaN box) steers the descent here; the leaf has
      // already been costed, so the search ends with the best so far.
      if (leaf2) break;
      index = child2;
      areaBase = area2;
      direct = direct2;
    }
  }
  return best;
}

// Swaps two slots' contents together with their subtrees; parents stay with the slots, so only the
// moved contents' proxies or children need relinking.
void ExchangeNodes(kpDynamicTree* tree, int a, int b) {
  kpTreeNode tmp = tree->nodes[a];
  tree->nodes[a] = tree->nodes[b];
  tree->nodes[b] = tmp;
  FixBackLinks(tree, a);
  FixBackLinks(tree, b);
  if (BreaksOrder(tree, a) || BreaksOrder(tree, b)) tree->ordered = false;
}

// Exchanges a child of A with a grandchild under its sibling when that
// strictly shrinks the sibling's perimeter. A itself is refitted by the caller.
void RotateNodes(kpDynamicTree* tree, int indexA) {
  kpTreeNode* nodes = tree->nodes;
  int indexB = kpChildIndex(nodes[indexA]);
  int indexC = indexB + 1;
  const kpTreeNode& B = nodes[indexB];
  const kpTreeNode& C = nodes[indexC];
  if (kpIsLeaf(B) && kpIsLeaf(C)) return;

  enum { kNone, kBF, kBG, kCD, kCE } choice = kNone;
  // Starting at 0 means only a swap that shrinks the sibling's perimeter qualifies, and a later
  // candidate wins only when strictly cheaper.
  float best = 0.0f;

  if (!kpIsLeaf(C)) {
    int indexF = kpChildIndex(C);
    const kpTreeNode& F = nodes[indexF];
    const kpTreeNode& G = nodes[indexF + 1];
    float areaC = kpTreePerimeter(C.aabb);
    // Exchanging B with F leaves C holding B and G; areaC 20 and P(B∪G) 16 give -4.
    float costBF = kpTreePerimeter(kpTreeUnion(B.aabb, G.aabb)) - areaC;
    if (costBF < best) {
      choice = kBF;
      best = costBF;
    }
    float costBG = kpTreePerimeter(kpTreeUnion(B.aabb, F.aabb)) - areaC;
    if (costBG < best) {
      choice = kBG;
      best = costBG;
    }
  }

  if (!kpIsLeaf(B)) {
    int indexD = kpChildIndex(B);
    const kpTreeNode& D = nodes[indexD];
    const kpTreeNode& E = nodes[indexD + 1];
    float areaB = kpTreePerimeter(B.aabb);
    float costCD = kpTreePerimeter(kpTreeUnion(C.aabb, E.aabb)) - areaB;
    if (costCD < best) {
      choice = kCD;
      best = costCD;
    }
    float costCE = kpTreePerimeter(kpTreeUnion(C.aabb, D.aabb)) - areaB;
    if (costCE < best) choice = kCE;
  }

  switch (choice) {
    case kNone:
      break;
    case kBF:
      // C keeps its slot, so refitting it recomputes its box and height over the B it now holds.
      ExchangeNodes(tree, indexB, kpChildIndex(nodes[indexC]));
      RefitNode(tree, indexC);
      break;
    case kBG:
      ExchangeNodes(tree, indexB, kpChildIndex(nodes[indexC]) + 1);
      RefitNode(tree, indexC);
      break;
    case kCD:
      ExchangeNodes(tree, indexC, kpChildIndex(nodes[indexB]));
      RefitNode(tree, indexB);
      break;
    case kCE:
      ExchangeNodes(tree, indexC, kpChildIndex(nodes[indexB]) + 1);
      RefitNode(tree, indexB);
      break;
  }
}

// Packs the proxy id and flags into the leaf and keeps the low 32 bits of the user data; with
// rotate, each ancestor on the path is rotated before it is refitted.
void InsertLeaf(kpDynamicTree* tree, int proxyId, const kpAABB& box, bool moved, bool rotate) {
  kpTreeNode leaf;
  leaf.aabb = box;
  leaf.reserved = 0;
  leaf.packed = uint32_t(proxyId) | kpTreeLeafFlag | (moved ? kpTreeMovedFlag : 0u);
  leaf.heightOrUser = uint32_t(tree->proxies[proxyId].userData);

  // An empty tree takes the leaf as its root in slot 0.
  if (tree->nodes[0].packed == kpTreeEmptyPacked) {
    tree->nodes[0] = leaf;
    tree->proxies[proxyId].node = 0;
    return;
  }

  // A leaf root is the only possible sibling.
  int sibling = kpIsLeaf(tree->nodes[0]) ? 0 : FindBestSibling(tree, box);

  int pair = AllocatePair(tree);
  // Read after AllocatePair, which may have moved the array.
  kpTreeNode* nodes = tree->nodes;
  // The sibling's slot becomes the new parent and its old content moves down, so the link from
  // above to that slot stays valid.
  nodes[pair] = nodes[sibling];
  nodes[pair + 1] = leaf;
  tree->parents[pair] = sibling;
  tree->parents[pair + 1] = sibling;
  FixBackLinks(tree, pair);
  tree->proxies[proxyId].node = pair + 1;

  nodes[sibling].packed = uint32_t(pair);
  RefitNode(tree, sibling);
  // Order breaks if the new children lie at or before their parent, or if the moved content's own
  // children lie at or before it.
  if (pair <= sibling || BreaksOrder(tree, pair)) tree->ordered = false;

  // Refitting up from the sibling also ORs the new leaf's moved flag into every ancestor.
  for (int index = sibling; index != KP_NULL_INDEX; index = tree->parents[index]) {
    if (rotate) RotateNodes(tree, index);
    RefitNode(tree, index);
  }
}

// Needs the proxy to have a leaf; resetting the proxy's node field is left to the caller.
void RemoveLeaf(kpDynamicTree* tree, int proxyId) {
  int leaf = tree->proxies[proxyId].node;
  // A leaf in slot 0 is the whole tree, so the tree becomes empty.
  if (leaf == 0) {
    tree->nodes[0] = kpEmptyTreeNode();
    return;
  }
  int parent = tree->parents[leaf];
  // leaf ^ 1 is the other slot of the pair; the sibling takes the parent's slot, so the
  // grandparent's link stays valid and the pair can be freed.
  tree->nodes[parent] = tree->nodes[leaf ^ 1];
  FixBackLinks(tree, parent);
  FreePair(tree, leaf & ~1);
  // The parent now holds the sibling's exact box, so refitting starts above it; removal does no
  // rotations.
  for (int index = tree->parents[parent]; index != KP_NULL_INDEX; index = tree->parents[index]) {
    RefitNode(tree, index);
  }
}

// When the free list is empty, capacity grows by half (at least one slot), so 16 becomes 24 and
// slots 16 to 23 join the list.
int AllocateProxy(kpDynamicTree* tree, uint64_t categoryBits, uint64_t userData) {
  if (tree->proxyFreeList == KP_NULL_INDEX) {
    int oldCapacity = tree->proxyCapacity;
    int newCapacity = oldCapacity + kpMaxInt(oldCapacity / 2, 1);
    tree->proxies = static_cast<kpTreeProxy*>(kpGrowAllocZero(
        tree->proxies, uint64_t(oldCapacity) * sizeof(kpTreeProxy), uint64_t(newCapacity) * sizeof(kpTreeProxy)));
    InitFreeProxies(tree->proxies, oldCapacity, newCapacity);
    tree->proxyCapacity = newCapacity;
    tree->proxyFreeList = oldCapacity;
  }
  int proxyId = tree->proxyFreeList;
  kpTreeProxy& proxy = tree->proxies[proxyId];
  tree->proxyFreeList = proxy.next;
  proxy.userData = userData;
  proxy.categoryBits = categoryBits;
  // Holds no leaf until InsertLeaf places it.
  proxy.node = KP_NULL_INDEX;
  proxy.next = KP_NULL_INDEX;
  tree->proxyCount += 1;
  return proxyId;
}

}  // namespace

// ---- Creation ------------------------------------------------------------------------

void kpCreateDynamicTreeInternal(kpDynamicTree* tree, int proxyCapacity) {
  // At least 16 proxies with two node slots each; slots 0 and 1 form the root pair.
  tree->proxyCapacity = kpMaxInt(16, proxyCapacity);
  tree->nodeCapacity = 2 * tree->proxyCapacity;
  tree->nodes = static_cast<kpTreeNode*>(kpAllocZero(uint64_t(tree->nodeCapacity) * sizeof(kpTreeNode)));
  tree->parents = static_cast<int32_t*>(kpAllocZero(uint64_t(tree->nodeCapacity) * sizeof(int32_t)));
  tree->nodes[0] = kpEmptyTreeNode();
  tree->nodes[1] = kpEmptyTreeNode();
  tree->parents[0] = KP_NULL_INDEX;
  tree->parents[1] = KP_NULL_INDEX;
  tree->nodeCount = 2;
  tree->freeList = KP_NULL_INDEX;
  tree->ordered = true;

  tree->proxies = static_cast<kpTreeProxy*>(kpAllocZero(uint64_t(tree->proxyCapacity) * sizeof(kpTreeProxy)));
  InitFreeProxies(tree->proxies, 0, tree->proxyCapacity);
  tree->proxyCount = 0;
  tree->proxyFreeList = 0;

  tree->spareNodes = nullptr;
  tree->rebuildIndices = nullptr;
  tree->rebuildItems = nullptr;
  tree->rebuildCenters = nullptr;
  tree->rebuildCapacity = 0;
}

void kpDestroyDynamicTreeInternal(kpDynamicTree* tree) {
  uint64_t nodeCapacity = uint64_t(tree->nodeCapacity);
  uint64_t rebuildCapacity = uint64_t(tree->rebuildCapacity);
  // kpFree takes the allocation size, so each array is freed with the capacity it was allocated
  // with, and spareNodes follows nodeCapacity as AllocatePair keeps it.
  kpFree(tree->nodes, nodeCapacity * sizeof(kpTreeNode));
  kpFree(tree->parents, nodeCapacity * sizeof(int32_t));
  kpFree(tree->proxies, uint64_t(tree->proxyCapacity) * sizeof(kpTreeProxy));
  kpFree(tree->spareNodes, nodeCapacity * sizeof(kpTreeNode));
  kpFree(tree->rebuildIndices, rebuildCapacity * sizeof(int32_t));
  kpFree(tree->rebuildItems, rebuildCapacity * sizeof(kpTreeNode));
  kpFree(tree->rebuildCenters, rebuildCapacity * sizeof(kpVec2));
  memset(static_cast<void*>(tree), 0, sizeof(kpDynamicTree));
}

kpDynamicTree* kpCreateDynamicTree(int proxyCapacity) {
  kpDynamicTree* tree = static_cast<kpDynamicTree*>(kpAllocZero(sizeof(kpDynamicTree)));
  kpCreateDynamicTreeInternal(tree, proxyCapacity);
  return tree;
}

void kpDestroyDynamicTree(kpDynamicTree* tree) {
  if (tree == nullptr) return;
  kpDestroyDynamicTreeInternal(tree);
  kpFree(tree, sizeof(kpDynamicTree));
}

// ---- Proxies -------------------------------------------------------------------------

int kpCreateTreeProxy(kpDynamicTree* tree, const kpAABB& aabb, uint64_t categoryBits, uint64_t userData) {
  // Proxies made here start unflagged.
  return kpCreateTreeProxyInternal(tree, aabb, categoryBits, userData, false);
}

int kpCreateTreeProxyInternal(kpDynamicTree* tree, const kpAABB& aabb, uint64_t categoryBits, uint64_t userData,
                              bool moved) {
  int proxyId = AllocateProxy(tree, categoryBits, userData);
  // New proxies are inserted with rotations; moves reinsert without them.
  InsertLeaf(tree, proxyId, aabb, moved, true);
  return proxyId;
}

void kpDestroyTreeProxy(kpDynamicTree* tree, int proxyId) {
  RemoveLeaf(tree, proxyId);
  kpTreeProxy& proxy = tree->proxies[proxyId];
  proxy.node = KP_NULL_INDEX;
  proxy.next = tree->proxyFreeList;
  tree->proxyFreeList = proxyId;
  tree->proxyCount -= 1;
}

void kpDynamicTree_MoveProxy(kpDynamicTree* tree, int proxyId, kpAABB aabb) {
  kpDynamicTree_MoveProxyInternal(tree, proxyId, aabb, false);
}

void kpDynamicTree_MoveProxyInternal(kpDynamicTree* tree, int proxyId, kpAABB aabb, bool moved) {
  // The proxy keeps its id while its leaf takes a new slot, and each move pays one removal plus
  // one sibling search.
  RemoveLeaf(tree, proxyId);
  InsertLeaf(tree, proxyId, aabb, moved, false);
}

// Widens ancestor boxes in place without changing structure, so heights stay and boxes only grow;
// if only upper.x passes the parent's, the parent widens, and a grandparent already reaching that
// x is flagged and ends the first loop.
void kpDynamicTree_EnlargeProxy(kpDynamicTree* tree, int proxyId, kpAABB aabb) {
  kpTreeNode* nodes = tree->nodes;
  const int32_t* parents = tree->parents;
  int leaf = tree->proxies[proxyId].node;
  // The leaf takes the box as given, even a smaller one; ancestors are never shrunk.
  nodes[leaf].aabb = aabb;
  nodes[leaf].packed |= kpTreeMovedFlag;

  // Grow ancestors until one already holds the box; that one is still flagged.
  int index = parents[leaf];
  while (index != KP_NULL_INDEX) {
    kpAABB& b = nodes[index].aabb;
    bool changed = false;
    if (aabb.lowerBound.x < b.lowerBound.x) {
      b.lowerBound.x = aabb.lowerBound.x;
      changed = true;
    }
    if (aabb.lowerBound.y < b.lowerBound.y) {
      b.lowerBound.y = aabb.lowerBound.y;
      changed = true;
    }
    if (aabb.upperBound.x > b.upperBound.x) {
      b.upperBound.x = aabb.upperBound.x;
      changed = true;
    }
    if (aabb.upperBound.y > b.upperBound.y) {
      b.upperBound.y = aabb.upperBound.y;
      changed = true;
    }
    nodes[index].packed |= kpTreeMovedFlag;
    index = parents[index];
    if (!changed) break;
  }

  // Above a flagged node everything is flagged already.
  while (index != KP_NULL_INDEX && !kpIsMoved(nodes[index])) {
    nodes[index].packed |= kpTreeMovedFlag;
    index = parents[index];
  }
}

// Flags the whole path to the root with no early stop and leaves every box unchanged.
void kpDynamicTree_MarkProxyMovedSerial(kpDynamicTree* tree, int proxyId) {
  for (int index = tree->proxies[proxyId].node; index != KP_NULL_INDEX; index = tree->parents[index]) {
    tree->nodes[index].packed |= kpTreeMovedFlag;
  }
}

void kpDynamicTree_MarkProxyMoved(kpDynamicTree* tree, int proxyId, kpAABB aabb) {
  kpDynamicTree_MarkProxyMovedInternal(tree, proxyId, aabb, true);
}

void kpDynamicTree_MarkProxyMovedInternal(kpDynamicTree* tree, int proxyId, const kpAABB& aabb, bool shared) {
  int leaf = tree->proxies[proxyId].node;
  // Each proxy has one owning worker, so its leaf is written plainly.
  tree->nodes[leaf].aabb = aabb;
  tree->nodes[leaf].packed |= kpTreeMovedFlag;

  if (!shared) {
    // Alone on the tree: the same walk with plain reads and writes, which
    // spares each newly flagged ancestor a locked instruction.
    for (int index = tree->parents[leaf]; index != KP_NULL_INDEX; index = tree->parents[index]) {
      uint32_t& packed = tree->nodes[index].packed;
      if ((packed & kpTreeMovedFlag) != 0) break;
      packed |= kpTreeMovedFlag;
    }
    return;
  }

  // Ancestors are shared between workers: whoever sets the bit first owns
  // the rest of the path.
  for (int index = tree->parents[leaf]; index != KP_NULL_INDEX; index = tree->parents[index]) {
    std::atomic_ref<uint32_t> packed(tree->nodes[index].packed);
    // The relaxed load lets an already flagged path skip the locked fetch_or, whose old value
    // shows whether another worker set the bit in between.
    if ((packed.load(std::memory_order_relaxed) & kpTreeMovedFlag) != 0) break;
    uint32_t old = packed.fetch_or(kpTreeMovedFlag, std::memory_order_seq_cst);
    if ((old & kpTreeMovedFlag) != 0) break;
  }
}

int kpDynamicTree_GetProxyCount(const kpDynamicTree* tree) { return tree->proxyCount; }

// Returns all 64 bits from the proxy; the leaf keeps only the low 32.
uint64_t kpDynamicTree_GetUserData(const kpDynamicTree* tree, int proxyId) { return tree->proxies[proxyId].userData; }

kpAABB kpDynamicTree_GetProxyBounds(const kpDynamicTree* tree, int proxyId) {
  return tree->nodes[tree->proxies[proxyId].node].aabb;
}

void kpDynamicTree_SetCategoryBits(kpDynamicTree* tree, int proxyId, uint64_t categoryBits) {
  tree->proxies[proxyId].categoryBits = categoryBits;
}

uint64_t kpDynamicTree_GetCategoryBits(const kpDynamicTree* tree, int proxyId) {
  return tree->proxies[proxyId].categoryBits;
}
