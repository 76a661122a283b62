// Internal to the engine; not part of physics/kp.h.
// The three records of a body and the operations the rest of the engine uses
// on them. The body record stays in the world's `bodies` array under its id;
// its solver record (kpBodySim) lives in the solver set that holds the body and
// moves between sets; only an awake body also has a velocity record
// (kpBodyState) at the same index of the awake set.
#pragma once

#include <cstddef>
#include <cstdint>

#include "physics/body_api.h"
#include "physics/math_functions.h"

struct kpWorld;
struct kpSolverSet;

// Body flag word; the same bits in all three records.
enum kpBodyFlags : uint32_t {
  kp_lockLinearX = 0x1,
  kp_lockLinearY = 0x2,
  kp_lockAngularZ = 0x4,
  kp_isFast = 0x8,  // owned by the sim record
  kp_isBullet = 0x10,
  kp_isSpeedCapped = 0x20,    // set in the state by the solver
  kp_hadTimeOfImpact = 0x40,  // owned by the sim record
  kp_allowFastRotation = 0x80,
  kp_enlargeBounds = 0x100,
  kp_isDynamicFlag = 0x200,  // exactly when the type is dynamic
  kp_dirtyMass = 0x400,      // a shape was added without a mass update
  kp_enableSleepFlag = 0x800,
  kp_enableContactRecycling = 0x1000,
};

struct kpBody {
  void* userData;
  int setIndex;        // 0 static, 1 disabled, 2 awake, 3+ sleeping; -1 when free
  int localIndex;      // index of the sim (and state) within that set
  int headContactKey;  // contact id * 2 + edge, -1 when empty
  int contactCount;
  int headShapeId;
  int shapeCount;
  int headChainId;
  int headJointKey;  // joint id * 2 + edge, -1 when empty
  int jointCount;
  int islandId;
  int islandIndex;
  float mass;
  float inertia;
  float sleepThreshold;
  float sleepTime;
  float safetyFactor;
  int bodyMoveIndex;  // move event of the last step, -1 when none
  int id;             // -1 when free
  uint32_t flags;
  int type;  // kpBodyType
  uint16_t generation;
  char name[11];
};

struct kpBodySim {
  kpTransform transform;
  kpVec2 center;
  kpRot rotation0;
  kpVec2 center0;
  kpVec2 localCenter;
  kpVec2 force;
  float torque;
  float invMass;
  float invInertia;
  float minExtent;
  float maxExtent;
  float linearDamping;
  float angularDamping;
  float gravityScale;
  int bodyId;
  uint32_t flags;
};

struct kpBodyState {
  kpVec2 linearVelocity;  // of the centre of mass
  float angularVelocity;
  uint32_t flags;
  kpVec2 deltaPosition;
  kpRot deltaRotation;
};

// What the narrow phase reads of a static or awake body: a copy of these
// fields of its sim, at the same index in an array beside the set's sims
// (kpWorld::staticCollideBodies, awakeCollideBodies), so that collide reads
// 48 bytes a body rather than the 96-byte sim. Derived state: never hashed
// or imaged, and rewritten wherever a sim moves or these fields change.
struct kpCollideBody {
  kpTransform transform;
  kpVec2 center;
  kpVec2 localCenter;
  float invMass;
  float invInertia;
  float maxExtent;
  float unused;  // keeps the record at 48 bytes
};

static_assert(sizeof(kpBody) == 104);
static_assert(offsetof(kpBody, setIndex) == 8 && offsetof(kpBody, headContactKey) == 16);
static_assert(offsetof(kpBody, headShapeId) == 24 && offsetof(kpBody, headChainId) == 32);
static_assert(offsetof(kpBody, headJointKey) == 36 && offsetof(kpBody, islandId) == 44);
static_assert(offsetof(kpBody, mass) == 52 && offsetof(kpBody, safetyFactor) == 68);
static_assert(offsetof(kpBody, bodyMoveIndex) == 72 && offsetof(kpBody, id) == 76);
static_assert(offsetof(kpBody, flags) == 80 && offsetof(kpBody, type) == 84);
static_assert(offsetof(kpBody, generation) == 88 && offsetof(kpBody, name) == 90);
static_assert(sizeof(kpBodySim) == 96);
static_assert(offsetof(kpBodySim, center) == 16 && offsetof(kpBodySim, rotation0) == 24);
static_assert(offsetof(kpBodySim, center0) == 32 && offsetof(kpBodySim, localCenter) == 40);
static_assert(offsetof(kpBodySim, force) == 48 && offsetof(kpBodySim, torque) == 56);
static_assert(offsetof(kpBodySim, invMass) == 60 && offsetof(kpBodySim, minExtent) == 68);
static_assert(offsetof(kpBodySim, linearDamping) == 76 && offsetof(kpBodySim, gravityScale) == 84);
static_assert(offsetof(kpBodySim, bodyId) == 88 && offsetof(kpBodySim, flags) == 92);
static_assert(sizeof(kpBodyState) == 32);
static_assert(offsetof(kpBodyState, flags) == 12 && offsetof(kpBodyState, deltaPosition) == 16);
static_assert(offsetof(kpBodyState, deltaRotation) == 24);
static_assert(sizeof(kpCollideBody) == 48);

// The body record a handle names; no check.
kpBody* kpGetBodyFullId(kpWorld* world, kpBodyId bodyId);
kpBodyId kpMakeBodyId(kpWorld* world, int bodyIndex);
// The sim in the set and index the body record names.
kpBodySim* kpGetBodySim(kpWorld* world, kpBody* body);
// The state of an awake body; null for any other.
kpBodyState* kpGetBodyState(kpWorld* world, kpBody* body);
kpTransform kpGetBodyTransformQuick(kpWorld* world, kpBody* body);
kpTransform kpGetBodyTransform(kpWorld* world, int bodyIndex);

// A one-body island in the given set.
void kpCreateIslandForBody(kpWorld* world, int setIndex, kpBody* body);
// Takes the body out of its island, destroying the island when it empties.
void kpRemoveBodyFromIsland(kpWorld* world, kpBody* body);
// Wakes the body's sleeping set; false when the body was not asleep.
bool kpWakeBody(kpWorld* world, kpBody* body);
// Copies the body's flags into its sim (keeping the sim's own isFast and
// hadTimeOfImpact) and, when awake, its state.
void kpSyncBodyFlags(kpWorld* world, kpBody* body);
// Rewrites each contact's cached sim index of this body after its sim moved.
void kpRefreshBodyContactIndices(kpWorld* world, kpBody* body);
// The set's collide array after its sim at `localIndex` was written,
// appended, filled by a swap removal, or removed as the last one: the array
// takes the sims' count and that entry (when still inside) is copied afresh.
// Sets other than the static and the awake set keep no collide array.
void kpSyncCollideBodies(kpWorld* world, int setIndex, int localIndex);
// The entry of the body's sim, as kpSyncCollideBodies.
void kpSyncCollideBody(kpWorld* world, kpBody* body);
// Every entry of both collide arrays from the sims, as after a restore.
void kpRebuildCollideBodies(kpWorld* world);
inline void kpWriteCollideBody(kpCollideBody* entry, const kpBodySim& sim) {
  entry->transform = sim.transform;
  entry->center = sim.center;
  entry->localCenter = sim.localCenter;
  entry->invMass = sim.invMass;
  entry->invInertia = sim.invInertia;
  entry->maxExtent = sim.maxExtent;
  entry->unused = 0.0f;
}
// Mass, centre, inertia and extents from the shapes.
void kpUpdateBodyMassData(kpWorld* world, kpBody* body);
// Mass, centre and inertia as given, with the extents about the new centre.
void kpApplyBodyMassData(kpWorld* world, kpBody* body, kpMassData massData);

// The work of the public creators, destroyers and set moves, after their
// checks and lock tests, none of which records: the public operations record.
kpBodyId kpCreateBodyInternal(kpWorld* world, const kpBodyDef* def);
// Destroys the body's joints, contacts, shapes and chains, then the body.
void kpDestroyBodyInternal(kpWorld* world, kpBody* body);
// Moves the body and its joints between sets for the new type; nothing when
// the type is unchanged.
void kpApplyBodyType(kpWorld* world, kpBody* body, kpBodyType type);
// Nothing when the body already is in the state asked for.
void kpDisableBodyInternal(kpWorld* world, kpBody* body);
void kpEnableBodyInternal(kpWorld* world, kpBody* body);
// False when neither body is dynamic or a joint between them forbids it.
bool kpShouldBodiesCollide(kpWorld* world, kpBody* bodyA, kpBody* bodyB);
