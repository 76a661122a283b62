/*
 * Tests the public shape operations on shapes placed in a live world through the interface
 * fixture's helpers: argument checks, the world lock, filters, density and mass, geometry
 * replacement, chain segments, identity and contact queries, point, ray and shape casts, wind
 * forces and perimeters. Most tests build bodies and shapes, optionally step the world, then read
 * the shape's record (Rec) or body sim (Sim) directly to check internal state. Refused calls are
 * observed through the captured log, which each case clears before the call it checks.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "tests/physics/interface_fixture.h"
#include "physics/world/body.h"
#include "physics/world/shape.h"
#include "physics/world/world.h"

namespace {

using interface_fixture::Refusal;

// Fixture adding a resting ground/box pair and a per-body contact counter on top of the shared
// world fixture.
class ShapeOperationsTest : public interface_fixture::WorldTest {
 protected:
  // Rests a dynamic box on a static ground and steps once, so both shapes
  // have a touching contact.
  void RestingPair(kpShapeId* groundShape, kpShapeId* boxShape) {
    // The ground box is 10 wide and 1 tall around the origin, so its top face sits at y = 0.5.
    kpBodyId ground = Body(kpStaticBody);
    *groundShape = Box(ground, 5.0f, 0.5f);
    // At y = 0.99 the box's bottom face is at 0.49, overlapping the ground by 0.01, so the single
    // step below already produces a touching contact.
    kpBodyId box = Body(kpDynamicBody, {0.0f, 0.99f});
    *boxShape = Box(box, 0.5f, 0.5f);
    Step();
  }
  // Counts contacts of the whole owning body, not of this shape alone; with several shapes on one
  // body it sums them all.
  int BodyContactCount(kpShapeId shape) { return world->bodies.data[Rec(shape)->bodyId].contactCount; }
  // Wind drag rho at one length unit per meter.
  static constexpr float kRho = 1.225f;
};

TEST_F(ShapeOperationsTest, InvalidArgumentsAreRefusedWithTheirCheck) {
  kpBodyId body = Body(kpDynamicBody);
  kpShapeId shape = Box(body, 0.5f, 0.5f);
  // NaN and INFINITY below each trip the finite-float part of a check, while negative values trip
  // the range part.
  const float nan = std::nanf("");
  kpSurfaceMaterial badMaterial = kpDefaultSurfaceMaterial();
  badMaterial.rollingResistance = -1.0f;
  kpCircle badCircle = {{0.0f, 0.0f}, -1.0f};
  kpCapsule badCapsule = {{0.0f, 0.0f}, {nan, 1.0f}, 0.5f};
  kpSegment badSegment = {{0.0f, 0.0f}, {INFINITY, 1.0f}};
  kpPolygon badPolygon = kpMakeBox(1.0f, 1.0f);
  // A count of 0 makes an otherwise valid box polygon fail its validity check.
  badPolygon.count = 0;
  kpChainSegment badChain = {{nan, 0.0f}, {{0.0f, 0.0f}, {1.0f, 0.0f}}, {2.0f, 0.0f}, -1};
  struct Case {
    std::function<void()> call;
    const char* check;
    const char* operation;
  };
  // Each case pairs a call with the exact check expression and operation name expected in the
  // refusal message, so a changed check text fails here.
  const std::vector<Case> cases = {
      {[&] { kpShape_SetDensity(shape, -1.0f, true); }, "kpIsValidFloat( density ) && density >= 0.0f",
       "kpShape_SetDensity"},
      {[&] { kpShape_SetFriction(shape, nan); }, "kpIsValidFloat( friction ) && friction >= 0.0f",
       "kpShape_SetFriction"},
      {[&] { kpShape_SetRestitution(shape, -0.5f); }, "kpIsValidFloat( restitution ) && restitution >= 0.0f",
       "kpShape_SetRestitution"},
      {[&] { kpShape_SetSurfaceMaterial(shape, &badMaterial); }, "kpIsValidMaterial( surfaceMaterial )",
       "kpShape_SetSurfaceMaterial"},
      {[&] { kpShape_SetCircle(shape, &badCircle); }, "kpIsValidCircle( circle )", "kpShape_SetCircle"},
      {[&] { kpShape_SetCapsule(shape, &badCapsule); }, "kpIsValidCapsule( capsule )", "kpShape_SetCapsule"},
      {[&] { kpShape_SetSegment(shape, &badSegment); }, "kpIsValidSegment( segment )", "kpShape_SetSegment"},
      {[&] { kpShape_SetPolygon(shape, &badPolygon); }, "kpIsValidPolygon( polygon )", "kpShape_SetPolygon"},
      {[&] { kpShape_SetChainSegment(shape, &badChain); }, "kpIsValidChainSegment( chainSegment )",
       "kpShape_SetChainSegment"},
      {[&] {
         // The wind call has three separate checks, on wind, drag and lift; each case spoils
         // exactly one so the message identifies which one fired.
         kpShape_ApplyWind(shape, {nan, 0.0f}, 1.0f, 0.0f, true);
       },
       "kpIsValidVec2( wind )", "kpShape_ApplyWind"},
      {[&] {
         kpShape_ApplyWind(shape, {1.0f, 0.0f}, INFINITY, 0.0f, true);
       },
       "kpIsValidFloat( drag )", "kpShape_ApplyWind"},
      {[&] {
         kpShape_ApplyWind(shape, {1.0f, 0.0f}, 1.0f, nan, true);
       },
       "kpIsValidFloat( lift )", "kpShape_ApplyWind"},
  };
  // Byte snapshots taken before the refused calls; the memcmp checks at the end prove no call
  // wrote anything to the shape or body sim.
  kpShape before = *Rec(shape);
  kpBodySim simBefore = *Sim(body);
  for (const Case& c : cases) {
    log.clear();
    c.call();
    // ASSERT stops the loop if a call logs nothing or more than once, so the index into log is
    // never out of range.
    ASSERT_EQ(log.size(), 1u) << c.operation;
    EXPECT_EQ(log[0], Refusal(c.check, c.operation));
  }
  EXPECT_EQ(memcmp(&before, Rec(shape), sizeof(kpShape)), 0);
  EXPECT_EQ(memcmp(&simBefore, Sim(body), sizeof(kpBodySim)), 0);
}

TEST_F(ShapeOperationsTest, LockedWorldIgnoresSettersAndHidesContacts) {
  kpShapeId ground, box;
  RestingPair(&ground, &box);
  kpShape before = *Rec(box);
  kpCircle circle = {{0.0f, 0.0f}, 0.5f};
  kpSegment segment = {{0.0f, 0.0f}, {1.0f, 0.0f}};
  // A filter differing from the default in every field, so any write that got through would show
  // in the memcmp below.
  kpFilter filter = {2, 2, 0};

  // Sets the lock flag directly, as the world does during a step, instead of calling from inside a
  // callback.
  world->locked = true;
  kpShape_SetDensity(box, 5.0f, true);
  kpShape_SetFriction(box, 0.1f);
  kpShape_SetRestitution(box, 0.9f);
  kpShape_SetUserMaterial(box, 7);
  kpShape_SetFilter(box, filter);
  // Each enable flag is flipped against its current value, so ignoring the call is the only way
  // the record can stay byte-identical.
  kpShape_EnableSensorEvents(box, !before.enableSensorEvents);
  kpShape_EnableContactEvents(box, !before.enableContactEvents);
  kpShape_EnablePreSolveEvents(box, !before.enablePreSolveEvents);
  kpShape_EnableHitEvents(box, !before.enableHitEvents);
  kpShape_SetCircle(box, &circle);
  kpShape_SetSegment(box, &segment);
  kpContactData data[2];
  // While locked, both contact queries report nothing even though the pair from RestingPair is
  // touching.
  EXPECT_EQ(kpShape_GetContactCapacity(box), 0);
  EXPECT_EQ(kpShape_GetContactData(box, data, 2), 0);
  EXPECT_EQ(memcmp(&before, Rec(box), sizeof(kpShape)), 0);
  // The surface material does not look at the lock.
  kpSurfaceMaterial material = kpDefaultSurfaceMaterial();
  material.friction = 0.25f;
  kpShape_SetSurfaceMaterial(box, &material);
  world->locked = false;
  EXPECT_EQ(kpShape_GetFriction(box), 0.25f);
  // After unlocking, the capacity is 1 again, showing that the lock only hid the contact and did
  // not remove it.
  EXPECT_EQ(kpShape_GetContactCapacity(box), 1);
}

TEST_F(ShapeOperationsTest, FilterChangesDropContactsAndRecreateOnlyForNewCategories) {
  kpShapeId ground, box;
  RestingPair(&ground, &box);
  ASSERT_EQ(BodyContactCount(box), 1);
  int proxyKey = Rec(box)->proxyKey;

  // Reapplying the unchanged filter is a no-op: the existing contact survives.
  kpShape_SetFilter(box, kpShape_GetFilter(box));
  EXPECT_EQ(BodyContactCount(box), 1);

  // A new mask moves the proxy in place and drops the contact; the next
  // step finds it again.
  kpFilter filter = kpShape_GetFilter(box);
  filter.maskBits = 0xFF;
  kpShape_SetFilter(box, filter);
  EXPECT_EQ(BodyContactCount(box), 0);
  // Only the mask changed, so the proxy keeps its key; the contact count still drops to 0 until
  // the next step rebuilds it.
  EXPECT_EQ(Rec(box)->proxyKey, proxyKey);
  EXPECT_EQ(kpShape_GetFilter(box).maskBits, 0xFFu);
  Step();
  EXPECT_EQ(BodyContactCount(box), 1);

  // A new category recreates the proxy under that category.
  filter.categoryBits = 4;
  kpShape_SetFilter(box, filter);
  EXPECT_EQ(BodyContactCount(box), 0);
  kpDynamicTree* tree = world->broadPhase.trees + kpDynamicBody;
  // The tree stores category bits per proxy, so the new category 4 must be visible in the
  // re-created proxy.
  EXPECT_EQ(kpDynamicTree_GetCategoryBits(tree, kpProxyId(Rec(box)->proxyKey)), 4u);

  // A group of its own keeps the pair apart from then on.
  filter.groupIndex = -1;
  kpShape_SetFilter(ground, filter);
  kpShape_SetFilter(box, filter);
  Step();
  EXPECT_EQ(BodyContactCount(box), 0);
}

TEST_F(ShapeOperationsTest, DensityRecomputesMassOnlyWhenChangedAndAsked) {
  kpBodyId body = Body(kpDynamicBody);
  kpShapeId shape = Circle(body, 1.0f);
  // A custom mass of 3 marks the body's mass as user-set; later steps show when shape density
  // overrides it.
  kpMassData custom = {3.0f, {0.0f, 0.0f}, 2.0f};
  kpBody_SetMassData(body, custom);

  // Same density with update true: nothing changed, so the custom mass 3 survives.
  kpShape_SetDensity(shape, kpShape_GetDensity(shape), true);
  EXPECT_EQ(kpBody_GetMass(body), 3.0f);
  // A new density with update false stores the density but leaves the body's mass alone.
  kpShape_SetDensity(shape, 2.0f, false);
  EXPECT_EQ(kpShape_GetDensity(shape), 2.0f);
  EXPECT_EQ(kpBody_GetMass(body), 3.0f);
  kpShape_SetDensity(shape, 4.0f, true);
  EXPECT_EQ(kpBody_GetMass(body), kpShape_ComputeMassData(shape).mass);
  // The circle has radius 1 and density 4, so the mass is 4 · π · 1² ≈ 12.566.
  EXPECT_NEAR(kpBody_GetMass(body), 4.0f * kpPi, 1e-4f);

  kpShape_SetFriction(shape, 0.125f);
  kpShape_SetRestitution(shape, 0.5f);
  kpShape_SetUserMaterial(shape, 0x1234567890ull);
  // Friction and restitution setters write into the same surface material that this getter returns
  // whole.
  kpSurfaceMaterial material = kpShape_GetSurfaceMaterial(shape);
  EXPECT_EQ(material.friction, 0.125f);
  EXPECT_EQ(material.restitution, 0.5f);
  EXPECT_EQ(kpShape_GetUserMaterial(shape), 0x1234567890ull);
  EXPECT_EQ(kpShape_GetRestitution(shape), 0.5f);
}

TEST_F(ShapeOperationsTest, GeometrySettersReplaceTypeMarginAndProxy) {
  kpShapeId ground, box;
  RestingPair(&ground, &box);

  // A zero-length segment is accepted, with a margin of 0.
  kpSegment point = {{0.25f, 0.0f}, {0.25f, 0.0f}};
  kpShape_SetSegment(box, &point);
  EXPECT_EQ(kpShape_GetType(box), kpSegmentShape);
  // The margin is derived from the shape's extent, and a zero-length segment has extent 0, so its
  // margin is 0.
  EXPECT_EQ(Rec(box)->margin, 0.0f);
  // Replacing the geometry drops the box's existing contact with the ground.
  EXPECT_EQ(BodyContactCount(box), 0);
  // It may touch a circle without turning the body's state into NaN.
  Circle(Body(kpStaticBody), 0.2f, {0.25f, 0.85f});
  Step(5);
  kpBodyId owner = kpShape_GetBody(box);
  EXPECT_TRUE(kpIsValidVec2(kpBody_GetPosition(owner)));
  EXPECT_TRUE(kpIsValidVec2(kpBody_GetLinearVelocity(owner)));
  EXPECT_TRUE(kpIsValidFloat(kpBody_GetAngularVelocity(owner)));

  // A capsule shorter than the slop is refused without a message.
  log.clear();
  // Zero distance between the centres is below the minimum length, so the call returns without
  // logging and leaves the segment in place.
  kpCapsule shortCapsule = {{0.0f, 0.0f}, {0.0f, 0.0f}, 0.5f};
  kpShape_SetCapsule(box, &shortCapsule);
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(kpShape_GetType(box), kpSegmentShape);

  kpCircle circle = {{0.0f, 0.5f}, 0.2f};
  kpShape_SetCircle(box, &circle);
  EXPECT_EQ(kpShape_GetType(box), kpCircleShape);
  // For the 0.2-radius circle the margin is 0.125 · 0.2 = 0.025.
  EXPECT_EQ(Rec(box)->margin, 0.025f);
  kpAABB fat = world->fatBoxes.data[Rec(box)->id];
  kpDynamicTree* tree = world->broadPhase.trees + kpDynamicBody;
  kpAABB inTree = kpDynamicTree_GetProxyBounds(tree, kpProxyId(Rec(box)->proxyKey));
  // The fat box kept in the world and the bounds stored in the broad-phase tree must agree byte
  // for byte after the proxy update.
  EXPECT_EQ(memcmp(&fat, &inTree, sizeof(kpAABB)), 0);
  // The box is on a dynamic body, so its fat box is its AABB grown by the margin, here 0.025.
  EXPECT_EQ(fat.upperBound.y, Rec(box)->aabb.upperBound.y + 0.025f);

  // The getters read the bytes as the asked type: a polygon read as a circle
  // has its first vertex as the centre and the second vertex's x as radius.
  kpPolygon polygon = kpMakeBox(0.5f, 0.25f);
  kpShape_SetPolygon(box, &polygon);
  // The getters do not check the stored type, so each one reinterprets the same geometry bytes.
  kpCircle asCircle = kpShape_GetCircle(box);
  EXPECT_EQ(asCircle.center.x, polygon.vertices[0].x);
  EXPECT_EQ(asCircle.center.y, polygon.vertices[0].y);
  EXPECT_EQ(asCircle.radius, polygon.vertices[1].x);
  EXPECT_EQ(kpShape_GetPolygon(box).count, 4);
  // The second vertex overlaps the segment's second point, and the third vertex's x overlaps the
  // capsule radius.
  EXPECT_EQ(kpShape_GetSegment(box).point2.x, polygon.vertices[1].x);
  EXPECT_EQ(kpShape_GetCapsule(box).radius, polygon.vertices[2].x);

  kpCapsule capsule = {{-0.5f, 0.0f}, {0.5f, 0.0f}, 0.25f};
  kpShape_SetCapsule(box, &capsule);
  EXPECT_EQ(kpShape_GetCapsule(box).center2.x, 0.5f);
  EXPECT_EQ(kpShape_GetType(box), kpCapsuleShape);
}

TEST_F(ShapeOperationsTest, ChainSegmentSetterKeepsChainsTheirOwn) {
  kpBodyId body = Body(kpStaticBody);
  kpVec2 points[4] = {{0.0f, 0.0f}, {1.0f, 0.0f}, {2.0f, 0.0f}, {3.0f, 0.0f}};
  kpChainDef def = kpDefaultChainDef();
  def.points = points;
  def.pointCount = 4;
  def.isLoop = true;
  kpChainId chain = kpCreateChain(body, &def);
  kpShapeId segments[4];
  // A loop of 4 points yields 4 segments, one per edge including the closing one.
  ASSERT_EQ(kpChain_GetSegments(chain, segments, 4), 4);
  kpChainId parent = kpShape_GetParentChain(segments[1]);
  EXPECT_EQ(parent.index1, chain.index1);
  EXPECT_EQ(parent.generation, chain.generation);

  kpChainSegment replacement = {{-1.0f, 1.0f}, {{0.0f, 1.0f}, {1.0f, 1.0f}}, {2.0f, 1.0f}, 7};
  kpShape_SetChainSegment(segments[1], &replacement);
  // The segment belongs to a chain, so the replacement is ignored and point1.y stays at the
  // original 0 instead of the given 1.
  EXPECT_EQ(kpShape_GetChainSegment(segments[1]).segment.point1.y, 0.0f);

  // A chain's segment can still become another type; then it leaves the chain's rule.
  kpShapeId loose = Box(body, 0.5f, 0.5f, {5.0f, 0.0f});
  // A shape not made by a chain reports a parent chain with index1 0.
  EXPECT_EQ(kpShape_GetParentChain(loose).index1, 0);
  kpShape_SetChainSegment(loose, &replacement);
  kpChainSegment stored = kpShape_GetChainSegment(loose);
  EXPECT_EQ(kpShape_GetType(loose), kpChainSegmentShape);
  EXPECT_EQ(stored.segment.point2.y, 1.0f);
  // Replacing a loose shape stores -1 regardless of the chainId field passed in, so the shape does
  // not join a chain.
  EXPECT_EQ(stored.chainId, -1);  // the given chain id is not stored
  EXPECT_EQ(kpShape_GetParentChain(loose).index1, 0);

  // The segment is only 0.004 long, below the minimum length, so it is dropped silently and the
  // earlier geometry stays.
  kpChainSegment tooShort = {{-1.0f, 0.0f}, {{0.0f, 0.0f}, {0.004f, 0.0f}}, {2.0f, 0.0f}, -1};
  log.clear();
  kpShape_SetChainSegment(loose, &tooShort);
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(kpShape_GetChainSegment(loose).segment.point2.y, 1.0f);
}

TEST_F(ShapeOperationsTest, IdentityAndContactsOfAShape) {
  kpShapeId ground, box;
  RestingPair(&ground, &box);
  kpBodyId body = kpShape_GetBody(box);
  EXPECT_TRUE(kpBody_IsValid(body));
  // Body ids are one-based while the shape record holds a zero-based body index, hence the minus
  // 1.
  EXPECT_EQ(body.index1 - 1, Rec(box)->bodyId);
  EXPECT_EQ(kpShape_GetWorld(box).index1, worldId.index1);
  EXPECT_EQ(kpShape_GetWorld(box).generation, worldId.generation);
  int tag = 0;
  kpShape_SetUserData(box, &tag);
  EXPECT_EQ(kpShape_GetUserData(box), &tag);

  // The capacity counts every contact of the body; the data only this shape's.
  kpShapeDef sensorDef = kpDefaultShapeDef();
  sensorDef.isSensor = true;
  // Sensor shapes take part in no contacts, so the sensor added here does not change the counts
  // below.
  kpShapeId sensor = Circle(body, 0.25f, {0.0f, 0.0f}, sensorDef);
  // Centred 2 to the right of the box body at about y = 0.99, the circle's centre is near 0.54 and
  // its bottom near 0.29, below the ground's top at 0.5, so it also touches the ground.
  kpShapeId second = Circle(body, 0.25f, {2.0f, -0.45f});  // also rests on the ground
  Step();
  EXPECT_TRUE(kpShape_IsSensor(sensor));
  EXPECT_FALSE(kpShape_IsSensor(box));
  EXPECT_EQ(kpShape_GetContactCapacity(sensor), 0);
  // The capacity counts the body's two contacts, one from the box and one from the second circle.
  EXPECT_EQ(kpShape_GetContactCapacity(box), 2);
  kpContactData data[4];
  EXPECT_EQ(kpShape_GetContactData(sensor, data, 4), 0);
  // A capacity of 0 writes nothing and returns 0, even though a contact exists.
  EXPECT_EQ(kpShape_GetContactData(box, data, 0), 0);
  // Only the contact whose shapes include this box is returned, so 1 of the body's 2.
  int found = kpShape_GetContactData(box, data, 4);
  ASSERT_EQ(found, 1);
  EXPECT_TRUE(data[0].shapeIdA.index1 == box.index1 || data[0].shapeIdB.index1 == box.index1);
  EXPECT_TRUE(data[0].shapeIdA.index1 == ground.index1 || data[0].shapeIdB.index1 == ground.index1);
  EXPECT_EQ(kpShape_GetContactData(second, data, 4), 1);

  kpAABB bounds = kpShape_GetBounds(box);
  EXPECT_EQ(memcmp(&bounds, &Rec(box)->aabb, sizeof(kpAABB)), 0);
  kpShapeId segment = Segment(body, {0.0f, 0.0f}, {1.0f, 0.0f});
  // A segment has no area, so its mass is 0 at any density.
  EXPECT_EQ(kpShape_ComputeMassData(segment).mass, 0.0f);
}

TEST_F(ShapeOperationsTest, PointTestRayCastAndClosestPointWorkInWorldCoordinates) {
  kpBodyId body = Body(kpStaticBody, {10.0f, 0.0f});
  kpShapeId circle = Circle(body, 1.0f);
  kpCastOutput hit = kpShape_CastRay(circle, {0.0f, 0.0f}, {20.0f, 0.0f});
  EXPECT_TRUE(hit.hit);
  // The ray runs from x = 0 across 20 units and meets the radius-1 circle centred at x = 10 at x =
  // 9, a fraction of 9/20 = 0.45.
  EXPECT_NEAR(hit.fraction, 0.45f, 1e-6f);
  EXPECT_NEAR(hit.point.x, 9.0f, 1e-5f);
  EXPECT_NEAR(hit.point.y, 0.0f, 1e-6f);
  EXPECT_EQ(hit.normal.x, -1.0f);
  // Starting at y = 5 the ray passes 5 above the centre, beyond the radius of 1, so it misses.
  EXPECT_EQ(kpShape_CastRay(circle, {0.0f, 5.0f}, {20.0f, 0.0f}).hit, false);

  // A 1x1 half-extent box turned by 45 degrees is a diamond |x| + |y| ≤ √2 ≈ 1.414 around (0, 5).
  kpBodyId turned = Body(kpStaticBody, {0.0f, 5.0f}, kpMakeRot(0.25f * kpPi));
  kpShapeId box = Box(turned, 1.0f, 1.0f);
  // Relative to the centre, (1.3, 0) sums to 1.3 ≤ 1.414 and is inside; (1.3, 1.3) sums to 2.6 and
  // is outside.
  EXPECT_TRUE(kpShape_TestPoint(box, {1.3f, 5.0f}));  // inside the rotated corner
  EXPECT_FALSE(kpShape_TestPoint(box, {1.3f, 6.3f}));
  // At x = 0.1 the downward ray meets the upper-right edge x + y = √2, at y = 5 + √2 - 0.1, whose
  // outward normal is (√½, √½).
  kpCastOutput down = kpShape_CastRay(box, {0.1f, 10.0f}, {0.0f, -10.0f});
  EXPECT_TRUE(down.hit);
  EXPECT_NEAR(down.point.x, 0.1f, 1e-5f);
  EXPECT_NEAR(down.point.y, 5.0f + std::sqrt(2.0f) - 0.1f, 1e-5f);
  EXPECT_NEAR(down.normal.x, std::sqrt(0.5f), 1e-5f);
  EXPECT_NEAR(down.normal.y, std::sqrt(0.5f), 1e-5f);

  // The nearest point on the radius-1 circle at (10, 0) to (20, 0) is (11, 0).
  kpVec2 closest = kpShape_GetClosestPoint(circle, {20.0f, 0.0f});
  EXPECT_NEAR(closest.x, 11.0f, 1e-6f);
  EXPECT_NEAR(closest.y, 0.0f, 1e-6f);

  kpShapeId segment = Segment(body, {0.0f, 0.0f}, {0.0f, 1.0f});
  // The segment is placed in body space, ending up from (10, 0) to (10, 1); (10, 0.5) lies on it,
  // yet TestPoint reports false because a segment has no area.
  EXPECT_FALSE(kpShape_TestPoint(segment, {10.0f, 0.5f}));
}

TEST_F(ShapeOperationsTest, WindPushesAlongTheRelativeWindByExposedWidth) {
  kpBodyId body = Body(kpDynamicBody);
  kpShapeId circle = Circle(body, 0.5f, {1.0f, 0.0f});
  // A unit mass and unit inertia about the origin keep the forces and torques below easy to check
  // by hand.
  kpBody_SetMassData(body, {1.0f, {0.0f, 0.0f}, 1.0f});

  // A circle takes drag 0.5 rho (2R) v^2 along the wind, torque from its offset.
  kpShape_ApplyWind(circle, {0.0f, 4.0f}, 1.0f, 5.0f, false);
  // The width across the wind is 2R = 1 and the speed is 4, so F = 0.5 · 1.225 · 1 · 16 = 9.8. The
  // lift of 5 adds nothing across the wind for a circle, so force.x stays 0.
  float F = ((kRho * 0.5f) * 1.0f * 4.0f) * 4.0f;
  EXPECT_EQ(Sim(body)->force.x, 0.0f);
  EXPECT_FLOAT_EQ(Sim(body)->force.y, F);
  // The circle sits at (1, 0), so the force (0, F) applied there gives torque 1 · F = F about the
  // body origin.
  EXPECT_FLOAT_EQ(Sim(body)->torque, F);
  kpBody_ClearForces(body);

  // A wind that matches the body's motion times the drag pushes nothing.
  kpBody_SetLinearVelocity(body, {2.0f, 0.0f});
  // A drag of 2 times the velocity (2, 0) gives (4, 0), equal to the wind, so the relative wind
  // and the force are zero.
  kpShape_ApplyWind(circle, {4.0f, 0.0f}, 2.0f, 0.0f, false);
  EXPECT_EQ(Sim(body)->force.x, 0.0f);
  EXPECT_EQ(Sim(body)->force.y, 0.0f);
  kpBody_SetLinearVelocity(body, {0.0f, 0.0f});

  // A box in a wind along x: only the upwind edge counts, edges along the wind do not.
  kpBodyId boxBody = Body(kpDynamicBody, {0.0f, 10.0f});
  kpShapeId box = Box(boxBody, 2.0f, 0.5f);
  kpShape_ApplyWind(box, {3.0f, 0.0f}, 1.0f, 1.0f, true);
  // The box is 4 wide and 1 tall; a wind along x sees the 1-high upwind edge, so F = 0.5 · 1.225 ·
  // 1 · 9 = 5.5125. Being symmetric about its centre, the box gets no torque.
  float boxF = (((kRho * 0.5f) * 1.0f) * 3.0f) * 3.0f;
  EXPECT_FLOAT_EQ(Sim(boxBody)->force.x, boxF);
  EXPECT_EQ(Sim(boxBody)->force.y, 0.0f);
  EXPECT_EQ(Sim(boxBody)->torque, 0.0f);

  // A capsule broadside to the wind catches its length and both caps; end
  // on, only the caps.
  kpBodyId capsuleBody = Body(kpDynamicBody, {0.0f, 20.0f});
  kpCapsule capsule = {{-1.0f, 0.0f}, {1.0f, 0.0f}, 0.25f};
  kpShapeDef def = kpDefaultShapeDef();
  kpShapeId capsuleShape = kpCreateCapsuleShape(capsuleBody, &def, &capsule);
  kpShape_ApplyWind(capsuleShape, {0.0f, 2.0f}, 1.0f, 0.0f, true);
  float broadside = Sim(capsuleBody)->force.y;
  kpBody_ClearForces(capsuleBody);
  kpShape_ApplyWind(capsuleShape, {2.0f, 0.0f}, 1.0f, 0.0f, true);
  float endOn = Sim(capsuleBody)->force.x;
  // Broadside, the width is the length 2 plus two radii 0.25, giving 2.5: 0.5 · 1.225 · 2.5 · 4 =
  // 6.125. End on, only the 0.5 of the caps counts: 1.225.
  EXPECT_FLOAT_EQ(broadside, ((kRho * 0.5f) * 2.5f * 2.0f) * 2.0f);
  EXPECT_FLOAT_EQ(endOn, ((kRho * 0.5f) * 0.5f * 2.0f) * 2.0f);
  // Lift turns the force of a slanted wind across it.
  kpBody_ClearForces(capsuleBody);
  kpShape_ApplyWind(capsuleShape, {2.0f, 2.0f}, 1.0f, 1.0f, true);
  // With equal x and y wind components, lift adds force across the slanted wind, so y ends up
  // larger than x.
  EXPECT_GT(Sim(capsuleBody)->force.y, Sim(capsuleBody)->force.x);

  // Segments take no wind; a sleeping body takes it only when woken.
  kpShapeId segment = Segment(boxBody, {0.0f, 0.0f}, {1.0f, 1.0f});
  kpBody_ClearForces(boxBody);
  kpShape_ApplyWind(segment, {5.0f, 0.0f}, 1.0f, 0.0f, true);
  EXPECT_EQ(Sim(boxBody)->force.x, 0.0f);
  kpBody_SetAwake(boxBody, false);
  ASSERT_FALSE(kpBody_IsAwake(boxBody));
  // With wake false the sleeping body is left asleep and gets no force.
  kpShape_ApplyWind(box, {3.0f, 0.0f}, 1.0f, 0.0f, false);
  EXPECT_FALSE(kpBody_IsAwake(boxBody));
  EXPECT_EQ(Sim(boxBody)->force.x, 0.0f);
  // With wake true the body is woken first and then receives the same force as the awake box
  // above.
  kpShape_ApplyWind(box, {3.0f, 0.0f}, 1.0f, 0.0f, true);
  EXPECT_TRUE(kpBody_IsAwake(boxBody));
  EXPECT_FLOAT_EQ(Sim(boxBody)->force.x, boxF);
}

TEST_F(ShapeOperationsTest, PerimetersByType) {
  kpBodyId body = Body(kpStaticBody);
  kpCapsule capsule = {{0.0f, 0.0f}, {3.0f, 4.0f}, 0.5f};
  kpShapeDef def = kpDefaultShapeDef();
  kpPolygon rounded = kpMakeRoundedBox(1.0f, 2.0f, 0.25f);
  struct Case {
    kpShapeId shape;
    float projectedAlongX;  // width seen along the x axis
    float perimeter;
  };
  // Circle r = 2: width 4, perimeter 4π. Capsule (0,0)-(3,4) r = 0.5: length 5, so perimeter π +
  // 10 and x-width 3 + 1. Segment (1,1)-(4,5): both sides of length 5 give 10, x-width 3. Rounded
  // box with core 2x4 and radius 0.25: perimeter 12 + 0.5π, x-width 2 + 0.5.
  const Case cases[] = {
      {Circle(body, 2.0f), 4.0f, 6.2831855f * 2.0f},
      {kpCreateCapsuleShape(body, &def, &capsule), 1.0f + 3.0f, 6.2831855f * 0.5f + 10.0f},
      {Segment(body, {1.0f, 1.0f}, {4.0f, 5.0f}), 3.0f, 10.0f},
      {kpCreatePolygonShape(body, &def, &rounded), 0.5f + 2.0f, 6.2831855f * 0.25f + 12.0f},
  };
  for (const Case& c : cases) {
    const kpShape* shape = Rec(c.shape);
    EXPECT_FLOAT_EQ(kpGetShapeProjectedPerimeter(shape, {1.0f, 0.0f}), c.projectedAlongX) << shape->type;
    EXPECT_FLOAT_EQ(kpGetShapePerimeter(shape), c.perimeter) << shape->type;
  }
}

TEST_F(ShapeOperationsTest, PerShapeCastsWorkInTheCallersFrame) {
  kpBodyId body = Body(kpStaticBody);
  kpChainSegment chain = {{-2.0f, 0.0f}, {{-1.0f, 0.0f}, {1.0f, 0.0f}}, {2.0f, 0.0f}, -1};
  kpShapeDef def = kpDefaultShapeDef();
  const kpShape* shape = Rec(kpCreateChainSegmentShape(body, &def, &chain));
  // Rotating by π maps the local ends (-1, 0) and (1, 0) to (6, 5) and (4, 5) after adding (5, 5),
  // so the segment now points along -x.
  kpTransform xf = {{5.0f, 5.0f}, kpMakeRot(kpPi)};  // the segment runs from (6, 5) to (4, 5)

  // Chain segments are solid on their right: turned over, the segment's
  // right side faces up, so a proxy coming from above hits it and one from
  // below passes.
  kpShapeCastInput input = {};
  // The proxy is a single point with radius 0.25, starting 2 above the segment and moving 4 down.
  kpVec2 p = {5.0f, 7.0f};
  input.proxy = kpMakeProxy(&p, 1, 0.25f);
  input.translation = {0.0f, -4.0f};
  input.maxFraction = 1.0f;
  kpCastOutput hit = kpShapeCastShape(&input, shape, xf);
  EXPECT_TRUE(hit.hit);
  EXPECT_NEAR(hit.normal.y, 1.0f, 1e-6f);
  EXPECT_NEAR(hit.point.y, 5.0f, 1e-3f);
  p = {5.0f, 3.0f};
  input.proxy = kpMakeProxy(&p, 1, 0.25f);
  input.translation = {0.0f, 4.0f};
  EXPECT_FALSE(kpShapeCastShape(&input, shape, xf).hit);
  // A proxy with no points cannot hit anything.
  input.proxy.count = 0;
  EXPECT_FALSE(kpShapeCastShape(&input, shape, xf).hit);

  kpRayCastInput ray = {{5.0f, 10.0f}, {0.0f, -10.0f}, 1.0f};
  kpCastOutput rayHit = kpRayCastShape(&ray, shape, xf);
  EXPECT_TRUE(rayHit.hit);
  ray = {{5.0f, 0.0f}, {0.0f, 10.0f}, 1.0f};
  EXPECT_FALSE(kpRayCastShape(&ray, shape, xf).hit);
  ray = {{5.0f, 10.0f}, {0.0f, -10.0f}, 1.0f};
  // The ray from y = 10 reaches the segment at y = 5 halfway along its 10-unit translation, a
  // fraction of 0.5.
  EXPECT_NEAR(rayHit.fraction, 0.5f, 1e-6f);
  EXPECT_NEAR(rayHit.point.x, 5.0f, 1e-5f);

  // The mover's plane normal comes back in the caller's frame.
  kpCapsule mover = {{5.0f, 4.8f}, {5.0f, 4.0f}, 0.3f};
  const kpShape* box = Rec(Box(body, 1.0f, 1.0f));
  // The box's bottom face is at y = 5. The mover's upper centre at 4.8 is 0.2 below that face,
  // with a radius of 0.3, so the plane faces down with an offset of 0.3 - 0.2 = 0.1.
  kpPlaneResult plane = kpCollideMover(&mover, box, {{5.0f, 6.0f}, kpMakeRot(0.5f * kpPi)});
  EXPECT_TRUE(plane.hit);
  EXPECT_NEAR(plane.plane.normal.y, -1.0f, 1e-5f);
  EXPECT_NEAR(plane.plane.offset, 0.1f, 1e-5f);
}

}  // namespace
