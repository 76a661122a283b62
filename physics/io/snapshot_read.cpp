// Reading snapshot images. An image is read into a shell (a zeroed world
// record outside the world table), checked as a whole, and only then swapped
// into the world it is meant for; a refused image leaves every world as it
// was and frees everything it read.
#include <cstdint>
#include <cstring>

#include "physics/core/core.h"
#include "physics/io/snapshot.h"
#include "physics/io/snapshot_layout.h"
#include "physics/world/world.h"

namespace {

// ---- Bounded reads ------------------------------------------------------------------------

int64_t BytesLeft(const kpSnapshotReader* r) { return int64_t(r->size) - int64_t(r->offset); }

// Every read passes through here. A failure clears ok, and once ok is clear every later read fails
// at once, so a caller can issue a run of reads and test ok only after them. The length is
// compared with the bytes left in 64-bit arithmetic, so a negative or oversized length never
// reaches memcpy.
bool ReadBytes(kpSnapshotReader* r, void* out, int64_t length) {
  if (!r->ok || length < 0 || length > BytesLeft(r)) {
    r->ok = 0;
    return false;
  }
  // A zero length copies nothing, so the destination is never touched when a record count is 0.
  if (length > 0) memcpy(out, r->data + r->offset, size_t(length));
  // The narrowing cast keeps every bit because length is at most size - offset at this point.
  r->offset += int(length);
  return true;
}

template <typename T>
T ReadScalar(kpSnapshotReader* r) {
  T value;
  // On failure the result is zero rather than uninitialised memory, so fields filled after a
  // failed read still hold defined values. The image is refused anyway because ok stays 0.
  if (!ReadBytes(r, &value, sizeof(T))) return T(0);
  return value;
}

int32_t ReadI32(kpSnapshotReader* r) { return ReadScalar<int32_t>(r); }
uint32_t ReadU32(kpSnapshotReader* r) { return ReadScalar<uint32_t>(r); }
float ReadF32(kpSnapshotReader* r) { return ReadScalar<float>(r); }

// A count of records of `recordSize` bytes in memory, each needing at least
// `imageBytes` further bytes of the image: at least 0, small enough that the
// records fit in 2^31 - 1 bytes, and backed by the bytes that are left.
int ReadCount(kpSnapshotReader* r, int recordSize, int imageBytes) {
  int32_t count = ReadI32(r);
  if (!r->ok) return 0;
  // The first bound caps the memory the records need. The second requires the image bytes to back
  // them. For example, with 24 image bytes per record a count of 1000 is refused unless at least
  // 24000 bytes remain, so a tiny image cannot request a large allocation.
  if (count < 0 || count > INT32_MAX / recordSize || int64_t(count) * imageBytes > BytesLeft(r)) {
    r->ok = 0;
    return 0;
  }
  return count;
}

// Grows an empty array to exactly the count and reads its records. The
// count is stored only once the records are in, so a failed read leaves an
// array that is freed by its capacity.
template <typename T>
void ReadArray(kpSnapshotReader* r, kpArray<T>& a) {
  // These records are copied as raw bytes, so each takes as many image bytes as it takes in
  // memory.
  int count = ReadCount(r, int(sizeof(T)), int(sizeof(T)));
  if (!r->ok) return;
  kpArray_Reserve(a, count);
  if (ReadBytes(r, a.data, int64_t(count) * int64_t(sizeof(T)))) a.count = count;
}

// A zeroed array of exactly `count` records whose contents follow field by field.
template <typename T>
void MakeZeroed(kpArray<T>& a, int count) {
  kpArray_Reserve(a, count);
  // Zeroing gives the records that a failed read never reached empty nested arrays and null
  // pointers. kpReleaseSnapshotState walks all count of them.
  if (count > 0) memset(static_cast<void*>(a.data), 0, size_t(count) * sizeof(T));
  a.count = count;
}

// No value is checked here. A short image leaves zeros and clears ok, and kpValidateSnapshotWorld
// judges the values later.
void ReadSettings(kpSnapshotReader* r, kpWorld* world) {
  world->gravity.x = ReadF32(r);
  world->gravity.y = ReadF32(r);
  world->hitEventThreshold = ReadF32(r);
  world->restitutionThreshold = ReadF32(r);
  world->restitutionIterations = ReadI32(r);
  world->maxLinearSpeed = ReadF32(r);
  world->contactSpeed = ReadF32(r);
  world->contactHertz = ReadF32(r);
  world->contactDampingRatio = ReadF32(r);
  world->contactRecycleDistance = ReadF32(r);
  world->stepIndex = ReadScalar<uint64_t>(r);
  world->splitIslandId = ReadI32(r);
  world->inv_h = ReadF32(r);
  world->inv_dt = ReadF32(r);
  world->endEventArrayIndex = ReadI32(r);
  kpCapacity& c = world->maxCapacity;
  c.staticShapeCount = ReadI32(r);
  c.dynamicShapeCount = ReadI32(r);
  c.staticBodyCount = ReadI32(r);
  c.dynamicBodyCount = ReadI32(r);
  c.contactCount = ReadI32(r);
  c.arenaBytes = ReadI32(r);
  // Each switch is tested by its own bit of one byte; bits not tested here are ignored.
  uint8_t flags = ReadScalar<uint8_t>(r);
  world->enableSleep = (flags & 0x1) != 0;
  world->enableWarmStarting = (flags & 0x2) != 0;
  world->enableContinuous = (flags & 0x8) != 0;
  world->enableRestitutionPropagation = (flags & 0x10) != 0;
}

void ReadSolverSets(kpSnapshotReader* r, kpWorld* world) {
  // Six counts per set must follow.
  int count = ReadCount(r, int(sizeof(kpSolverSet)), 24);
  if (!r->ok) return;
  MakeZeroed(world->solverSets, count);
  // The loop stops at the first failed read, leaving the later sets zeroed.
  for (int i = 0; i < count && r->ok; ++i) {
    kpSolverSet& set = world->solverSets.data[i];
    set.setIndex = ReadI32(r);
    ReadArray(r, set.bodySims);
    ReadArray(r, set.bodyStates);
    ReadArray(r, set.jointSims);
    ReadArray(r, set.contactSims);
    ReadArray(r, set.islandSims);
  }
}

void ReadChains(kpSnapshotReader* r, kpWorld* world) {
  // 18 image bytes per chain: four 32-bit fields and the 16-bit generation.
  int count = ReadCount(r, int(sizeof(kpChainShape)), 18);
  if (!r->ok) return;
  MakeZeroed(world->chainShapes, count);
  for (int i = 0; i < count && r->ok; ++i) {
    kpChainShape& chain = world->chainShapes.data[i];
    chain.id = ReadI32(r);
    chain.bodyId = ReadI32(r);
    chain.nextChainId = ReadI32(r);
    int32_t segmentCount = ReadI32(r);
    chain.generation = ReadScalar<uint16_t>(r);
    // A free slot owns no segment list; its count is kept as read.
    if (chain.id == KP_NULL_INDEX || !r->ok) {
      chain.count = segmentCount;
      continue;
    }
    // Each segment index takes 4 image bytes, and all of them must remain. The upper bound keeps
    // segmentCount * 4 below 2^31 for the allocation.
    if (segmentCount < 0 || segmentCount >= (1 << 29) || int64_t(segmentCount) * 4 > BytesLeft(r)) {
      r->ok = 0;
      // Release frees chain data only for chains whose id is not null, so this chain's unallocated
      // shapeIndices is never handed to kpFreeChainData.
      chain.id = KP_NULL_INDEX;  // owns nothing
      continue;
    }
    chain.count = segmentCount;
    chain.shapeIndices = static_cast<int*>(kpAllocZero(uint64_t(segmentCount) * 4));
    // The return is not tested. A failed read clears ok while the allocation stays with a live-id
    // chain, so release frees it.
    ReadBytes(r, chain.shapeIndices, int64_t(segmentCount) * 4);
  }
}

void ReadShapeRefs(kpSnapshotReader* r, kpArray<kpShapeRef>& refs) { ReadArray(r, refs); }

void ReadSensors(kpSnapshotReader* r, kpWorld* world) {
  // 16 image bytes per sensor: the shape id and the three reference-array counts.
  int count = ReadCount(r, int(sizeof(kpSensor)), 16);
  if (!r->ok) return;
  MakeZeroed(world->sensors, count);
  for (int i = 0; i < count && r->ok; ++i) {
    kpSensor& sensor = world->sensors.data[i];
    sensor.shapeId = ReadI32(r);
    ReadShapeRefs(r, sensor.hits);
    ReadShapeRefs(r, sensor.overlaps1);
    ReadShapeRefs(r, sensor.overlaps2);
  }
}

void ReadIslands(kpSnapshotReader* r, kpWorld* world) {
  // 28 image bytes per island: four 32-bit fields and three array counts.
  int count = ReadCount(r, int(sizeof(kpIsland)), 28);
  if (!r->ok) return;
  MakeZeroed(world->islands, count);
  for (int i = 0; i < count && r->ok; ++i) {
    kpIsland& island = world->islands.data[i];
    island.setIndex = ReadI32(r);
    island.localIndex = ReadI32(r);
    island.islandId = ReadI32(r);
    island.constraintRemoveCount = ReadI32(r);
    ReadArray(r, island.bodyIds);
    ReadArray(r, island.contactEdges);
    ReadArray(r, island.jointEdges);
  }
}

void ReadTree(kpSnapshotReader* r, kpDynamicTree* tree) {
  int32_t nodeCount = ReadI32(r);
  int32_t nodeCapacity = ReadI32(r);
  int32_t freeList = ReadI32(r);
  int32_t proxyCount = ReadI32(r);
  int32_t proxyCapacity = ReadI32(r);
  int32_t proxyFreeList = ReadI32(r);
  int32_t ordered = ReadI32(r);
  // All seven header words are read before ok is tested once.
  if (!r->ok) return;
  // Each node in the image comes with a 4-byte parent index in a second run.
  constexpr int nodeBytes = int(sizeof(kpTreeNode)) + 4;  // node and parent
  constexpr int proxyBytes = int(sizeof(kpTreeProxy));
  // Nodes are stored in pairs, so the count must be even and hold at least the root pair. The
  // products are kept within int range and must be backed by the bytes left, first for the nodes
  // and then for the nodes and proxies together.
  bool sized = nodeCount >= 2 && nodeCount % 2 == 0 && nodeCapacity >= nodeCount && proxyCount >= 0 &&
               proxyCapacity > 0 && proxyCapacity >= proxyCount && nodeCount <= INT32_MAX / int(sizeof(kpTreeNode)) &&
               int64_t(nodeCount) * nodeBytes <= BytesLeft(r) && proxyCapacity <= INT32_MAX / proxyBytes &&
               int64_t(nodeCount) * nodeBytes + int64_t(proxyCapacity) * proxyBytes <= BytesLeft(r);
  if (!sized) {
    r->ok = 0;
    return;
  }
  // The node array keeps room for at most the nodes in use again.
  int64_t doubled = 2 * int64_t(nodeCount);
  // For example, nodeCount 4 with nodeCapacity 100 gives a capacity of 8, and nodeCapacity 6 gives
  // 6. Only nodeCount nodes are read; the remaining slots stay zeroed.
  int capacity = int(int64_t(nodeCapacity) < doubled ? int64_t(nodeCapacity) : doubled);
  // Pointers and capacities are stored before any read, so a failed read below still leaves them
  // in the tree for kpReleaseSnapshotState.
  tree->nodes = static_cast<kpTreeNode*>(kpAllocZero(uint64_t(capacity) * sizeof(kpTreeNode)));
  tree->parents = static_cast<int32_t*>(kpAllocZero(uint64_t(capacity) * 4));
  tree->nodeCapacity = capacity;
  tree->proxies = static_cast<kpTreeProxy*>(kpAllocZero(uint64_t(proxyCapacity) * sizeof(kpTreeProxy)));
  tree->proxyCapacity = proxyCapacity;
  ReadBytes(r, tree->nodes, int64_t(nodeCount) * int64_t(sizeof(kpTreeNode)));
  ReadBytes(r, tree->parents, int64_t(nodeCount) * 4);
  // Unlike the nodes, the whole proxy capacity is read, free proxies included.
  ReadBytes(r, tree->proxies, int64_t(proxyCapacity) * proxyBytes);
  // The counts are stored even after a failed read; the image is refused then, because ok is
  // clear.
  tree->nodeCount = nodeCount;
  tree->freeList = freeList;
  tree->proxyCount = proxyCount;
  tree->proxyFreeList = proxyFreeList;
  tree->ordered = ordered != 0;
}

void ReadPairSet(kpSnapshotReader* r, kpHashSet* set) {
  uint32_t capacity = ReadU32(r);
  uint32_t count = ReadU32(r);
  if (!r->ok) return;
  // Zero also passes this test, since 0 & 0xFFFFFFFF is 0.
  bool powerOfTwo = (capacity & (capacity - 1)) == 0;
  // Keys are 8 bytes each. For example, a capacity of 64 needs 512 bytes left in the image.
  if (capacity > uint32_t(INT32_MAX / 8) || !powerOfTwo || count > capacity || int64_t(capacity) * 8 > BytesLeft(r)) {
    r->ok = 0;
    return;
  }
  // An empty set allocates nothing; the validator later refuses any capacity below 16.
  if (capacity == 0) return;
  // The memory is not zeroed, but all capacity keys are read over it.
  set->keys = static_cast<uint64_t*>(kpAlloc(uint64_t(capacity) * 8));
  set->capacity = capacity;
  ReadBytes(r, set->keys, int64_t(capacity) * 8);
  set->count = count;
}

void ReadColors(kpSnapshotReader* r, kpConstraintGraph* graph) {
  for (int c = 0; c < KP_GRAPH_COLOR_COUNT && r->ok; ++c) {
    kpGraphColor& color = graph->colors[c];
    // The overflow colour carries no body bit set in the image; only its two sim arrays are read.
    if (c != KP_OVERFLOW_INDEX) {
      // The bit set comes as blocks of 8 bytes each.
      int blockCount = ReadCount(r, 8, 8);
      if (!r->ok) return;
      // At least one block is allocated: a block count of 0 yields one zeroed block with
      // blockCount left at 0.
      int blocks = kpMaxInt(blockCount, 1);
      color.bodySet.bits = static_cast<uint64_t*>(kpAllocZero(uint64_t(blocks) * 8));
      color.bodySet.blockCapacity = uint32_t(blocks);
      // Bits and capacity are already stored, so an early return still leaves the allocation to
      // release.
      if (!ReadBytes(r, color.bodySet.bits, int64_t(blockCount) * 8)) return;
      color.bodySet.blockCount = uint32_t(blockCount);
    }
    ReadArray(r, color.contactSims);
    ReadArray(r, color.jointSims);
  }
}

// The fields the image carries, exchanged between a world and a shell.
template <typename T>
void Swap(T& a, T& b) {
  // The members are exchanged by plain assignment, so after a swap the shell holds the world's
  // former arrays and pools, and the Shell destructor frees them.
  T t = a;
  a = b;
  b = t;
}

// Members that own memory are swapped, so the world's old memory leaves with the shell. Plain
// settings own nothing and are simply copied.
void SwapImageState(kpWorld* world, kpWorld* shell) {
  Swap(world->bodyIdPool, shell->bodyIdPool);
  Swap(world->shapeIdPool, shell->shapeIdPool);
  Swap(world->chainIdPool, shell->chainIdPool);
  Swap(world->contactIdPool, shell->contactIdPool);
  Swap(world->jointIdPool, shell->jointIdPool);
  Swap(world->islandIdPool, shell->islandIdPool);
  Swap(world->solverSetIdPool, shell->solverSetIdPool);
  Swap(world->solverSets, shell->solverSets);
  Swap(world->bodies, shell->bodies);
  Swap(world->shapes, shell->shapes);
  Swap(world->fatBoxes, shell->fatBoxes);
  Swap(world->contacts, shell->contacts);
  Swap(world->joints, shell->joints);
  Swap(world->chainShapes, shell->chainShapes);
  Swap(world->sensors, shell->sensors);
  Swap(world->islands, shell->islands);
  for (int i = 0; i < 3; ++i) Swap(world->broadPhase.trees[i], shell->broadPhase.trees[i]);
  Swap(world->broadPhase.pairSet, shell->broadPhase.pairSet);
  for (int c = 0; c < KP_GRAPH_COLOR_COUNT; ++c) {
    kpGraphColor& a = world->constraintGraph.colors[c];
    kpGraphColor& b = shell->constraintGraph.colors[c];
    Swap(a.bodySet, b.bodySet);
    Swap(a.contactSims, b.contactSims);
    Swap(a.jointSims, b.jointSims);
  }

  world->gravity = shell->gravity;
  world->hitEventThreshold = shell->hitEventThreshold;
  world->restitutionThreshold = shell->restitutionThreshold;
  world->restitutionIterations = shell->restitutionIterations;
  world->maxLinearSpeed = shell->maxLinearSpeed;
  world->contactSpeed = shell->contactSpeed;
  world->contactHertz = shell->contactHertz;
  world->contactDampingRatio = shell->contactDampingRatio;
  world->contactRecycleDistance = shell->contactRecycleDistance;
  world->stepIndex = shell->stepIndex;
  world->splitIslandId = shell->splitIslandId;
  world->inv_h = shell->inv_h;
  world->inv_dt = shell->inv_dt;
  world->endEventArrayIndex = shell->endEventArrayIndex;
  world->maxCapacity = shell->maxCapacity;
  world->enableSleep = shell->enableSleep;
  world->enableWarmStarting = shell->enableWarmStarting;
  world->enableContinuous = shell->enableContinuous;
  world->enableRestitutionPropagation = shell->enableRestitutionPropagation;
  // This runs after the swap, so it works on the image's bodies and settings.
  kpRebuildCollideBodies(world);

  // The restored world holds no pending events.
  world->bodyMoveEvents.count = 0;
  world->sensorBeginEvents.count = 0;
  world->sensorEndEvents[0].count = 0;
  world->sensorEndEvents[1].count = 0;
  world->contactBeginEvents.count = 0;
  world->contactEndEvents[0].count = 0;
  world->contactEndEvents[1].count = 0;
  world->contactHitEvents.count = 0;
  world->jointEvents.count = 0;
}

// A read and checked shell, or null. The shell is heap memory of the engine.
class Shell {
 public:
  // Zeroed memory leaves every array, pointer and count empty, so the destructor can release a
  // shell that was never read or failed halfway.
  Shell() : m_world(static_cast<kpWorld*>(kpAllocZero(sizeof(kpWorld)))) {}
  ~Shell() {
    kpReleaseSnapshotState(m_world);
    kpFree(m_world, sizeof(kpWorld));
  }
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;

  bool Read(const void* data, int size) {
    // Reading starts just past the header that AcceptHeader checked, with the ok flag set.
    kpSnapshotReader reader = {static_cast<const uint8_t*>(data), kpSnapshotHeaderSize, size, 1};
    // Validation runs only once the whole image has been read without a failure.
    return kpDeserializeIntoShell(&reader, m_world) && kpValidateSnapshotWorld(m_world);
  }
  kpWorld* World() { return m_world; }

 private:
  kpWorld* m_world;
};

// Magic, version, precision and layout; logs the two mismatches that name a cause.
bool AcceptHeader(const void* data, int size) {
  // Null data or an image shorter than the header is refused without a log line.
  if (data == nullptr || size < kpSnapshotHeaderSize) return false;
  uint32_t header[4];
  memcpy(header, data, sizeof(header));
  // A wrong magic or version is refused silently.
  if (header[0] != kpSnapshotMagic || header[1] != kpSnapshotVersion) return false;
  uint32_t flags = header[3];
  if ((flags & kpSnapshotFlagDoublePrecision) != 0) {
    kpLog("snapshot precision mismatch: image %s, this build %s\n", "double", "float");
    return false;
  }
  // The validation flag only chooses the log message; any layout mismatch is refused.
  if (header[2] != kpSnapshotLayoutWord) {
    if ((flags & kpSnapshotFlagValidation) != 0) {
      kpLog("snapshot layout mismatch: image built with validation %s, this build %s\n", "on", "off");
    } else {
      kpLog("snapshot layout mismatch\n");
    }
    return false;
  }
  return true;
}

}  // namespace

// ---- Sections ------------------------------------------------------------------------------

void kpDesIdPool(kpSnapshotReader* reader, kpIdPool* pool) {
  pool->nextIndex = ReadI32(reader);
  // Each free id is 4 bytes in memory and in the image.
  int freeCount = ReadCount(reader, 4, 4);
  if (!reader->ok) return;
  // The id buffer grows only when it is too small, and then to exactly the free count.
  if (pool->freeCapacity < freeCount) {
    pool->freeIds =
        static_cast<int*>(kpGrowAlloc(pool->freeIds, uint64_t(pool->freeCapacity) * 4, uint64_t(freeCount) * 4));
    pool->freeCapacity = freeCount;
  }
  // The free count is stored only after the ids are in, so a failed read leaves the pool's count
  // unchanged.
  if (ReadBytes(reader, pool->freeIds, int64_t(freeCount) * 4)) pool->freeCount = freeCount;
}

bool kpDeserializeIntoShell(kpSnapshotReader* reader, kpWorld* shell) {
  // Sections are read in one fixed order. After the first failure every later read fails at once,
  // so the later sections allocate nothing.
  ReadSettings(reader, shell);
  for (kpIdPool* pool : {&shell->bodyIdPool, &shell->shapeIdPool, &shell->chainIdPool, &shell->contactIdPool,
                         &shell->jointIdPool, &shell->islandIdPool, &shell->solverSetIdPool}) {
    kpDesIdPool(reader, pool);
  }
  ReadSolverSets(reader, shell);
  ReadArray(reader, shell->bodies);
  ReadArray(reader, shell->shapes);
  ReadArray(reader, shell->fatBoxes);
  ReadArray(reader, shell->contacts);
  ReadArray(reader, shell->joints);
  ReadChains(reader, shell);
  ReadSensors(reader, shell);
  ReadIslands(reader, shell);
  for (kpDynamicTree& tree : shell->broadPhase.trees) {
    if (reader->ok) ReadTree(reader, &tree);
  }
  if (reader->ok) ReadPairSet(reader, &shell->broadPhase.pairSet);
  ReadColors(reader, &shell->constraintGraph);
  return reader->ok != 0;
}

// This frees whatever deserialising can allocate, for a shell or for a world's former state after
// a swap. The nested loops run over count, which is why MakeZeroed sets the count before any
// record is read.
void kpReleaseSnapshotState(kpWorld* world) {
  for (kpIdPool* pool : {&world->bodyIdPool, &world->shapeIdPool, &world->chainIdPool, &world->contactIdPool,
                         &world->jointIdPool, &world->islandIdPool, &world->solverSetIdPool}) {
    kpDestroyIdPool(pool);
  }
  for (int i = 0; i < world->solverSets.count; ++i) {
    kpSolverSet& set = world->solverSets.data[i];
    kpArray_Destroy(set.bodySims);
    kpArray_Destroy(set.bodyStates);
    kpArray_Destroy(set.jointSims);
    kpArray_Destroy(set.contactSims);
    kpArray_Destroy(set.islandSims);
  }
  kpArray_Destroy(world->solverSets);
  kpArray_Destroy(world->bodies);
  kpArray_Destroy(world->shapes);
  kpArray_Destroy(world->fatBoxes);
  kpArray_Destroy(world->contacts);
  kpArray_Destroy(world->joints);
  for (int i = 0; i < world->chainShapes.count; ++i) {
    kpChainShape* chain = world->chainShapes.data + i;
    // Chains with a null id own no segment list (see ReadChains).
    if (chain->id != KP_NULL_INDEX) kpFreeChainData(chain);
  }
  kpArray_Destroy(world->chainShapes);
  for (int i = 0; i < world->sensors.count; ++i) kpFreeSensorData(world->sensors.data + i);
  kpArray_Destroy(world->sensors);
  for (int i = 0; i < world->islands.count; ++i) {
    kpIsland& island = world->islands.data[i];
    kpArray_Destroy(island.bodyIds);
    kpArray_Destroy(island.contactEdges);
    kpArray_Destroy(island.jointEdges);
  }
  kpArray_Destroy(world->islands);
  for (kpDynamicTree& tree : world->broadPhase.trees) kpDestroyDynamicTreeInternal(&tree);
  kpDestroySet(&world->broadPhase.pairSet);
  for (kpGraphColor& color : world->constraintGraph.colors) {
    kpDestroyBitSet(&color.bodySet);
    kpArray_Destroy(color.contactSims);
    kpArray_Destroy(color.jointSims);
  }
}

// ---- Public entry points -------------------------------------------------------------------

kpWorldId kpCreateWorldFromSnapshot(const void* data, int size, int workerCount) {
  // The header is checked before anything is allocated.
  if (!AcceptHeader(data, size)) return kp_nullWorldId;
  Shell shell;
  // On a refused image the Shell destructor frees everything that was read.
  if (!shell.Read(data, size)) return kp_nullWorldId;

  kpWorldDef def = kpDefaultWorldDef();
  def.workerCount = workerCount;
  def.enqueueTask = nullptr;
  def.finishTask = nullptr;
  def.userTaskContext = nullptr;
  kpWorldId id = kpCreateWorld(&def);
  // If world creation fails, the shell is still freed on return.
  if (!kpWorld_IsValid(id)) return kp_nullWorldId;

  kpWorld* world = kpGetWorldFromId(id);
  // The fresh world's initial state moves into the shell and is released when the shell goes out
  // of scope.
  SwapImageState(world, shell.World());
  // The image carries no callbacks or user data, so the new world starts with none.
  world->preSolveFcn = nullptr;
  world->preContinuousFcn = nullptr;
  world->preSolveContext = nullptr;
  world->customFilterFcn = nullptr;
  world->customFilterContext = nullptr;
  world->userData = nullptr;
  return id;
}

bool kpWorld_RestoreFromSnapshot(kpWorldId worldId, const void* data, int size) {
  if (!AcceptHeader(data, size)) return false;
  kpWorld* world = kpGetWorldFromId(worldId);
  // A locked world is refused before any part of the image is read.
  if (world->locked) return false;
  if (world->recording != nullptr) {
    kpLog("kpWorld_RestoreFromSnapshot: not supported while recording\n");
    return false;
  }
  Shell shell;
  // The target world is untouched until both reading and validation have succeeded.
  if (!shell.Read(data, size)) return false;
  // The world's previous state moves into the shell and is freed at scope exit. Callbacks and user
  // data are kept, unlike in kpCreateWorldFromSnapshot.
  SwapImageState(world, shell.World());
  return true;
}
