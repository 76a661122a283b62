// Box queries and ray and box casts. All share one traversal order: a pair
// taken from the stack handles its first node, then its second; entering an
// internal node pushes its child pair, and the pair pushed last is taken
// next. Callers see leaves in that order, so it is part of the contract.
#include "physics/dynamic_tree.h"
#include "physics/collision/dynamic_tree_internal.h"

namespace {

// The root's child pair, or pair 0 when the root is a leaf (node 1 is empty).
int FirstPair(const kpDynamicTree* tree) {
  const kpTreeNode& root = tree->nodes[0];
  return kpIsLeaf(root) ? 0 : kpChildIndex(root);
}

// The leaf's proxy, or null for an empty node. An empty node's inverted box
// still meets an infinite query box, and its index bits name no proxy.
const kpTreeProxy* LeafProxy(const kpDynamicTree* tree, const kpTreeNode& node) {
  int proxyId = kpChildIndex(node);
  return proxyId < tree->proxyCapacity ? &tree->proxies[proxyId] : nullptr;
}

template <bool UseMask>
kpTreeStats Overlap(const kpDynamicTree* tree, const kpAABB& aabb, uint64_t maskBits, kpTreeQueryCallbackFcn* callback,
                    void* context) {
  kpTreeStats stats = {0, 0};
  if (tree->proxyCount == 0) return stats;
  const kpTreeNode* nodes = tree->nodes;
  kpTreeStack stack;
  stack.Push(FirstPair(tree));
  while (!stack.IsEmpty()) {
    int pair = stack.Pop();
    stats.nodeVisits += 1;
    for (int index = pair; index <= pair + 1; ++index) {
      const kpTreeNode& node = nodes[index];
      if (!kpTreeOverlaps(aabb, node.aabb)) continue;
      if (!kpIsLeaf(node)) {
        stack.Push(kpChildIndex(node));
        continue;
      }
      const kpTreeProxy* proxy = LeafProxy(tree, node);
      if (proxy == nullptr) continue;
      if (UseMask && (proxy->categoryBits & maskBits) == 0) continue;
      stats.leafVisits += 1;
      if (!callback(kpChildIndex(node), proxy->userData, context)) return stats;
      // The callback may have changed the tree and moved its arrays.
      nodes = tree->nodes;
    }
  }
  return stats;
}

// The sweep of a ray or a box against the tree, parameterised by the
// candidate test, the sweep bounds and the acceptance of a callback result.
struct RaySweep {
  kpVec2 p, d, v, absV;

  kpAABB Bounds(float maxFraction) const {
    kpVec2 end = {maxFraction * d.x + p.x, maxFraction * d.y + p.y};
    return {kpMin(p, end), kpMax(p, end)};
  }
  bool Separated(const kpAABB& b) const {
    kpVec2 c = kpTreeCenter(b);
    kpVec2 h = {(b.upperBound.x - b.lowerBound.x) * 0.5f, (b.upperBound.y - b.lowerBound.y) * 0.5f};
    float separation = kpAbsFloat((p.y - c.y) * v.y + (p.x - c.x) * v.x);
    return !(separation <= h.x * absV.x + h.y * absV.y);
  }
  static bool Shortens(float f, float maxFraction) { return 0.0f < f && f <= maxFraction; }
};

struct BoxSweep {
  kpAABB box;
  kpVec2 p, d, v, absV, e;

  kpAABB Bounds(float maxFraction) const {
    kpVec2 lower = {box.lowerBound.x + maxFraction * d.x, box.lowerBound.y + maxFraction * d.y};
    kpVec2 upper = {box.upperBound.x + maxFraction * d.x, box.upperBound.y + maxFraction * d.y};
    return {kpMin(box.lowerBound, lower), kpMax(box.upperBound, upper)};
  }
  // Rejects only when the separation is strictly greater.
  bool Separated(const kpAABB& b) const {
    kpVec2 c = kpTreeCenter(b);
    kpVec2 h = {(b.upperBound.x - b.lowerBound.x) * 0.5f, (b.upperBound.y - b.lowerBound.y) * 0.5f};
    float separation = kpAbsFloat((p.y - c.y) * v.y + (p.x - c.x) * v.x);
    return separation > (h.x + e.x) * absV.x + (h.y + e.y) * absV.y;
  }
  static bool Shortens(float f, float maxFraction) { return 0.0f < f && f < maxFraction; }
};

float DistanceSquared(kpVec2 p, const kpAABB& b) {
  kpVec2 c = kpTreeCenter(b);
  float dx = p.x - c.x;
  float dy = p.y - c.y;
  return dx * dx + dy * dy;
}

template <typename Sweep, typename Input, typename Callback>
kpTreeStats Cast(const kpDynamicTree* tree, const Sweep& sweep, const Input& input, uint64_t maskBits,
                 Callback* callback, void* context) {
  kpTreeStats stats = {0, 0};
  const kpTreeNode* nodes = tree->nodes;
  float maxFraction = input.maxFraction;
  kpAABB bounds = sweep.Bounds(maxFraction);

  kpTreeStack stack;
  stack.Push(FirstPair(tree));
  while (!stack.IsEmpty()) {
    int pair = stack.Pop();
    stats.nodeVisits += 1;

    int order[2] = {pair, pair + 1};
    bool candidate[2];
    for (int k = 0; k < 2; ++k) {
      const kpAABB& b = nodes[order[k]].aabb;
      candidate[k] = kpTreeOverlaps(bounds, b) && !sweep.Separated(b);
    }
    // Both internal: the second node is handled first unless the first is
    // strictly nearer. Handling pushes, so the later-handled node's subtree
    // is the one explored next.
    if (candidate[0] && candidate[1] && !kpIsLeaf(nodes[pair]) && !kpIsLeaf(nodes[pair + 1])) {
      float distance1 = DistanceSquared(sweep.p, nodes[pair].aabb);
      float distance2 = DistanceSquared(sweep.p, nodes[pair + 1].aabb);
      if (!(distance1 < distance2)) {
        order[0] = pair + 1;
        order[1] = pair;
      }
    }

    // The exchange only happens between two candidates, so candidate[k]
    // still belongs to order[k].
    for (int k = 0; k < 2; ++k) {
      if (!candidate[k]) continue;
      const kpTreeNode& node = nodes[order[k]];
      if (!kpIsLeaf(node)) {
        stack.Push(kpChildIndex(node));
        continue;
      }
      const kpTreeProxy* proxy = LeafProxy(tree, node);
      if (proxy == nullptr || (proxy->categoryBits & maskBits) == 0) continue;
      stats.leafVisits += 1;
      Input subInput = input;
      subInput.maxFraction = maxFraction;
      float f = callback(subInput, kpChildIndex(node), proxy->userData, context);
      if (f == 0.0f) return stats;
      // The callback may have changed the tree and moved its arrays.
      nodes = tree->nodes;
      if (Sweep::Shortens(f, maxFraction)) {
        maxFraction = f;
        bounds = sweep.Bounds(maxFraction);
      }
    }
  }
  return stats;
}

}  // namespace

kpTreeStats kpDynamicTree_OverlapAABB(const kpDynamicTree* tree, const kpAABB& aabb, uint64_t maskBits,
                                      kpTreeQueryCallbackFcn* callback, void* context) {
  return Overlap<true>(tree, aabb, maskBits, callback, context);
}

kpTreeStats kpDynamicTree_OverlapAABBAll(const kpDynamicTree* tree, const kpAABB& aabb,
                                         kpTreeQueryCallbackFcn* callback, void* context) {
  return Overlap<false>(tree, aabb, 0, callback, context);
}

kpTreeStats kpDynamicTree_CastRay(const kpDynamicTree* tree, const kpRayCastInput& input, uint64_t maskBits,
                                  kpTreeRayCastCallbackFcn* callback, void* context) {
  if (tree->proxyCount == 0) return {0, 0};
  RaySweep sweep;
  sweep.p = input.origin;
  sweep.d = input.translation;
  float length;
  kpVec2 r = kpNormalizeWithLength(sweep.d, &length);
  sweep.v = {-r.y, r.x};
  sweep.absV = {kpAbsFloat(r.y), kpAbsFloat(r.x)};
  return Cast(tree, sweep, input, maskBits, callback, context);
}

kpTreeStats kpDynamicTree_CastBox(const kpDynamicTree* tree, const kpBoxCastInput& input, uint64_t maskBits,
                                  kpTreeBoxCastCallbackFcn* callback, void* context) {
  if (tree->proxyCount == 0) return {0, 0};
  BoxSweep sweep;
  sweep.box = input.box;
  sweep.d = input.translation;
  sweep.v = {-sweep.d.y, sweep.d.x};
  sweep.absV = {kpAbsFloat(sweep.d.y), kpAbsFloat(sweep.d.x)};
  sweep.p = kpTreeCenter(input.box);
  sweep.e = {(input.box.upperBound.x - input.box.lowerBound.x) * 0.5f,
             (input.box.upperBound.y - input.box.lowerBound.y) * 0.5f};
  return Cast(tree, sweep, input, maskBits, callback, context);
}
