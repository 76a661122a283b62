// Writing snapshot images. Records are copied as they lie in memory, except
// that user-data slots are written as 0 and padding as zero bytes: an image
// then depends only on the calls that built the world, never on what the heap
// held before, and carries nothing of the process's memory to a peer.
#include <cstdint>
#include <cstring>

#include "physics/core/core.h"
#include "physics/io/snapshot.h"
#include "physics/io/snapshot_layout.h"
#include "physics/world/world.h"

// ---- Byte buffer ---------------------------------------------------------------------------

void kpRecBufAppend(kpRecBuf* buffer, const void* bytes, int length) {
  // A length of zero or less leaves the buffer untouched, so callers can pass empty arrays without
  // testing them first.
  if (length <= 0) return;
  // The sum is taken in 64 bits so that a size near INT32_MAX plus a large length cannot wrap to a
  // negative int before the test.
  int64_t needed = int64_t(buffer->size) + length;
  if (needed > INT32_MAX) {
    // The whole append is dropped and the size stays where it was. The flag stays set for the life
    // of the buffer, and kpWorld_GetSnapshot reports 0 for such an image.
    buffer->overflowed = 1;
    return;
  }
  // Count-only mode measures an image without storing it: the size advances as if the bytes had
  // been written, and no memory is allocated.
  if (buffer->countOnly) {
    buffer->size = int(needed);
    return;
  }
  if (needed > buffer->capacity) {
    // The capacity doubles unless doubling would leave fewer than 64 spare bytes; in that case it
    // becomes exactly needed plus 64. Example: capacity 0 with an append of 10 gives 74; a full
    // capacity of 100 with an append of 8 gives 200, because 200 exceeds 108 plus 63.
    int64_t doubled = 2 * int64_t(buffer->capacity);
    int64_t capacity = doubled <= needed + 63 ? needed + 64 : doubled;
    if (capacity > INT32_MAX) capacity = INT32_MAX;
    uint8_t* data = static_cast<uint8_t*>(kpAlloc(uint64_t(capacity)));
    // The old bytes move into the new block before the old block is freed with its recorded
    // capacity.
    if (buffer->size > 0) memcpy(data, buffer->data, size_t(buffer->size));
    kpFree(buffer->data, uint64_t(buffer->capacity));
    buffer->data = data;
    buffer->capacity = int(capacity);
  }
  memcpy(buffer->data + buffer->size, bytes, size_t(length));
  buffer->size = int(needed);
}

void kpRecBufFree(kpRecBuf* buffer) {
  kpFree(buffer->data, uint64_t(buffer->capacity));
  buffer->data = nullptr;
  buffer->capacity = 0;
  buffer->size = 0;
}

namespace {

class ImageWriter {
 public:
  explicit ImageWriter(kpRecBuf* buffer) : m_buffer(buffer) {}

  void Bytes(const void* bytes, int64_t length) {
    // Lengths arrive as 64-bit products of a count and an element size. A length that cannot fit
    // in an int marks the buffer overflowed instead of being truncated.
    if (length > INT32_MAX) {
      m_buffer->overflowed = 1;
      return;
    }
    kpRecBufAppend(m_buffer, bytes, int(length));
  }
  void U8(uint8_t v) { Bytes(&v, 1); }
  void U16(uint16_t v) { Bytes(&v, 2); }
  void I32(int32_t v) { Bytes(&v, 4); }
  void U32(uint32_t v) { Bytes(&v, 4); }
  void U64(uint64_t v) { Bytes(&v, 8); }
  void F32(float v) { Bytes(&v, 4); }

  // A count followed by the records as one block.
  template <typename T>
  void Block(const kpArray<T>& a) {
    // A zero or negative count writes only the count word.
    I32(a.count);
    if (a.count > 0) Bytes(a.data, int64_t(a.count) * int64_t(sizeof(T)));
  }

  void ContactSims(const kpArray<kpContactSim>& sims) {
    I32(sims.count);
    for (int i = 0; i < sims.count; ++i) {
      // Each sim is copied to the stack so that the padding byte of each of its two manifold
      // points can be cleared without touching the live world.
      uint8_t bytes[sizeof(kpContactSim)];
      memcpy(bytes, sims.data + i, sizeof(bytes));
      for (int offset : kpContactSimPointOffset) bytes[offset + kpManifoldPointPaddingOffset] = 0;
      Bytes(bytes, sizeof(bytes));
    }
  }

  // Each record with the bytes its kind leaves unused written as zero.
  void JointSims(const kpArray<kpJointSim>& sims) {
    I32(sims.count);
    for (int i = 0; i < sims.count; ++i) {
      uint8_t bytes[sizeof(kpJointSim)];
      memcpy(bytes, sims.data + i, sizeof(bytes));
      // The bytes from the kind's end to the end of the record are zeroed. A weld joint, which
      // ends at 196, has its last 56 bytes cleared; a motor joint, which ends at 252, keeps all of
      // them.
      int end = kpJointKindEnd(sims.data[i].type);
      memset(bytes + end, 0, sizeof(bytes) - size_t(end));
      Bytes(bytes, sizeof(bytes));
    }
  }

  void Pool(const kpIdPool& pool) {
    // The free ids follow as 4-byte words, freeCount of them, after the next index and the count.
    I32(pool.nextIndex);
    I32(pool.freeCount);
    if (pool.freeCount > 0) Bytes(pool.freeIds, int64_t(pool.freeCount) * 4);
  }

  void Tree(const kpDynamicTree& tree) {
    // The six counts come first so that a reader can size the three arrays that follow: nodes and
    // parents run to nodeCount, proxies to proxyCapacity.
    I32(tree.nodeCount);
    I32(tree.nodeCapacity);
    I32(tree.freeList);
    I32(tree.proxyCount);
    I32(tree.proxyCapacity);
    I32(tree.proxyFreeList);
    I32(tree.ordered ? 1 : 0);
    Bytes(tree.nodes, int64_t(tree.nodeCount) * int64_t(sizeof(kpTreeNode)));
    Bytes(tree.parents, int64_t(tree.nodeCount) * 4);
    Bytes(tree.proxies, int64_t(tree.proxyCapacity) * int64_t(sizeof(kpTreeProxy)));
  }

  void ShapeRefs(const kpArray<kpShapeRef>& refs) {
    I32(refs.count);
    for (int i = 0; i < refs.count; ++i) {
      // Each reference is written as its id, its generation and two zero bytes, 8 bytes in all, so
      // no padding from memory reaches the image.
      I32(refs.data[i].shapeId);
      U16(refs.data[i].generation);
      U16(0);
    }
  }

 private:
  kpRecBuf* m_buffer;
};

void WriteSettings(ImageWriter& w, const kpWorld* world) {
  w.F32(world->gravity.x);
  w.F32(world->gravity.y);
  w.F32(world->hitEventThreshold);
  w.F32(world->restitutionThreshold);
  w.I32(world->restitutionIterations);
  w.F32(world->maxLinearSpeed);
  w.F32(world->contactSpeed);
  w.F32(world->contactHertz);
  w.F32(world->contactDampingRatio);
  w.F32(world->contactRecycleDistance);
  w.U64(world->stepIndex);
  w.I32(world->splitIslandId);
  w.F32(world->inv_h);
  w.F32(world->inv_dt);
  w.I32(world->endEventArrayIndex);
  const kpCapacity& c = world->maxCapacity;
  w.I32(c.staticShapeCount);
  w.I32(c.dynamicShapeCount);
  w.I32(c.staticBodyCount);
  w.I32(c.dynamicBodyCount);
  w.I32(c.contactCount);
  w.I32(c.arenaBytes);
  // The options pack into one byte as bits 0x1, 0x2, 0x8 and 0x10; this code leaves bit 0x4 zero.
  uint8_t flags = 0;
  if (world->enableSleep) flags |= 0x1;
  if (world->enableWarmStarting) flags |= 0x2;
  if (world->enableContinuous) flags |= 0x8;
  if (world->enableRestitutionPropagation) flags |= 0x10;
  w.U8(flags);
}

void WriteSolverSets(ImageWriter& w, const kpWorld* world) {
  // Each set writes its index, then its body sims, body states, joint sims, contact sims and
  // island sims in this order, and a reader must follow the same order.
  w.I32(world->solverSets.count);
  for (int i = 0; i < world->solverSets.count; ++i) {
    const kpSolverSet& set = world->solverSets.data[i];
    w.I32(set.setIndex);
    w.Block(set.bodySims);
    w.Block(set.bodyStates);
    w.JointSims(set.jointSims);
    w.ContactSims(set.contactSims);
    w.Block(set.islandSims);
  }
}

void WriteRecords(ImageWriter& w, const kpWorld* world) {
  w.I32(world->bodies.count);
  for (int i = 0; i < world->bodies.count; ++i) {
    uint8_t bytes[sizeof(kpBody)];
    memcpy(bytes, world->bodies.data + i, sizeof(bytes));
    // For a body, the user-data pointer at offset 0 and the three padding bytes are cleared; every
    // other byte goes out as it lies in memory.
    memset(bytes + offsetof(kpBody, userData), 0, sizeof(void*));
    memset(bytes + kpBodyPaddingOffset, 0, kpBodyPaddingSize);
    w.Bytes(bytes, sizeof(bytes));
  }

  w.I32(world->shapes.count);
  for (int i = 0; i < world->shapes.count; ++i) {
    uint8_t bytes[sizeof(kpShape)];
    memcpy(bytes, world->shapes.data + i, sizeof(bytes));
    // For a shape, the user data sits at 120, and the four padding runs listed in kpShapePaddings
    // are cleared as well.
    memset(bytes + kpShapeUserDataOffset, 0, sizeof(void*));
    for (const auto& padding : kpShapePaddings) memset(bytes + padding[0], 0, size_t(padding[1]));
    w.Bytes(bytes, sizeof(bytes));
  }

  // Fat boxes and contacts are copied as whole blocks, one record per element, with no bytes
  // cleared.
  w.Block(world->fatBoxes);
  w.Block(world->contacts);

  w.I32(world->joints.count);
  for (int i = 0; i < world->joints.count; ++i) {
    uint8_t bytes[sizeof(kpJoint)];
    memcpy(bytes, world->joints.data + i, sizeof(bytes));
    // For a joint, the user data at offset 0 and the padding at bytes 67 to 71 are cleared.
    memset(bytes + offsetof(kpJoint, userData), 0, sizeof(void*));
    memset(bytes + kpJointPaddingOffset, 0, kpJointPaddingSize);
    w.Bytes(bytes, sizeof(bytes));
  }
}

void WriteOwnedLists(ImageWriter& w, const kpWorld* world) {
  w.I32(world->chainShapes.count);
  for (int i = 0; i < world->chainShapes.count; ++i) {
    const kpChainShape& chain = world->chainShapes.data[i];
    w.I32(chain.id);
    w.I32(chain.bodyId);
    w.I32(chain.nextChainId);
    w.I32(chain.count);
    w.U16(chain.generation);
    // Shape indices go out only for chains whose id is not KP_NULL_INDEX and whose count is
    // positive. Other slots carry just the five header fields, so a reader must apply the same
    // test to stay aligned.
    if (chain.id != KP_NULL_INDEX && chain.count > 0) w.Bytes(chain.shapeIndices, int64_t(chain.count) * 4);
  }

  w.I32(world->sensors.count);
  for (int i = 0; i < world->sensors.count; ++i) {
    const kpSensor& sensor = world->sensors.data[i];
    w.I32(sensor.shapeId);
    w.ShapeRefs(sensor.hits);
    w.ShapeRefs(sensor.overlaps1);
    w.ShapeRefs(sensor.overlaps2);
  }

  w.I32(world->islands.count);
  for (int i = 0; i < world->islands.count; ++i) {
    const kpIsland& island = world->islands.data[i];
    w.I32(island.setIndex);
    w.I32(island.localIndex);
    w.I32(island.islandId);
    w.I32(island.constraintRemoveCount);
    w.Block(island.bodyIds);
    w.Block(island.contactEdges);
    w.Block(island.jointEdges);
  }
}

void WriteBroadPhaseAndGraph(ImageWriter& w, const kpWorld* world) {
  // Every tree of the broad phase is written in array order, with no count in front of them.
  for (const kpDynamicTree& tree : world->broadPhase.trees) w.Tree(tree);

  const kpHashSet& pairs = world->broadPhase.pairSet;
  w.U32(pairs.capacity);
  w.U32(pairs.count);
  // The key table of the pair set is written at full capacity, 8 bytes per slot, so empty slots
  // are kept and the layout of the table survives.
  if (pairs.capacity != 0) w.Bytes(pairs.keys, int64_t(pairs.capacity) * 8);

  // Each regular colour writes its body bitset, 8 bytes per block, before its sims. The overflow
  // colour, written after the loop, has no bitset, only its sims.
  for (int c = 0; c < KP_OVERFLOW_INDEX; ++c) {
    const kpGraphColor& color = world->constraintGraph.colors[c];
    w.I32(int32_t(color.bodySet.blockCount));
    w.Bytes(color.bodySet.bits, int64_t(color.bodySet.blockCount) * 8);
    w.ContactSims(color.contactSims);
    w.JointSims(color.jointSims);
  }
  const kpGraphColor& overflow = world->constraintGraph.colors[KP_OVERFLOW_INDEX];
  w.ContactSims(overflow.contactSims);
  w.JointSims(overflow.jointSims);
}

}  // namespace

void kpSerializeWorld(const kpWorld* world, kpRecBuf* buffer) {
  ImageWriter w(buffer);
  // The four header words fill the 16 bytes of kpSnapshotHeaderSize. The sections follow in the
  // order the reader expects.
  w.U32(kpSnapshotMagic);
  w.U32(kpSnapshotVersion);
  w.U32(kpSnapshotLayoutWord);
  w.U32(0);  // single precision, no internal validation

  WriteSettings(w, world);
  // The seven id pools are written in this fixed order.
  for (const kpIdPool* pool : {&world->bodyIdPool, &world->shapeIdPool, &world->chainIdPool, &world->contactIdPool,
                               &world->jointIdPool, &world->islandIdPool, &world->solverSetIdPool}) {
    w.Pool(*pool);
  }
  WriteSolverSets(w, world);
  WriteRecords(w, world);
  WriteOwnedLists(w, world);
  WriteBroadPhaseAndGraph(w, world);
}

int kpWorld_GetSnapshot(kpWorldId worldId, void* buffer, int capacity) {
  const kpWorld* world = kpGetWorldFromId(worldId);
  // A world that is stepping yields 0 and writes nothing.
  if (world->locked) return 0;

  kpRecBuf image = {};
  // With a null buffer the world is only measured, so a caller can ask for the size, allocate that
  // much and call again.
  image.countOnly = buffer == nullptr ? 1 : 0;
  kpSerializeWorld(world, &image);
  // An image past 2 GiB cannot be described by the int result.
  int size = image.overflowed ? 0 : image.size;
  // When the image is larger than capacity, nothing is copied but the size is still returned, so a
  // caller detects a short buffer by comparing the result with capacity.
  if (buffer != nullptr && size > 0 && size <= capacity) memcpy(buffer, image.data, size_t(size));
  kpRecBufFree(&image);
  return size;
}
