// Internal to the engine; not part of physics/kp.h.
// The broad phase's pair update: once per step, find the shape pairs whose fat
// boxes newly overlap along the moved paths of the three trees and create
// their contacts in ascending pair-key order.
//
// Workers search disjoint pieces of the trees (cross seeds and moved sibling
// pairs) and collect keys in their own task contexts; the keys are merged in
// worker order and sorted before any contact is created, so the contacts,
// their ids and their order depend only on the trees, never on the worker
// count or the split of the work.
#pragma once

#include <cstdint>

struct kpWorld;

// Finds new pairs, creates their contacts, and rebuilds the kinematic and
// dynamic trees (on a worker when the step's task budget allows; the step
// finishes that task through userTreeTask). Clears the static tree's moved
// flags.
void kpUpdateBroadPhasePairs(kpWorld* world);

// Finishes the broad phase's tree rebuild task if one is pending; a second
// call finds nothing to do, so each handle is finished exactly once.
void kpFinishTreeTask(kpWorld* world);

// Stable least-significant-byte-first radix sort of n keys, ascending. temp
// must hold n keys; the sorted keys end in `keys`.
void kpRadixSortKeys(uint64_t* keys, uint64_t* temp, int n);
