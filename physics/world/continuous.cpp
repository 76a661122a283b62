/*
 * Continuous collision for fast awake bodies. kpSolveContinuous sweeps each non-sensor shape of
 * one body from its start pose to its end pose through the broad-phase trees, and
 * kpContinuousQueryCallback filters each candidate, computes its time of impact and keeps the
 * earliest accepted fraction in a shared kpContinuousContext. On a hit the body is put back at the
 * pose of that fraction, loses the gravity of the skipped time and has its boxes rebuilt; fat
 * boxes that no longer hold a shape are refreshed. kpFinishContinuous runs the bullets in
 * parallel, then serially enlarges the tree proxies they flagged and hands the per-worker
 * continuous sensor hits to their sensors.
 */
#include "physics/world/continuous.h"

#include <cstring>

#include "physics/world/body.h"
#include "physics/world/contact.h"
#include "physics/collision/dynamic_tree_internal.h"
#include "physics/world/shape.h"
#include "physics/world/solver_set.h"
#include "physics/core/task.h"
#include "physics/timer.h"
#include "physics/world/world.h"

namespace {

// Sensor hits beyond this many in one sweep are dropped.
constexpr int kMaxSensorHits = 8;

// The query context of one fast body's sweep.
struct kpContinuousContext {
  kpWorld* world;
  kpBodySim* fastBodySim;
  kpShape* fastShape;
  kpVec2 centroid1;  // the swept shape's centroid at the start and end, relative to the origin
  kpVec2 centroid2;
  kpSweep sweep;  // relative to the origin
  kpVec2 origin;  // the body's centre at the start of the step
  // Earliest accepted time of impact in [0, 1]; it starts at 1 and is passed as maxFraction, so
  // each later candidate can only shorten it.
  float fraction;
  // Parallel to sensorFractions; only the first sensorCount entries are written.
  kpSensorHit sensorHits[kMaxSensorHits];
  float sensorFractions[kMaxSensorHits];
  int sensorCount;
};

kpShapeId ShapeHandle(kpWorld* world, const kpShape* shape) { return kpMakeShapeId(world, shape->id); }

// A box grown by the shape's margin on every side, as the tree keeps it.
kpAABB Grow(kpAABB box, float margin) {
  // Example: box (0,0)-(1,1) with margin 0.1 becomes (-0.1,-0.1)-(1.1,1.1).
  return {{box.lowerBound.x - margin, box.lowerBound.y - margin},
          {margin + box.upperBound.x, margin + box.upperBound.y}};
}

// Hands a fat box that no longer holds the shape's box on: to the tree for
// an ordinary fast body, or as a flag for the serial pass for a bullet,
// whose sweep runs while other bullets read the tree.
void RefreshFatBox(kpWorld* world, kpBodySim* sim, kpShape* shape, kpAABB box, bool isBullet, bool sharedTrees) {
  // Fat boxes are indexed by shape id, apart from the shape records.
  kpAABB& fat = world->fatBoxes.data[shape->id];
  // A fat box that still holds the shape's box is left as it is and the tree is not touched.
  if (kpAABB_Contains(fat, box)) return;
  fat = Grow(box, shape->margin);
  if (isBullet) {
    // kpFinishContinuous clears this flag after enlarging the dynamic tree proxies.
    sim->flags |= kp_enlargeBounds;
  } else if (shape->proxyKey != KP_NULL_INDEX) {
    // The proxy key encodes both the tree (body type) and the proxy id in that tree.
    kpDynamicTree* tree = world->broadPhase.trees + kpProxyType(shape->proxyKey);
    kpDynamicTree_MarkProxyMovedInternal(tree, kpProxyId(shape->proxyKey), fat, sharedTrees);
  }
}

}  // namespace

// Called once per tree proxy overlapping the query box; it always returns true so the query goes
// on, and its only result is the change to ctx->fraction or the sensor lists.
bool kpContinuousQueryCallback(int proxyId, uint64_t userData, void* context) {
  (void)proxyId;
  kpContinuousContext* ctx = static_cast<kpContinuousContext*>(context);
  kpWorld* world = ctx->world;
  kpShape* fastShape = ctx->fastShape;
  kpBodySim* fastBodySim = ctx->fastBodySim;
  int shapeId = int(userData);
  // The fast shape overlaps its own proxy in the tree.
  if (shapeId == fastShape->id) return true;
  kpShape* shape = world->shapes.data + shapeId;
  if (shape->bodyId == fastShape->bodyId) return true;

  bool isSensor = shape->sensorIndex != KP_NULL_INDEX;
  // A sensor is swept only when both it and the fast shape enable sensor events.
  if (isSensor && !(shape->enableSensorEvents && fastShape->enableSensorEvents)) return true;
  if (!kpShouldShapesCollide(fastShape->filter, shape->filter)) return true;

  kpBody* body = world->bodies.data + shape->bodyId;
  // Bullets are never targets: their list order depends on thread timing.
  if ((body->flags & kp_isBullet) != 0) return true;
  kpBody* fastBody = world->bodies.data + fastBodySim->bodyId;
  if (!kpShouldBodiesCollide(world, fastBody, body)) return true;

  // The user filter runs only when one of the shapes asks for it and a filter is set.
  if ((shape->enableCustomFiltering || fastShape->enableCustomFiltering) && world->customFilterFcn != nullptr) {
    if (!world->customFilterFcn(ShapeHandle(world, shape), ShapeHandle(world, fastShape), world->customFilterContext)) {
      return true;
    }
  }

  // The target's sim, read for its start and end pose in the sweep below.
  const kpBodySim* bodySim = kpGetBodySim(world, body);
  kpVec2 origin = ctx->origin;

  // A one-sided chain segment lets a centroid that starts behind it pass, and
  // one that does not cross it far enough.
  if (shape->type == kpChainSegmentShape) {
    // Segment end points are brought into the same origin-relative frame as the centroids.
    kpTransform xf = bodySim->transform;
    kpVec2 p = {xf.p.x - origin.x, xf.p.y - origin.y};
    float c = xf.q.c;
    float s = xf.q.s;
    const kpSegment& segment = shape->geometry.chainSegment.segment;
    kpVec2 p1 = {(c * segment.point1.x - s * segment.point1.y) + p.x,
                 (s * segment.point1.x + c * segment.point1.y) + p.y};
    kpVec2 p2 = {(c * segment.point2.x - s * segment.point2.y) + p.x,
                 (s * segment.point2.x + c * segment.point2.y) + p.y};
    kpVec2 e = {p2.x - p1.x, p2.y - p1.y};
    float lengthSquared = e.x * e.x + e.y * e.y;
    // Degenerate segments skip the one-sided test and still get a time of impact.
    if (lengthSquared > kpTinySquaredLength) {
      float length = kpSqrt(lengthSquared);
      if (length > kpLinearSlop()) {
        float inv = 1.0f / length;
        kpVec2 n = {e.x * inv, e.y * inv};
        kpVec2 c1 = ctx->centroid1;
        kpVec2 c2 = ctx->centroid2;
        // Positive when the start centroid lies to the right of the direction from point1 to
        // point2 (the front side); negative means it starts behind and passes through.
        float offset1 = (c1.x - p1.x) * n.y - (c1.y - p1.y) * n.x;
        if (offset1 < 0.0f) return true;
        float offset2 = n.y * (c2.x - p1.x) - (c2.y - p1.y) * n.x;
        float d = 0.25f * fastBodySim->minExtent;
        // Example: minExtent 0.4 gives d = 0.1; offsets 0.5 then 0.45 move 0.05 toward the segment
        // and end 0.45 in front, so the candidate is skipped.
        if (offset1 - offset2 < d && offset2 > d) return true;
      }
    }
  }

  kpTOIInput input;
  // Zeroes every input field not set below.
  memset(static_cast<void*>(&input), 0, sizeof(input));
  input.proxyA = kpMakeShapeDistanceProxy(shape);
  input.proxyB = kpMakeShapeDistanceProxy(fastShape);
  input.sweepA.localCenter = bodySim->localCenter;
  // The target's own motion over the step, in origin-relative coordinates like the fast body's
  // sweep.
  input.sweepA.c1 = {bodySim->center0.x - origin.x, bodySim->center0.y - origin.y};
  input.sweepA.c2 = {bodySim->center.x - origin.x, bodySim->center.y - origin.y};
  input.sweepA.q1 = bodySim->rotation0;
  input.sweepA.q2 = bodySim->transform.q;
  input.sweepB = ctx->sweep;
  input.maxFraction = ctx->fraction;
  kpTOIOutput output = kpComputeTimeOfImpact(&input);

  if (isSensor) {
    // A sensor hit is recorded when it is no later than the current fraction but never shortens
    // it; kpSolveContinuous drops those not before the final fraction.
    if (output.fraction <= ctx->fraction && ctx->sensorCount < kMaxSensorHits) {
      ctx->sensorHits[ctx->sensorCount] = {shapeId, fastShape->id};
      ctx->sensorFractions[ctx->sensorCount] = output.fraction;
      ctx->sensorCount += 1;
    }
    return true;
  }

  float t = output.fraction;
  if (t < 0.0f) return true;
  // A fraction of exactly zero means the shapes already touch at the start of the step.
  if (t == 0.0f) {
    // Already overlapping at the start: sweep a core point of the shape
    // instead, so the body is not caught on what it already touches.
    kpVec2 centroid = kpGetShapeCentroid(fastShape);
    kpShapeExtent extent = kpComputeShapeExtent(fastShape, centroid);
    // A single point with a radius of a quarter of the shape's smallest extent, centred on its
    // centroid.
    input.proxyB = kpMakeProxy(&centroid, 1, 0.25f * extent.minExtent);
    output = kpComputeTimeOfImpact(&input);
    t = output.fraction;
    // Written as !(t > 0) so a NaN fraction is rejected too.
    if (!(t > 0.0f)) return true;
  }

  // The pre-solve callback can veto the hit; its point is shifted back to world coordinates.
  if (t < ctx->fraction) {
    bool keep = true;
    if ((shape->enablePreSolveEvents || fastShape->enablePreSolveEvents) && world->preContinuousFcn != nullptr) {
      kpVec2 point = {output.point.x + origin.x, output.point.y + origin.y};
      keep = world->preContinuousFcn(ShapeHandle(world, shape), ShapeHandle(world, fastShape), point, output.normal,
                                     world->preSolveContext);
    }
    if (keep) ctx->fraction = t;
  }
  return true;
}

// Sweeps one awake body given by its index in the awake set; sharedTrees is only handed on to the
// tree when a proxy is marked moved.
void kpSolveContinuous(kpWorld* world, int bodySimIndex, kpTaskContext* taskContext, float dt, bool sharedTrees) {
  kpSolverSet* awakeSet = world->solverSets.data + kp_awakeSet;
  kpBodySim* sim = awakeSet->bodySims.data + bodySimIndex;
  kpBody* body = world->bodies.data + sim->bodyId;
  bool isBullet = (sim->flags & kp_isBullet) != 0;

  // Every field is written before it is read, the sensor lists up to their
  // count; clearing the whole record cost more than the sweep of a body that
  // meets nothing.
  kpContinuousContext ctx;
  ctx.fastShape = nullptr;
  ctx.sensorCount = 0;
  // All sweep positions are relative to the body's centre at the start of the step.
  kpVec2 origin = sim->center0;
  kpSweep& sweep = ctx.sweep;
  sweep.localCenter = sim->localCenter;
  sweep.c1 = {sim->center0.x - origin.x, sim->center0.y - origin.y};
  sweep.c2 = {sim->center.x - origin.x, sim->center.y - origin.y};
  sweep.q1 = sim->rotation0;
  sweep.q2 = sim->transform.q;
  kpVec2 lc = sweep.localCenter;
  kpRot q1 = sweep.q1;
  kpRot q2 = sweep.q2;
  // Body origin at start and end: the centre minus the rotated local centre.
  kpTransform xf1 = {{sweep.c1.x - (q1.c * lc.x - q1.s * lc.y), sweep.c1.y - (q1.s * lc.x + q1.c * lc.y)}, q1};
  kpTransform xf2 = {{sweep.c2.x - (q2.c * lc.x - q2.s * lc.y), sweep.c2.y - (q2.s * lc.x + q2.c * lc.y)}, q2};
  ctx.world = world;
  ctx.fastBodySim = sim;
  ctx.origin = origin;
  ctx.fraction = 1.0f;

  // A body with no shapes commits its end pose as the next step's start.
  if (body->headShapeId == KP_NULL_INDEX) {
    sim->rotation0 = sim->transform.q;
    sim->center0 = sim->center;
    return;
  }

  // Categories are not filtered by the tree; the callback applies both filters.
  const uint64_t allCategories = ~uint64_t(0);
  kpDynamicTree* trees = world->broadPhase.trees;
  for (int shapeId = body->headShapeId; shapeId != KP_NULL_INDEX;) {
    kpShape* shape = world->shapes.data + shapeId;
    // The next id is read first, as the sensor branch below continues the loop.
    shapeId = shape->nextShapeId;

    kpVec2 centroid = shape->localCentroid;
    kpVec2 r1 = kpRotateVector(q1, centroid);
    kpVec2 r2 = kpRotateVector(q2, centroid);
    ctx.centroid1 = {r1.x + xf1.p.x, r1.y + xf1.p.y};
    ctx.centroid2 = {r2.x + xf2.p.x, r2.y + xf2.p.y};

    kpAABB endBox = kpComputeShapeAABB(shape, xf2);
    endBox.lowerBound = {endBox.lowerBound.x + origin.x, endBox.lowerBound.y + origin.y};
    endBox.upperBound = {endBox.upperBound.x + origin.x, endBox.upperBound.y + origin.y};
    // The query box covers the shape's stored box and its box at the end pose; the stored box is
    // then replaced by the end box, which the no-hit branch keeps.
    kpAABB queryBox = kpAABB_Union(shape->aabb, endBox);
    shape->aabb = endBox;

    // Sensor shapes of the fast body update their box but do not sweep.
    if (shape->sensorIndex != KP_NULL_INDEX) continue;
    ctx.fastShape = shape;
    // Ordinary fast bodies sweep only against static shapes; bullets also sweep against kinematic
    // and dynamic ones.
    kpDynamicTree_OverlapAABB(trees + kpStaticBody, queryBox, allCategories, kpContinuousQueryCallback, &ctx);
    if (isBullet) {
      kpDynamicTree_OverlapAABB(trees + kpKinematicBody, queryBox, allCategories, kpContinuousQueryCallback, &ctx);
      kpDynamicTree_OverlapAABB(trees + kpDynamicBody, queryBox, allCategories, kpContinuousQueryCallback, &ctx);
    }
  }

  if (ctx.fraction < 1.0f) {
    // Back to the pose at the time of impact.
    float t = ctx.fraction;
    float u = 1.0f - t;
    // Normalized linear blend of the two rotations. Example: q1 = (1,0), q2 = (0,1), t = 0.5 gives
    // (0.5,0.5), length 0.707, so q = (0.707,0.707).
    float c = q1.c * u + q2.c * t;
    float s = q1.s * u + q2.s * t;
    float length = kpSqrt(s * s + c * c);
    float inv = length > 0.0f ? 1.0f / length : 0.0f;
    kpRot q = {c * inv, s * inv};
    kpVec2 m = {sweep.c1.x * u + sweep.c2.x * t, sweep.c1.y * u + sweep.c2.y * t};
    kpVec2 center = {m.x + origin.x, m.y + origin.y};
    sim->center = center;
    // center0 and rotation0 equal the new pose so the next step starts from the impact pose.
    sim->center0 = center;
    sim->transform.q = q;
    sim->rotation0 = q;
    sim->transform.p = {(m.x - (lc.x * q.c - lc.y * q.s)) + origin.x, (m.y - (lc.x * q.s + lc.y * q.c)) + origin.y};
    sim->flags |= kp_hadTimeOfImpact;
    // Bullets sweep after finalizing has copied them for the narrow phase.
    kpWriteCollideBody(world->awakeCollideBodies.data + bodySimIndex, *sim);

    // The lost part of the step took no gravity.
    kpBodyState* state = awakeSet->bodyStates.data + bodySimIndex;
    // Removes the gravity of the unused part of the step. Example: dt = 1/60, t = 0.25,
    // gravityScale 1 takes off 0.75/60 of gravity from each unlocked velocity axis.
    float k = -(u * dt) * sim->gravityScale;
    kpVec2 g = world->gravity;
    if ((state->flags & kp_lockLinearX) == 0) state->linearVelocity.x = g.x * k + state->linearVelocity.x;
    if ((state->flags & kp_lockLinearY) == 0) state->linearVelocity.y = g.y * k + state->linearVelocity.y;

    // Move events report the impact pose, not the swept end pose.
    world->bodyMoveEvents.data[bodySimIndex].transform = sim->transform;

    float speculativeDistance = kpSpeculativeDistance();
    kpTransform transform = sim->transform;
    for (int shapeId = body->headShapeId; shapeId != KP_NULL_INDEX;) {
      kpShape* shape = world->shapes.data + shapeId;
      shapeId = shape->nextShapeId;
      // Boxes are rebuilt from the geometry at the impact pose, grown by the speculative distance.
      kpAABB box = kpComputeFatGeometryAABB(shape->type, shape->geometry, transform, speculativeDistance);
      shape->aabb = box;
      RefreshFatBox(world, sim, shape, box, isBullet, sharedTrees);
    }
  } else {
    // No hit: the end pose becomes the next step's start and the end boxes set above stay.
    sim->rotation0 = sim->transform.q;
    sim->center0 = sim->center;
    for (int shapeId = body->headShapeId; shapeId != KP_NULL_INDEX;) {
      kpShape* shape = world->shapes.data + shapeId;
      shapeId = shape->nextShapeId;
      RefreshFatBox(world, sim, shape, shape->aabb, isBullet, sharedTrees);
    }
  }

  for (int i = 0; i < ctx.sensorCount; ++i) {
    // Only sensors reached before the impact count; hits at or after the final fraction are
    // dropped.
    if (ctx.sensorFractions[i] < ctx.fraction) kpArray_Push(taskContext->sensorHits, ctx.sensorHits[i]);
  }
}

// Solves bullets startIndex to endIndex - 1, collecting sensor hits in the worker's own context.
void kpBulletBodyTask(int startIndex, int endIndex, int workerIndex, void* stepContext) {
  kpStepContext* context = static_cast<kpStepContext*>(stepContext);
  kpWorld* world = context->world;
  kpTaskContext* taskContext = world->taskContexts.data + workerIndex;
  for (int i = startIndex; i < endIndex; ++i) {
    kpSolveContinuous(world, context->bulletBodies[i], taskContext, context->dt, true);
  }
}

void kpFinishContinuous(kpWorld* world, kpStepContext* context) {
  uint64_t ticks = kpGetTicks();
  // The bullet list is filled during the step; its count is read once here.
  int bulletCount = context->bulletBodyCount.load();
  if (bulletCount > 0) {
    kpParallelFor(world, kpBulletBodyTask, bulletCount, 8, context);
  }

  // Serial: the tree follows the bullets' grown boxes. The list order depends
  // on timing, but enlarging only widens boxes and sets flags.
  kpDynamicTree* dynamicTree = world->broadPhase.trees + kpDynamicBody;
  kpBodySim* sims = world->solverSets.data[kp_awakeSet].bodySims.data;
  for (int i = 0; i < bulletCount; ++i) {
    kpBodySim* sim = sims + context->bulletBodies[i];
    // Only bullets whose sweep flagged a grown fat box need the tree changed.
    if ((sim->flags & kp_enlargeBounds) == 0) continue;
    sim->flags &= ~uint32_t(kp_enlargeBounds);
    kpBody* body = world->bodies.data + sim->bodyId;
    for (int shapeId = body->headShapeId; shapeId != KP_NULL_INDEX;) {
      kpShape* shape = world->shapes.data + shapeId;
      if (shape->proxyKey != KP_NULL_INDEX) {
        int proxyId = kpProxyId(shape->proxyKey);
        kpAABB treeBox = kpDynamicTree_GetProxyBounds(dynamicTree, proxyId);
        const kpAABB& fat = world->fatBoxes.data[shapeId];
        // The tree proxy is enlarged only when its box does not already hold the new fat box.
        if (!kpAABB_Contains(treeBox, fat)) kpDynamicTree_EnlargeProxy(dynamicTree, proxyId, fat);
      }
      shapeId = shape->nextShapeId;
    }
  }
  kpStackFree(&world->stack, context->bulletBodies);
  context->bulletBodies = nullptr;
  // The list and count are reset so the next step starts with no bullets.
  context->bulletBodyCount.store(0);
  world->profile.bullets = kpGetMilliseconds(ticks);

  // Continuous sensor hits, in worker order.
  for (int w = 0; w < world->workerCount; ++w) {
    kpTaskContext* taskContext = world->taskContexts.data + w;
    for (int i = 0; i < taskContext->sensorHits.count; ++i) {
      const kpSensorHit& hit = taskContext->sensorHits.data[i];
      kpShape* sensorShape = world->shapes.data + hit.sensorShapeId;
      kpSensor* sensor = world->sensors.data + sensorShape->sensorIndex;
      kpShapeRef ref = {};
      ref.shapeId = hit.visitorShapeId;
      // The visitor's generation is stored with its id in the sensor's hits.
      ref.generation = world->shapes.data[hit.visitorShapeId].generation;
      kpArray_Push(sensor->hits, ref);
    }
  }
}
