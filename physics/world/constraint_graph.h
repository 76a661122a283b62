// Internal to the engine; not part of physics/kp.h.
// The constraint graph: every awake touching contact and awake joint, sorted
// into 24 colours so that within each of colours 0..22 no dynamic body belongs
// to two constraints and a colour can be solved in parallel. Colour 23 takes
// what fits nowhere else. Colours and the order inside them follow only from
// the sequence of adds and removes and the body ids.
#pragma once

#include <cstdint>

#include "physics/core/array.h"
#include "physics/core/bitset.h"
#include "physics/types.h"

struct kpWorld;
struct kpContact;
struct kpContactSim;
struct kpJoint;
struct kpJointSim;

#define KP_GRAPH_COLOR_COUNT 24
#define KP_OVERFLOW_INDEX 23
// Colours tried for a constraint between two dynamic bodies: 0 .. 19.
#define KP_DYNAMIC_COLOR_COUNT 20

struct kpGraphColor {
  kpBitSet bodySet;  // dynamic bodies with a constraint here; none for the overflow colour
  kpArray<kpContactSim> contactSims;
  kpArray<kpJointSim> jointSims;
  void* constraints;        // prepared contact constraints of the current step
  int wideConstraintCount;  // wide constraints of the current step
};

struct kpConstraintGraph {
  kpGraphColor colors[KP_GRAPH_COLOR_COUNT];
};

void kpCreateGraph(kpConstraintGraph* graph, const kpCapacity* capacity);
void kpDestroyGraph(kpConstraintGraph* graph);
// Picks a colour, appends a copy of the sim and fills its body indices and
// inverse masses; writes the contact's colour and local index.
kpContactSim* kpAddContactToGraph(kpWorld* world, const kpContactSim* contactSim, kpContact* contact);
void kpRemoveContactFromGraph(kpWorld* world, int bodyIdA, int bodyIdB, int colorIndex, int localIndex);
// Picks a colour and appends a zeroed joint sim for the caller to fill.
kpJointSim* kpCreateJointInGraph(kpWorld* world, kpJoint* joint);
kpJointSim* kpAddJointToGraph(kpWorld* world, const kpJointSim* jointSim, kpJoint* joint);
void kpRemoveJointFromGraph(kpWorld* world, int bodyIdA, int bodyIdB, int colorIndex, int localIndex);
// Debug colour 0xRRGGBB of a graph colour; no range check.
uint32_t kpGetGraphColor(int colorIndex);
