// Tests of shape creation and destruction, fat boxes and margins, proxies, sensors and chains.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "physics/world/broad_phase.h"
#include "physics/collision/dynamic_tree_internal.h"
#include "physics/kp.h"
#include "physics/world/shape.h"
#include "physics/world/world.h"
#include "tests/physics/world/world_checks.h"

namespace {

using world_checks::CheckWorld;

// The log callback takes only the message, so a global pointer is the way to reach the current
// fixture's vector.
std::vector<std::string>* g_log = nullptr;
void CaptureLog(const char* message) { g_log->push_back(message); }

class ShapeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_log = &log;
    kpSetLogCallback(CaptureLog);
    // Snapshot of the allocator's byte count, compared in TearDown to catch anything the world
    // failed to free.
    bytesBefore = kpGetByteCount();
    kpWorldDef def = kpDefaultWorldDef();
    worldId = kpCreateWorld(&def);
    world = kpGetWorldFromId(worldId);
  }
  void TearDown() override {
    kpDestroyWorld(worldId);
    EXPECT_EQ(kpGetByteCount(), bytesBefore);  // the world gave back everything it held
    // The callback is cleared only after the world is destroyed, so messages logged during
    // destruction still land in log.
    kpSetLogCallback(nullptr);
    g_log = nullptr;
  }
  kpBodyId Body(kpBodyType type, kpVec2 position = {0.0f, 0.0f}, bool enabled = true) {
    kpBodyDef def = kpDefaultBodyDef();
    def.type = type;
    def.position = position;
    def.isEnabled = enabled;
    return kpCreateBody(worldId, &def);
  }
  kpShape* Rec(kpShapeId id) { return kpGetShape(world, id); }
  // Shape ids are one-based, while the fat box array is indexed from zero.
  kpAABB Fat(kpShapeId id) { return world->fatBoxes.data[id.index1 - 1]; }

  std::vector<std::string> log;
  int64_t bytesBefore = 0;
  kpWorldId worldId;
  kpWorld* world;
};

TEST_F(ShapeTest, ShapesJoinTheirBodyHeadFirst) {
  kpBodyId body = Body(kpDynamicBody);
  kpShapeDef def = kpDefaultShapeDef();
  kpCircle circle = {{0.0f, 0.0f}, 0.5f};
  kpShapeId first = kpCreateCircleShape(body, &def, &circle);
  kpShapeId second = kpCreateCircleShape(body, &def, &circle);
  kpBody* record = kpGetBodyFullId(world, body);
  // New shapes are pushed at the head of the body's list, so the later shape leads and links
  // forward to the earlier one.
  EXPECT_EQ(record->headShapeId, second.index1 - 1);
  EXPECT_EQ(Rec(second)->nextShapeId, first.index1 - 1);
  EXPECT_EQ(Rec(first)->prevShapeId, second.index1 - 1);
  EXPECT_EQ(record->shapeCount, 2);
  EXPECT_TRUE(kpShape_IsValid(first));

  // Removing the head relinks first as head with no previous shape and removes the destroyed
  // shape's proxy from the tree.
  kpDestroyShape(second, true);
  EXPECT_FALSE(kpShape_IsValid(second));
  EXPECT_EQ(record->headShapeId, first.index1 - 1);
  EXPECT_EQ(Rec(first)->prevShapeId, -1);
  EXPECT_EQ(record->shapeCount, 1);
  EXPECT_EQ(kpDynamicTree_GetProxyCount(&world->broadPhase.trees[kpDynamicBody]), 1);
  kpShapeId third = kpCreateCircleShape(body, &def, &circle);
  // The freed slot is reused with its generation bumped, so the old id for that slot stays
  // invalid.
  EXPECT_EQ(third.index1, second.index1);
  EXPECT_EQ(third.generation, second.generation + 1);
}

TEST_F(ShapeTest, ShortSegmentsAreRefusedSilently) {
  kpBodyId body = Body(kpDynamicBody);
  kpShapeDef def = kpDefaultShapeDef();
  kpCapsule shortCapsule = {{0.0f, 0.0f}, {0.004f, 0.0f}, 0.1f};
  kpCapsule capsule = {{0.0f, 0.0f}, {0.006f, 0.0f}, 0.1f};
  // Lengths of 0.004 are refused and 0.006 accepted, so the minimum length lies between them; none
  // of the refusals logs a message.
  EXPECT_EQ(kpCreateCapsuleShape(body, &def, &shortCapsule).index1, 0);
  EXPECT_NE(kpCreateCapsuleShape(body, &def, &capsule).index1, 0);
  kpSegment shortSegment = {{1.0f, 1.0f}, {1.0f, 1.004f}};
  EXPECT_EQ(kpCreateSegmentShape(body, &def, &shortSegment).index1, 0);
  kpChainSegment shortChain = {{0.0f, 0.0f}, {{1.0f, 1.0f}, {1.003f, 1.0f}}, {2.0f, 0.0f}, 7};
  EXPECT_EQ(kpCreateChainSegmentShape(body, &def, &shortChain).index1, 0);
  EXPECT_TRUE(log.empty());

  kpChainSegment free = {{0.0f, 0.0f}, {{1.0f, 1.0f}, {2.0f, 1.0f}}, {3.0f, 0.0f}, 7};
  kpShapeId freeId = kpCreateChainSegmentShape(body, &def, &free);
  // Shapes made directly from a chain segment never belong to a chain, whatever chainId the caller
  // passes.
  EXPECT_EQ(Rec(freeId)->geometry.chainSegment.chainId, -1);  // the given chain id is ignored
}

TEST_F(ShapeTest, InvalidShapesAreRefusedWithTheirCheck) {
  kpBodyId body = Body(kpDynamicBody);
  kpShapeDef def = kpDefaultShapeDef();
  kpCircle badCircle = {{0.0f, 0.0f}, -1.0f};
  EXPECT_EQ(kpCreateCircleShape(body, &def, &badCircle).index1, 0);
  kpPolygon badPolygon = kpMakeBox(1.0f, 1.0f);
  // A count of 9 is outside the allowed vertex range, so the polygon fails validation.
  badPolygon.count = 9;
  EXPECT_EQ(kpCreatePolygonShape(body, &def, &badPolygon).index1, 0);
  kpCircle circle = {{0.0f, 0.0f}, 1.0f};
  def.density = -1.0f;
  EXPECT_EQ(kpCreateCircleShape(body, &def, &circle).index1, 0);
  def = kpDefaultShapeDef();
  def.material.friction = NAN;
  EXPECT_EQ(kpCreateCircleShape(body, &def, &circle).index1, 0);
  const std::vector<std::string> expected = {
      "invalid input: kpIsValidCircle( circle ) in kpCreateCircleShape\n",
      "invalid input: kpIsValidPolygon( polygon ) in kpCreatePolygonShape\n",
      "invalid input: kpIsValidFloat( def->density ) && def->density >= 0.0f in kpCreateShape\n",
      "invalid input: kpIsValidMaterial( &def->material ) in kpCreateShape\n",
  };
  EXPECT_EQ(log, expected);
  // No refused call took an id from the pool, so its next index is still 0.
  EXPECT_EQ(world->shapeIdPool.nextIndex, 0);
}

TEST_F(ShapeTest, FatBoxesGrowByMarginOrSpeculativeDistance) {
  kpShapeDef def = kpDefaultShapeDef();
  kpPolygon box = kpMakeBox(1.0f, 1.0f);
  struct Case {
    kpBodyType type;
    float expectedGrowth;
  };
  const float speculative = kpSpeculativeDistance();
  // Static shapes grow their fat box by the speculative distance, while moving shapes grow it by
  // their margin of 0.05.
  const Case cases[] = {{kpStaticBody, speculative}, {kpDynamicBody, 0.05f}, {kpKinematicBody, 0.05f}};
  for (const Case& c : cases) {
    kpShapeId id = kpCreatePolygonShape(Body(c.type, {3.0f, 1.0f}), &def, &box);
    kpShape* shape = Rec(id);
    EXPECT_EQ(shape->margin, 0.05f);
    // The low two bits of the proxy key hold the body type and so select the tree.
    EXPECT_EQ(shape->proxyKey & 3, int(c.type));
    kpAABB fat = Fat(id);
    EXPECT_EQ(fat.lowerBound.x, shape->aabb.lowerBound.x - c.expectedGrowth);
    EXPECT_EQ(fat.upperBound.y, shape->aabb.upperBound.y + c.expectedGrowth);
    // The shape's own box is its bounds enlarged by the speculative distance.
    kpAABB tight = kpComputeShapeAABB(shape, {{3.0f, 1.0f}, kpRot_identity});
    // The stored AABB is the tight box at the body transform, pushed outward by the speculative
    // distance.
    EXPECT_EQ(shape->aabb.lowerBound.x, float(double(tight.lowerBound.x) - double(speculative)));
    kpAABB inTree = kpDynamicTree_GetProxyBounds(&world->broadPhase.trees[c.type], kpProxyId(shape->proxyKey));
    EXPECT_EQ(inTree.lowerBound.x, fat.lowerBound.x);
  }
}

TEST_F(ShapeTest, MarginIsAnEighthOfTheExtentUpToTheLimit) {
  kpBodyId body = Body(kpDynamicBody);
  kpShapeDef def = kpDefaultShapeDef();
  kpCircle small = {{0.0f, 0.0f}, 0.2f};
  kpCircle large = {{0.0f, 0.0f}, 1.0f};
  // The margin is an eighth of the shape's extent: 0.125 · 0.2 = 0.025. For radius 1, 0.125
  // exceeds the cap and becomes 0.05.
  EXPECT_EQ(Rec(kpCreateCircleShape(body, &def, &small))->margin, 0.125f * 0.2f);
  EXPECT_EQ(Rec(kpCreateCircleShape(body, &def, &large))->margin, 0.05f);
  kpSegment segment = {{0.0f, 0.0f}, {0.6f, 0.0f}};
  // A segment's extent is half its length, 0.3, giving 0.3 · 0.125 = 0.0375.
  EXPECT_EQ(Rec(kpCreateSegmentShape(body, &def, &segment))->margin, 0.6f * 0.5f * 0.125f);
}

TEST_F(ShapeTest, ShapesOfADisabledBodyGetProxiesWhenEnabled) {
  kpBodyId body = Body(kpDynamicBody, {0.0f, 0.0f}, false);
  kpShapeDef def = kpDefaultShapeDef();
  kpCircle circle = {{0.0f, 0.0f}, 1.0f};
  kpShapeId id = kpCreateCircleShape(body, &def, &circle);
  // A disabled body's shapes get no proxy, and the fat box stays zeroed.
  EXPECT_EQ(Rec(id)->proxyKey, -1);
  EXPECT_EQ(Fat(id).upperBound.x, 0.0f);
  kpBody_Enable(body);
  kpShape* shape = Rec(id);
  ASSERT_NE(shape->proxyKey, -1);
  // Enabling forces pair creation: the new leaf is flagged as moved.
  const kpDynamicTree& tree = world->broadPhase.trees[kpDynamicBody];
  // In the otherwise empty tree the new leaf is node 0.
  EXPECT_NE(tree.nodes[0].packed & kpTreeMovedFlag, 0u);
  kpBody_Disable(body);
  EXPECT_EQ(Rec(id)->proxyKey, -1);
  // Disabling removes the proxy again, leaving the tree empty.
  EXPECT_EQ(kpDynamicTree_GetProxyCount(&tree), 0);
  EXPECT_EQ(CheckWorld(world), "");
}

TEST_F(ShapeTest, StaticShapesSeekPairsOnlyWhenForced) {
  kpBodyId ground = Body(kpStaticBody);
  kpShapeDef def = kpDefaultShapeDef();
  def.invokeContactCreation = false;
  kpPolygon box = kpMakeBox(1.0f, 1.0f);
  kpCreatePolygonShape(ground, &def, &box);
  const kpDynamicTree& tree = world->broadPhase.trees[kpStaticBody];
  // Without invokeContactCreation a static proxy is not marked moved, so it seeks no pairs.
  EXPECT_EQ(tree.nodes[0].packed & kpTreeMovedFlag, 0u);
  def.invokeContactCreation = true;
  kpCreatePolygonShape(ground, &def, &box);
  EXPECT_NE(tree.nodes[0].packed & kpTreeMovedFlag, 0u);
}

TEST_F(ShapeTest, ProxyResetMovesOrRecreatesTheProxy) {
  kpBodyId body = Body(kpStaticBody);
  kpShapeDef def = kpDefaultShapeDef();
  def.invokeContactCreation = false;
  kpCircle circle = {{0.0f, 0.0f}, 1.0f};
  kpShapeId id = kpCreateCircleShape(body, &def, &circle);
  kpDynamicTree* tree = &world->broadPhase.trees[kpStaticBody];
  kpShape* shape = Rec(id);
  // The geometry is changed in place, so the stored bounds go stale until the reset below
  // recomputes them.
  shape->geometry.circle.center = {5.0f, 0.0f};
  kpResetProxy(world, shape, false);
  kpAABB inTree = kpDynamicTree_GetProxyBounds(tree, kpProxyId(shape->proxyKey));
  EXPECT_EQ(inTree.lowerBound.x, Fat(id).lowerBound.x);
  EXPECT_EQ(Fat(id).lowerBound.x, shape->aabb.lowerBound.x - kpSpeculativeDistance());
  // Radius 1 around x = 5 puts the lower bound near 4, minus the speculative distance, so it is
  // above 3.9.
  EXPECT_GT(shape->aabb.lowerBound.x, 3.9f);
  EXPECT_NE(tree->nodes[0].packed & kpTreeMovedFlag, 0u);  // a moved proxy is flagged

  // A full rebuild of the static tree keeps the flag so pairs are still sought.
  kpWorld_RebuildStaticTree(worldId);
  EXPECT_NE(tree->nodes[0].packed & kpTreeMovedFlag, 0u);
  EXPECT_EQ(kpDynamicTree_GetProxyCount(tree), 1);
  // Once the flag is cleared, a rebuild does not set it again.
  kpDynamicTree_ClearMoved(tree);
  kpWorld_RebuildStaticTree(worldId);
  EXPECT_EQ(tree->nodes[0].packed & kpTreeMovedFlag, 0u);

  // With forcePairCreation true the proxy is re-created and flagged, and the tree still holds
  // exactly one proxy.
  kpResetProxy(world, Rec(id), true);
  EXPECT_NE(tree->nodes[0].packed & kpTreeMovedFlag, 0u);
  EXPECT_EQ(kpDynamicTree_GetProxyCount(tree), 1);
}

TEST_F(ShapeTest, SensorRecordsFollowTheirShapes) {
  kpBodyId body = Body(kpStaticBody);
  kpShapeDef def = kpDefaultShapeDef();
  def.isSensor = true;
  kpCircle circle = {{0.0f, 0.0f}, 1.0f};
  kpShapeId a = kpCreateCircleShape(body, &def, &circle);
  kpShapeId b = kpCreateCircleShape(body, &def, &circle);
  EXPECT_EQ(Rec(a)->sensorIndex, 0);
  EXPECT_EQ(Rec(b)->sensorIndex, 1);
  // New sensors start with overlap and hit arrays of capacity 16 and 4.
  EXPECT_EQ(world->sensors.data[0].overlaps2.capacity, 16);
  EXPECT_EQ(world->sensors.data[0].hits.capacity, 4);

  // The sensor's current visitors end when it goes.
  kpArray_Push(world->sensors.data[0].overlaps2, kpShapeRef{b.index1 - 1, b.generation});
  kpDestroyShape(a, true);
  EXPECT_EQ(world->sensors.count, 1);
  // The removed sensor's slot is filled by the last sensor, so b moves to index 0 and its shape
  // records the new index.
  EXPECT_EQ(Rec(b)->sensorIndex, 0);
  EXPECT_EQ(world->sensors.data[0].shapeId, b.index1 - 1);
  const kpArray<kpSensorEndTouchEvent>& ended = world->sensorEndEvents[world->endEventArrayIndex];
  ASSERT_EQ(ended.count, 1);
  EXPECT_EQ(ended.data[0].sensorShapeId.index1, a.index1);
  EXPECT_EQ(ended.data[0].visitorShapeId.index1, b.index1);
  EXPECT_EQ(ended.data[0].visitorShapeId.generation, b.generation);
}

TEST_F(ShapeTest, DestroyingAShapeDropsItsContactsAndReportsTouchEnds) {
  kpBodyId ground = Body(kpStaticBody);
  kpShapeDef def = kpDefaultShapeDef();
  def.enableContactEvents = true;
  kpPolygon box = kpMakeBox(1.0f, 1.0f);
  kpShapeId groundShape = kpCreatePolygonShape(ground, &def, &box);
  kpBodyId body = Body(kpDynamicBody, {0.0f, 1.5f});
  kpShapeId a = kpCreatePolygonShape(body, &def, &box);
  kpShapeId b = kpCreatePolygonShape(body, &def, &box);
  // Helpers that build contacts directly; only the ground-a contact is marked touching.
  kpContact* touching = world_checks::MakeContact(world, groundShape.index1 - 1, a.index1 - 1);
  world_checks::Touch(world, touching);
  world_checks::MakeContact(world, groundShape.index1 - 1, b.index1 - 1);
  kpBody_SetAwake(body, false);
  // Putting the body to sleep moves its contacts into the body's sleeping set.
  ASSERT_EQ(world->contacts.data[0].setIndex, kpGetBodyFullId(world, body)->setIndex);

  kpDestroyShape(a, true);
  EXPECT_EQ(CheckWorld(world), "");
  EXPECT_TRUE(kpBody_IsAwake(body));  // a touching contact wakes its bodies as it goes
  // Of the body's two contacts, only the ground-b one remains.
  EXPECT_EQ(kpGetBodyFullId(world, body)->contactCount, 1);
  EXPECT_FALSE(kpContainsKey(&world->broadPhase.pairSet, kpShapePairKey(groundShape.index1 - 1, a.index1 - 1)));
  const kpArray<kpContactEndTouchEvent>& ended = world->contactEndEvents[world->endEventArrayIndex];
  ASSERT_EQ(ended.count, 1);
  EXPECT_EQ(ended.data[0].shapeIdB.index1, a.index1);
  // The touching contact was the first one created, hence contact id index1 1.
  EXPECT_EQ(ended.data[0].contactId.index1, 1);

  kpDestroyBody(body);
  EXPECT_EQ(CheckWorld(world), "");
  // Destroying the body removes the ground-b contact without another end event, because it never
  // touched.
  EXPECT_EQ(ended.count, 1);  // the other contact never touched
  EXPECT_EQ(kpGetBodyFullId(world, ground)->contactCount, 0);
}

TEST_F(ShapeTest, ChainsBuildGhostedSegments) {
  kpBodyId body = Body(kpStaticBody);
  const kpVec2 points[4] = {{0.0f, 0.0f}, {1.0f, 0.0f}, {2.0f, 0.5f}, {3.0f, 0.0f}};
  kpChainDef def = kpDefaultChainDef();
  def.points = points;
  def.pointCount = 4;

  // The open chain is refused because the default ghost1 fails the check, and the refusal is
  // logged once.
  EXPECT_EQ(kpCreateChain(body, &def).index1, 0);
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0], "invalid input: kpIsValidVec2( def->ghost1 ) in kpCreateChain\n");

  def.ghost1 = {-1.0f, 0.0f};
  def.ghost2 = {4.0f, 0.0f};
  kpChainId open = kpCreateChain(body, &def);
  ASSERT_TRUE(kpChain_IsValid(open));
  ASSERT_EQ(kpChain_GetSegmentCount(open), 3);
  kpShapeId segments[4];
  ASSERT_EQ(kpChain_GetSegments(open, segments, 4), 3);
  // Each segment's ghosts are its neighbouring points; at the two open ends the ghosts come from
  // the def.
  const kpVec2 expected[3][4] = {{def.ghost1, points[0], points[1], points[2]},
                                 {points[0], points[1], points[2], points[3]},
                                 {points[1], points[2], points[3], def.ghost2}};
  for (int i = 0; i < 3; ++i) {
    const kpChainSegment& s = Rec(segments[i])->geometry.chainSegment;
    const kpVec2 got[4] = {s.ghost1, s.segment.point1, s.segment.point2, s.ghost2};
    for (int k = 0; k < 4; ++k) {
      EXPECT_EQ(got[k].x, expected[i][k].x) << i << " " << k;
      EXPECT_EQ(got[k].y, expected[i][k].y) << i << " " << k;
    }
    EXPECT_EQ(s.chainId, open.index1 - 1);
    EXPECT_FALSE(Rec(segments[i])->enableContactEvents);
  }

  def.isLoop = true;
  kpChainId loop = kpCreateChain(body, &def);
  ASSERT_EQ(kpChain_GetSegments(loop, segments, 4), 4);
  const kpChainSegment& first = Rec(segments[0])->geometry.chainSegment;
  // In a loop, segment 0 runs from points[0] to points[1], with ghost1 wrapping to the last point
  // and ghost2 being points[2].
  EXPECT_EQ(first.ghost1.x, points[3].x);
  EXPECT_EQ(first.ghost2.x, points[2].x);
  EXPECT_EQ(kpGetBodyFullId(world, body)->headChainId, loop.index1 - 1);
  EXPECT_EQ(kpChain_GetWorld(loop).index1, worldId.index1);
}

TEST_F(ShapeTest, ChainSegmentsLiveAndDieWithTheirChain) {
  kpBodyId body = Body(kpDynamicBody);
  kpCircle circle = {{0.0f, 0.0f}, 0.5f};
  kpShapeDef shapeDef = kpDefaultShapeDef();
  kpCreateCircleShape(body, &shapeDef, &circle);
  kpMassData before = kpBody_GetMassData(body);

  const kpVec2 points[3] = {{0.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 1.0f}};
  kpSurfaceMaterial materials[2] = {kpDefaultSurfaceMaterial(), kpDefaultSurfaceMaterial()};
  materials[1].friction = 0.25f;
  kpChainDef def = kpDefaultChainDef();
  def.points = points;
  def.pointCount = 3;
  def.ghost1 = {-1.0f, 0.0f};
  def.ghost2 = {1.0f, 2.0f};
  def.materials = materials;
  def.materialCount = 2;
  kpChainId chain = kpCreateChain(body, &def);
  // Two materials for two segments: each segment takes the material at its own index.
  EXPECT_EQ(kpChain_GetSurfaceMaterial(chain, 1).friction, 0.25f);
  // Chain segments add no mass, so the circle alone still sets the body's mass.
  EXPECT_EQ(kpBody_GetMassData(body).mass, before.mass);

  kpSurfaceMaterial sticky = kpDefaultSurfaceMaterial();
  sticky.friction = 2.0f;
  kpChain_SetSurfaceMaterial(chain, &sticky, 0);
  // Index 2 is past the last segment and is ignored; reading index 5 returns a material with
  // friction 0.
  kpChain_SetSurfaceMaterial(chain, &sticky, 2);  // no such segment
  EXPECT_EQ(kpChain_GetSurfaceMaterial(chain, 0).friction, 2.0f);
  EXPECT_EQ(kpChain_GetSurfaceMaterial(chain, 1).friction, 0.25f);
  EXPECT_EQ(kpChain_GetSurfaceMaterial(chain, 5).friction, 0.0f);

  kpShapeId segments[2];
  kpChain_GetSegments(chain, segments, 2);
  kpDestroyShape(segments[0], true);
  // kpDestroyShape does not remove a chain's segment; the shape stays valid until its chain is
  // destroyed.
  EXPECT_TRUE(kpShape_IsValid(segments[0]));

  kpDestroyChain(chain);
  EXPECT_FALSE(kpChain_IsValid(chain));
  EXPECT_FALSE(kpShape_IsValid(segments[0]));
  EXPECT_FALSE(kpShape_IsValid(segments[1]));
  // Only the circle is left on the body, and it has no chains.
  EXPECT_EQ(kpGetBodyFullId(world, body)->shapeCount, 1);
  EXPECT_EQ(kpGetBodyFullId(world, body)->headChainId, -1);
  EXPECT_EQ(kpBody_GetMassData(body).mass, before.mass);
}

TEST_F(ShapeTest, ExtentsAndCentroidsByType) {
  kpBodyId body = Body(kpDynamicBody);
  kpShapeDef def = kpDefaultShapeDef();
  kpCapsule capsule = {{-1.0f, 0.0f}, {3.0f, 0.0f}, 0.5f};
  kpShape* shape = Rec(kpCreateCapsuleShape(body, &def, &capsule));
  // The centroid is the midpoint of (-1, 0) and (3, 0).
  EXPECT_EQ(shape->localCentroid.x, 1.0f);
  kpShapeExtent extent = kpComputeShapeExtent(shape, {0.0f, 0.0f});
  // Measured from (0, 0), the nearest surface is one radius away (0.5), and the farthest is the
  // far end 3 plus the radius, 3.5.
  EXPECT_EQ(extent.minExtent, 0.5f);
  EXPECT_EQ(extent.maxExtent, 3.5f);

  kpPolygon box = kpMakeOffsetBox(1.0f, 2.0f, {1.0f, 0.0f}, kpRot_identity);
  shape = Rec(kpCreatePolygonShape(body, &def, &box));
  // For a box with half-extents 1x2 centred on (1, 0), the nearest side is 1 away and the corner
  // is √(1² + 2²) = √5 away.
  extent = kpComputeShapeExtent(shape, {1.0f, 0.0f});
  EXPECT_EQ(extent.minExtent, 1.0f);  // the nearest side
  EXPECT_EQ(extent.maxExtent, std::sqrt(5.0f));
  kpShapeProxy proxy = kpMakeShapeDistanceProxy(shape);
  EXPECT_EQ(proxy.count, 4);
}

}  // namespace
