// The chain interface: creation and destruction, whose work is in
// world/shape.cpp, the segments and their materials.
#include "physics/io/recording.h"
#include "physics/world/body.h"
#include "physics/world/shape.h"
#include "physics/world/world.h"

// Validates a chain definition and creates the chain on a body, and reads or changes the segment
// shapes a chain owns. A chain id's index1 is one-based, so each function finds the chain record
// at chainShapes.data[index1 - 1] and reaches each segment through the chain's shapeIndices into
// world->shapes. The functions that change the world return early while world->locked.
// kpChain_GetSurfaceMaterial has no lock check, and kpChain_GetSegmentCount and
// kpChain_GetSegments return 0 while locked.
kpChainId kpCreateChain(kpBodyId bodyId, const kpChainDef* def) {
  if (kpCheckFails(def->isLoop ? def->pointCount >= 3 : def->pointCount >= 2,
                   "def->isLoop ? def->pointCount >= 3 : def->pointCount >= 2", "kpCreateChain")) {
    return kp_nullChainId;
  }
  // A loop closes back to its first point, so 4 points give 4 segments in a loop but 3 in an open
  // chain.
  int segmentCount = def->isLoop ? def->pointCount : def->pointCount - 1;
  // Materials are either one shared by all segments or one per segment: an open chain of 5 points
  // has 4 segments, so materialCount must be 1 or 4.
  if (kpCheckFails(def->materialCount == 1 || def->materialCount == segmentCount,
                   "def->materialCount == 1 || def->materialCount == segmentCount", "kpCreateChain")) {
    return kp_nullChainId;
  }
  for (int i = 0; i < def->pointCount; ++i) {
    if (kpCheckFails(kpIsValidVec2(def->points[i]), "kpIsValidVec2( def->points[i] )", "kpCreateChain"))
      return kp_nullChainId;
  }
  for (int i = 0; i < def->materialCount; ++i) {
    if (kpCheckFails(kpIsValidMaterial(def->materials + i), "kpIsValidMaterial( def->materials + i )", "kpCreateChain"))
      return kp_nullChainId;
  }
  // The ghost points are checked only for open chains.
  if (!def->isLoop) {
    if (kpCheckFails(kpIsValidVec2(def->ghost1), "kpIsValidVec2( def->ghost1 )", "kpCreateChain") ||
        kpCheckFails(kpIsValidVec2(def->ghost2), "kpIsValidVec2( def->ghost2 )", "kpCreateChain")) {
      return kp_nullChainId;
    }
  }

  kpWorld* world = kpGetWorld(bodyId.world0);
  // A locked world gets the null id, and nothing is created or recorded.
  if (world->locked) return kp_nullChainId;
  kpChainId id = kpCreateChainInternal(world, kpGetBodyFullId(world, bodyId), def);
  // Recording happens after creation so the record holds the id that was returned.
  KP_RECORD_RET(world, CreateChain, bodyId, def, id);
  return id;
}

void kpDestroyChain(kpChainId chainId) {
  kpWorld* world = kpGetWorld(chainId.world0);
  if (world->locked) return;
  // The call is recorded before destruction, while the chain record still exists.
  KP_RECORD(world, DestroyChain, chainId);
  kpDestroyChainInternal(world, world->chainShapes.data + (chainId.index1 - 1));
}

kpWorldId kpChain_GetWorld(kpChainId chainId) {
  kpWorld* world = kpGetWorld(chainId.world0);
  // The world id is the zero-based world0 plus one, paired with the world's current generation.
  return {uint16_t(chainId.world0 + 1), world->generation};
}

int kpChain_GetSegmentCount(kpChainId chainId) {
  kpWorld* world = kpGetWorld(chainId.world0);
  if (world->locked) return 0;
  return world->chainShapes.data[chainId.index1 - 1].count;
}

int kpChain_GetSegments(kpChainId chainId, kpShapeId* segments, int capacity) {
  kpWorld* world = kpGetWorld(chainId.world0);
  if (world->locked) return 0;
  const kpChainShape* chain = world->chainShapes.data + (chainId.index1 - 1);
  // At most capacity ids are written, and the return value is the number written, so a caller can
  // compare it with kpChain_GetSegmentCount to see whether the output was cut short.
  int count = kpMinInt(chain->count, capacity);
  for (int i = 0; i < count; ++i) {
    int shapeId = chain->shapeIndices[i];
    // Shape ids are one-based and carry the shape's current generation: shape index 7 becomes id
    // index 8.
    segments[i] = {shapeId + 1, chainId.world0, world->shapes.data[shapeId].generation};
  }
  return count;
}

void kpChain_SetSurfaceMaterial(kpChainId chainId, const kpSurfaceMaterial* material, int materialIndex) {
  if (kpCheckFails(kpIsValidMaterial(material), "kpIsValidMaterial( material )", "kpChain_SetSurfaceMaterial")) return;
  kpWorld* world = kpGetWorld(chainId.world0);
  if (world->locked) return;
  const kpChainShape* chain = world->chainShapes.data + (chainId.index1 - 1);
  // The index picks a segment; one outside the chain would write past its list.
  if (materialIndex < 0 || materialIndex >= chain->count) return;
  // Recording comes after both checks, so a refused call leaves no record.
  KP_RECORD(world, ChainSetSurfaceMaterial, chainId, material, materialIndex);
  // A material index is a segment index, because each segment shape holds its own material.
  kpCopySurfaceMaterial(&world->shapes.data[chain->shapeIndices[materialIndex]].material, material);
}

void kpChain_SetAllSurfaceMaterials(kpChainId chainId, const kpSurfaceMaterial* material) {
  if (kpCheckFails(kpIsValidMaterial(material), "kpIsValidMaterial( material )", "kpChain_SetAllSurfaceMaterials"))
    return;
  kpWorld* world = kpGetWorld(chainId.world0);
  if (world->locked) return;
  KP_RECORD(world, ChainSetAllSurfaceMaterials, chainId, material);
  const kpChainShape* chain = world->chainShapes.data + (chainId.index1 - 1);
  for (int i = 0; i < chain->count; ++i)
    kpCopySurfaceMaterial(&world->shapes.data[chain->shapeIndices[i]].material, material);
}

kpSurfaceMaterial kpChain_GetSurfaceMaterial(kpChainId chainId, int materialIndex) {
  kpWorld* world = kpGetWorld(chainId.world0);
  const kpChainShape* chain = world->chainShapes.data + (chainId.index1 - 1);
  // An out-of-range index returns this zero-initialized material.
  kpSurfaceMaterial material = {};
  if (materialIndex < 0 || materialIndex >= chain->count) return material;
  kpCopySurfaceMaterial(&material, &world->shapes.data[chain->shapeIndices[materialIndex]].material);
  return material;
}
