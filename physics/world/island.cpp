/*
 * Keeps persistent islands up to date. Linking a contact or joint wakes a sleeping side against an
 * awake one, merges the two bodies' islands and appends an edge. Unlinking only removes the edge
 * and counts the removal. Bodies, contacts and joints each store their island id and their index
 * in that island's arrays, and every swap-removal or move rewrites the moved item's index.
 * Splitting runs union-find over an island's edges and, unless it finds exactly one component,
 * rebuilds the parts as new awake islands; scratch arrays come from the world's stack allocator
 * and are freed in reverse order.
 */
#include "physics/world/island.h"

#include "physics/world/body.h"
#include "physics/world/contact.h"
#include "physics/joints/joint.h"
#include "physics/world/solver_set.h"
#include "physics/core/stack_allocator.h"
#include "physics/timer.h"
#include "physics/world/world.h"

namespace {

// Wakes the sleeping side when exactly one side is awake.
void WakeSleepingSide(kpWorld* world, int bodyIdA, int bodyIdB) {
  const kpBody* bodyA = world->bodies.data + bodyIdA;
  const kpBody* bodyB = world->bodies.data + bodyIdB;
  // Only a set index at or above kp_firstSleepingSet counts as sleeping. Waking acts on that
  // body's whole solver set.
  if (bodyA->setIndex == kp_awakeSet && bodyB->setIndex >= kp_firstSleepingSet) {
    kpWakeSolverSet(world, bodyB->setIndex);
  } else if (bodyB->setIndex == kp_awakeSet && bodyA->setIndex >= kp_firstSleepingSet) {
    kpWakeSolverSet(world, bodyA->setIndex);
  }
}

// The island both bodies end up in, merging two islands. -1 only when neither
// body has one, which a contact or joint between linked bodies never meets.
int ChooseIsland(kpWorld* world, int bodyIdA, int bodyIdB) {
  int islandIdA = world->bodies.data[bodyIdA].islandId;
  int islandIdB = world->bodies.data[bodyIdB].islandId;
  // Equal ids cover both bodies sharing one island and both having none.
  if (islandIdA == islandIdB) return islandIdA;
  if (islandIdA == KP_NULL_INDEX) return islandIdB;
  if (islandIdB == KP_NULL_INDEX) return islandIdA;
  return kpMergeIslands(world, islandIdA, islandIdB);
}

// Removes edge `index` of an island edge array; returns the id of the
// constraint that moved into its place, or -1.
int RemoveEdge(kpArray<kpIslandEdge>& edges, int index) {
  // When kpArray_RemoveSwap reports that another edge took the slot, that edge's id is returned so
  // the caller can rewrite its islandIndex.
  if (!kpArray_RemoveSwap(edges, index)) return KP_NULL_INDEX;
  return edges.data[index].id;
}

// Reserves once before a merge's pushes, to at least double the capacity: capacity 4, count 3 and
// extra 3 need 6 and reserve 8. Zero extra changes nothing.
void GrowForMerge(kpArray<int>& target, int extra) {
  int needed = target.count + extra;
  if (extra > 0 && target.capacity < needed) kpArray_Reserve(target, kpMaxInt(2 * target.capacity, needed));
}

void GrowForMerge(kpArray<kpIslandEdge>& target, int extra) {
  int needed = target.count + extra;
  if (extra > 0 && target.capacity < needed) kpArray_Reserve(target, kpMaxInt(2 * target.capacity, needed));
}

// Path halving: each step links x to its grandparent, which shortens later searches.
int Find(int* parents, int x) {
  while (parents[x] != x) {
    parents[x] = parents[parents[x]];
    x = parents[x];
  }
  return x;
}

// Joins the trees of two bodies by rank; the new root takes the other's counts.
void Union(int* parents, int* ranks, int* contactCounts, int* jointCounts, int ri, int rj) {
  // The lower-rank root hangs under the higher, and a tie raises the new root's rank by one. The
  // root keeps the summed counts, so a component's totals are read at its root.
  if (ri == rj) return;
  if (ranks[ri] < ranks[rj]) {
    parents[ri] = rj;
    contactCounts[rj] += contactCounts[ri];
    jointCounts[rj] += jointCounts[ri];
  } else {
    parents[rj] = ri;
    if (ranks[ri] == ranks[rj]) ranks[ri] += 1;
    contactCounts[ri] += contactCounts[rj];
    jointCounts[ri] += jointCounts[rj];
  }
}

// Counts one constraint edge into the union-find forest.
void CountEdge(kpWorld* world, const kpIslandEdge& edge, int* parents, int* ranks, int* contactCounts, int* jointCounts,
               int* edgeCounts) {
  // Bodies are numbered by islandIndex, their position in the island's body array. A side without
  // an index makes no union, and the edge is counted to the other side's root. edgeCounts is the
  // same array as contactCounts or jointCounts, so counts added at a root are carried along by
  // later unions.
  int i = world->bodies.data[edge.bodyIdA].islandIndex;
  int j = world->bodies.data[edge.bodyIdB].islandIndex;
  if (i == KP_NULL_INDEX || j == KP_NULL_INDEX) {
    int other = i == KP_NULL_INDEX ? j : i;
    edgeCounts[Find(parents, other)] += 1;
    return;
  }
  Union(parents, ranks, contactCounts, jointCounts, Find(parents, i), Find(parents, j));
  edgeCounts[Find(parents, i)] += 1;
}

// Takes count ints from the world's stack allocator; callers free them in reverse order of
// allocation.
int* StackInts(kpWorld* world, int count, const char* name) {
  return static_cast<int*>(kpStackAlloc(&world->stack, count * int(sizeof(int)), name));
}

}  // namespace

// The slot is appended zeroed only when the pool hands out an id equal to the island count; a
// reused id takes its old slot. localIndex records where the id is pushed in the set's islandSims.
kpIsland* kpCreateIsland(kpWorld* world, int setIndex) {
  int islandId = kpAllocId(&world->islandIdPool);
  if (islandId == world->islands.count) kpArray_AddZeroed(world->islands);
  kpSolverSet* set = world->solverSets.data + setIndex;
  kpIsland* island = world->islands.data + islandId;
  island->setIndex = setIndex;
  island->localIndex = set->islandSims.count;
  island->islandId = islandId;
  island->constraintRemoveCount = 0;
  island->bodyIds = {};
  island->contactEdges = {};
  island->jointEdges = {};
  kpArray_Push(set->islandSims, islandId);
  return island;
}

void kpDestroyIsland(kpWorld* world, int islandId) {
  // Clears the world's pending split if it names this island, so that field never points at a
  // freed id.
  if (world->splitIslandId == islandId) world->splitIslandId = KP_NULL_INDEX;
  kpIsland* island = world->islands.data + islandId;
  kpSolverSet* set = world->solverSets.data + island->setIndex;
  int localIndex = island->localIndex;
  // Swap-removal moves the last islandSims entry into localIndex, and that island's localIndex is
  // rewritten to match.
  if (kpArray_RemoveSwap(set->islandSims, localIndex)) {
    world->islands.data[set->islandSims.data[localIndex]].localIndex = localIndex;
  }
  kpArray_Destroy(island->bodyIds);
  kpArray_Destroy(island->contactEdges);
  kpArray_Destroy(island->jointEdges);
  island->setIndex = KP_NULL_INDEX;
  island->localIndex = KP_NULL_INDEX;
  island->islandId = KP_NULL_INDEX;
  island->constraintRemoveCount = 0;
  kpFreeId(&world->islandIdPool, islandId);
}

void kpLinkContact(kpWorld* world, kpContact* contact) {
  int bodyIdA = contact->edges[0].bodyId;
  int bodyIdB = contact->edges[1].bodyId;
  WakeSleepingSide(world, bodyIdA, bodyIdB);
  int islandId = ChooseIsland(world, bodyIdA, bodyIdB);
  // A contact whose two bodies both lack an island is left unlinked.
  if (islandId == KP_NULL_INDEX) return;
  kpIsland* island = world->islands.data + islandId;
  contact->islandId = islandId;
  contact->islandIndex = kpArray_Push(island->contactEdges, {contact->contactId, bodyIdA, bodyIdB});
}

void kpUnlinkContact(kpWorld* world, kpContact* contact) {
  kpIsland* island = world->islands.data + contact->islandId;
  int movedId = RemoveEdge(island->contactEdges, contact->islandIndex);
  if (movedId != KP_NULL_INDEX) world->contacts.data[movedId].islandIndex = contact->islandIndex;
  contact->islandId = KP_NULL_INDEX;
  contact->islandIndex = KP_NULL_INDEX;
  // Nothing is split here; the removal is only counted, and splitting is done by kpSplitIsland.
  island->constraintRemoveCount += 1;
}

void kpLinkJoint(kpWorld* world, kpJoint* joint) {
  int bodyIdA = joint->edges[0].bodyId;
  int bodyIdB = joint->edges[1].bodyId;
  WakeSleepingSide(world, bodyIdA, bodyIdB);
  int islandId = ChooseIsland(world, bodyIdA, bodyIdB);
  if (islandId == KP_NULL_INDEX) return;
  kpIsland* island = world->islands.data + islandId;
  joint->islandId = islandId;
  joint->islandIndex = kpArray_Push(island->jointEdges, {joint->jointId, bodyIdA, bodyIdB});
}

void kpUnlinkJoint(kpWorld* world, kpJoint* joint) {
  if (joint->islandId == KP_NULL_INDEX) return;
  kpIsland* island = world->islands.data + joint->islandId;
  int movedId = RemoveEdge(island->jointEdges, joint->islandIndex);
  if (movedId != KP_NULL_INDEX) world->joints.data[movedId].islandIndex = joint->islandIndex;
  joint->islandId = KP_NULL_INDEX;
  joint->islandIndex = KP_NULL_INDEX;
  island->constraintRemoveCount += 1;
}

int kpMergeIslands(kpWorld* world, int islandIdA, int islandIdB) {
  kpIsland* islandA = world->islands.data + islandIdA;
  kpIsland* islandB = world->islands.data + islandIdB;
  kpIsland* survivor = islandA;
  kpIsland* victim = islandB;
  // The island with more bodies survives, so fewer bodies need their island id and index
  // rewritten.
  if (islandB->bodyIds.count > islandA->bodyIds.count) {
    survivor = islandB;
    victim = islandA;
  }
  int survivorId = survivor->islandId;

  GrowForMerge(survivor->bodyIds, victim->bodyIds.count);
  GrowForMerge(survivor->contactEdges, victim->contactEdges.count);
  GrowForMerge(survivor->jointEdges, victim->jointEdges.count);

  // Each moved body, contact and joint takes the survivor's id and the new index its push returns.
  for (int i = 0; i < victim->bodyIds.count; ++i) {
    int bodyId = victim->bodyIds.data[i];
    kpBody* body = world->bodies.data + bodyId;
    body->islandId = survivorId;
    body->islandIndex = kpArray_Push(survivor->bodyIds, bodyId);
  }
  for (int i = 0; i < victim->contactEdges.count; ++i) {
    const kpIslandEdge& edge = victim->contactEdges.data[i];
    kpContact* contact = world->contacts.data + edge.id;
    contact->islandId = survivorId;
    contact->islandIndex = kpArray_Push(survivor->contactEdges, edge);
  }
  for (int i = 0; i < victim->jointEdges.count; ++i) {
    const kpIslandEdge& edge = victim->jointEdges.data[i];
    kpJoint* joint = world->joints.data + edge.id;
    joint->islandId = survivorId;
    joint->islandIndex = kpArray_Push(survivor->jointEdges, edge);
  }

  // The victim's removal count carries into the survivor, so earlier unlinks still count after the
  // merge.
  survivor->constraintRemoveCount += victim->constraintRemoveCount;
  kpDestroyIsland(world, victim->islandId);
  return survivorId;
}

void kpSplitIsland(kpWorld* world, int islandId) {
  kpIsland* island = world->islands.data + islandId;
  int n = island->bodyIds.count;

  // The old array headers are held here so the island's fields can be emptied and refilled while
  // bodies and edges are read from these.
  kpArray<int> oldBodies = island->bodyIds;
  kpArray<kpIslandEdge> oldContacts = island->contactEdges;
  kpArray<kpIslandEdge> oldJoints = island->jointEdges;

  int* parents = StackInts(world, n, "parents");
  int* contactCounts = StackInts(world, n, "contact counts");
  int* jointCounts = StackInts(world, n, "joint counts");
  int* ranks = StackInts(world, n, "ranks");
  for (int i = 0; i < n; ++i) {
    parents[i] = i;
    ranks[i] = 0;
    contactCounts[i] = 0;
    jointCounts[i] = 0;
  }
  // Contacts and joints feed separate count arrays through the same forest.
  for (int k = 0; k < oldContacts.count; ++k) {
    CountEdge(world, oldContacts.data[k], parents, ranks, contactCounts, jointCounts, contactCounts);
  }
  for (int k = 0; k < oldJoints.count; ++k) {
    CountEdge(world, oldJoints.data[k], parents, ranks, contactCounts, jointCounts, jointCounts);
  }
  kpStackFree(&world->stack, ranks);

  int componentCount = 0;
  // After this pass each parents[i] is its root directly. A single root means the island is still
  // connected: it is kept as is and its removal count reset.
  if (n > 0) {
    int rootCount = 0;
    for (int i = 0; i < n; ++i) {
      int root = Find(parents, i);
      parents[i] = root;
      if (root == i) rootCount += 1;
    }
    if (rootCount == 1) {
      island->constraintRemoveCount = 0;
      kpStackFree(&world->stack, jointCounts);
      kpStackFree(&world->stack, contactCounts);
      kpStackFree(&world->stack, parents);
      return;
    }
    componentCount = rootCount;
  }

  // From here on the old arrays belong to the locals and are destroyed at the end; the island's
  // own fields are emptied.
  island->bodyIds = {};
  island->contactEdges = {};
  island->jointEdges = {};

  int* rootMap = StackInts(world, n, "root map");
  int* componentBodies = StackInts(world, componentCount, "component body counts");
  int* componentContacts = StackInts(world, componentCount, "component contact counts");
  int* componentJoints = StackInts(world, componentCount, "component joint counts");
  for (int i = 0; i < n; ++i) rootMap[i] = KP_NULL_INDEX;
  // Components are numbered in order of their first body in the old order.
  int numbered = 0;
  // Example: roots 0, 0, 2, 2 give components 0 and 1 with two bodies each, taking the contact and
  // joint counts held at roots 0 and 2.
  for (int i = 0; i < n; ++i) {
    int root = parents[i];
    if (rootMap[root] == KP_NULL_INDEX) {
      rootMap[root] = numbered;
      componentBodies[numbered] = 0;
      componentContacts[numbered] = contactCounts[root];
      componentJoints[numbered] = jointCounts[root];
      numbered += 1;
    }
    componentBodies[rootMap[root]] += 1;
  }
  int* islandIds = StackInts(world, componentCount, "island ids");

  // Each new island reserves the counts found above, so the pushes below fit.
  for (int c = 0; c < componentCount; ++c) {
    kpIsland* newIsland = kpCreateIsland(world, kp_awakeSet);
    islandIds[c] = newIsland->islandId;
    kpArray_Reserve(newIsland->bodyIds, componentBodies[c]);
    kpArray_Reserve(newIsland->contactEdges, componentContacts[c]);
    kpArray_Reserve(newIsland->jointEdges, componentJoints[c]);
  }

  for (int i = 0; i < n; ++i) {
    int bodyId = oldBodies.data[i];
    int newIslandId = islandIds[rootMap[parents[i]]];
    kpBody* body = world->bodies.data + bodyId;
    body->islandId = newIslandId;
    body->islandIndex = kpArray_Push(world->islands.data[newIslandId].bodyIds, bodyId);
  }
  // An edge goes to its bodies' new island; body B's is used when body A has none.
  for (int k = 0; k < oldContacts.count; ++k) {
    const kpIslandEdge& edge = oldContacts.data[k];
    int newIslandId = world->bodies.data[edge.bodyIdA].islandId;
    if (newIslandId == KP_NULL_INDEX) newIslandId = world->bodies.data[edge.bodyIdB].islandId;
    kpContact* contact = world->contacts.data + edge.id;
    contact->islandId = newIslandId;
    contact->islandIndex = kpArray_Push(world->islands.data[newIslandId].contactEdges, edge);
  }
  for (int k = 0; k < oldJoints.count; ++k) {
    const kpIslandEdge& edge = oldJoints.data[k];
    int newIslandId = world->bodies.data[edge.bodyIdA].islandId;
    if (newIslandId == KP_NULL_INDEX) newIslandId = world->bodies.data[edge.bodyIdB].islandId;
    kpJoint* joint = world->joints.data + edge.id;
    joint->islandId = newIslandId;
    joint->islandIndex = kpArray_Push(world->islands.data[newIslandId].jointEdges, edge);
  }

  // The old id is freed only now, so no new island of this split reuses it.
  kpDestroyIsland(world, islandId);
  kpArray_Destroy(oldBodies);
  kpArray_Destroy(oldContacts);
  kpArray_Destroy(oldJoints);

  kpStackFree(&world->stack, islandIds);
  kpStackFree(&world->stack, componentJoints);
  kpStackFree(&world->stack, componentContacts);
  kpStackFree(&world->stack, componentBodies);
  kpStackFree(&world->stack, rootMap);
  kpStackFree(&world->stack, jointCounts);
  kpStackFree(&world->stack, contactCounts);
  kpStackFree(&world->stack, parents);
}

// Adds the split's time in milliseconds to the profile.
void kpSplitIslandTask(kpWorld* world) {
  uint64_t ticks = kpGetTicks();
  kpSplitIsland(world, world->splitIslandId);
  world->splitIslandId = KP_NULL_INDEX;
  world->profile.splitIslands += kpGetMilliseconds(ticks);
}

void kpValidateIsland(kpWorld* world, int islandId) {
  (void)world;
  (void)islandId;
}
