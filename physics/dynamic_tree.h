// The dynamic tree: the engine's bounding-volume hierarchy of axis-aligned
// boxes whose leaves are proxies (shapes, in the broad phase).
//
// Nodes live in sibling pairs (2k, 2k+1); an internal node stores only the
// index of its first child. A moved flag inside each node marks the paths to
// changed leaves, so the pair search, the refit and the rebuild follow only
// flagged paths. Node layout, insertion choices, rotations and the rebuild
// partition reach snapshot images and state hashes: every peer must build the
// same tree from the same calls.
#pragma once

#include <cstddef>
#include <cstdint>

#include "physics/collision.h"
#include "physics/math_functions.h"

// ---- Records -----------------------------------------------------------------------

// Bits of kpTreeNode::packed.
constexpr uint32_t kpTreeIndexMask = 0x3FFFFFFFu;  // first child pair, or proxy id of a leaf
constexpr uint32_t kpTreeMovedFlag = 0x40000000u;
constexpr uint32_t kpTreeLeafFlag = 0x80000000u;
// An empty node is a leaf with every index bit set and an inverted box, so
// it overlaps nothing.
constexpr uint32_t kpTreeEmptyPacked = 0xBFFFFFFFu;

// Copied raw into snapshot images.
typedef struct kpTreeNode {
  kpAABB aabb;
  uint64_t reserved;      // always 0
  uint32_t packed;        // index bits, moved flag, leaf flag
  uint32_t heightOrUser;  // internal: height (a leaf counts 0); leaf: low 32 bits of the user data
} kpTreeNode;

// Copied raw into snapshot images.
typedef struct kpTreeProxy {
  uint64_t userData;
  uint64_t categoryBits;
  int32_t node;  // leaf of a live proxy, -1 while free
  int32_t next;  // next free proxy, -1 at the end and while in use
} kpTreeProxy;

static_assert(sizeof(kpTreeNode) == 32);
static_assert(offsetof(kpTreeNode, aabb) == 0 && offsetof(kpTreeNode, reserved) == 16);
static_assert(offsetof(kpTreeNode, packed) == 24 && offsetof(kpTreeNode, heightOrUser) == 28);
static_assert(sizeof(kpTreeProxy) == 24);
static_assert(offsetof(kpTreeProxy, userData) == 0 && offsetof(kpTreeProxy, categoryBits) == 8);
static_assert(offsetof(kpTreeProxy, node) == 16 && offsetof(kpTreeProxy, next) == 20);

// The tree record; its fields are the engine's own.
typedef struct kpDynamicTree kpDynamicTree;

typedef struct kpTreeStats {
  int32_t nodeVisits;  // node pairs taken from the traversal stack
  int32_t leafVisits;  // leaves handed to the callback
} kpTreeStats;

typedef struct kpBoxCastInput {
  kpAABB box;
  kpVec2 translation;
  float maxFraction;
} kpBoxCastInput;

// ---- Callbacks -----------------------------------------------------------------------

// Return false to stop the query.
typedef bool kpTreeQueryCallbackFcn(int proxyId, uint64_t userData, void* context);
// Return the fraction to continue with: 0 stops the cast, a value above 0
// and within the current maximum shortens it, anything else is ignored. The
// input carries the current maximum fraction.
typedef float kpTreeRayCastCallbackFcn(const kpRayCastInput& input, int proxyId, uint64_t userData, void* context);
typedef float kpTreeBoxCastCallbackFcn(const kpBoxCastInput& input, int proxyId, uint64_t userData, void* context);

// ---- Creation ------------------------------------------------------------------------

kpDynamicTree* kpCreateDynamicTree(int proxyCapacity);
void kpDestroyDynamicTree(kpDynamicTree* tree);

// ---- Proxies (ids are not checked: pass live ones) -----------------------------------

// Inserts with rotations; the leaf is not flagged.
int kpCreateTreeProxy(kpDynamicTree* tree, const kpAABB& aabb, uint64_t categoryBits, uint64_t userData);
void kpDestroyTreeProxy(kpDynamicTree* tree, int proxyId);
// Removal and reinsertion without rotations.
void kpDynamicTree_MoveProxy(kpDynamicTree* tree, int proxyId, kpAABB aabb);
// Grows the leaf and its ancestors in place and flags them; links and heights stay.
void kpDynamicTree_EnlargeProxy(kpDynamicTree* tree, int proxyId, kpAABB aabb);
// Flags the leaf and every ancestor.
void kpDynamicTree_MarkProxyMovedSerial(kpDynamicTree* tree, int proxyId);
// Stores the leaf's box and flags its path. Safe for concurrent callers
// with different proxies; needs a refit before the next query.
void kpDynamicTree_MarkProxyMoved(kpDynamicTree* tree, int proxyId, kpAABB aabb);

int kpDynamicTree_GetProxyCount(const kpDynamicTree* tree);
uint64_t kpDynamicTree_GetUserData(const kpDynamicTree* tree, int proxyId);
kpAABB kpDynamicTree_GetProxyBounds(const kpDynamicTree* tree, int proxyId);
void kpDynamicTree_SetCategoryBits(kpDynamicTree* tree, int proxyId, uint64_t categoryBits);
uint64_t kpDynamicTree_GetCategoryBits(const kpDynamicTree* tree, int proxyId);

// ---- Whole-tree updates ----------------------------------------------------------------

// Rebuilds the flagged part (or, with fullBuild, all) of the tree top-down
// into a fresh ordered array. Returns the number of items built from, 0 when
// nothing was done. Afterwards no node is flagged.
int kpDynamicTree_Rebuild(kpDynamicTree* tree, bool fullBuild);
// Recomputes the boxes of flagged internal nodes; links, heights and flags stay.
void kpDynamicTree_Refit(kpDynamicTree* tree);
// Writes the ids of flagged leaves; the array must hold proxyCount entries.
int kpDynamicTree_GatherMovedProxies(const kpDynamicTree* tree, int* proxyIds);
void kpDynamicTree_ClearMoved(kpDynamicTree* tree);

// ---- Queries (read only; may run concurrently) ---------------------------------------

// Reports leaves whose box touches the query box (closed test) and whose
// category bits meet maskBits.
kpTreeStats kpDynamicTree_OverlapAABB(const kpDynamicTree* tree, const kpAABB& aabb, uint64_t maskBits,
                                      kpTreeQueryCallbackFcn* callback, void* context);
// The same without the category test.
kpTreeStats kpDynamicTree_OverlapAABBAll(const kpDynamicTree* tree, const kpAABB& aabb,
                                         kpTreeQueryCallbackFcn* callback, void* context);
kpTreeStats kpDynamicTree_CastRay(const kpDynamicTree* tree, const kpRayCastInput& input, uint64_t maskBits,
                                  kpTreeRayCastCallbackFcn* callback, void* context);
kpTreeStats kpDynamicTree_CastBox(const kpDynamicTree* tree, const kpBoxCastInput& input, uint64_t maskBits,
                                  kpTreeBoxCastCallbackFcn* callback, void* context);

// ---- Statistics ----------------------------------------------------------------------

// 0 when the root is a leaf or empty.
int kpDynamicTree_GetHeight(const kpDynamicTree* tree);
// The all-zero box when the tree has no proxies.
kpAABB kpDynamicTree_GetRootBounds(const kpDynamicTree* tree);
// Sum of the internal nodes' perimeters over the root's perimeter.
float kpDynamicTree_GetAreaRatio(const kpDynamicTree* tree);
// Bytes held, by the memory report's fixed per-record weights.
int kpDynamicTree_GetByteCount(const kpDynamicTree* tree);

// Checking hooks; they do nothing.
void kpDynamicTree_Validate(const kpDynamicTree* tree);
void kpDynamicTree_ValidateNoMoved(const kpDynamicTree* tree);
