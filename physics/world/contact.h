// Internal to the engine; not part of physics/kp.h.
// The two records of a contact. kpContact stays in the world's `contacts`
// array under its id and holds the bookkeeping; kpContactSim, the solver
// record with the manifold, lives in a solver set or a graph colour and moves
// between them by byte copy.
#pragma once

#include <cstddef>
#include <cstdint>

#include "physics/collision.h"
#include "physics/contact_api.h"
#include "physics/id.h"
#include "physics/manifold.h"
#include "physics/types.h"

struct kpWorld;
struct kpShape;

// kpContact flags.
enum kpContactFlags : uint32_t {
  kp_contactTouchingFlag = 0x1,
  kp_contactEnableContactEvents = 0x4,
  kp_contactEnableRecycling = 0x8,
};

// kpContactSim flags.
enum kpContactSimFlags : uint32_t {
  kp_simEnableContactEvents = 0x4,
  kp_simEnableRecycling = 0x8,
  kp_simTouchingFlag = 0x10000,
  kp_simDisjoint = 0x20000,
  kp_simStartedTouching = 0x40000,
  kp_simStoppedTouching = 0x80000,
  kp_simEnableHitEvent = 0x100000,
  kp_simEnablePreSolveEvents = 0x200000,
  kp_simTransformsCached = 0x400000,
};

// One body's link in a contact: a body's contacts form a doubly linked list
// of keys (contact id * 2 + edge index).
struct kpContactEdge {
  int bodyId;
  int prevKey;
  int nextKey;
};

struct kpContact {
  kpContactEdge edges[2];  // edge 0 belongs to body A, edge 1 to body B
  int islandId;
  int islandIndex;
  int setIndex;    // -1 when free
  int colorIndex;  // -1 when the sim lies in a set array
  int localIndex;
  int shapeIdA;
  int shapeIdB;
  int contactId;  // -1 when free
  uint32_t flags;
  uint32_t generation;
};

struct kpContactSim {
  int contactId;
  kpRot cachedRotationA;
  kpRot cachedRotationB;
  kpTransform cachedRelative;
  int bodySimIndexA;  // awake index; -2 - static index; -1 otherwise
  int bodySimIndexB;
  uint32_t simFlags;
  int shapeIdA;
  int shapeIdB;
  float invMassA;
  float invIA;
  float invMassB;
  float invIB;
  kpManifold manifold;
  float friction;
  float restitution;
  float rollingResistance;
  float tangentSpeed;
  kpSimplexCache cache;
};

static_assert(sizeof(kpContact) == 64);
static_assert(offsetof(kpContact, islandId) == 24 && offsetof(kpContact, setIndex) == 32);
static_assert(offsetof(kpContact, localIndex) == 40 && offsetof(kpContact, contactId) == 52);
static_assert(offsetof(kpContact, flags) == 56 && offsetof(kpContact, generation) == 60);
static_assert(sizeof(kpContactSim) == 200);
static_assert(offsetof(kpContactSim, cachedRotationA) == 4 && offsetof(kpContactSim, cachedRelative) == 20);
static_assert(offsetof(kpContactSim, bodySimIndexA) == 36 && offsetof(kpContactSim, simFlags) == 44);
static_assert(offsetof(kpContactSim, shapeIdA) == 48 && offsetof(kpContactSim, invMassA) == 56);
static_assert(offsetof(kpContactSim, invIB) == 68 && offsetof(kpContactSim, manifold) == 72);
static_assert(offsetof(kpContactSim, friction) == 176 && offsetof(kpContactSim, tangentSpeed) == 188);
static_assert(offsetof(kpContactSim, cache) == 192);

// The solver record: in its graph colour when coloured, else in its set.
kpContactSim* kpGetContactSim(kpWorld* world, kpContact* contact);
// Removes the contact from the pair set, its bodies' lists, its island and its
// set or colour. A touching contact with events enabled reports its end, and
// a touching contact wakes both bodies.
void kpDestroyContact(kpWorld* world, kpContact* contact);
// The handle form of a contact, as events carry it.
kpContactId kpMakeContactId(kpWorld* world, int contactId);

// ---- Creation, update and the manifold registry ---------------------------------------

// Both filters agree: an equal non-zero group decides alone (positive always
// collides, negative never); otherwise each side's mask must accept the
// other's category.
inline bool kpShouldShapesCollide(const kpFilter& filterA, const kpFilter& filterB) {
  if (filterA.groupIndex == filterB.groupIndex && filterA.groupIndex != 0) return filterA.groupIndex > 0;
  return (filterA.maskBits & filterB.categoryBits) != 0 && (filterA.categoryBits & filterB.maskBits) != 0;
}

// Whether the registry has a manifold function for the pair of shape types.
bool kpCanCollide(int shapeTypeA, int shapeTypeB);
// True when a contact stores these shape types in this order (A, B).
bool kpIsPrimaryPair(int shapeTypeA, int shapeTypeB);
// Creates the contact of a new pair, non-touching, in the awake set when
// either body is awake, else in the disabled set. The shapes are swapped when
// the registry keeps the pair the other way round; nothing happens for a
// pair of types that never collide.
void kpCreateContact(kpWorld* world, kpShape* shapeA, kpShape* shapeB);
// Recomputes the manifold and the mixed material. offsetA and offsetB are the
// bodies' local centres rotated into world axes. Points that match a feature
// of the previous manifold keep their impulses. Returns whether the contact
// touches; a pre-solve callback that empties the manifold makes it false.
bool kpUpdateContact(kpWorld* world, kpContactSim* contactSim, kpShape* shapeA, kpTransform transformA,
                     kpVec2 centerOffsetA, kpShape* shapeB, kpTransform transformB, kpVec2 centerOffsetB);
// The default mixing rules, or the world's callbacks when set.
float kpMixFriction(const kpWorld* world, const kpShape* shapeA, const kpShape* shapeB);
float kpMixRestitution(const kpWorld* world, const kpShape* shapeA, const kpShape* shapeB);
