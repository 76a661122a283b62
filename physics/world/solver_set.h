// Internal to the engine; not part of physics/kp.h.
// Solver sets: every body, contact, joint and island belongs to exactly one.
// Set 0 is static, 1 disabled, 2 awake, 3 and above are sleeping sets. An
// island falls asleep into a new set in one move and wakes in one move. The
// order of records inside the arrays is simulation state, so every append and
// swap removal here follows a fixed order.
#pragma once

#include "physics/core/array.h"

struct kpWorld;
struct kpBody;
struct kpBodySim;
struct kpBodyState;
struct kpJoint;
struct kpJointSim;
struct kpContactSim;

enum kpSetIndex {
  kp_staticSet = 0,
  kp_disabledSet = 1,
  kp_awakeSet = 2,
  kp_firstSleepingSet = 3,
};

struct kpSolverSet {
  kpArray<kpBodySim> bodySims;
  kpArray<kpBodyState> bodyStates;  // only the awake set fills it, parallel to bodySims
  kpArray<kpJointSim> jointSims;
  kpArray<kpContactSim> contactSims;  // contacts outside the constraint graph
  kpArray<int> islandSims;            // island ids
  int setIndex;                       // -1 while the slot is free
};
static_assert(sizeof(kpSolverSet) == 88);

// Takes a set id from the pool and returns its zeroed slot (the set array
// grows when the id is new).
kpSolverSet* kpCreateSolverSet(kpWorld* world);
void kpDestroySolverSet(kpWorld* world, int setId);
// Moves everything of a sleeping set into the awake set and the graph.
void kpWakeSolverSet(kpWorld* world, int setId);
// Moves an awake island into a new sleeping set, unless it awaits a split.
void kpTrySleepIsland(kpWorld* world, int islandId);
// The set with more bodies absorbs the other (the first on a tie).
void kpMergeSolverSets(kpWorld* world, int setId1, int setId2);
// Swap-removes entry `index`; returns the body whose sim moved into the hole
// (its localIndex already updated), or null.
kpBody* kpRemoveBodySim(kpWorld* world, kpArray<kpBodySim>& bodySims, int index);
void kpTransferBody(kpWorld* world, kpSolverSet* targetSet, kpSolverSet* sourceSet, kpBody* body);
// Between two sets, or between a set and the graph (the awake side).
void kpTransferJoint(kpWorld* world, kpSolverSet* targetSet, kpSolverSet* sourceSet, kpJoint* joint);
void kpValidateSolverSets(kpWorld* world);
