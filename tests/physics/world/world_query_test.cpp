/*
 * Checks each world query against a brute-force pass over every shape that applies the same filter
 * rule and the same narrow-phase function: box and shape overlaps, mover collision, rays, shape
 * casts and mover casts. The random tests build seeded worlds with zero gravity, run many queries
 * from random origins, and rebuild the fixture's world between rounds. Targeted tests then cover
 * origin-relative coordinates, a locked world that answers nothing, callbacks that reshape the
 * world mid-search, proxies claiming too many points, and explosion falloff and argument refusal.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <vector>

#include "tests/physics/interface_fixture.h"
#include "physics/world/body.h"
#include "physics/world/shape.h"
#include "physics/world/world.h"

namespace {

using interface_fixture::Refusal;

// A fixed pseudo-random sequence, the same on every platform.
struct Rng {
  // A 64-bit linear congruential step. Next returns the top 31 bits, so every value is below 2^31.
  uint64_t state;
  uint32_t Next() {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return uint32_t(state >> 33);
  }
  // Dividing by 2^31 maps Next into the unit interval, which is then scaled to start at lo and
  // span hi - lo.
  float Uniform(float lo, float hi) { return lo + (hi - lo) * (float(Next()) / 2147483648.0f); }
  // n must be positive; Below(3) yields 0, 1 or 2 by modulo.
  int Below(int n) { return int(Next() % uint32_t(n)); }
};

class WorldQueryTest : public interface_fixture::WorldTest {
 protected:
  // Zero gravity keeps the random scenes driven only by their random velocities.
  void Adjust(kpWorldDef& def) override { def.gravity = {0.0f, 0.0f}; }

  // Bodies of all three types with every shape kind, random filters and a
  // few sensors; moving bodies are stepped so the trees move and refit.
  void BuildRandomWorld(Rng& rng, int bodyCount) {
    for (int i = 0; i < bodyCount; ++i) {
      // Below(3) picks one of the first three body type values.
      kpBodyType type = kpBodyType(rng.Below(3));
      kpBodyId body =
          Body(type, {rng.Uniform(-10.0f, 10.0f), rng.Uniform(-10.0f, 10.0f)}, kpMakeRot(rng.Uniform(-3.0f, 3.0f)));
      if (type != kpStaticBody) {
        kpBody_SetLinearVelocity(body, {rng.Uniform(-2.0f, 2.0f), rng.Uniform(-2.0f, 2.0f)});
        kpBody_SetAngularVelocity(body, rng.Uniform(-1.0f, 1.0f));
      }
      kpShapeDef def = kpDefaultShapeDef();
      // The category is one of the bits 1, 2 or 4, and the mask is any value from 1 to 7. Some
      // pairs of shapes and filters therefore reject each other.
      def.filter.categoryBits = uint64_t(1) << rng.Below(3);
      def.filter.maskBits = uint64_t(1 + rng.Below(7));
      // About one shape in ten is a sensor, and each sensor has sensor events enabled.
      def.isSensor = rng.Below(10) == 0;
      def.enableSensorEvents = def.isSensor;
      kpVec2 offset = {rng.Uniform(-1.0f, 1.0f), rng.Uniform(-1.0f, 1.0f)};
      switch (rng.Below(5)) {
        case 0:
          Circle(body, rng.Uniform(0.2f, 1.5f), offset, def);
          break;
        case 1: {
          kpCapsule capsule = {offset,
                               {offset.x + rng.Uniform(0.2f, 2.0f), offset.y + rng.Uniform(-1.0f, 1.0f)},
                               rng.Uniform(0.1f, 0.8f)};
          kpCreateCapsuleShape(body, &def, &capsule);
          break;
        }
        case 2:
          // Segments are never made sensors.
          if (def.isSensor) def.isSensor = false;
          Segment(body, offset, {offset.x + rng.Uniform(-2.0f, 2.0f), offset.y + rng.Uniform(0.5f, 2.0f)}, def);
          break;
        case 3: {
          kpPolygon box = kpMakeOffsetBox(rng.Uniform(0.2f, 1.5f), rng.Uniform(0.2f, 1.5f), offset,
                                          kpMakeRot(rng.Uniform(-1.0f, 1.0f)));
          kpCreatePolygonShape(body, &def, &box);
          break;
        }
        // The remaining case is a four-point chain with points one unit apart in x. Its ghosts sit
        // one unit beyond each end, and it shares the drawn filter.
        default: {
          kpVec2 points[4];
          for (int k = 0; k < 4; ++k) points[k] = {offset.x + float(k), offset.y + rng.Uniform(-0.5f, 0.5f)};
          kpChainDef chain = kpDefaultChainDef();
          chain.points = points;
          chain.pointCount = 4;
          chain.ghost1 = {offset.x - 1.0f, offset.y};
          chain.ghost2 = {offset.x + 4.0f, offset.y};
          chain.filter = def.filter;
          kpCreateChain(body, &chain);
          break;
        }
      }
    }
    // Stepping moves the non-static bodies so the trees move and refit before any query.
    Step(3);
  }

  // Half the queries see everything, so most of them find something.
  static kpQueryFilter RandomFilter(Rng& rng) {
    // The other half of queries draw category and mask from the same ranges as the shapes.
    if (rng.Below(2) == 0) return {~uint64_t(0), ~uint64_t(0)};
    return {uint64_t(1) << rng.Below(3), uint64_t(1 + rng.Below(7))};
  }

  // The Part's candidate rule: both category tests, and a proxy in the trees.
  bool Candidate(int id, const kpQueryFilter& filter) const {
    const kpShape& shape = world->shapes.data[id];
    return shape.id == id && shape.proxyKey != -1 && (filter.maskBits & shape.filter.categoryBits) != 0 &&
           (filter.categoryBits & shape.filter.maskBits) != 0;
  }
  // Queries work relative to their origin, so the shape's body transform is moved by minus the
  // origin. Narrow-phase calls then run in the query's frame.
  kpTransform Shifted(int id, kpVec2 origin) const {
    kpTransform xf = kpGetBodyTransform(world, world->shapes.data[id].bodyId);
    xf.p = {xf.p.x - origin.x, xf.p.y - origin.y};
    return xf;
  }
  // Moves a query-frame box into world space, so it can be compared with the fat boxes held in the
  // trees.
  static kpAABB Shift(kpAABB box, kpVec2 origin) {
    return {{box.lowerBound.x + origin.x, box.lowerBound.y + origin.y},
            {box.upperBound.x + origin.x, box.upperBound.y + origin.y}};
  }
  // Bounds the proxy points, then grows the box by the radius. Points (0,0) and (1,2) with radius
  // 0.5 give the box from (-0.5,-0.5) to (1.5,2.5).
  static kpAABB ProxyBox(const kpShapeProxy& proxy) {
    kpAABB box = {proxy.points[0], proxy.points[0]};
    for (int i = 1; i < proxy.count; ++i) {
      box.lowerBound = kpMin(box.lowerBound, proxy.points[i]);
      box.upperBound = kpMax(box.upperBound, proxy.points[i]);
    }
    float r = proxy.radius;
    return {{box.lowerBound.x - r, box.lowerBound.y - r}, {box.upperBound.x + r, box.upperBound.y + r}};
  }
  // A proxy has one to four points, and half of them have zero radius.
  static kpShapeProxy RandomProxy(Rng& rng) {
    kpVec2 points[4];
    int count = 1 + rng.Below(4);
    for (int i = 0; i < count; ++i) points[i] = {rng.Uniform(-2.0f, 2.0f), rng.Uniform(-2.0f, 2.0f)};
    return kpMakeProxy(points, count, rng.Below(2) == 0 ? 0.0f : rng.Uniform(0.0f, 0.5f));
  }
};

// Shape ids are stored as index1 - 1, in a set so repeat reports collapse. Fractions are kept in
// reporting order.
struct Collected {
  std::set<int> ids;
  std::vector<float> fractions;
};

// Returning true continues the search.
bool CollectOverlap(kpShapeId shapeId, void* context) {
  static_cast<Collected*>(context)->ids.insert(shapeId.index1 - 1);
  return true;
}

// Returning 1.0 keeps the full translation, so every hit is reported. StopAtFirst returns 0.0,
// which ends the cast at its first hit.
float CollectCast(kpShapeId shapeId, kpVec2, kpVec2, float fraction, void* context) {
  static_cast<Collected*>(context)->ids.insert(shapeId.index1 - 1);
  static_cast<Collected*>(context)->fractions.push_back(fraction);
  return 1.0f;
}

bool CollectPlane(kpShapeId shapeId, const kpPlaneResult*, void* context) {
  static_cast<Collected*>(context)->ids.insert(shapeId.index1 - 1);
  return true;
}

#ifdef KESTU_SANITIZE
constexpr int kWorlds = 2;
constexpr int kQueries = 20;
#else
constexpr int kWorlds = 6;
constexpr int kQueries = 60;
#endif

// The box query's expected set uses each shape's fat box, so it matches the tree's enlarged bounds
// rather than exact geometry.
TEST_F(WorldQueryTest, OverlapsAgreeWithEveryShapeTestedByTheRules) {
  Rng rng = {7};
  for (int w = 0; w < kWorlds; ++w) {
    BuildRandomWorld(rng, 60);
    for (int q = 0; q < kQueries; ++q) {
      kpVec2 origin = {rng.Uniform(-10.0f, 10.0f), rng.Uniform(-10.0f, 10.0f)};
      kpQueryFilter filter = RandomFilter(rng);

      float hx = rng.Uniform(0.1f, 6.0f);
      float hy = rng.Uniform(0.1f, 6.0f);
      kpAABB box = {{-hx, -hy}, {hx, hy}};
      Collected found;
      kpWorld_OverlapAABB(worldId, origin, box, filter, CollectOverlap, &found);
      std::set<int> expected;
      for (int id = 0; id < world->shapes.count; ++id) {
        if (Candidate(id, filter) && kpAABB_Overlaps(world->fatBoxes.data[id], Shift(box, origin))) {
          expected.insert(id);
        }
      }
      EXPECT_EQ(found.ids, expected) << "box query " << q;

      kpShapeProxy proxy = RandomProxy(rng);
      Collected overlapping;
      kpWorld_OverlapShape(worldId, origin, proxy, filter, CollectOverlap, &overlapping);
      expected.clear();
      for (int id = 0; id < world->shapes.count; ++id) {
        if (!Candidate(id, filter) || !kpAABB_Overlaps(world->fatBoxes.data[id], Shift(ProxyBox(proxy), origin))) {
          continue;
        }
        kpDistanceInput input = {};
        input.proxyA = proxy;
        input.proxyB = kpMakeShapeDistanceProxy(world->shapes.data + id);
        input.transform = Shifted(id, origin);
        input.useRadii = true;
        kpSimplexCache cache = {};
        // A shape overlaps when its distance from the proxy is at most 0.0005.
        // QueriesWorkRelativeToTheirOrigin probes this edge at 0.0004 and 0.0006.
        if (kpComputeShapeDistance(&input, &cache, nullptr, 0).distance <= 0.005f * 0.1f) expected.insert(id);
      }
      EXPECT_EQ(overlapping.ids, expected) << "shape query " << q;

      kpCapsule mover = {{0.0f, -0.5f}, {0.0f, 0.5f}, rng.Uniform(0.2f, 1.0f)};
      Collected planes;
      kpWorld_CollideMover(worldId, origin, mover, filter, CollectPlane, &planes);
      expected.clear();
      // This is the bounding box of the vertical capsule from y -0.5 to y 0.5, grown by its
      // radius.
      kpAABB moverBox = {{-mover.radius, -0.5f - mover.radius}, {mover.radius, 0.5f + mover.radius}};
      for (int id = 0; id < world->shapes.count; ++id) {
        if (!Candidate(id, filter) || !kpAABB_Overlaps(world->fatBoxes.data[id], Shift(moverBox, origin))) continue;
        kpPlaneResult result = kpCollideMover(&mover, world->shapes.data + id, Shifted(id, origin));
        kpVec2 n = result.plane.normal;
        // A hit counts only when its plane normal has unit length within the tolerance.
        if (result.hit && std::fabs(1.0f - (n.y * n.y + n.x * n.x)) < 1.1920929e-5f) expected.insert(id);
      }
      EXPECT_EQ(planes.ids, expected) << "mover collision " << q;
    }
    // Candidate and Shifted read the fixture's world pointer, so it must be refreshed along with
    // worldId for each new world.
    kpDestroyWorld(worldId);
    kpWorldDef def = kpDefaultWorldDef();
    def.gravity = {0.0f, 0.0f};
    worldId = kpCreateWorld(&def);
    world = kpGetWorldFromId(worldId);
  }
}

TEST_F(WorldQueryTest, CastsAgreeWithEveryShapeCastByTheRules) {
  Rng rng = {11};
  for (int w = 0; w < kWorlds; ++w) {
    BuildRandomWorld(rng, 60);
    for (int q = 0; q < kQueries; ++q) {
      kpVec2 origin = {rng.Uniform(-12.0f, 12.0f), rng.Uniform(-12.0f, 12.0f)};
      kpVec2 translation = {rng.Uniform(-20.0f, 20.0f), rng.Uniform(-20.0f, 20.0f)};
      kpQueryFilter filter = RandomFilter(rng);

      // Every hit of the ray, and the closest one that does not start inside.
      Collected hits;
      kpWorld_CastRay(worldId, origin, translation, filter, CollectCast, &hits);
      kpRayResult closest = kpWorld_CastRayClosest(worldId, origin, translation, filter);
      std::set<int> expected;
      // best starts above any fraction. Hits at fraction 0, where the ray starts inside, still
      // count as hits but never become the closest, so best <= 1 means a closest hit exists.
      float best = 2.0f;
      for (int id = 0; id < world->shapes.count; ++id) {
        if (!Candidate(id, filter)) continue;
        kpRayCastInput input = {{0.0f, 0.0f}, translation, 1.0f};
        kpCastOutput output = kpRayCastShape(&input, world->shapes.data + id, Shifted(id, origin));
        if (!output.hit) continue;
        expected.insert(id);
        if (output.fraction > 0.0f) best = kpMinFloat(best, output.fraction);
      }
      EXPECT_EQ(hits.ids, expected) << "ray " << q;
      ASSERT_EQ(closest.hit, best <= 1.0f) << "closest ray " << q;
      if (closest.hit) {
        // The match must be exact, and the same shape recast here must give the same fraction.
        EXPECT_EQ(closest.fraction, best) << "closest ray " << q;
        kpRayCastInput input = {{0.0f, 0.0f}, translation, 1.0f};
        int id = closest.shapeId.index1 - 1;
        EXPECT_EQ(kpRayCastShape(&input, world->shapes.data + id, Shifted(id, origin)).fraction, best);
        EXPECT_GT(closest.nodeVisits, 0);
      }

      // Every hit of a swept proxy.
      kpShapeProxy proxy = RandomProxy(rng);
      Collected swept;
      kpWorld_CastShape(worldId, origin, proxy, translation, filter, CollectCast, &swept);
      expected.clear();
      for (int id = 0; id < world->shapes.count; ++id) {
        if (!Candidate(id, filter)) continue;
        kpShapeCastInput input = {};
        input.proxy = proxy;
        input.translation = translation;
        input.maxFraction = 1.0f;
        if (kpShapeCastShape(&input, world->shapes.data + id, Shifted(id, origin)).hit) expected.insert(id);
      }
      EXPECT_EQ(swept.ids, expected) << "shape cast " << q;

      // A mover stops at the first shape it does not already touch.
      kpCapsule mover = {{0.0f, -0.5f}, {0.0f, 0.5f}, rng.Uniform(0.2f, 1.0f)};
      // A fraction of 0 means the mover already touches that shape at the start, so that shape is
      // skipped. first stays 1.0 when nothing is hit.
      float fraction = kpWorld_CastMover(worldId, origin, mover, translation, filter);
      float first = 1.0f;
      for (int id = 0; id < world->shapes.count; ++id) {
        if (!Candidate(id, filter)) continue;
        kpShapeCastInput input = {};
        // The proxy reads center1 and center2 as two consecutive points with the capsule radius.
        input.proxy = kpMakeProxy(&mover.center1, 2, mover.radius);
        input.translation = translation;
        input.maxFraction = 1.0f;
        input.canEncroach = true;
        float f = kpShapeCastShape(&input, world->shapes.data + id, Shifted(id, origin)).fraction;
        if (f != 0.0f) first = kpMinFloat(first, f);
      }
      EXPECT_EQ(fraction, first) << "mover cast " << q;
    }
    kpDestroyWorld(worldId);
    kpWorldDef def = kpDefaultWorldDef();
    def.gravity = {0.0f, 0.0f};
    worldId = kpCreateWorld(&def);
    world = kpGetWorldFromId(worldId);
  }
}

bool Count(kpShapeId, void* context) {
  *static_cast<int*>(context) += 1;
  return true;
}

float StopAtFirst(kpShapeId, kpVec2, kpVec2, float, void* context) {
  *static_cast<int*>(context) += 1;
  return 0.0f;
}

TEST_F(WorldQueryTest, QueriesWorkRelativeToTheirOrigin) {
  // The circle is a thousand units out. A box of half-width 1 around (1000, 0) finds it only if
  // the origin is applied.
  kpBodyId far = Body(kpDynamicBody, {1000.0f, 0.5f});
  Circle(far, 1.0f);
  int count = 0;
  kpQueryFilter filter = kpDefaultQueryFilter();
  kpWorld_OverlapAABB(worldId, {1000.0f, 0.0f}, {{-1.0f, -1.0f}, {1.0f, 1.0f}}, filter, Count, &count);
  EXPECT_EQ(count, 1);

  // A proxy 0.0004 from a circle touches it; 0.0006 away it does not.
  kpBodyId ball = Body(kpStaticBody, {0.0f, 0.0f});
  Circle(ball, 1.0f);
  kpVec2 point = {0.0f, 0.0f};
  kpShapeProxy proxy = kpMakeProxy(&point, 1, 0.0f);
  count = 0;
  // The circle has radius 1 at the origin, so x = 1.0004 is 0.0004 outside it, inside the 0.0005
  // margin. x = 1.0006 is past that margin.
  kpWorld_OverlapShape(worldId, {1.0004f, 0.0f}, proxy, filter, Count, &count);
  EXPECT_EQ(count, 1);
  count = 0;
  kpWorld_OverlapShape(worldId, {1.0006f, 0.0f}, proxy, filter, Count, &count);
  EXPECT_EQ(count, 0);

  // A ray from inside a box skips the box and reports the next shape.
  kpBodyId box = Body(kpStaticBody, {10.0f, 0.0f});
  Box(box, 1.0f, 1.0f);
  kpShapeId beyond = Circle(Body(kpDynamicBody, {15.0f, 0.0f}), 0.5f);
  // The ray starts at the box centre and runs 10 units along +x. It skips the box and meets the
  // circle at x 15, radius 0.5, at x 14.5.
  kpRayResult result = kpWorld_CastRayClosest(worldId, {10.0f, 0.0f}, {10.0f, 0.0f}, filter);
  EXPECT_TRUE(result.hit);
  EXPECT_EQ(result.shapeId.index1, beyond.index1);
  EXPECT_NEAR(result.point.x, 14.5f, 1e-4f);

  // A cast that ends at its first hit, in the static tree, searches no further tree.
  count = 0;
  // From x 8, the ray's first hit is the static box. StopAtFirst ends the cast there after a
  // single leaf visit.
  kpTreeStats stats = kpWorld_CastRay(worldId, {8.0f, 0.0f}, {10.0f, 0.0f}, filter, StopAtFirst, &count);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(stats.leafVisits, 1);

  // A mover that starts inside a wall and moves away is not stopped by it.
  kpCapsule mover = {{0.0f, -0.5f}, {0.0f, 0.5f}, 0.3f};
  // The box spans x 9 to 11 and the mover reaches 10.8 to 11.4, so it starts overlapping. Moving
  // +x or +y leaves the box freely. A move of +5 in x reaches the circle's left edge at 14.5, so
  // the fraction drops below 1.
  EXPECT_EQ(kpWorld_CastMover(worldId, {11.1f, 0.0f}, mover, {3.0f, 0.0f}, filter), 1.0f);
  EXPECT_EQ(kpWorld_CastMover(worldId, {11.1f, 0.0f}, mover, {0.0f, 5.0f}, filter), 1.0f);
  EXPECT_LT(kpWorld_CastMover(worldId, {11.1f, 0.0f}, mover, {5.0f, 0.0f}, filter), 1.0f);

  // A shape excluded by either category test is never passed on.
  kpShapeDef picky = kpDefaultShapeDef();
  picky.filter.maskBits = 1;
  kpShapeId choosy = Circle(Body(kpStaticBody, {0.0f, 5.0f}), 1.0f, {0.0f, 0.0f}, picky);
  kpAABB everything = {{-100.0f, -100.0f}, {100.0f, 100.0f}};
  Collected all, byCategory, byMask;
  kpWorld_OverlapAABB(worldId, {0.0f, 0.0f}, everything, filter, CollectOverlap, &all);
  // The four shapes are the ball, the box, the circle beyond it, and choosy. The far circle at x
  // 1000 lies outside the box of half-width 100.
  ASSERT_EQ(all.ids.size(), 4u);  // all but the far circle
  // Filter {1, 2} passes a shape only if the shape's category has bit 2. The test expects none of
  // the four to have it.
  kpWorld_OverlapAABB(worldId, {0.0f, 0.0f}, everything, {1, 2}, CollectOverlap, &byCategory);
  EXPECT_TRUE(byCategory.ids.empty());
  // Filter {2, all} tests each shape's mask against category 2. choosy's mask of 1 fails, leaving
  // 3 shapes.
  kpWorld_OverlapAABB(worldId, {0.0f, 0.0f}, everything, {2, ~uint64_t(0)}, CollectOverlap, &byMask);
  EXPECT_EQ(byMask.ids.size(), 3u);
  EXPECT_EQ(byMask.ids.count(choosy.index1 - 1), 0u);
}

TEST_F(WorldQueryTest, LockedWorldAnswersNothing) {
  Circle(Body(kpStaticBody), 1.0f);
  kpBodyId ball = Body(kpDynamicBody, {0.0f, 3.0f});
  Circle(ball, 1.0f);
  kpQueryFilter filter = kpDefaultQueryFilter();
  kpVec2 point = {0.0f, 0.0f};
  kpShapeProxy proxy = kpMakeProxy(&point, 1, 0.5f);
  kpCapsule mover = {{0.0f, -0.5f}, {0.0f, 0.5f}, 0.3f};
  int count = 0;
  Collected collected;
  // locked is set directly, and every query and the explosion run while it is set. It is cleared
  // before any expectation reads the world.
  world->locked = true;
  kpTreeStats stats[3] = {
      kpWorld_OverlapAABB(worldId, point, {{-5.0f, -5.0f}, {5.0f, 5.0f}}, filter, Count, &count),
      kpWorld_OverlapShape(worldId, point, proxy, filter, Count, &count),
      kpWorld_CastShape(worldId, {0.0f, -5.0f}, proxy, {0.0f, 10.0f}, filter, CollectCast, &collected),
  };
  kpRayResult result = kpWorld_CastRayClosest(worldId, {0.0f, -5.0f}, {0.0f, 10.0f}, filter);
  kpTreeStats rayStats = kpWorld_CastRay(worldId, {0.0f, -5.0f}, {0.0f, 10.0f}, filter, StopAtFirst, &count);
  float fraction = kpWorld_CastMover(worldId, {0.0f, -5.0f}, mover, {0.0f, 10.0f}, filter);
  kpWorld_CollideMover(worldId, point, mover, filter, CollectPlane, &collected);
  kpExplosionDef explosion = kpDefaultExplosionDef();
  explosion.radius = 10.0f;
  explosion.impulsePerLength = 10.0f;
  kpWorld_Explode(worldId, explosion);
  world->locked = false;

  EXPECT_EQ(count, 0);
  EXPECT_TRUE(collected.ids.empty());
  // Every query must report zero visits, and the closest-ray result must be all zero bytes.
  for (const kpTreeStats& s : stats) EXPECT_TRUE(s.nodeVisits == 0 && s.leafVisits == 0);
  EXPECT_EQ(rayStats.nodeVisits, 0);
  kpRayResult zero = {};
  EXPECT_EQ(memcmp(&result, &zero, sizeof(result)), 0);
  EXPECT_EQ(fraction, 1.0f);
  // The ball was not pushed, and the mover cast returned its full fraction of 1.
  EXPECT_EQ(kpBody_GetLinearVelocity(ball).y, 0.0f);
}

// A callback that reshapes the world while it is walked: it adds bodies
// until the dynamic tree's arrays move, destroys what it was given and
// rebuilds the static tree.
struct Mutator {
  // calls counts callbacks and places each new batch of bodies.
  kpWorldId worldId;
  int calls;
};

// Each call adds 40 circles at y 50 and x from 200 + calls * 40. This is outside every region
// these tests search, so new bodies are not reported back.
bool MutateWorld(kpShapeId shapeId, void* context) {
  Mutator* m = static_cast<Mutator*>(context);
  m->calls += 1;
  kpShapeDef def = kpDefaultShapeDef();
  for (int i = 0; i < 40; ++i) {
    kpBodyDef bodyDef = kpDefaultBodyDef();
    bodyDef.type = kpDynamicBody;
    bodyDef.position = {200.0f + float(m->calls * 40 + i), 50.0f};
    kpCircle circle = {{0.0f, 0.0f}, 0.25f};
    kpCreateCircleShape(kpCreateBody(m->worldId, &bodyDef), &def, &circle);
  }
  // Chain segments are left alone; every other reported shape is destroyed.
  if (kpShape_GetType(shapeId) != kpChainSegmentShape) kpDestroyShape(shapeId, true);
  kpWorld_RebuildStaticTree(m->worldId);
  return true;
}

float MutateWorldOnHit(kpShapeId shapeId, kpVec2, kpVec2, float, void* context) {
  MutateWorld(shapeId, context);
  return 1.0f;
}

TEST_F(WorldQueryTest, CallbacksMayChangeTheWorldWhileItIsSearched) {
  Rng rng = {3};
  BuildRandomWorld(rng, 40);
  kpQueryFilter all = {~uint64_t(0), ~uint64_t(0)};
  Mutator m = {worldId, 0};
  kpWorld_OverlapAABB(worldId, {0.0f, 0.0f}, {{-30.0f, -30.0f}, {30.0f, 30.0f}}, all, MutateWorld, &m);
  // More than ten callbacks ran, even though each one grew the world and rebuilt the static tree.
  EXPECT_GT(m.calls, 10);
  int calls = m.calls;
  kpWorld_CastRay(worldId, {-30.0f, 0.0f}, {60.0f, 0.0f}, all, MutateWorldOnHit, &m);
  kpVec2 point = {0.0f, 0.0f};
  kpShapeProxy proxy = kpMakeProxy(&point, 1, 2.0f);
  kpWorld_CastShape(worldId, {0.0f, -30.0f}, proxy, {0.0f, 60.0f}, all, MutateWorldOnHit, &m);
  EXPECT_GT(m.calls, calls);
  // The world must still step afterwards, and it keeps the added bodies.
  Step(2);
  EXPECT_GT(kpWorld_GetCounters(worldId).bodyCount, 40);
}

// The proxy holds 8 points along y 3. The copy claims 1000 points. Both must give the same single
// cast fraction and the same overlap count, so the claimed count is cut.
TEST_F(WorldQueryTest, ProxiesClaimingMorePointsThanTheyHoldAreCut) {
  kpBodyId body = Body(kpStaticBody);
  Box(body, 1.0f, 1.0f);
  kpVec2 points[8];
  for (int i = 0; i < 8; ++i) points[i] = {0.5f * float(i), 3.0f};
  kpShapeProxy proxy = kpMakeProxy(points, 8, 0.1f);
  kpShapeProxy claiming = proxy;
  claiming.count = 1000;
  kpQueryFilter filter = kpDefaultQueryFilter();
  Collected a, b;
  kpWorld_CastShape(worldId, {0.0f, 0.0f}, proxy, {0.0f, -5.0f}, filter, CollectCast, &a);
  kpWorld_CastShape(worldId, {0.0f, 0.0f}, claiming, {0.0f, -5.0f}, filter, CollectCast, &b);
  ASSERT_EQ(a.fractions.size(), 1u);
  EXPECT_EQ(a.fractions, b.fractions);
  int countA = 0, countB = 0;
  // At origin (0, -2.5), the points drop to y 0.5, inside the box's top edge at y 1.
  kpWorld_OverlapShape(worldId, {0.0f, -2.5f}, proxy, filter, Count, &countA);
  kpWorld_OverlapShape(worldId, {0.0f, -2.5f}, claiming, filter, Count, &countB);
  EXPECT_EQ(countA, 1);
  EXPECT_EQ(countB, 1);
}

class ExplosionTest : public interface_fixture::WorldTest {
 protected:
  void Adjust(kpWorldDef& def) override { def.gravity = {0.0f, 0.0f}; }
  // Every ball has radius 0.5, so its width across the blast is 1.
  kpBodyId Ball(kpVec2 position, kpBodyType type = kpDynamicBody) {
    kpBodyId body = Body(type, position);
    Circle(body, 0.5f);
    return body;
  }
};

TEST_F(ExplosionTest, ImpulseFallsOffBeyondTheRadius) {
  // Surface distances 0.5 (inside the radius), 1.5 (half way through the
  // falloff) and 2.5 (beyond it) from a blast of radius 1 and falloff 1.
  kpBodyId inner = Ball({1.0f, 0.0f});
  kpBodyId middle = Ball({0.0f, 2.0f});
  kpBodyId outer = Ball({-3.0f, 0.0f});
  kpBodyId sleeper = Ball({0.0f, -1.0f});
  kpBody_SetAwake(sleeper, false);
  kpBodyId ground = Ball({-1.0f, 0.0f}, kpStaticBody);
  kpBodyId moving = Ball({0.0f, 1.0f}, kpKinematicBody);
  kpExplosionDef def = kpDefaultExplosionDef();
  def.position = {0.0f, 0.0f};
  def.radius = 1.0f;
  def.falloff = 1.0f;
  def.impulsePerLength = 2.0f;
  kpWorld_Explode(worldId, def);

  // full is invMass × impulsePerLength × width, so a ball inside the radius gains full. middle
  // sits halfway through the falloff and gains half of that.
  float full = kpGetBodySim(world, Rec(inner))->invMass * (1.0f * 2.0f);  // width 2r = 1
  kpVec2 vi = kpBody_GetLinearVelocity(inner);
  kpVec2 vm = kpBody_GetLinearVelocity(middle);
  EXPECT_FLOAT_EQ(vi.x, full);
  EXPECT_NEAR(vi.y, 0.0f, 1e-6f);
  EXPECT_NEAR(vm.x, 0.0f, 1e-6f);
  EXPECT_FLOAT_EQ(vm.y, 0.5f * full);
  EXPECT_EQ(kpBody_GetLinearVelocity(outer).x, 0.0f);
  // The sleeping ball at surface distance 0.5 is woken and pushed along -y. The static and
  // kinematic balls are untouched.
  EXPECT_TRUE(kpBody_IsAwake(sleeper));
  EXPECT_FLOAT_EQ(kpBody_GetLinearVelocity(sleeper).y, -full);
  EXPECT_EQ(kpBody_GetLinearVelocity(ground).x, 0.0f);
  EXPECT_EQ(kpBody_GetLinearVelocity(moving).y, 0.0f);

  // The mask picks the shapes by category; a blast at a centre pushes along +x.
  def.maskBits = 2;
  kpWorld_Explode(worldId, def);
  EXPECT_FLOAT_EQ(kpBody_GetLinearVelocity(inner).x, full);
  kpBody_SetLinearVelocity(inner, {0.0f, 0.0f});
  def.maskBits = ~uint64_t(0);
  // The blast sits at inner's centre with no falloff, and inner must still be pushed along +x.
  def.position = {1.0f, 0.0f};
  def.falloff = 0.0f;
  kpWorld_Explode(worldId, def);
  EXPECT_GT(kpBody_GetLinearVelocity(inner).x, 0.0f);
}

TEST_F(ExplosionTest, InvalidBlastsAreRefusedWithTheirCheck) {
  kpBodyId ball = Ball({1.0f, 0.0f});
  struct Case {
    kpExplosionDef def;
    const char* check;
  };
  kpExplosionDef good = kpDefaultExplosionDef();
  good.radius = 2.0f;
  good.impulsePerLength = 1.0f;
  // Each case breaks one field of a valid blast. It must log exactly one refusal naming that check
  // and kpWorld_Explode.
  Case cases[4] = {{good, "kpIsValidPos( position )"},
                   {good, "kpIsValidFloat( radius ) && radius >= 0.0f"},
                   {good, "kpIsValidFloat( falloff ) && falloff >= 0.0f"},
                   {good, "kpIsValidFloat( impulsePerLength )"}};
  cases[0].def.position.x = std::nanf("");
  cases[1].def.radius = -1.0f;
  cases[2].def.falloff = INFINITY;
  cases[3].def.impulsePerLength = std::nanf("");
  for (const Case& c : cases) {
    log.clear();
    kpWorld_Explode(worldId, c.def);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0], Refusal(c.check, "kpWorld_Explode"));
  }
  // No refused blast moved the ball.
  EXPECT_EQ(kpBody_GetLinearVelocity(ball).x, 0.0f);
}

}  // namespace
