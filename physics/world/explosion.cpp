// Explosions: every dynamic shape within radius + falloff of the position
// wakes its body and pushes it, in proportion to the width the shape shows
// the blast; the public call around it is in physics/api/world_query.cpp.
#include <cstring>

#include "physics/collision/shape_proxy.h"
#include "physics/world/body.h"
#include "physics/world/shape.h"
#include "physics/world/solver_set.h"
#include "physics/world/world.h"
#include "physics/world/world_query.h"

namespace {

// Passes the blast parameters through the dynamic tree query to ExplosionCallback.
struct ExplosionContext {
  kpWorld* world;
  kpVec2 position;
  float radius;
  float falloff;
  float impulsePerLength;
};

// Takes the blast position into the body's frame and measures its distance to the shape, including
// the shape's radius. Shapes beyond radius + falloff are skipped. So is a body that is still not
// awake after kpWakeBody.
bool ExplosionCallback(int proxyId, uint64_t userData, void* context) {
  (void)proxyId;
  ExplosionContext* ctx = static_cast<ExplosionContext*>(context);
  kpWorld* world = ctx->world;
  const kpShape* shape = world->shapes.data + int(userData);
  kpBody* body = world->bodies.data + shape->bodyId;
  kpTransform xf = kpGetBodyTransformQuick(world, body);
  kpVec2 c = kpInvTransformPoint(xf, ctx->position);

  kpDistanceInput input;
  memset(static_cast<void*>(&input), 0, sizeof(input));
  input.proxyA = kpMakeShapeDistanceProxy(shape);
  input.proxyB = kpMakeProxy(&c, 1, 0.0f);
  input.transform = kpTransform_identity;
  input.useRadii = true;
  kpSimplexCache cache = {};
  kpDistanceOutput output = kpComputeShapeDistance(&input, &cache, nullptr, 0);
  float d = output.distance;
  if (d > ctx->radius + ctx->falloff) return true;

  kpWakeBody(world, body);
  if (body->setIndex != kp_awakeSet) return true;

  // At distance zero the position is inside the shape, so the push points toward the shape's
  // centroid; otherwise it points toward the closest point. A near-zero direction falls back to
  // the local x axis.
  kpVec2 closest = d == 0.0f ? kpGetShapeCentroid(shape) : output.pointA;
  kpVec2 direction = {closest.x - c.x, closest.y - c.y};
  float lengthSquared = direction.x * direction.x + direction.y * direction.y;
  if (lengthSquared > 1.4210855e-12f) {
    float inv = 1.0f / kpSqrt(lengthSquared);
    direction = {direction.x * inv, direction.y * inv};
  } else {
    direction = {1.0f, 0.0f};
  }

  // The impulse grows with the shape's width seen across the push direction. Between radius and
  // radius + falloff it fades linearly: radius 2, falloff 1 and distance 2.5 give scale 0.5.
  float perimeter = kpGetShapeProjectedPerimeter(shape, {-direction.y, direction.x});
  float scale = 1.0f;
  if (d > ctx->radius && ctx->falloff > 0.0f) {
    scale = kpClampFloat((ctx->radius + ctx->falloff - d) / ctx->falloff, 0.0f, 1.0f);
  }
  float magnitude = (perimeter * ctx->impulsePerLength) * scale;
  kpVec2 rotated = kpRotateVector(xf.q, direction);
  kpVec2 impulse = {rotated.x * magnitude, rotated.y * magnitude};

  const kpBodySim* sim = kpGetBodySim(world, body);
  kpBodyState* state = kpGetBodyState(world, body);
  // The impulse acts at the closest point, so the arm from the center of mass adds spin. Angular
  // velocity changes by invInertia times the cross product of arm and impulse.
  kpVec2 arm = kpRotateVector(xf.q, {closest.x - sim->localCenter.x, closest.y - sim->localCenter.y});
  state->linearVelocity = {state->linearVelocity.x + sim->invMass * impulse.x,
                           state->linearVelocity.y + sim->invMass * impulse.y};
  state->angularVelocity = state->angularVelocity + sim->invInertia * (arm.x * impulse.y - arm.y * impulse.x);
  return true;
}

}  // namespace

// Queries only the dynamic tree, filtered by maskBits, with a square of half-width radius +
// falloff. The callback then drops shapes in the square's corners that lie farther than that
// distance.
void kpExplodeInternal(kpWorld* world, const kpExplosionDef& def) {
  kpVec2 position = def.position;
  float radius = def.radius;
  float falloff = def.falloff;
  ExplosionContext ctx = {world, position, radius, falloff, def.impulsePerLength};
  float extent = radius + falloff;
  kpAABB box = {{position.x - extent, position.y - extent}, {position.x + extent, position.y + extent}};
  kpDynamicTree_OverlapAABB(world->broadPhase.trees + kpDynamicBody, box, def.maskBits, ExplosionCallback, &ctx);
}
