// Internal to the engine: the dynamic tree's record, the calls that work on a
// record embedded in the broad phase, and the helpers its structural
// operations, rebuild and queries share.
#pragma once

#include <cstring>

#include "physics/core/core.h"
#include "physics/dynamic_tree.h"

// ---- The record --------------------------------------------------------------------------

// Node 0 is the root; node 1 is always empty so that the root's pair is
// complete. A free pair holds two empty nodes; parents[first] links to the
// next free pair and parents[second] is -1.
struct kpDynamicTree {
  kpTreeNode* nodes;
  int32_t* parents;  // -1 for the root and node 1
  kpTreeProxy* proxies;
  int32_t nodeCount;  // node slots handed out, always even
  int32_t nodeCapacity;
  int32_t freeList;  // first node of the first free pair, -1 when none
  int32_t proxyCount;
  int32_t proxyCapacity;
  int32_t proxyFreeList;
  kpTreeNode* spareNodes;  // the rebuild's target array, null until needed
  int32_t* rebuildIndices;
  kpTreeNode* rebuildItems;
  kpVec2* rebuildCenters;
  int32_t rebuildCapacity;
  bool ordered;  // every internal node's first child lies above the node
};

// ---- Calls on embedded trees ---------------------------------------------------------------

void kpCreateDynamicTreeInternal(kpDynamicTree* tree, int proxyCapacity);
// Frees every array and zeroes the record.
void kpDestroyDynamicTreeInternal(kpDynamicTree* tree);
// Inserts with rotations; the path to the root is flagged when moved.
int kpCreateTreeProxyInternal(kpDynamicTree* tree, const kpAABB& aabb, uint64_t categoryBits, uint64_t userData,
                              bool moved);
void kpDynamicTree_MoveProxyInternal(kpDynamicTree* tree, int proxyId, kpAABB aabb, bool moved);
// kpDynamicTree_MarkProxyMoved; `shared` false promises that no other thread
// marks the tree meanwhile, and the same flags are then set without atomics.
void kpDynamicTree_MarkProxyMovedInternal(kpDynamicTree* tree, int proxyId, const kpAABB& aabb, bool shared);
// The rebuild's median split of three or more centres: the split point, with
// indices and centres exchanged as the Hoare scheme exchanges them.
int kpPartitionMid(int* indices, kpVec2* centers, int count);

// ---- Node helpers --------------------------------------------------------------------------

inline bool kpIsLeaf(const kpTreeNode& node) { return (node.packed & kpTreeLeafFlag) != 0; }
inline bool kpIsMoved(const kpTreeNode& node) { return (node.packed & kpTreeMovedFlag) != 0; }
inline int kpChildIndex(const kpTreeNode& node) { return int(node.packed & kpTreeIndexMask); }
inline int kpNodeHeight(const kpTreeNode& node) { return kpIsLeaf(node) ? 0 : int(node.heightOrUser); }

inline kpTreeNode kpEmptyTreeNode() {
  kpTreeNode node;
  node.aabb = {{INFINITY, INFINITY}, {-INFINITY, -INFINITY}};
  node.reserved = 0;
  node.packed = kpTreeEmptyPacked;
  node.heightOrUser = 0;
  return node;
}

// P(b) = s + s with s = (ux - lx) + (uy - ly).
inline float kpTreePerimeter(const kpAABB& b) {
  float s = (b.upperBound.x - b.lowerBound.x) + (b.upperBound.y - b.lowerBound.y);
  return s + s;
}

// Componentwise min of the lower and max of the upper bounds, first operand
// first: with a NaN the engine's min/max yield the second operand.
inline kpAABB kpTreeUnion(const kpAABB& a, const kpAABB& b) {
  kpAABB c;
  c.lowerBound.x = kpMinFloat(a.lowerBound.x, b.lowerBound.x);
  c.lowerBound.y = kpMinFloat(a.lowerBound.y, b.lowerBound.y);
  c.upperBound.x = kpMaxFloat(a.upperBound.x, b.upperBound.x);
  c.upperBound.y = kpMaxFloat(a.upperBound.y, b.upperBound.y);
  return c;
}

inline kpVec2 kpTreeCenter(const kpAABB& b) {
  return {(b.lowerBound.x + b.upperBound.x) * 0.5f, (b.lowerBound.y + b.upperBound.y) * 0.5f};
}

// Closed overlap test: a NaN bound overlaps nothing.
inline bool kpTreeOverlaps(const kpAABB& query, const kpAABB& box) {
  return query.lowerBound.x <= box.upperBound.x && query.lowerBound.y <= box.upperBound.y &&
         box.lowerBound.x <= query.upperBound.x && box.lowerBound.y <= query.upperBound.y;
}

// A LIFO stack that starts in place and grows on the heap instead of
// dropping entries, so a degenerate tree of any depth is walked in the same
// order as a shallow one.
template <typename T, int InlineCount>
class kpGrowableStack {
 public:
  kpGrowableStack() = default;
  kpGrowableStack(const kpGrowableStack&) = delete;
  kpGrowableStack& operator=(const kpGrowableStack&) = delete;
  ~kpGrowableStack() {
    if (m_data != m_inline) kpFree(m_data, uint64_t(m_capacity) * sizeof(T));
  }

  void Push(const T& value) {
    if (m_count == m_capacity) Grow();
    m_data[m_count++] = value;
  }
  // A new top entry, left for the caller to fill in.
  T& Emplace() {
    if (m_count == m_capacity) Grow();
    return m_data[m_count++];
  }
  T Pop() { return m_data[--m_count]; }
  T& Top() { return m_data[m_count - 1]; }
  bool IsEmpty() const { return m_count == 0; }

 private:
  void Grow() {
    int capacity = 2 * m_capacity;
    T* data = static_cast<T*>(kpAlloc(uint64_t(capacity) * sizeof(T)));
    memcpy(static_cast<void*>(data), m_data, uint64_t(m_count) * sizeof(T));
    if (m_data != m_inline) kpFree(m_data, uint64_t(m_capacity) * sizeof(T));
    m_data = data;
    m_capacity = capacity;
  }

  T m_inline[InlineCount];
  T* m_data = m_inline;
  int m_count = 0;
  int m_capacity = InlineCount;
};

// Traversals keep pair indices; 512 entries cover any tree built by
// insertion, deeper ones spill to the heap.
using kpTreeStack = kpGrowableStack<int, 512>;
