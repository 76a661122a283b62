// World queries and casts over the three broad-phase trees: the tree
// callbacks that filter and test each candidate shape, and the searches that
// run them; the public calls around them are in physics/api/world_query.cpp.
//
// User callbacks may change the world (create or destroy bodies and shapes,
// rebuild the static tree), which can move the world's and the trees' arrays.
// So no pointer into them is kept across a user callback: each tree callback
// looks its shape up again, and the user callback is its last use of it.
#include "physics/world/world_query.h"

#include <cstring>

#include "physics/collision/shape_proxy.h"
#include "physics/world/body.h"
#include "physics/world/shape.h"
#include "physics/world/world.h"

namespace {

// Both category tests: the tree search itself only tests the first.
bool PassesFilter(const kpShape* shape, const kpQueryFilter& filter) {
  // Both tests must pass: the filter's mask must share a bit with the shape's category, and the
  // shape's mask with the filter's category. Filter category 0b01 and mask 0b10 against shape
  // category 0b10 and mask 0b01 passes; a shape mask of 0b10 fails.
  return (filter.maskBits & shape->filter.categoryBits) != 0 && (filter.categoryBits & shape->filter.maskBits) != 0;
}

// The transform of the shape's body relative to the query origin.
kpTransform ShiftedTransform(kpWorld* world, const kpShape* shape, kpVec2 origin) {
  // Query geometry is relative to origin, so the body's position is moved by -origin instead;
  // distances and casts then run in that local frame.
  kpTransform xf = kpGetBodyTransformQuick(world, world->bodies.data + shape->bodyId);
  xf.p = {xf.p.x - origin.x, xf.p.y - origin.y};
  return xf;
}

kpTreeStats Add(kpTreeStats a, kpTreeStats b) { return {a.nodeVisits + b.nodeVisits, a.leafVisits + b.leafVisits}; }

// The reverse direction: adds origin to a query-relative box to get the world box the trees are
// searched with.
kpAABB Shift(kpAABB box, kpVec2 origin) {
  return {{box.lowerBound.x + origin.x, box.lowerBound.y + origin.y},
          {box.upperBound.x + origin.x, box.upperBound.y + origin.y}};
}

// The proxy as queries use it: a count above the point array is cut to it,
// since the box, distance and cast code would otherwise read past it.
kpShapeProxy UsableProxy(const kpShapeProxy& proxy) {
  kpShapeProxy usable = proxy;
  usable.count = kpUsableProxyCount(proxy.count);
  return usable;
}

// Box of the proxy's points, the first starting both corners, grown by its radius.
kpAABB ProxyBox(const kpShapeProxy& proxy) {
  // Points (0,0) and (2,1) with radius 0.5 give (-0.5,-0.5)-(2.5,1.5).
  kpVec2 lower = proxy.points[0];
  kpVec2 upper = proxy.points[0];
  for (int i = 1; i < proxy.count; ++i) {
    lower = kpMin(lower, proxy.points[i]);
    upper = kpMax(upper, proxy.points[i]);
  }
  float r = proxy.radius;
  return {{lower.x - r, lower.y - r}, {upper.x + r, upper.y + r}};
}

// ---- Overlaps ------------------------------------------------------------------------------

struct OverlapContext {
  kpWorld* world;
  kpOverlapResultFcn* fcn;
  kpQueryFilter filter;
  void* userContext;
};

// Returning true keeps the search going. A shape failing the full filter is skipped without
// calling the user; otherwise the user's answer goes back to the tree.
bool TreeQueryCallback(int proxyId, uint64_t userData, void* context) {
  (void)proxyId;
  OverlapContext* ctx = static_cast<OverlapContext*>(context);
  kpWorld* world = ctx->world;
  int shapeId = int(userData);
  if (!PassesFilter(world->shapes.data + shapeId, ctx->filter)) return true;
  return ctx->fcn(kpMakeShapeId(world, shapeId), ctx->userContext);
}

struct ShapeOverlapContext {
  kpWorld* world;
  kpOverlapResultFcn* fcn;
  kpQueryFilter filter;
  kpShapeProxy proxy;
  kpVec2 origin;
  void* userContext;
};

bool TreeOverlapCallback(int proxyId, uint64_t userData, void* context) {
  (void)proxyId;
  ShapeOverlapContext* ctx = static_cast<ShapeOverlapContext*>(context);
  kpWorld* world = ctx->world;
  int shapeId = int(userData);
  const kpShape* shape = world->shapes.data + shapeId;
  if (!PassesFilter(shape, ctx->filter)) return true;

  kpDistanceInput input;
  // Zeroed so any field not set below starts at zero.
  memset(static_cast<void*>(&input), 0, sizeof(input));
  input.proxyA = ctx->proxy;
  input.proxyB = kpMakeShapeDistanceProxy(shape);
  input.transform = ShiftedTransform(world, shape, ctx->origin);
  input.useRadii = true;
  // A fresh cache per candidate, so no simplex from another shape is reused.
  kpSimplexCache cache = {};
  kpDistanceOutput output = kpComputeShapeDistance(&input, &cache, nullptr, 0);
  // Shapes closer than a tenth of the linear slop, radii included, count as overlapping; farther
  // ones are passed over.
  float tolerance = kpLinearSlop() * 0.1f;
  if (output.distance > tolerance) return true;
  return ctx->fcn(kpMakeShapeId(world, shapeId), ctx->userContext);
}

// ---- Casts ---------------------------------------------------------------------------------

struct CastContext {
  kpWorld* world;
  kpCastResultFcn* fcn;
  kpQueryFilter filter;
  kpVec2 origin;
  float fraction;  // the query fraction: the last accepted callback result
  kpShapeCastInput shapeInput;
  void* userContext;
};

// Hands a hit to the user callback and keeps its result when it lies in [0, 1].
float ReportHit(CastContext* ctx, int shapeId, const kpCastOutput& output) {
  // The hit point comes back from the origin-relative frame to world coordinates for the user.
  kpVec2 point = {output.point.x + ctx->origin.x, output.point.y + ctx->origin.y};
  float fraction =
      ctx->fcn(kpMakeShapeId(ctx->world, shapeId), point, output.normal, output.fraction, ctx->userContext);
  // A result outside [0, 1], such as the -1 of kpRayCastClosestFcn, leaves the query fraction
  // where it was but is still handed back to the tree.
  if (0.0f <= fraction && fraction <= 1.0f) ctx->fraction = fraction;
  return fraction;
}

float RayCastCallback(const kpRayCastInput& input, int proxyId, uint64_t userData, void* context) {
  (void)proxyId;
  CastContext* ctx = static_cast<CastContext*>(context);
  kpWorld* world = ctx->world;
  int shapeId = int(userData);
  const kpShape* shape = world->shapes.data + shapeId;
  // Skipped shapes return the tree's current maxFraction, so they do not shorten the ray.
  if (!PassesFilter(shape, ctx->filter)) return input.maxFraction;

  // The ray starts at zero because the shape's transform was shifted by the origin; translation
  // and the current maxFraction come from the tree.
  kpRayCastInput local = {{0.0f, 0.0f}, input.translation, input.maxFraction};
  kpCastOutput output = kpRayCastShape(&local, shape, ShiftedTransform(world, shape, ctx->origin));
  if (!output.hit) return input.maxFraction;
  return ReportHit(ctx, shapeId, output);
}

float ShapeCastCallback(const kpBoxCastInput& input, int proxyId, uint64_t userData, void* context) {
  (void)proxyId;
  CastContext* ctx = static_cast<CastContext*>(context);
  kpWorld* world = ctx->world;
  int shapeId = int(userData);
  const kpShape* shape = world->shapes.data + shapeId;
  if (!PassesFilter(shape, ctx->filter)) return input.maxFraction;

  // A copy of the query's shape input, clipped to the tree's current maxFraction so the cast runs
  // only as far as the tree is still searching.
  kpShapeCastInput local = ctx->shapeInput;
  local.maxFraction = input.maxFraction;
  kpCastOutput output = kpShapeCastShape(&local, shape, ShiftedTransform(world, shape, ctx->origin));
  if (!output.hit) return input.maxFraction;
  return ReportHit(ctx, shapeId, output);
}

float MoverCastCallback(const kpBoxCastInput& input, int proxyId, uint64_t userData, void* context) {
  (void)proxyId;
  CastContext* ctx = static_cast<CastContext*>(context);
  kpWorld* world = ctx->world;
  const kpShape* shape = world->shapes.data + int(userData);
  // Unlike the other cast callbacks, a skipped shape returns the query fraction, and no user
  // callback is involved.
  if (!PassesFilter(shape, ctx->filter)) return ctx->fraction;

  kpShapeCastInput local = ctx->shapeInput;
  local.maxFraction = input.maxFraction;
  kpCastOutput output = kpShapeCastShape(&local, shape, ShiftedTransform(world, shape, ctx->origin));
  // A miss leaves the fraction 0; a mover that starts touching the shape is
  // not stopped by it either.
  if (output.fraction != 0.0f) {
    // A hit replaces the query fraction and is returned so the tree's search is clipped to it.
    ctx->fraction = output.fraction;
    return output.fraction;
  }
  return ctx->fraction;
}

float kpRayCastClosestFcn(kpShapeId shapeId, kpVec2 point, kpVec2 normal, float fraction, void* context) {
  // A ray that starts inside a shape does not report it.
  if (fraction == 0.0f) return -1.0f;
  // Each accepted hit overwrites the result and its fraction is returned to clip the ray, so the
  // result left at the end is the nearest hit reported.
  kpRayResult* result = static_cast<kpRayResult*>(context);
  result->shapeId = shapeId;
  result->point = point;
  result->normal = normal;
  result->fraction = fraction;
  result->hit = true;
  return fraction;
}

// ---- Mover collision --------------------------------------------------------------------------

struct CollideContext {
  kpWorld* world;
  kpPlaneResultFcn* fcn;
  kpQueryFilter filter;
  kpCapsule mover;
  kpVec2 origin;
  void* userContext;
};

bool TreeCollideCallback(int proxyId, uint64_t userData, void* context) {
  (void)proxyId;
  CollideContext* ctx = static_cast<CollideContext*>(context);
  kpWorld* world = ctx->world;
  int shapeId = int(userData);
  const kpShape* shape = world->shapes.data + shapeId;
  if (!PassesFilter(shape, ctx->filter)) return true;
  // The mover capsule is tested against the shape in the origin-relative frame.
  kpPlaneResult result = kpCollideMover(&ctx->mover, shape, ShiftedTransform(world, shape, ctx->origin));
  if (!result.hit) return true;
  kpVec2 n = result.plane.normal;
  // Results whose plane normal is not near unit length are dropped, because |1 - |n|²| must be
  // below the tolerance. A zero normal gives 1 and is skipped.
  if (!(kpAbsFloat(1.0f - (n.y * n.y + n.x * n.x)) < 1.1920929e-5f)) return true;
  return ctx->fcn(kpMakeShapeId(world, shapeId), &result, ctx->userContext);
}

// Centers (0,0) and (2,0) with radius 0.5 give (-0.5,-0.5)-(2.5,0.5).
kpAABB CapsuleBox(const kpCapsule& mover) {
  float r = mover.radius;
  kpVec2 lower = kpMin(mover.center1, mover.center2);
  kpVec2 upper = kpMax(mover.center1, mover.center2);
  return {{lower.x - r, lower.y - r}, {upper.x + r, upper.y + r}};
}

}  // namespace

// Casts the ray through the trees in order; the query fraction shortens the
// ray for the later trees, and 0 ends the search.
kpTreeStats kpCastRayInternal(kpWorld* world, kpVec2 origin, kpVec2 translation, const kpQueryFilter& filter,
                              kpCastResultFcn* fcn, void* userContext, kpTreeStats* perTree) {
  CastContext ctx;
  memset(static_cast<void*>(&ctx), 0, sizeof(ctx));
  ctx.world = world;
  ctx.fcn = fcn;
  ctx.filter = filter;
  ctx.origin = origin;
  // Fraction 1 is the whole translation; the user's accepted results bring it down.
  ctx.fraction = 1.0f;
  ctx.userContext = userContext;

  // The tree sees the ray in world coordinates, while the callbacks cast it from zero in the
  // shifted frame.
  kpRayCastInput input = {origin, translation, 1.0f};
  kpTreeStats stats = {0, 0};
  for (int i = 0; i < kpBodyTypeCount; ++i) {
    kpTreeStats treeStats =
        kpDynamicTree_CastRay(world->broadPhase.trees + i, input, filter.maskBits, RayCastCallback, &ctx);
    // perTree is written only for trees searched; after an early stop the later entries keep what
    // the caller put there.
    if (perTree != nullptr) perTree[i] = treeStats;
    stats = Add(stats, treeStats);
    // A query fraction of 0 leaves no ray to cast, so later trees are skipped; otherwise the next
    // tree starts from the shortened ray.
    if (ctx.fraction == 0.0f) break;
    input.maxFraction = ctx.fraction;
  }
  return stats;
}

kpTreeStats kpOverlapAABBInternal(kpWorld* world, kpVec2 origin, const kpAABB& aabb, const kpQueryFilter& filter,
                                  kpOverlapResultFcn* fcn, void* context) {
  kpTreeStats stats = {0, 0};
  OverlapContext ctx = {world, fcn, filter, context};
  kpAABB box = Shift(aabb, origin);
  for (int i = 0; i < kpBodyTypeCount; ++i) {
    // Every tree is searched; the loop does not look at what the user callback returned.
    stats = Add(stats,
                kpDynamicTree_OverlapAABB(world->broadPhase.trees + i, box, filter.maskBits, TreeQueryCallback, &ctx));
  }
  return stats;
}

kpTreeStats kpOverlapShapeInternal(kpWorld* world, kpVec2 origin, const kpShapeProxy& proxy,
                                   const kpQueryFilter& filter, kpOverlapResultFcn* fcn, void* context) {
  kpTreeStats stats = {0, 0};
  ShapeOverlapContext ctx;
  memset(static_cast<void*>(&ctx), 0, sizeof(ctx));
  ctx.world = world;
  ctx.fcn = fcn;
  ctx.filter = filter;
  // The proxy's count is cut before both the box and the distance tests use it.
  ctx.proxy = UsableProxy(proxy);
  ctx.origin = origin;
  ctx.userContext = context;
  kpAABB box = Shift(ProxyBox(ctx.proxy), origin);
  for (int i = 0; i < kpBodyTypeCount; ++i) {
    stats = Add(
        stats, kpDynamicTree_OverlapAABB(world->broadPhase.trees + i, box, filter.maskBits, TreeOverlapCallback, &ctx));
  }
  return stats;
}

kpRayResult kpCastRayClosestInternal(kpWorld* world, kpVec2 origin, kpVec2 translation, const kpQueryFilter& filter) {
  kpRayResult result;
  // Zeroed so a miss returns hit false; the visits from all trees searched are added into the
  // result.
  memset(static_cast<void*>(&result), 0, sizeof(result));
  kpTreeStats perTree[kpBodyTypeCount] = {};
  kpCastRayInternal(world, origin, translation, filter, kpRayCastClosestFcn, &result, perTree);
  for (const kpTreeStats& treeStats : perTree) {
    result.nodeVisits += treeStats.nodeVisits;
    result.leafVisits += treeStats.leafVisits;
  }
  return result;
}

kpTreeStats kpCastShapeInternal(kpWorld* world, kpVec2 origin, const kpShapeProxy& proxy, kpVec2 translation,
                                const kpQueryFilter& filter, kpCastResultFcn* fcn, void* context) {
  kpTreeStats stats = {0, 0};
  CastContext ctx;
  memset(static_cast<void*>(&ctx), 0, sizeof(ctx));
  ctx.world = world;
  ctx.fcn = fcn;
  ctx.filter = filter;
  ctx.origin = origin;
  ctx.fraction = 1.0f;
  ctx.userContext = context;
  ctx.shapeInput.proxy = UsableProxy(proxy);
  ctx.shapeInput.translation = translation;
  ctx.shapeInput.maxFraction = 1.0f;
  // Shape casts may not encroach; the mover cast below sets it true.
  ctx.shapeInput.canEncroach = false;

  kpBoxCastInput input = {Shift(ProxyBox(ctx.shapeInput.proxy), origin), translation, 1.0f};
  for (int i = 0; i < kpBodyTypeCount; ++i) {
    stats =
        Add(stats, kpDynamicTree_CastBox(world->broadPhase.trees + i, input, filter.maskBits, ShapeCastCallback, &ctx));
    if (ctx.fraction == 0.0f) break;
    input.maxFraction = ctx.fraction;
  }
  return stats;
}

float kpCastMoverInternal(kpWorld* world, kpVec2 origin, const kpCapsule& mover, kpVec2 translation,
                          const kpQueryFilter& filter) {
  CastContext ctx;
  memset(static_cast<void*>(&ctx), 0, sizeof(ctx));
  ctx.world = world;
  ctx.filter = filter;
  ctx.origin = origin;
  ctx.fraction = 1.0f;
  // The capsule's two centers, read from center1 onward, become a two-point proxy with its radius.
  ctx.shapeInput.proxy = kpMakeProxy(&mover.center1, 2, mover.radius);
  ctx.shapeInput.translation = translation;
  ctx.shapeInput.maxFraction = 1.0f;
  ctx.shapeInput.canEncroach = true;

  kpBoxCastInput input = {Shift(CapsuleBox(mover), origin), translation, 1.0f};
  for (int i = 0; i < kpBodyTypeCount; ++i) {
    // The tree stats are not kept; only the final fraction matters.
    kpDynamicTree_CastBox(world->broadPhase.trees + i, input, filter.maskBits, MoverCastCallback, &ctx);
    if (ctx.fraction == 0.0f) break;
    input.maxFraction = ctx.fraction;
  }
  // 1 when nothing blocks the mover over its whole translation.
  return ctx.fraction;
}

void kpCollideMoverInternal(kpWorld* world, kpVec2 origin, const kpCapsule& mover, const kpQueryFilter& filter,
                            kpPlaneResultFcn* fcn, void* context) {
  CollideContext ctx = {world, fcn, filter, mover, origin, context};
  kpAABB box = Shift(CapsuleBox(mover), origin);
  for (int i = 0; i < kpBodyTypeCount; ++i) {
    // Each tree is searched over the capsule's world box, and the callback does the exact test per
    // candidate.
    kpDynamicTree_OverlapAABB(world->broadPhase.trees + i, box, filter.maskBits, TreeCollideCallback, &ctx);
  }
}
