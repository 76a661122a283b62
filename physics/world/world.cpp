/*
 * Owns the fixed table of worlds. Creation validates the definition, takes the first unused slot
 * and zeroes it while keeping its generation. It then builds the arena, broad phase, constraint
 * graph, id pools, the static, disabled and awake solver sets and the task callbacks.
 * kpDestroyWorldInternal frees the same pieces and advances the generation, so ids handed out
 * earlier stop passing kpWorld_IsValid. The record tests resolve a handle's slot and compare
 * generations, and the readers take counts, counters and bounds straight from the world without
 * checking the id.
 */
#include "physics/world/world.h"

#include <cfloat>
#include <cstdio>
#include <cstring>

#include "physics/core/core.h"
#include "physics/dynamic_tree.h"
#include "physics/solver/scheduler.h"
#include "physics/solver/solver.h"
#include "physics/simd_width.h"
#include "platform/platform.h"

namespace {

// Not synchronised: callers serialise world creation and destruction.
kpWorld kp_worlds[KP_MAX_WORLDS];

// MXCSR flush-to-zero and denormals-are-zero bits.
constexpr uint32_t kDenormalFlushBits = 0x8000u | 0x40u;

// Null for a slot outside the table, one not in use, or one whose stored worldId disagrees with
// its position.
kpWorld* LiveWorldOfSlot(int slot) {
  if (slot < 0 || slot >= KP_MAX_WORLDS) return nullptr;
  kpWorld* world = kp_worlds + slot;
  if (!world->inUse || world->worldId != slot) return nullptr;
  return world;
}

// Both halves of each double-buffered end-event pair are reserved so either can take events first.
void InitEventArrays(kpWorld* world) {
  kpArray_Reserve(world->bodyMoveEvents, 4);
  kpArray_Reserve(world->sensorBeginEvents, 4);
  kpArray_Reserve(world->sensorEndEvents[0], 4);
  kpArray_Reserve(world->sensorEndEvents[1], 4);
  kpArray_Reserve(world->contactBeginEvents, 4);
  kpArray_Reserve(world->contactEndEvents[0], 4);
  kpArray_Reserve(world->contactEndEvents[1], 4);
  kpArray_Reserve(world->contactHitEvents, 4);
  kpArray_Reserve(world->jointEvents, 4);
}

void DestroyEventArrays(kpWorld* world) {
  kpArray_Destroy(world->bodyMoveEvents);
  kpArray_Destroy(world->sensorBeginEvents);
  kpArray_Destroy(world->sensorEndEvents[0]);
  kpArray_Destroy(world->sensorEndEvents[1]);
  kpArray_Destroy(world->contactBeginEvents);
  kpArray_Destroy(world->contactEndEvents[0]);
  kpArray_Destroy(world->contactEndEvents[1]);
  kpArray_Destroy(world->contactHitEvents);
  kpArray_Destroy(world->jointEvents);
}

// Negative settings become 0; a contactHertz of -5 is stored as 0.
float ClampNonNegative(float value) { return kpClampFloat(value, 0.0f, FLT_MAX); }

}  // namespace

// index1 is one-based, so slot 0 is named by index1 1; no range or generation check happens here.
kpWorld* kpGetWorldFromId(kpWorldId id) { return kp_worlds + (id.index1 - 1); }

kpWorld* kpGetWorld(int index) { return kp_worlds + index; }

// The same slot lookup, but null while the world is locked.
kpWorld* kpGetWorldLocked(int index) {
  kpWorld* world = kp_worlds + index;
  return world->locked ? nullptr : world;
}

kpWorldId kpCreateWorld(const kpWorldDef* def) {
  // The checks run in order, and the first failure ends creation with the null id before any slot
  // is touched.
  if (kpCheckFails(kpIsValidVec2(def->gravity), "kpIsValidVec2( def->gravity )", "kpCreateWorld") ||
      kpCheckFails(kpIsValidFloat(def->restitutionThreshold), "kpIsValidFloat( def->restitutionThreshold )",
                   "kpCreateWorld") ||
      kpCheckFails(def->restitutionIterations >= 0, "def->restitutionIterations >= 0", "kpCreateWorld") ||
      kpCheckFails(kpIsValidFloat(def->hitEventThreshold), "kpIsValidFloat( def->hitEventThreshold )",
                   "kpCreateWorld") ||
      kpCheckFails(kpIsValidFloat(def->contactHertz), "kpIsValidFloat( def->contactHertz )", "kpCreateWorld") ||
      kpCheckFails(kpIsValidFloat(def->contactDampingRatio), "kpIsValidFloat( def->contactDampingRatio )",
                   "kpCreateWorld") ||
      kpCheckFails(kpIsValidFloat(def->contactSpeed), "kpIsValidFloat( def->contactSpeed )", "kpCreateWorld") ||
      kpCheckFails(kpIsValidFloat(def->maximumLinearSpeed) && def->maximumLinearSpeed > 0.0f,
                   "kpIsValidFloat( def->maximumLinearSpeed ) && def->maximumLinearSpeed > 0.0f", "kpCreateWorld")) {
    return kp_nullWorldId;
  }

  // Only logged: creation goes on with flushing enabled.
  if ((plat_mxcsr_get() & kDenormalFlushBits) != 0) {
    kpLog("Denormal flushing is enabled, determinism not supported");
  }

  // Linear scan for the first slot not in use; a full table returns the null id.
  int slot = 0;
  while (slot < KP_MAX_WORLDS && kp_worlds[slot].inUse) ++slot;
  if (slot == KP_MAX_WORLDS) return kp_nullWorldId;

  kpWorld* world = kp_worlds + slot;
  // The generation survives the memset so ids from the slot's earlier worlds keep failing
  // validation.
  uint16_t generation = world->generation;
  memset(static_cast<void*>(world), 0, sizeof(kpWorld));
  world->generation = generation;
  world->worldId = uint16_t(slot);
  world->inUse = true;

  const kpCapacity& capacity = def->capacity;
  // The arena gets at least 2048 bytes whatever the capacity asks.
  world->stack = kpCreateStack(kpMaxInt(capacity.arenaBytes, 2048));
  kpCreateBroadPhase(&world->broadPhase, &capacity);
  kpCreateGraph(&world->constraintGraph, &capacity);

  world->bodyIdPool = kpCreateIdPool();
  kpArray_Reserve(world->bodies, kpMaxInt(capacity.staticBodyCount + capacity.dynamicBodyCount, 16));

  kpArray_Reserve(world->solverSets, 8);
  world->solverSetIdPool = kpCreateIdPool();
  // The three sets are created in kpSetIndex order (static, disabled, awake) from a fresh pool.
  // Only the static and awake sets get reservations, sized from the capacity with a floor of 16.
  kpSolverSet* staticSet = kpCreateSolverSet(world);
  kpArray_Reserve(staticSet->bodySims, kpMaxInt(capacity.staticBodyCount, 16));
  kpCreateSolverSet(world);
  kpSolverSet* awakeSet = kpCreateSolverSet(world);
  kpArray_Reserve(awakeSet->bodySims, kpMaxInt(capacity.dynamicBodyCount, 16));
  kpArray_Reserve(awakeSet->bodyStates, kpMaxInt(capacity.dynamicBodyCount, 16));
  kpArray_Reserve(awakeSet->contactSims, kpMaxInt(capacity.contactCount, 16));

  world->shapeIdPool = kpCreateIdPool();
  kpArray_Reserve(world->shapes, kpMaxInt(capacity.staticShapeCount + capacity.dynamicShapeCount, 16));
  // fatBoxes runs parallel to shapes, so it takes the same capacity.
  kpArray_Reserve(world->fatBoxes, world->shapes.capacity);
  world->chainIdPool = kpCreateIdPool();
  kpArray_Reserve(world->chainShapes, 4);
  world->contactIdPool = kpCreateIdPool();
  kpArray_Reserve(world->contacts, kpMaxInt(capacity.contactCount, 16));
  world->jointIdPool = kpCreateIdPool();
  kpArray_Reserve(world->joints, 16);
  world->islandIdPool = kpCreateIdPool();
  kpArray_Reserve(world->islands, kpMaxInt(capacity.dynamicBodyCount, 16));
  kpArray_Reserve(world->sensors, 4);
  InitEventArrays(world);
  world->endEventArrayIndex = 0;

  world->stepIndex = 0;
  world->splitIslandId = KP_NULL_INDEX;
  world->taskCount = 0;
  world->activeTaskCount = 0;
  world->gravity = def->gravity;

  world->hitEventThreshold = ClampNonNegative(def->hitEventThreshold);
  world->restitutionThreshold = ClampNonNegative(def->restitutionThreshold);
  world->contactSpeed = ClampNonNegative(def->contactSpeed);
  world->contactHertz = ClampNonNegative(def->contactHertz);
  world->contactDampingRatio = ClampNonNegative(def->contactDampingRatio);
  // Iterations are clamped to [0, 63]; a request of 100 becomes 63.
  world->restitutionIterations = kpClampInt(def->restitutionIterations, 0, 63);
  world->enableRestitutionPropagation = def->enableRestitutionPropagation;
  world->enableSleep = def->enableSleep;
  world->enableContinuous = def->enableContinuous;
  world->maxLinearSpeed = def->maximumLinearSpeed;
  world->contactRecycleDistance = kpLinearSlop() * 10.0f;
  world->frictionCallback = def->frictionCallback;
  world->restitutionCallback = def->restitutionCallback;
  world->locked = false;
  world->enableWarmStarting = true;
  world->simdWidth = kpGetSIMDWidth();
  world->stageWorkPerWorker = KP_STAGE_WORK_PER_WORKER;
  world->userTreeTask = nullptr;
  world->userData = def->userData;
  world->recording = nullptr;

  // One of three paths. User callbacks are used when both are given and workerCount is positive.
  // Otherwise an internal scheduler is made when more than one worker is asked for, and otherwise
  // one worker runs tasks inline. For example, workerCount 4 with only enqueueTask given makes a
  // scheduler for min(4, KP_MAX_WORKERS) workers.
  if (def->workerCount > 0 && def->enqueueTask != nullptr && def->finishTask != nullptr) {
    world->workerCount = kpMinInt(def->workerCount, KP_MAX_WORKERS);
    world->enqueueTaskFcn = def->enqueueTask;
    world->finishTaskFcn = def->finishTask;
    world->userTaskContext = def->userTaskContext;
  } else if (def->workerCount > 1) {
    int n = kpMinInt(def->workerCount, KP_MAX_WORKERS);
    world->scheduler = kpCreateScheduler(n);
    world->enqueueTaskFcn = kpSchedulerEnqueueTask;
    world->finishTaskFcn = kpSchedulerFinishTask;
    world->userTaskContext = world->scheduler;
    world->workerCount = n;
  } else {
    // No worker count or one without task callbacks: run tasks inline.
    world->workerCount = 1;
    world->enqueueTaskFcn = kpDefaultAddTaskFcn;
    world->finishTaskFcn = kpDefaultFinishTaskFcn;
    world->userTaskContext = nullptr;
  }

  // Must follow the task setup, since the contexts are made for the workerCount just chosen.
  kpCreateWorkerContexts(world);
  world->debugBodySet = kpCreateBitSet(256);
  world->debugJointSet = kpCreateBitSet(256);
  world->debugContactSet = kpCreateBitSet(256);
  world->debugIslandSet = kpCreateBitSet(256);

  // The id carries slot + 1, the form that kpGetWorldFromId and kpWorld_IsValid undo.
  return {uint16_t(slot + 1), world->generation};
}

void kpDestroyWorldInternal(kpWorld* world) {
  // Only a world that made its own scheduler has one to destroy; user task callbacks own nothing
  // here.
  if (world->scheduler != nullptr) {
    kpDestroyScheduler(world->scheduler);
    world->scheduler = nullptr;
  }

  kpDestroyBitSet(&world->debugBodySet);
  kpDestroyBitSet(&world->debugJointSet);
  kpDestroyBitSet(&world->debugContactSet);
  kpDestroyBitSet(&world->debugIslandSet);
  kpDestroyWorkerContexts(world);
  DestroyEventArrays(world);

  for (int i = 0; i < world->chainShapes.count; ++i) {
    kpChainShape* chain = world->chainShapes.data + i;
    // Only chains with a non-null id have their data freed; every sensor entry is freed.
    if (chain->id != KP_NULL_INDEX) kpFreeChainData(chain);
  }
  for (int i = 0; i < world->sensors.count; ++i) kpFreeSensorData(world->sensors.data + i);
  kpArray_Destroy(world->sensors);

  kpArray_Destroy(world->bodies);
  kpArray_Destroy(world->shapes);
  kpArray_Destroy(world->fatBoxes);
  kpArray_Destroy(world->staticCollideBodies);
  kpArray_Destroy(world->awakeCollideBodies);
  kpArray_Destroy(world->velocityTerms);
  kpArray_Destroy(world->chainShapes);
  kpArray_Destroy(world->contacts);
  kpArray_Destroy(world->joints);
  // Each island's own arrays are destroyed before the island array that holds them.
  for (int i = 0; i < world->islands.count; ++i) {
    kpIsland* island = world->islands.data + i;
    kpArray_Destroy(island->bodyIds);
    kpArray_Destroy(island->contactEdges);
    kpArray_Destroy(island->jointEdges);
  }
  kpArray_Destroy(world->islands);
  for (int i = 0; i < world->solverSets.count; ++i) {
    // Free solver-set slots hold setIndex -1 and are skipped.
    if (world->solverSets.data[i].setIndex != KP_NULL_INDEX) kpDestroySolverSet(world, i);
  }
  kpArray_Destroy(world->solverSets);

  kpDestroyGraph(&world->constraintGraph);
  kpDestroyBroadPhase(&world->broadPhase);
  kpDestroyIdPool(&world->bodyIdPool);
  kpDestroyIdPool(&world->shapeIdPool);
  kpDestroyIdPool(&world->chainIdPool);
  kpDestroyIdPool(&world->contactIdPool);
  kpDestroyIdPool(&world->jointIdPool);
  kpDestroyIdPool(&world->islandIdPool);
  kpDestroyIdPool(&world->solverSetIdPool);
  kpDestroyStack(&world->stack);

  // Zeroing clears inUse. The bumped generation, which wraps from 65535 to 0, makes every id of
  // this world stale.
  uint16_t generation = world->generation;
  memset(static_cast<void*>(world), 0, sizeof(kpWorld));
  world->generation = uint16_t(generation + 1);
}

// ---- Validity ----------------------------------------------------------------------------

bool kpWorld_IsValid(kpWorldId id) {
  // index1 must name a slot from 1 to KP_MAX_WORLDS before it becomes a slot; then the slot must
  // be live and hold the id's generation.
  if (id.index1 < 1 || id.index1 > KP_MAX_WORLDS) return false;
  kpWorld* world = LiveWorldOfSlot(id.index1 - 1);
  return world != nullptr && world->generation == id.generation;
}

namespace {

// The world of a record handle when its slot is live; shared by the record tests.
kpWorld* WorldOfRecord(uint16_t world0) { return LiveWorldOfSlot(world0); }

}  // namespace

bool kpBody_IsValid(kpBodyId id) {
  kpWorld* world = WorldOfRecord(id.world0);
  // A record is valid when its world slot is live, its one-based index lies within the array, its
  // slot is not freed (id not null) and its generation matches. world0, unlike index1, is the slot
  // itself.
  if (world == nullptr || id.index1 < 1 || id.index1 > world->bodies.count) return false;
  const kpBody* body = world->bodies.data + (id.index1 - 1);
  return body->id != KP_NULL_INDEX && body->generation == id.generation;
}

bool kpShape_IsValid(kpShapeId id) {
  kpWorld* world = WorldOfRecord(id.world0);
  if (world == nullptr || id.index1 < 1 || id.index1 > world->shapes.count) return false;
  const kpShape* shape = world->shapes.data + (id.index1 - 1);
  return shape->id != KP_NULL_INDEX && shape->generation == id.generation;
}

bool kpChain_IsValid(kpChainId id) {
  kpWorld* world = WorldOfRecord(id.world0);
  if (world == nullptr || id.index1 < 1 || id.index1 > world->chainShapes.count) return false;
  const kpChainShape* chain = world->chainShapes.data + (id.index1 - 1);
  return chain->id != KP_NULL_INDEX && chain->generation == id.generation;
}

bool kpJoint_IsValid(kpJointId id) {
  kpWorld* world = WorldOfRecord(id.world0);
  if (world == nullptr || id.index1 < 1 || id.index1 > world->joints.count) return false;
  const kpJoint* joint = world->joints.data + (id.index1 - 1);
  return joint->jointId != KP_NULL_INDEX && joint->generation == id.generation;
}

bool kpContact_IsValid(const kpContactId& id) {
  kpWorld* world = WorldOfRecord(id.world0);
  if (world == nullptr || id.index1 < 1 || id.index1 > world->contacts.count) return false;
  const kpContact* contact = world->contacts.data + (id.index1 - 1);
  return contact->contactId != KP_NULL_INDEX && contact->generation == id.generation;
}

// ---- Reading the world ---------------------------------------------------------------------

int kpWorld_GetAwakeBodyCount(kpWorldId worldId) {
  kpWorld* world = kpGetWorldFromId(worldId);
  // The awake body count is the awake set's sim count; sleeping, disabled and static bodies sit in
  // other sets.
  return world->solverSets.data[kp_awakeSet].bodySims.count;
}

kpProfile kpWorld_GetProfile(kpWorldId worldId) { return kpGetWorldFromId(worldId)->profile; }

kpCounters kpWorld_GetCounters(kpWorldId worldId) {
  kpWorld* world = kpGetWorldFromId(worldId);
  kpCounters s = {};
  s.byteCount = kpGetByteCount();
  // Live counts are ids handed out minus ids freed: 10 handed out with 3 returned to the pool
  // gives 7.
  s.bodyCount = world->bodyIdPool.nextIndex - world->bodyIdPool.freeCount;
  s.shapeCount = world->shapeIdPool.nextIndex - world->shapeIdPool.freeCount;
  s.contactCount = world->contactIdPool.nextIndex - world->contactIdPool.freeCount;
  s.jointCount = world->jointIdPool.nextIndex - world->jointIdPool.freeCount;
  s.islandCount = world->islandIdPool.nextIndex - world->islandIdPool.freeCount;
  // stackUsed is the arena's largest allocation so far, not its current use.
  s.stackUsed = kpGetMaxStackAllocation(&world->stack);
  const kpDynamicTree* trees = world->broadPhase.trees;
  // The static tree is reported alone; treeHeight is the taller of the kinematic and dynamic
  // trees.
  s.staticTreeHeight = kpDynamicTree_GetHeight(&trees[kpStaticBody]);
  s.treeHeight =
      kpMaxInt(kpDynamicTree_GetHeight(&trees[kpKinematicBody]), kpDynamicTree_GetHeight(&trees[kpDynamicBody]));
  s.taskCount = world->taskCount;
  for (int i = 0; i < KP_GRAPH_COLOR_COUNT; ++i) {
    const kpGraphColor& color = world->constraintGraph.colors[i];
    // Each colour's count adds its contacts and joints. Awake contacts sum the graph's contacts
    // with the awake set's contacts held outside the graph.
    s.colorCounts[i] = color.contactSims.count + color.jointSims.count;
    s.awakeContactCount += color.contactSims.count;
  }
  s.awakeContactCount += world->solverSets.data[kp_awakeSet].contactSims.count;
  // Recycled contacts are summed over every task context.
  for (int i = 0; i < world->taskContexts.count; ++i) {
    s.recycledContactCount += world->taskContexts.data[i].recycledContactCount;
  }
  return s;
}

kpCapacity kpWorld_GetMaxCapacity(kpWorldId worldId) { return kpGetWorldFromId(worldId)->maxCapacity; }

bool kpComputeWorldBounds(kpWorld* world, kpAABB* bounds) {
  // There is one tree per body type. Empty trees are skipped, the first non-empty root starts the
  // box and later roots only widen it. Roots (0,0)-(1,1) and (-2,0)-(0,3) give (-2,0)-(1,3), and
  // bounds is left untouched when all trees are empty.
  bool any = false;
  kpAABB box = {};
  for (int i = 0; i < 3; ++i) {
    const kpDynamicTree* tree = world->broadPhase.trees + i;
    if (kpDynamicTree_GetProxyCount(tree) == 0) continue;
    kpAABB root = kpDynamicTree_GetRootBounds(tree);
    if (!any) {
      box = root;
      any = true;
    } else {
      box.lowerBound = {kpMinFloat(box.lowerBound.x, root.lowerBound.x),
                        kpMinFloat(box.lowerBound.y, root.lowerBound.y)};
      box.upperBound = {kpMaxFloat(box.upperBound.x, root.upperBound.x),
                        kpMaxFloat(box.upperBound.y, root.upperBound.y)};
    }
  }
  if (any) *bounds = box;
  return any;
}

kpAABB kpWorld_GetBounds(kpWorldId worldId) {
  kpWorld* world = kpGetWorldFromId(worldId);
  kpAABB bounds = {};
  // A locked world and an empty one both return the zero box.
  if (world->locked) return bounds;
  kpComputeWorldBounds(world, &bounds);
  return bounds;
}

void kpValidateConnectivity(kpWorld* world) { (void)world; }
void kpValidateContacts(kpWorld* world) { (void)world; }
