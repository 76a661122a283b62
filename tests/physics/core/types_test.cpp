#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <type_traits>

#include "physics/kp.h"

namespace {

uint32_t Bits(float f) { return std::bit_cast<uint32_t>(f); }

class Defaults : public ::testing::Test {
 protected:
  void TearDown() override { kpSetLengthUnitsPerMeter(1.0f); }
};

TEST_F(Defaults, WorldDefinitionAtOneUnitPerMeter) {
  kpWorldDef def = kpDefaultWorldDef();
  EXPECT_EQ(def.gravity.x, 0.0f);
  EXPECT_EQ(def.gravity.y, -10.0f);
  EXPECT_EQ(def.restitutionThreshold, 1.0f);
  EXPECT_EQ(def.hitEventThreshold, 1.0f);
  EXPECT_EQ(def.restitutionIterations, 2);
  EXPECT_FALSE(def.enableRestitutionPropagation);
  EXPECT_EQ(def.contactHertz, 30.0f);
  EXPECT_EQ(def.contactDampingRatio, 10.0f);
  EXPECT_EQ(def.contactSpeed, 3.0f);
  EXPECT_EQ(def.maximumLinearSpeed, 400.0f);
  EXPECT_TRUE(def.enableSleep);
  EXPECT_TRUE(def.enableContinuous);
  EXPECT_EQ(def.workerCount, 0);
  EXPECT_EQ(def.frictionCallback, nullptr);
  EXPECT_EQ(def.restitutionCallback, nullptr);
  EXPECT_EQ(def.enqueueTask, nullptr);
  EXPECT_EQ(def.finishTask, nullptr);
  EXPECT_EQ(def.userTaskContext, nullptr);
  EXPECT_EQ(def.userData, nullptr);
  const kpCapacity& c = def.capacity;
  EXPECT_EQ(
      c.staticShapeCount | c.dynamicShapeCount | c.staticBodyCount | c.dynamicBodyCount | c.contactCount | c.arenaBytes,
      0);
  EXPECT_EQ(def.internalValue, kpDefinitionMarker);
}

TEST_F(Defaults, LengthsAndSpeedsScaleWithTheUnitsReadAtTheCall) {
  struct Case {
    float lengthUnits;
    float threshold, contactSpeed, maxSpeed;
    uint32_t sleepBits;
  } cases[] = {
      {1.0f, 1.0f, 3.0f, 400.0f, 0x3D4CCCCD},
      {2.0f, 2.0f, 6.0f, 800.0f, 0x3DCCCCCD},
  };
  for (const Case& c : cases) {
    kpSetLengthUnitsPerMeter(c.lengthUnits);
    kpWorldDef world = kpDefaultWorldDef();
    kpBodyDef body = kpDefaultBodyDef();
    EXPECT_EQ(world.restitutionThreshold, c.threshold);
    EXPECT_EQ(world.hitEventThreshold, c.threshold);
    EXPECT_EQ(world.contactSpeed, c.contactSpeed);
    EXPECT_EQ(world.maximumLinearSpeed, c.maxSpeed);
    EXPECT_EQ(Bits(body.sleepThreshold), c.sleepBits) << c.lengthUnits;
    // Unscaled fields stay as they are.
    EXPECT_EQ(world.gravity.y, -10.0f);
    EXPECT_EQ(world.contactHertz, 30.0f);
    EXPECT_EQ(body.safetyFactor, 0.5f);
  }
}

TEST_F(Defaults, BodyDefinitionIsAStaticAwakeBodyAtTheOrigin) {
  kpBodyDef def = kpDefaultBodyDef();
  EXPECT_EQ(def.type, kpStaticBody);
  EXPECT_EQ(def.position.x, 0.0f);
  EXPECT_EQ(def.position.y, 0.0f);
  EXPECT_EQ(def.rotation.c, 1.0f);
  EXPECT_EQ(def.rotation.s, 0.0f);
  EXPECT_EQ(def.linearVelocity.x, 0.0f);
  EXPECT_EQ(def.linearVelocity.y, 0.0f);
  EXPECT_EQ(def.angularVelocity, 0.0f);
  EXPECT_EQ(def.linearDamping, 0.0f);
  EXPECT_EQ(def.angularDamping, 0.0f);
  EXPECT_EQ(def.gravityScale, 1.0f);
  EXPECT_EQ(def.name, nullptr);
  EXPECT_EQ(def.userData, nullptr);
  EXPECT_FALSE(def.motionLocks.linearX || def.motionLocks.linearY || def.motionLocks.angularZ);
  EXPECT_TRUE(def.enableSleep);
  EXPECT_TRUE(def.isAwake);
  EXPECT_FALSE(def.isBullet);
  EXPECT_TRUE(def.isEnabled);
  EXPECT_FALSE(def.allowFastRotation);
  EXPECT_TRUE(def.enableContactRecycling);
  EXPECT_EQ(def.internalValue, kpDefinitionMarker);
}

TEST_F(Defaults, ShapeDefinitionHasEventsOffAndFiltersEverything) {
  kpShapeDef def = kpDefaultShapeDef();
  EXPECT_EQ(def.userData, nullptr);
  EXPECT_EQ(def.material.friction, 0.6f);
  EXPECT_EQ(def.material.restitution, 0.0f);
  EXPECT_EQ(def.material.rollingResistance, 0.0f);
  EXPECT_EQ(def.material.tangentSpeed, 0.0f);
  EXPECT_EQ(def.material.userMaterialId, 0u);
  EXPECT_EQ(def.material.customColor, 0u);
  EXPECT_EQ(def.density, 1.0f);
  EXPECT_EQ(def.filter.categoryBits, 1u);
  EXPECT_EQ(def.filter.maskBits, ~uint64_t(0));
  EXPECT_EQ(def.filter.groupIndex, 0);
  EXPECT_FALSE(def.enableCustomFiltering || def.isSensor || def.enableSensorEvents || def.enableContactEvents ||
               def.enableHitEvents || def.enablePreSolveEvents);
  EXPECT_TRUE(def.invokeContactCreation);
  EXPECT_TRUE(def.updateBodyMass);
  EXPECT_EQ(def.internalValue, kpDefinitionMarker);

  kpFilter filter = kpDefaultFilter();
  EXPECT_EQ(filter.categoryBits, 1u);
  EXPECT_EQ(filter.maskBits, ~uint64_t(0));
  EXPECT_EQ(filter.groupIndex, 0);
  kpQueryFilter query = kpDefaultQueryFilter();
  EXPECT_EQ(query.categoryBits, 1u);
  EXPECT_EQ(query.maskBits, ~uint64_t(0));
  kpSurfaceMaterial material = kpDefaultSurfaceMaterial();
  EXPECT_EQ(material.friction, 0.6f);
  EXPECT_EQ(material.restitution + material.rollingResistance + material.tangentSpeed, 0.0f);
  EXPECT_EQ(material.userMaterialId, 0u);
  EXPECT_EQ(material.customColor, 0u);
}

TEST_F(Defaults, ChainDefinitionSharesOneReadOnlyMaterialAndNeedsGhosts) {
  kpChainDef a = kpDefaultChainDef();
  kpChainDef b = kpDefaultChainDef();
  EXPECT_EQ(a.materials, b.materials);
  ASSERT_NE(a.materials, nullptr);
  EXPECT_EQ(a.materialCount, 1);
  EXPECT_EQ(a.materials->friction, 0.6f);
  EXPECT_EQ(a.materials->restitution, 0.0f);
  EXPECT_EQ(a.materials->customColor, 0u);
  // A definition can only point at materials, never write through the default.
  static_assert(std::is_same_v<decltype(a.materials), const kpSurfaceMaterial*>);
  EXPECT_EQ(a.points, nullptr);
  EXPECT_EQ(a.pointCount, 0);
  EXPECT_FALSE(kpIsValidVec2(a.ghost1));
  EXPECT_FALSE(kpIsValidVec2(a.ghost2));
  EXPECT_TRUE(std::isinf(a.ghost1.x) && a.ghost1.x > 0.0f && std::isinf(a.ghost2.y));
  EXPECT_EQ(a.filter.categoryBits, 1u);
  EXPECT_EQ(a.filter.maskBits, ~uint64_t(0));
  EXPECT_FALSE(a.isLoop);
  EXPECT_FALSE(a.enableSensorEvents);
  EXPECT_EQ(a.internalValue, kpDefinitionMarker);

  kpExplosionDef explosion = kpDefaultExplosionDef();
  EXPECT_EQ(explosion.maskBits, ~uint64_t(0));
  EXPECT_EQ(
      explosion.position.x + explosion.position.y + explosion.radius + explosion.falloff + explosion.impulsePerLength,
      0.0f);
}

TEST_F(Defaults, DebugDrawDrawsOnlyShapesWithinUnboundedBox) {
  kpDebugDraw draw = kpDefaultDebugDraw();
  EXPECT_EQ(draw.drawPolygonFcn, kpEmptyDrawPolygon);
  EXPECT_EQ(draw.drawSolidPolygonFcn, kpEmptyDrawSolidPolygon);
  EXPECT_EQ(draw.drawCircleFcn, kpEmptyDrawCircle);
  EXPECT_EQ(draw.drawSolidCircleFcn, kpEmptyDrawSolidCircle);
  EXPECT_EQ(draw.drawSolidCapsuleFcn, kpEmptyDrawSolidCapsule);
  EXPECT_EQ(draw.drawSegmentFcn, kpEmptyDrawSegment);
  EXPECT_EQ(draw.drawTransformFcn, kpEmptyDrawTransform);
  EXPECT_EQ(draw.drawPointFcn, kpEmptyDrawPoint);
  EXPECT_EQ(draw.drawStringFcn, kpEmptyDrawString);
  EXPECT_EQ(draw.drawBoundsFcn, kpEmptyDrawBounds);
  EXPECT_EQ(draw.drawingBounds.lowerBound.x, -FLT_MAX);
  EXPECT_EQ(draw.drawingBounds.lowerBound.y, -FLT_MAX);
  EXPECT_EQ(draw.drawingBounds.upperBound.x, FLT_MAX);
  EXPECT_EQ(draw.drawingBounds.upperBound.y, FLT_MAX);
  EXPECT_EQ(draw.forceScale, 1.0f);
  EXPECT_EQ(draw.jointScale, 1.0f);
  EXPECT_TRUE(draw.drawShapes);
  const bool others[] = {
      draw.drawContacts,       draw.useContactAnchorA,   draw.drawChainNormals,   draw.drawJoints,
      draw.drawJointExtras,    draw.drawBounds,          draw.drawMass,           draw.drawBodyNames,
      draw.drawGraphColors,    draw.drawContactFeatures, draw.drawContactNormals, draw.drawContactForces,
      draw.drawFrictionForces, draw.drawIslands};
  for (bool flag : others) EXPECT_FALSE(flag);
  EXPECT_EQ(draw.context, nullptr);
}

}  // namespace
