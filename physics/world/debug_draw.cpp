// Debug drawing of a world through the callbacks of a kpDebugDraw. The shapes
// come from the three trees; each body, joint, contact and island they lead
// to is drawn once per call, in ascending body id, marked in the world's
// debug bit sets.
#include <cfloat>
#include <cstdio>

#include "physics/world/body.h"
#include "physics/world/contact.h"
#include "physics/diagnostics_api.h"
#include "physics/joints/joint.h"
#include "physics/joints/joint_solver.h"
#include "physics/world/shape.h"
#include "physics/world/solver_set.h"
#include "physics/world/world.h"

namespace {

// Carries the world and the draw callbacks through the tree query's void* context, since
// DrawQueryCallback receives nothing else.
struct DrawContext {
  kpWorld* world;
  kpDebugDraw* draw;
};

// Picks a color by the first case that matches, in a fixed priority. A custom material color wins,
// then a dynamic body with zero mass, a disabled body, a sensor shape, a body that had a time of
// impact, an awake bullet, a speed-capped body and a fast body. Only after these do the body type
// and sleep state decide. So a sleeping dynamic body with mass and none of these flags falls
// through to the last color.
uint32_t ShapeColor(const kpShape* shape, const kpBody* body, const kpBodySim* sim) {
  if (shape->material.customColor != 0) return shape->material.customColor;
  bool awake = body->setIndex == kp_awakeSet;
  if (body->type == kpDynamicBody && body->mass == 0.0f) return 0xff0000;
  if (body->setIndex == kp_disabledSet) return 0x708090;
  if (shape->sensorIndex != KP_NULL_INDEX) return 0xf5deb3;
  if ((sim->flags & kp_hadTimeOfImpact) != 0) return 0x00ff00;
  if ((body->flags & kp_isBullet) != 0 && awake) return 0x40e0d0;
  if ((body->flags & kp_isSpeedCapped) != 0) return 0xffff00;
  if ((sim->flags & kp_isFast) != 0) return 0xfa8072;
  if (body->type == kpStaticBody) return 0x98fb98;
  if (body->type == kpKinematicBody) return 0x4169e1;
  if (awake) return 0xffc0cb;
  return 0x808080;
}

// Draws one shape in world space under xf. Capsule and segment points are transformed here, while
// circles and polygons pass the transform to their callback. A shape type without a case draws
// nothing.
void DrawShape(kpDebugDraw* draw, const kpShape* shape, kpTransform xf, uint32_t color) {
  const kpShapeGeometry& g = shape->geometry;
  void* context = draw->context;
  switch (shape->type) {
    case kpCapsuleShape:
      draw->drawSolidCapsuleFcn(kpTransformPoint(xf, g.capsule.center1), kpTransformPoint(xf, g.capsule.center2),
                                g.capsule.radius, color, context);
      break;
    case kpCircleShape:
      draw->drawSolidCircleFcn(xf, g.circle.center, g.circle.radius, color, context);
      break;
    case kpPolygonShape:
      draw->drawSolidPolygonFcn(xf, g.polygon.vertices, g.polygon.count, g.polygon.radius, color, context);
      break;
    case kpSegmentShape:
      draw->drawSegmentFcn(kpTransformPoint(xf, g.segment.point1), kpTransformPoint(xf, g.segment.point2), color,
                           context);
      break;
    // A chain segment also gets a point at its second end. With drawChainNormals it gets a short
    // normal from its midpoint. The normal is the edge direction turned clockwise, (e.y, -e.x).
    // Its length scales with length units per meter: 0.2 at one unit per meter.
    case kpChainSegmentShape: {
      kpVec2 p1 = kpTransformPoint(xf, g.chainSegment.segment.point1);
      kpVec2 p2 = kpTransformPoint(xf, g.chainSegment.segment.point2);
      draw->drawSegmentFcn(p1, p2, color, context);
      draw->drawPointFcn(p2, 4.0f, color, context);
      if (draw->drawChainNormals) {
        kpVec2 e = {p2.x - p1.x, p2.y - p1.y};
        kpVec2 n = kpNormalize({e.y, -e.x});
        float length = 0.2f * kpGetLengthUnitsPerMeter();
        kpVec2 middle = {0.5f * p1.x + 0.5f * p2.x, 0.5f * p1.y + 0.5f * p2.y};
        draw->drawSegmentFcn(middle, {middle.x + length * n.x, middle.y + length * n.y}, 0x98fb98, context);
      }
      break;
    }
    default:
      break;
  }
}

// Runs for each shape whose fat box overlaps the drawing bounds. It marks the shape's body in
// debugBodySet, so kpWorld_Draw visits that body once however many of its shapes were found. It
// then draws the shape and its fat box. Returning true keeps the query going.
bool DrawQueryCallback(int proxyId, uint64_t userData, void* context) {
  (void)proxyId;
  DrawContext* ctx = static_cast<DrawContext*>(context);
  kpWorld* world = ctx->world;
  kpDebugDraw* draw = ctx->draw;
  const kpShape* shape = world->shapes.data + int(userData);
  kpBody* body = world->bodies.data + shape->bodyId;
  kpSetBit(&world->debugBodySet, uint32_t(body->id));
  if (draw->drawShapes) {
    const kpBodySim* sim = kpGetBodySim(world, body);
    DrawShape(draw, shape, sim->transform, ShapeColor(shape, body, sim));
  }
  if (draw->drawBounds) draw->drawBoundsFcn(world->fatBoxes.data[shape->id], 0xffd700, draw->context);
  return true;
}

kpVec2 Offset(kpVec2 p, kpVec2 d) { return {p.x + d.x, p.y + d.y}; }

// Places each manifold point at a body center plus that body's anchor, on side A or side B as
// useContactAnchorA selects. The point style is the graph color when that view is on and the
// contact has a color, drawn larger for the overflow color. Otherwise there is one style for
// points separated beyond linear slop, one for persisted points and one for new points.
void DrawContactPoints(kpWorld* world, kpDebugDraw* draw, kpContact* contact) {
  const kpManifold& manifold = kpGetContactSim(world, contact)->manifold;
  void* context = draw->context;
  kpVec2 centerA = kpGetBodySim(world, world->bodies.data + contact->edges[0].bodyId)->center;
  kpVec2 centerB = kpGetBodySim(world, world->bodies.data + contact->edges[1].bodyId)->center;
  kpVec2 normal = manifold.normal;
  char text[32];
  for (int i = 0; i < manifold.pointCount; ++i) {
    const kpManifoldPoint& point = manifold.points[i];
    kpVec2 p = draw->useContactAnchorA ? Offset(centerA, point.anchorA) : Offset(centerB, point.anchorB);

    if (draw->drawGraphColors && contact->colorIndex != KP_NULL_INDEX) {
      float size = contact->colorIndex == KP_OVERFLOW_INDEX ? 7.5f : 5.0f;
      draw->drawPointFcn(p, size, kpGetGraphColor(contact->colorIndex), context);
    } else if (point.separation > kpLinearSlop()) {
      draw->drawPointFcn(p, 5.0f, 0xdcdcdc, context);
    } else if (point.persisted) {
      draw->drawPointFcn(p, 5.0f, 0x0000ff, context);
    } else {
      draw->drawPointFcn(p, 10.0f, 0x008000, context);
    }

    // Contact normals and contact forces exclude each other, and normals win when both are set.
    // The force is half the total normal impulse times inv_dt: impulse 2 at inv_dt 60 gives 60,
    // drawn forceScale times that long.
    if (draw->drawContactNormals) {
      draw->drawSegmentFcn(p, {p.x + 0.3f * normal.x, p.y + 0.3f * normal.y}, 0x696969, context);
      snprintf(text, sizeof(text), " %.2f", double(point.separation));
      draw->drawStringFcn(p, text, 0xffffff, context);
    } else if (draw->drawContactForces) {
      float force = 0.5f * point.totalNormalImpulse * world->inv_dt;
      float length = draw->forceScale * force;
      draw->drawSegmentFcn(p, {p.x + length * normal.x, p.y + length * normal.y}, 0xff00ff, context);
      snprintf(text, sizeof(text), "%.1f", double(force));
      draw->drawStringFcn(p, text, 0xffffff, context);
    }
    if (draw->drawContactFeatures) {
      snprintf(text, sizeof(text), "%d", int(point.id));
      draw->drawStringFcn(p, text, 0xffa500, context);
    }
    // Friction is drawn along the tangent, which is the normal turned clockwise. Its length comes
    // from tangentImpulse times half of world->inv_h.
    if (draw->drawFrictionForces) {
      kpVec2 tangent = {normal.y, -normal.x};
      float force = point.tangentImpulse * 0.5f * world->inv_h;
      float length = draw->forceScale * force;
      draw->drawSegmentFcn(p, {p.x + length * tangent.x, p.y + length * tangent.y}, 0xffff00, context);
      snprintf(text, sizeof(text), "%.1f", double(force));
      draw->drawStringFcn(p, text, 0xffffff, context);
    }
  }
}

// Unions the fat boxes of every shape of every body in the island, starting from an inverted box
// so the first union yields the first box. An island whose bodies have no shapes draws nothing.
void DrawIsland(kpWorld* world, kpDebugDraw* draw, int islandId) {
  const kpIsland* island = world->islands.data + islandId;
  kpAABB box = {{FLT_MAX, FLT_MAX}, {-FLT_MAX, -FLT_MAX}};
  bool found = false;
  for (int i = 0; i < island->bodyIds.count; ++i) {
    const kpBody* body = world->bodies.data + island->bodyIds.data[i];
    for (int shapeId = body->headShapeId; shapeId != KP_NULL_INDEX; shapeId = world->shapes.data[shapeId].nextShapeId) {
      box = kpAABB_Union(box, world->fatBoxes.data[shapeId]);
      found = true;
    }
  }
  if (found) draw->drawBoundsFcn(box, 0xff4500, draw->context);
}

void DrawBody(kpWorld* world, kpDebugDraw* draw, kpBody* body) {
  void* context = draw->context;
  const kpBodySim* sim = kpGetBodySim(world, body);
  kpRot q = sim->transform.q;
  // The label sits at the center of mass, offset by (0.1, 0.1) in the body's rotated frame. Name
  // and mass text share this spot.
  kpVec2 labelAt = Offset(sim->center, kpRotateVector(q, {0.1f, 0.1f}));

  if (draw->drawBodyNames && body->name[0] != 0) draw->drawStringFcn(labelAt, body->name, 0xf5f5f5, context);

  if (draw->drawMass && body->type == kpDynamicBody) {
    draw->drawSegmentFcn(sim->center0, sim->center, 0xf5f5f5, context);
    draw->drawTransformFcn({sim->center, q}, context);
    char text[32];
    snprintf(text, sizeof(text), "  %.2f", double(body->mass));
    draw->drawStringFcn(labelAt, text, 0xffffff, context);
  }

  if (draw->drawJoints) {
    // A joint key holds the joint index shifted left once, with the body's edge side in the low
    // bit. The next key is read before any skip, so the walk goes on past joints already drawn.
    // debugJointSet keeps a joint shared by two drawn bodies from being drawn twice.
    for (int jointKey = body->headJointKey; jointKey != KP_NULL_INDEX;) {
      kpJoint* joint = world->joints.data + (jointKey >> 1);
      jointKey = joint->edges[jointKey & 1].nextKey;
      if (kpGetBit(&world->debugJointSet, uint32_t(joint->jointId))) continue;
      kpDrawJoint(draw, world, joint);
      kpSetBit(&world->debugJointSet, uint32_t(joint->jointId));
    }
  }

  // Contacts are walked only from dynamic bodies, with the same key layout and the same once-only
  // marking in debugContactSet.
  if (draw->drawContacts && body->type == kpDynamicBody) {
    for (int contactKey = body->headContactKey; contactKey != KP_NULL_INDEX;) {
      kpContact* contact = world->contacts.data + (contactKey >> 1);
      contactKey = contact->edges[contactKey & 1].nextKey;
      if (kpGetBit(&world->debugContactSet, uint32_t(contact->contactId))) continue;
      DrawContactPoints(world, draw, contact);
      kpSetBit(&world->debugContactSet, uint32_t(contact->contactId));
    }
  }

  // Each island is drawn once, by the first of its bodies to be visited.
  if (draw->drawIslands && body->islandId != KP_NULL_INDEX &&
      !kpGetBit(&world->debugIslandSet, uint32_t(body->islandId))) {
    DrawIsland(world, draw, body->islandId);
    kpSetBit(&world->debugIslandSet, uint32_t(body->islandId));
  }
}

}  // namespace

// Does nothing while the world is locked. Each debug bit set is sized to its id pool's next index
// and cleared, so every live id fits and no mark from an earlier call remains. The shapes within
// the drawing bounds are gathered from the tree of each body type. Bodies are then drawn in
// ascending id by scanning the marked bits.
void kpWorld_Draw(kpWorldId worldId, kpDebugDraw* draw) {
  kpWorld* world = kpGetWorldFromId(worldId);
  if (world->locked) return;

  kpSetBitCountAndClear(&world->debugBodySet, uint32_t(world->bodyIdPool.nextIndex));
  kpSetBitCountAndClear(&world->debugJointSet, uint32_t(world->jointIdPool.nextIndex));
  kpSetBitCountAndClear(&world->debugContactSet, uint32_t(world->contactIdPool.nextIndex));
  kpSetBitCountAndClear(&world->debugIslandSet, uint32_t(world->islandIdPool.nextIndex));

  DrawContext ctx = {world, draw};
  for (int i = 0; i < kpBodyTypeCount; ++i) {
    kpDynamicTree_OverlapAABBAll(world->broadPhase.trees + i, draw->drawingBounds, DrawQueryCallback, &ctx);
  }

  const kpBitSet* marked = &world->debugBodySet;
  for (uint32_t block = 0; block < marked->blockCount; ++block) {
    uint64_t word = marked->bits[block];
    // Each pass takes the lowest set bit, whose index is the word's trailing-zero count: word
    // 0b1000 in block 2 gives body 2*64+3 = 131. word & (word - 1) then clears that bit.
    while (word != 0) {
      uint32_t bodyId = block * 64 + uint32_t(__builtin_ctzll(word));
      word &= word - 1;
      DrawBody(world, draw, world->bodies.data + bodyId);
    }
  }
}
