// Internal to the engine; not part of physics/kp.h.
// The two records of a joint and where its solver record lives. kpJoint stays
// in the world's `joints` array under its id; kpJointSim lives in a solver
// set's joint array or, while awake, in a graph colour, and moves between them
// by byte copy.
#pragma once

#include <cstddef>
#include <cstdint>

#include "physics/core/core.h"
#include "physics/joint_api.h"
#include "physics/joints/joint_kinds.h"
#include "physics/math_functions.h"
#include "physics/solver/solver_context.h"

struct kpWorld;

// One body's link in a joint: a body's joints form a doubly linked list of
// keys (joint id * 2 + edge index).
struct kpJointEdge {
  int bodyId;
  int prevKey;
  int nextKey;
};

struct kpJoint {
  void* userData;
  int setIndex;    // -1 when free
  int colorIndex;  // graph colour while awake, else -1
  int localIndex;
  kpJointEdge edges[2];  // edge 0 belongs to body A, edge 1 to body B
  int jointId;           // -1 when free
  int islandId;
  int islandIndex;
  float drawScale;
  int type;  // kpJointType
  uint16_t generation;
  bool collideConnected;
};

struct kpJointSim {
  int jointId;
  int bodyIdA;
  int bodyIdB;
  int type;  // kpJointType
  kpTransform localFrameA;
  kpTransform localFrameB;
  float invMassA;
  float invMassB;
  float invIA;
  float invIB;
  float constraintHertz;
  float constraintDampingRatio;
  kpSoftness constraintSoftness;
  float forceThreshold;
  float torqueThreshold;
  // The kind's own fields; bytes a kind does not use stay zero from creation.
  union {
    kpDistanceJoint distanceJoint;
    kpMotorJoint motorJoint;
    kpMoverJoint moverJoint;
    kpPogoJoint pogoJoint;
    kpPrismaticJoint prismaticJoint;
    kpRevoluteJoint revoluteJoint;
    kpWeldJoint weldJoint;
    kpWheelJoint wheelJoint;
  };
};

static_assert(sizeof(kpJoint) == 72);

// The key after `key` in its body's joint list. A joint whose two ends are the
// same body sits in that list twice, at adjacent keys; stepping over the second
// lets every walk that moves or destroys joints meet it exactly once.
inline int kpNextJointKey(const kpJoint* joint, int key) {
  int next = joint->edges[key & 1].nextKey;
  if (next != KP_NULL_INDEX && (next >> 1) == (key >> 1)) next = joint->edges[next & 1].nextKey;
  return next;
}
static_assert(offsetof(kpJoint, setIndex) == 8 && offsetof(kpJoint, localIndex) == 16);
static_assert(offsetof(kpJoint, edges) == 20 && offsetof(kpJoint, jointId) == 44);
static_assert(offsetof(kpJoint, islandIndex) == 52 && offsetof(kpJoint, drawScale) == 56);
static_assert(offsetof(kpJoint, type) == 60 && offsetof(kpJoint, generation) == 64);
static_assert(offsetof(kpJoint, collideConnected) == 66);
static_assert(sizeof(kpJointSim) == 252);
static_assert(offsetof(kpJointSim, localFrameA) == 16 && offsetof(kpJointSim, invMassA) == 48);
static_assert(offsetof(kpJointSim, constraintHertz) == 64 && offsetof(kpJointSim, constraintSoftness) == 72);
static_assert(offsetof(kpJointSim, forceThreshold) == 84 && offsetof(kpJointSim, distanceJoint) == 92);

// The joint and its freshly placed, zeroed solver record.
struct kpJointPair {
  kpJoint* joint;
  kpJointSim* jointSim;
};

kpJoint* kpGetJointFullId(kpWorld* world, kpJointId jointId);
// The solver record: in its colour when awake, else in its set.
kpJointSim* kpGetJointSim(kpWorld* world, kpJoint* joint);
// Links a joint between two live bodies and places its solver record by the
// bodies' sets (waking or merging sleeping sets as needed), then links it into
// the island graph. The caller has validated the definition and the lock and
// fills the kind record.
kpJointPair kpCreateJoint(kpWorld* world, const kpJointDef* def, kpJointType type);
// The solver record behind a kind operation; null while the world steps. The
// stored kind is not compared: the caller passes a joint of the kind it asks.
kpJointSim* kpGetJointSimCheckType(kpJointId jointId, kpJointType type);
// Frames valid, thresholds and constraint tuning valid and not negative,
// draw scale valid.
bool kpIsValidJointDef(const kpJointDef* def);
// The joint's handle with its current generation.
kpJointId kpMakeJointId(kpWorld* world, int jointId);
// The common head of every default definition.
kpJointDef kpDefaultJointDef();
// Unlinks and frees the joint, then wakes both bodies.
void kpDestroyJointInternal(kpWorld* world, kpJoint* joint);
// Sets whether the joint's bodies collide: turning it off destroys their
// contacts, turning it on marks a dynamic body's shapes moved to pair again.
void kpApplyJointCollideConnected(kpWorld* world, kpJoint* joint, bool shouldCollide);
