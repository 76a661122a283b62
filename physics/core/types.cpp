/*
 * Builds the default definition records that the engine's creation calls take. Each one starts
 * from an all-zero record and sets only the fields whose default is not zero. World, body, shape
 * and chain definitions also get kpDefinitionMarker in internalValue. Distances and speeds in the
 * world and body defaults scale with kpGetLengthUnitsPerMeter, read at the moment the default is
 * built. The debug draw default fills every callback slot with a no-op, so a caller can replace
 * just the callbacks it needs.
 */
#include "physics/types.h"

#include <cfloat>
#include <cstring>
#include <limits>

#include "physics/base.h"

namespace {
// Every one of the 64 bits set, so a default mask accepts any category.
constexpr uint64_t kAllBits = ~uint64_t(0);
constexpr float kInfinity = std::numeric_limits<float>::infinity();

// Shared by every default chain definition; const, so no caller can change it
// under the others.
constexpr kpSurfaceMaterial kDefaultChainMaterial = {0.6f, 0.0f, 0.0f, 0.0f, 0, 0};

// Records start zeroed, padding included, so that copying one byte for byte
// (recordings, images) never carries stale memory.
template <typename T>
T ZeroedRecord() {
  T record;
  memset(static_cast<void*>(&record), 0, sizeof(T));
  return record;
}
}  // namespace

kpWorldDef kpDefaultWorldDef() {
  // Read once here: changing the length units later does not rescale a definition already built.
  // At 100 units per meter, the thresholds are 100, contactSpeed is 300 and maximumLinearSpeed is
  // 40000.
  const float lengthUnits = kpGetLengthUnitsPerMeter();
  kpWorldDef def = ZeroedRecord<kpWorldDef>();
  def.gravity = {0.0f, -10.0f};
  def.restitutionThreshold = lengthUnits;
  def.restitutionIterations = 2;
  def.hitEventThreshold = lengthUnits;
  def.contactHertz = 30.0f;
  def.contactDampingRatio = 10.0f;
  def.contactSpeed = 3.0f * lengthUnits;
  def.maximumLinearSpeed = lengthUnits * 400.0f;
  def.enableSleep = true;
  def.enableContinuous = true;
  def.internalValue = kpDefinitionMarker;
  return def;
}

kpBodyDef kpDefaultBodyDef() {
  kpBodyDef def = ZeroedRecord<kpBodyDef>();
  def.type = kpStaticBody;
  def.rotation = kpRot_identity;
  def.gravityScale = 1.0f;
  // Five centimetres in length units: 0.05 at 1 unit per meter, 5 at 100.
  def.sleepThreshold = kpGetLengthUnitsPerMeter() * 0.05f;
  def.safetyFactor = 0.5f;
  def.enableSleep = true;
  def.isAwake = true;
  def.isEnabled = true;
  def.enableContactRecycling = true;
  def.internalValue = kpDefinitionMarker;
  return def;
}

kpFilter kpDefaultFilter() {
  kpFilter filter = ZeroedRecord<kpFilter>();
  filter.categoryBits = 1;
  filter.maskBits = kAllBits;
  filter.groupIndex = 0;
  return filter;
}

// Built by aggregate initialization rather than ZeroedRecord: category 1 and all mask bits, in the
// record's field order.
kpQueryFilter kpDefaultQueryFilter() { return kpQueryFilter{1, kAllBits}; }

kpSurfaceMaterial kpDefaultSurfaceMaterial() {
  kpSurfaceMaterial material = ZeroedRecord<kpSurfaceMaterial>();
  material.friction = 0.6f;
  return material;
}

kpShapeDef kpDefaultShapeDef() {
  kpShapeDef def = ZeroedRecord<kpShapeDef>();
  // These are the same values as kpDefaultSurfaceMaterial and kpDefaultFilter, but set in place,
  // so changing one of those functions does not change this default.
  def.material.friction = 0.6f;
  def.density = 1.0f;
  def.filter.categoryBits = 1;
  def.filter.maskBits = kAllBits;
  def.invokeContactCreation = true;
  def.updateBodyMass = true;
  def.internalValue = kpDefinitionMarker;
  return def;
}

kpChainDef kpDefaultChainDef() {
  kpChainDef def = ZeroedRecord<kpChainDef>();
  def.ghost1 = {kInfinity, kInfinity};
  def.ghost2 = {kInfinity, kInfinity};
  // Points at static storage, so the definition can be copied and kept without owning anything. A
  // caller that supplies its own array must set materialCount to match it.
  def.materials = &kDefaultChainMaterial;
  def.materialCount = 1;
  def.filter.categoryBits = 1;
  def.filter.maskBits = kAllBits;
  def.internalValue = kpDefinitionMarker;
  return def;
}

kpExplosionDef kpDefaultExplosionDef() {
  kpExplosionDef def = ZeroedRecord<kpExplosionDef>();
  def.maskBits = kAllBits;
  return def;
}

kpDebugDraw kpDefaultDebugDraw() {
  kpDebugDraw draw = ZeroedRecord<kpDebugDraw>();
  draw.drawPolygonFcn = kpEmptyDrawPolygon;
  draw.drawSolidPolygonFcn = kpEmptyDrawSolidPolygon;
  draw.drawCircleFcn = kpEmptyDrawCircle;
  draw.drawSolidCircleFcn = kpEmptyDrawSolidCircle;
  draw.drawSolidCapsuleFcn = kpEmptyDrawSolidCapsule;
  draw.drawSegmentFcn = kpEmptyDrawSegment;
  draw.drawTransformFcn = kpEmptyDrawTransform;
  draw.drawPointFcn = kpEmptyDrawPoint;
  draw.drawStringFcn = kpEmptyDrawString;
  draw.drawBoundsFcn = kpEmptyDrawBounds;
  // Spans the whole float range, so by default nothing is left out for lying outside the bounds.
  draw.drawingBounds = {{-FLT_MAX, -FLT_MAX}, {FLT_MAX, FLT_MAX}};
  draw.forceScale = 1.0f;
  draw.jointScale = 1.0f;
  draw.drawShapes = true;
  return draw;
}

// Each no-op has the exact signature of its kpDebugDraw slot and ignores every argument, the user
// context included.
void kpEmptyDrawPolygon(kpTransform, const kpVec2*, int, uint32_t, void*) {}
void kpEmptyDrawSolidPolygon(kpTransform, const kpVec2*, int, float, uint32_t, void*) {}
void kpEmptyDrawCircle(kpVec2, float, uint32_t, void*) {}
void kpEmptyDrawSolidCircle(kpTransform, kpVec2, float, uint32_t, void*) {}
void kpEmptyDrawSolidCapsule(kpVec2, kpVec2, float, uint32_t, void*) {}
void kpEmptyDrawSegment(kpVec2, kpVec2, uint32_t, void*) {}
void kpEmptyDrawTransform(kpTransform, void*) {}
void kpEmptyDrawPoint(kpVec2, float, uint32_t, void*) {}
void kpEmptyDrawString(kpVec2, const char*, uint32_t, void*) {}
void kpEmptyDrawBounds(kpAABB, uint32_t, void*) {}
