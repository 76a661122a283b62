// Internal to the engine; not part of physics/kp.h.
// Persistent islands: groups of bodies joined through touching contacts and
// joints, the unit of sleep. Links merge islands at once; removals only count,
// and the island about to sleep is split later by union-find.
#pragma once

#include <cstdint>

#include "physics/core/array.h"

struct kpWorld;
struct kpContact;
struct kpJoint;

// A contact or joint of an island, with the ids of its two bodies (edge 0's
// body first).
struct kpIslandEdge {
  int id;
  int bodyIdA;
  int bodyIdB;
};
static_assert(sizeof(kpIslandEdge) == 12);

struct kpIsland {
  int setIndex;               // 2 awake, 3+ sleeping; -1 when free
  int localIndex;             // position of the id in the set's islandSims
  int islandId;               // -1 when free
  int constraintRemoveCount;  // unlinks since creation or the last connected split
  kpArray<int> bodyIds;
  kpArray<kpIslandEdge> contactEdges;
  kpArray<kpIslandEdge> jointEdges;
};
static_assert(sizeof(kpIsland) == 64);

kpIsland* kpCreateIsland(kpWorld* world, int setIndex);
void kpDestroyIsland(kpWorld* world, int islandId);
// Adds a touching contact to its bodies' island, waking a sleeping side when
// the other is awake and merging two islands.
void kpLinkContact(kpWorld* world, kpContact* contact);
void kpUnlinkContact(kpWorld* world, kpContact* contact);
void kpLinkJoint(kpWorld* world, kpJoint* joint);
// Nothing for a joint without an island.
void kpUnlinkJoint(kpWorld* world, kpJoint* joint);
// Moves the island with fewer bodies into the other (a on a tie); returns the survivor.
int kpMergeIslands(kpWorld* world, int islandIdA, int islandIdB);
// Splits an awake island into its connected components.
void kpSplitIsland(kpWorld* world, int islandId);
// Splits the world's split candidate and clears it.
void kpSplitIslandTask(kpWorld* world);
void kpValidateIsland(kpWorld* world, int islandId);
