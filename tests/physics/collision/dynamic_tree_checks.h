// Test-side tools for the dynamic tree: a structural validator, brute-force
// answers over the live proxies, a state digest and a portable generator.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "physics/collision/dynamic_tree_internal.h"
#include "physics/kp.h"

namespace tree_checks {

// As Validate reads the packed word, a leaf's index names its proxy, and an internal node's index
// names the first of two adjacent child slots.
inline bool IsLeaf(const kpTreeNode& n) { return (n.packed & kpTreeLeafFlag) != 0; }
inline bool IsMoved(const kpTreeNode& n) { return (n.packed & kpTreeMovedFlag) != 0; }
inline int Index(const kpTreeNode& n) { return int(n.packed & kpTreeIndexMask); }

// A free slot must match the empty pattern exactly, including an inverted infinite box that
// contains nothing.
inline bool IsEmptyNode(const kpTreeNode& n) {
  return n.packed == kpTreeEmptyPacked && n.heightOrUser == 0 && n.reserved == 0 && n.aabb.lowerBound.x == INFINITY &&
         n.aabb.lowerBound.y == INFINITY && n.aabb.upperBound.x == -INFINITY && n.aabb.upperBound.y == -INFINITY;
}

// Closed containment: b may share edges with a.
inline bool Contains(const kpAABB& a, const kpAABB& b) {
  return a.lowerBound.x <= b.lowerBound.x && a.lowerBound.y <= b.lowerBound.y && b.upperBound.x <= a.upperBound.x &&
         b.upperBound.y <= a.upperBound.y;
}

// Every structural invariant; returns "" or the first broken one. Box
// containment is skipped when the tree may hold non-finite boxes.
inline std::string Validate(const kpDynamicTree& t, bool checkBoxes = true) {
  auto fail = [](const std::string& what, int index) { return what + " at " + std::to_string(index); };
  // Slots come in pairs. Slot 0 is the root and slot 1 is never used, so a valid count is even and
  // at least 2.
  if (t.nodeCount < 2 || t.nodeCount % 2 != 0 || t.nodeCount > t.nodeCapacity || t.nodeCapacity % 2 != 0)
    return fail("bad node count", t.nodeCount);
  // The root and the unused slot 1 both have no parent.
  if (!IsEmptyNode(t.nodes[1]) || t.parents[0] != -1 || t.parents[1] != -1) return fail("bad node 1", 1);

  // Each slot must be marked exactly once, either by the tree walk or by the free list.
  std::vector<char> seen(size_t(t.nodeCount), 0);
  seen[1] = 1;
  int leaves = 0;
  if (t.proxyCount == 0) {
    if (!IsEmptyNode(t.nodes[0])) return fail("root of an empty tree not empty", 0);
    seen[0] = 1;
  } else {
    std::vector<int> stack = {0};
    while (!stack.empty()) {
      int k = stack.back();
      stack.pop_back();
      // Reaching a slot twice means a cycle or a child shared by two parents.
      if (seen[size_t(k)]) return fail("node reached twice", k);
      seen[size_t(k)] = 1;
      const kpTreeNode& n = t.nodes[k];
      if (n.reserved != 0) return fail("reserved word set", k);
      if (IsLeaf(n)) {
        int id = Index(n);
        if (id >= t.proxyCapacity) return fail("leaf names no proxy", k);
        const kpTreeProxy& p = t.proxies[id];
        // Leaf and proxy must point at each other, and a live proxy is off the proxy free list
        // (next is -1).
        if (p.node != k || p.next != -1) return fail("proxy does not point back", k);
        // A leaf keeps its proxy's user data, cut to 32 bits, in heightOrUser.
        if (n.heightOrUser != uint32_t(p.userData)) return fail("leaf user value", k);
        leaves += 1;
        continue;
      }
      int c = Index(n);
      // A child pair starts on an even slot of at least 2, and both slots must be in use.
      if (c % 2 != 0 || c < 2 || c + 1 >= t.nodeCount) return fail("child pair out of range", k);
      if (t.parents[c] != k || t.parents[c + 1] != k) return fail("child's parent link", k);
      // In an ordered tree, children always sit after their parent.
      if (t.ordered && c <= k) return fail("ordered tree out of order", k);
      const kpTreeNode& a = t.nodes[c];
      const kpTreeNode& b = t.nodes[c + 1];
      // Leaves count as height 0 because their heightOrUser holds user data, not a height.
      int ha = IsLeaf(a) ? 0 : int(a.heightOrUser);
      int hb = IsLeaf(b) ? 0 : int(b.heightOrUser);
      if (int(n.heightOrUser) != 1 + std::max(ha, hb)) return fail("height", k);
      // The moved flag must spread upward, so a flagged leaf is always under flagged ancestors.
      if ((IsMoved(a) || IsMoved(b)) && !IsMoved(n)) return fail("flagged child under unflagged parent", k);
      // Comparisons with NaN fail, so callers pass false when boxes may not be finite.
      if (checkBoxes && (!Contains(n.aabb, a.aabb) || !Contains(n.aabb, b.aabb)))
        return fail("box does not contain its children", k);
      stack.push_back(c);
      stack.push_back(c + 1);
    }
  }
  if (leaves != t.proxyCount) return fail("leaf count differs from proxy count", leaves);

  // No real free list can be longer than the number of slots, so running past that means the list
  // loops.
  int guard = t.nodeCount;
  // The free list runs through parents[] of each pair's first slot, and the second slot's parent
  // stays -1.
  for (int pair = t.freeList; pair != -1; pair = t.parents[pair]) {
    if (--guard < 0) return fail("free list cycles", pair);
    if (pair % 2 != 0 || pair < 2 || pair + 1 >= t.nodeCount) return fail("free pair out of range", pair);
    if (seen[size_t(pair)] || seen[size_t(pair + 1)]) return fail("free pair in use", pair);
    if (!IsEmptyNode(t.nodes[pair]) || !IsEmptyNode(t.nodes[pair + 1])) return fail("free pair not empty", pair);
    if (t.parents[pair + 1] != -1) return fail("free pair's second parent", pair);
    seen[size_t(pair)] = seen[size_t(pair + 1)] = 1;
  }
  // Any slot reached by neither the walk nor the free list has leaked.
  for (int k = 0; k < t.nodeCount; ++k)
    if (!seen[size_t(k)]) return fail("node slot lost", k);

  int freeProxies = 0;
  guard = t.proxyCapacity;
  // Free proxies are chained through next and hold no node.
  for (int id = t.proxyFreeList; id != -1; id = t.proxies[id].next) {
    if (--guard < 0 || id < 0 || id >= t.proxyCapacity) return fail("proxy free list broken", id);
    if (t.proxies[id].node != -1) return fail("free proxy holds a node", id);
    freeProxies += 1;
  }
  // Free and live proxies together must fill the capacity.
  if (freeProxies + t.proxyCount != t.proxyCapacity) return fail("proxy free list length", freeProxies);
  return "";
}

// ---- Brute force over live proxies ---------------------------------------------------

inline bool ClosedOverlap(const kpAABB& q, const kpAABB& b) {
  // Boxes that only touch still overlap, so the query's closed-interval results can be compared.
  return q.lowerBound.x <= b.upperBound.x && q.lowerBound.y <= b.upperBound.y && b.lowerBound.x <= q.upperBound.x &&
         b.lowerBound.y <= q.upperBound.y;
}

// Sorting makes results comparable whatever order the tree visits them in.
inline std::vector<int> Sorted(std::vector<int> ids) {
  std::sort(ids.begin(), ids.end());
  return ids;
}

// A proxy is live when it holds a node.
inline std::vector<int> LiveProxies(const kpDynamicTree& t) {
  std::vector<int> ids;
  for (int id = 0; id < t.proxyCapacity; ++id)
    if (t.proxies[id].node != -1) ids.push_back(id);
  return ids;
}

// A proxy counts only when its category bits share a bit with mask and its box overlaps q.
inline std::vector<int> BruteOverlap(const kpDynamicTree& t, const kpAABB& q, uint64_t mask) {
  std::vector<int> ids;
  for (int id : LiveProxies(t))
    if ((t.proxies[id].categoryBits & mask) != 0 && ClosedOverlap(q, kpDynamicTree_GetProxyBounds(&t, id)))
      ids.push_back(id);
  return ids;
}

// Entry fraction of the segment p + t d, t in [0, maxFraction], into box b
// (slab test); negative when it misses.
inline float SlabFraction(kpVec2 p, kpVec2 d, float maxFraction, const kpAABB& b) {
  // [lo, hi] is the part of the segment still inside every slab checked so far.
  float lo = 0.0f, hi = maxFraction;
  const float ps[2] = {p.x, p.y}, ds[2] = {d.x, d.y};
  const float bl[2] = {b.lowerBound.x, b.lowerBound.y}, bu[2] = {b.upperBound.x, b.upperBound.y};
  for (int axis = 0; axis < 2; ++axis) {
    // A ray parallel to this axis either lies within the slab and is not limited by it, or misses
    // the box.
    if (ds[axis] == 0.0f) {
      if (ps[axis] < bl[axis] || ps[axis] > bu[axis]) return -1.0f;
      continue;
    }
    float t1 = (bl[axis] - ps[axis]) / ds[axis];
    float t2 = (bu[axis] - ps[axis]) / ds[axis];
    // A negative direction reaches the far bound first, so the two bounds are swapped.
    if (t1 > t2) std::swap(t1, t2);
    lo = std::max(lo, t1);
    hi = std::min(hi, t2);
    if (lo > hi) return -1.0f;
  }
  // Starting inside the box gives 0.
  return lo;
}

inline kpAABB Inflate(const kpAABB& b, kpVec2 e) {
  // Each side grows by e, so each extent grows by 2e.
  return {{b.lowerBound.x - e.x, b.lowerBound.y - e.y}, {b.upperBound.x + e.x, b.upperBound.y + e.y}};
}

// ---- Digest and generator ------------------------------------------------------------

struct Fnv {
  // This is 64-bit FNV-1a: each byte is xored into the hash, which is then multiplied by the FNV
  // prime.
  uint64_t h = 0xcbf29ce484222325ull;
  void Bytes(const void* data, size_t n) {
    const unsigned char* p = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < n; ++i) {
      h ^= p[i];
      h *= 0x100000001b3ull;
    }
  }
  template <typename T>
  void Value(const T& v) {
    // The object's raw bytes are hashed, so the digest follows the in-memory layout, padding
    // included.
    Bytes(&v, sizeof(v));
  }
};

// Everything a snapshot image would carry: counts, lists, the used nodes
// with their parents, and every proxy slot.
inline uint64_t Digest(const kpDynamicTree& t) {
  Fnv f;
  f.Value(t.nodeCount);
  f.Value(t.nodeCapacity);
  f.Value(t.freeList);
  f.Value(t.proxyCount);
  f.Value(t.proxyCapacity);
  f.Value(t.proxyFreeList);
  // Casting to one byte keeps the hash independent of sizeof(bool).
  f.Value(uint8_t(t.ordered));
  // Only the used node slots are hashed, up to nodeCount, but every proxy slot is, free ones
  // included.
  f.Bytes(t.nodes, size_t(t.nodeCount) * sizeof(kpTreeNode));
  f.Bytes(t.parents, size_t(t.nodeCount) * sizeof(int32_t));
  f.Bytes(t.proxies, size_t(t.proxyCapacity) * sizeof(kpTreeProxy));
  return f.h;
}

// xorshift64*: the same sequence on every platform and library.
struct Rng {
  uint64_t s;
  // Seed 0 maps to state 1.
  explicit Rng(uint64_t seed) : s(seed * 0x9E3779B97F4A7C15ull + 1) {}
  // The xorshift steps 12, 25 and 27 are followed by a multiply, and the high 32 bits are
  // returned.
  uint32_t Next() {
    s ^= s >> 12;
    s ^= s << 25;
    s ^= s >> 27;
    return uint32_t((s * 0x2545F4914F6CDD1Dull) >> 32);
  }
  // n must be positive, because Int(0) would divide by zero.
  int Int(int n) { return int(Next() % uint32_t(n)); }
  // Multiples of 1/64 in [lo, hi): exact in binary32.
  float Grid(float lo, float hi) { return lo + float(Next() % uint32_t((hi - lo) * 64.0f)) / 64.0f; }
  // Arbitrary binary32 values in [lo, hi).
  float Real(float lo, float hi) { return lo + (hi - lo) * float(Next() >> 8) / 16777216.0f; }
  // The lower corner is in [-extent, extent) and each side in [0, maxSize), so zero-width boxes
  // can occur.
  kpAABB Box(float extent, float maxSize) {
    float x = Real(-extent, extent), y = Real(-extent, extent);
    return {{x, y}, {x + Real(0.0f, maxSize), y + Real(0.0f, maxSize)}};
  }
};

inline kpAABB MakeBox(float lx, float ly, float ux, float uy) { return {{lx, ly}, {ux, uy}}; }

}  // namespace tree_checks
