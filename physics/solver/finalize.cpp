// Finalizing the awake bodies, the events and sleep after the stages
// (finalize.h): parallel over the world's tasks rather than the solver's
// blocks, with merges in id order after it.
#include "physics/solver/finalize.h"

#include <cstdint>

#include "physics/collision/dynamic_tree_internal.h"
#include "physics/core/bitset.h"
#include "physics/core/task.h"
#include "physics/joints/joint.h"
#include "physics/solver/solver_context.h"
#include "physics/world/body.h"
#include "physics/world/broad_phase_pairs.h"
#include "physics/world/contact.h"
#include "physics/world/continuous.h"
#include "physics/world/island.h"
#include "physics/world/shape.h"
#include "physics/world/solver_set.h"
#include "physics/world/world.h"

namespace {

// The fewest bodies a finalize task takes.
constexpr int kFinalizeMinRange = 64;

bool FatBoxHolds(const kpAABB& fat, const kpAABB& box) {
  return !(box.lowerBound.x < fat.lowerBound.x || box.lowerBound.y < fat.lowerBound.y ||
           fat.upperBound.x < box.upperBound.x || fat.upperBound.y < box.upperBound.y);
}

// What a finalize task reads once for all of its bodies.
struct FinalizePass {
  kpStepContext* context;
  kpWorld* world;
  kpTaskContext* worker;
  float dt;
  float inv_dt;
  bool enableSleep;
  bool enableContinuous;
  bool shared;
};

// Where a body ends the step, and how far and fast it moved there, for the
// sleep and continuous tests.
struct BodyMotion {
  kpVec2 center;
  kpRot q;
  float sleepVelocity;
  float positionMotion;
};

// The body's new centre and rotation from its sub-steps' deltas, which start
// over for the next step.
BodyMotion TakeMotion(kpBodyState* t, const kpBodySim* s, const kpBody* b) {
  kpVec2 v = t->linearVelocity;
  float w = t->angularVelocity;
  // A blow-up is reported once, in the step it happens: from the next step
  // on the body's position is no longer finite either, and the body stays
  // quiet until it is set right again.
  if (!(kpIsValidFloat(v.x) && kpIsValidFloat(v.y) && kpIsValidFloat(w)) && kpIsValidVec2(s->center) &&
      kpIsValidFloat(s->transform.q.c) && kpIsValidFloat(s->transform.q.s)) {
    kpLog("unstable: %s\n", b->name);
  }

  kpVec2 dp = t->deltaPosition;
  kpVec2 center = {s->center.x + dp.x, s->center.y + dp.y};

  kpRot q = s->transform.q;
  kpRot dq = t->deltaRotation;
  float c = q.c * dq.c - q.s * dq.s;
  float sn = q.s * dq.c + q.c * dq.s;
  float length = kpSqrt(sn * sn + c * c);
  float invLength = length > 0.0f ? 1.0f / length : 0.0f;
  kpRot qn = {c * invLength, sn * invLength};

  // speed - w m for w < 0 and speed + m w otherwise is speed + m |w|: the
  // same sum, since subtracting adds the negation. |w| clears the sign bit
  // rather than testing it, which a tumbling body flips at random; that
  // differs from the test only for -0 (the sums come out equal: speed is
  // never -0) and NaN (which only meets comparisons below).
  float maxExtent = s->maxExtent;
  float speed = kpSqrt(v.x * v.x + v.y * v.y);
  float spin = maxExtent * __builtin_fabsf(w);
  float sleepVelocity = speed + spin;
  float positionMotion = spin + kpSqrt(dp.x * dp.x + dp.y * dp.y);

  t->deltaPosition = {0.0f, 0.0f};
  t->deltaRotation = {1.0f, 0.0f};
  return {center, qn, sleepVelocity, positionMotion};
}

// Writes the body's new transform to its sim and its move event, and clears
// the step's flags, force and torque. Returns the transform.
kpTransform PlaceBody(kpBodyState* t, kpBodySim* s, kpBody* b, kpBodyMoveEvent* event, int i, uint16_t worldId,
                      const BodyMotion& m) {
  kpVec2 center = m.center;
  kpRot qn = m.q;
  // Built in registers and written to the sim and the event from there:
  // reading the sim's transform back right after its fields were stored
  // would stall.
  kpVec2 lc = s->localCenter;
  kpTransform transform = {{center.x - (lc.x * qn.c - lc.y * qn.s), center.y - (lc.x * qn.s + lc.y * qn.c)}, qn};
  s->center = center;
  s->transform = transform;

  b->bodyMoveIndex = i;
  event->userData = b->userData;
  event->transform = transform;
  event->bodyId = {b->id + 1, worldId, b->generation};
  event->fellAsleep = false;

  s->flags &= ~uint32_t(kp_isFast | kp_isSpeedCapped | kp_hadTimeOfImpact);
  b->flags &= ~uint32_t(kp_isSpeedCapped | kp_hadTimeOfImpact);
  b->flags |= t->flags & kp_isSpeedCapped;
  t->flags &= ~uint32_t(kp_isSpeedCapped | kp_hadTimeOfImpact);
  s->force = {0.0f, 0.0f};
  s->torque = 0.0f;
  return transform;
}

// A resting body adds to its sleep time and may name its island to split; a
// moving one keeps its island awake and, when it moved too far for its size,
// is swept now or, as a bullet, queued for after the finalizing.
void RestOrSweep(const FinalizePass& pass, int i, kpBodySim* s, kpBody* b, const BodyMotion& m) {
  kpWorld* world = pass.world;
  kpTaskContext* worker = pass.worker;
  bool enableSleep = pass.enableSleep;
  float dt = pass.dt;
  kpVec2 center = m.center;
  kpRot qn = m.q;
  float sleepVelocity = m.sleepVelocity;
  float positionMotion = m.positionMotion;

  // Islands matter only to the sleep pass, which a world without sleep
  // skips: its bodies leave the island records alone. Every awake body has
  // an island; the guard keeps a body without one from indexing the island
  // array at -1.
  kpIsland* island = enableSleep && b->islandId != KP_NULL_INDEX ? world->islands.data + b->islandId : nullptr;
  uint32_t islandBit = island != nullptr ? uint32_t(island->localIndex) : 0;
  if (enableSleep && (b->flags & kp_enableSleepFlag) != 0 &&
      kpMaxFloat(sleepVelocity, 0.5f * pass.inv_dt * positionMotion) <= b->sleepThreshold) {
    s->center0 = center;
    s->rotation0 = qn;
    b->sleepTime = dt + b->sleepTime;
    if (island != nullptr && b->sleepTime < 0.5f) {
      kpSetBit(&worker->awakeIslandBitSet, islandBit);
    } else if (island != nullptr && island->constraintRemoveCount > 0) {
      if (b->sleepTime > worker->splitSleepTime ||
          (b->sleepTime == worker->splitSleepTime && b->islandId > worker->splitIslandId)) {
        worker->splitIslandId = b->islandId;
        worker->splitSleepTime = b->sleepTime;
      }
    }
  } else {
    b->sleepTime = 0.0f;
    if (b->type == kpDynamicBody && pass.enableContinuous &&
        kpMaxFloat(positionMotion, sleepVelocity * dt) > s->minExtent * b->safetyFactor) {
      s->flags |= kp_isFast;
      if ((s->flags & kp_isBullet) != 0) {
        int slot = pass.context->bulletBodyCount.fetch_add(1);
        pass.context->bulletBodies[slot] = i;
      } else {
        kpSolveContinuous(world, i, worker, dt, pass.shared);
      }
    } else {
      s->center0 = center;
      s->rotation0 = qn;
    }
    if (island != nullptr) kpSetBit(&worker->awakeIslandBitSet, islandBit);
  }
}

// Refits the boxes of a body that was not swept; a box that left its fat
// box gets a new one and marks its proxy moved for the next pair search.
void RefitShapeBoxes(const FinalizePass& pass, const kpBody* b, kpTransform transform, float speculativeDistance) {
  kpWorld* world = pass.world;
  bool shared = pass.shared;
  for (int shapeId = b->headShapeId; shapeId != KP_NULL_INDEX;) {
    kpShape* shape = world->shapes.data + shapeId;
    kpAABB box = kpComputeFatGeometryAABB(shape->type, shape->geometry, transform, speculativeDistance);
    shape->aabb = box;
    kpAABB& fat = world->fatBoxes.data[shapeId];
    if (!FatBoxHolds(fat, box) && shape->proxyKey != KP_NULL_INDEX) {
      float margin = shape->margin;
      fat = {{box.lowerBound.x - margin, box.lowerBound.y - margin},
             {margin + box.upperBound.x, margin + box.upperBound.y}};
      kpDynamicTree* tree = world->broadPhase.trees + kpProxyType(shape->proxyKey);
      kpDynamicTree_MarkProxyMovedInternal(tree, kpProxyId(shape->proxyKey), fat, shared);
    }
    shapeId = shape->nextShapeId;
  }
}

void FinalizeBodiesTask(int startIndex, int endIndex, int workerIndex, void* stepContext) {
  kpStepContext* context = static_cast<kpStepContext*>(stepContext);
  kpWorld* world = context->world;
  FinalizePass pass = {context,
                       world,
                       world->taskContexts.data + workerIndex,
                       context->dt,
                       context->inv_dt,
                       world->enableSleep,
                       world->enableContinuous,
                       context->sharedFinalize};
  kpBodyState* states = context->states;
  kpBodySim* sims = context->sims;
  kpBodyMoveEvent* moveEvents = world->bodyMoveEvents.data;
  float speculativeDistance = kpSpeculativeDistance();
  uint16_t worldId = world->worldId;
  kpCollideBody* collideBodies = world->awakeCollideBodies.data;

  for (int i = startIndex; i < endIndex; ++i) {
    kpBodyState* t = states + i;
    kpBodySim* s = sims + i;
    kpBody* b = world->bodies.data + s->bodyId;
    BodyMotion motion = TakeMotion(t, s, b);
    kpTransform transform = PlaceBody(t, s, b, moveEvents + i, i, worldId, motion);
    RestOrSweep(pass, i, s, b, motion);

    // After the sweep, which may have moved the body back.
    kpWriteCollideBody(collideBodies + i, *s);

    // A fast body's boxes were handled by its sweep.
    if ((s->flags & kp_isFast) != 0) continue;
    RefitShapeBoxes(pass, b, transform, speculativeDistance);
  }
}

// Calls fn(bit) for each set bit in ascending order.
template <typename Fn>
void ForEachSetBit(const kpBitSet* set, Fn fn) {
  for (uint32_t block = 0; block < set->blockCount; ++block) {
    uint64_t word = set->bits[block];
    while (word != 0) {
      uint32_t bit = uint32_t(__builtin_ctzll(word));
      fn(block * 64 + bit);
      word &= word - 1;
    }
  }
}

}  // namespace

void kpFinalizeBodies(kpWorld* world, kpStepContext* context, int awakeBodyCount) {
  int awakeIslandCount = world->solverSets.data[kp_awakeSet].islandSims.count;
  for (int w = 0; w < world->workerCount; ++w) {
    kpTaskContext* taskContext = world->taskContexts.data + w;
    taskContext->sensorHits.count = 0;
    kpSetBitCountAndClear(&taskContext->awakeIslandBitSet, uint32_t(awakeIslandCount));
    taskContext->splitIslandId = KP_NULL_INDEX;
    taskContext->splitSleepTime = 0.0f;
  }
  kpFinishTreeTask(world);
  int threads = kpMinInt(world->workerCount, world->workerCap);
  context->sharedFinalize = kpPlanParallelFor(awakeBodyCount, kFinalizeMinRange, threads).taskCount > 1;
  kpParallelFor(world, FinalizeBodiesTask, awakeBodyCount, kFinalizeMinRange, context);
}

void kpGatherJointEvents(kpWorld* world) {
  kpBitSet* merged = &world->taskContexts.data[0].jointEventBitSet;
  for (int w = 1; w < world->workerCount; ++w) kpInPlaceUnion(merged, &world->taskContexts.data[w].jointEventBitSet);
  ForEachSetBit(merged, [world](uint32_t jointId) {
    const kpJoint* joint = world->joints.data + jointId;
    kpJointEvent event = {};
    event.jointId = {int32_t(jointId) + 1, world->worldId, joint->generation};
    event.userData = joint->userData;
    kpArray_Push(world->jointEvents, event);
  });
}

void kpGatherHitEvents(kpWorld* world) {
  kpTaskContext* first = world->taskContexts.data + 0;
  bool any = false;
  for (int w = 0; w < world->workerCount; ++w) any = any || world->taskContexts.data[w].hasHitEvents;
  if (!any) return;
  for (int w = 1; w < world->workerCount; ++w) {
    kpTaskContext* worker = world->taskContexts.data + w;
    if (worker->hasHitEvents) kpInPlaceUnion(&first->hitEventBitSet, &worker->hitEventBitSet);
  }
  float threshold = world->hitEventThreshold;
  ForEachSetBit(&first->hitEventBitSet, [world, threshold](uint32_t contactId) {
    kpContact* contact = world->contacts.data + contactId;
    const kpContactSim* sim = kpGetContactSim(world, contact);
    const kpManifold& manifold = sim->manifold;
    float approachSpeed = threshold;
    int chosen = -1;
    for (int k = 0; k < manifold.pointCount; ++k) {
      float speed = -manifold.points[k].normalVelocity;
      if (speed > approachSpeed && manifold.points[k].totalNormalImpulse > 0.0f) {
        approachSpeed = speed;
        chosen = k;
      }
    }
    if (chosen < 0) return;

    kpBody* bodyA = world->bodies.data + contact->edges[0].bodyId;
    kpBody* bodyB = world->bodies.data + contact->edges[1].bodyId;
    const kpManifoldPoint& mp = manifold.points[chosen];
    kpVec2 point;
    if (bodyA->type != kpStaticBody && bodyB->type == kpStaticBody) {
      kpVec2 center = kpGetBodySim(world, bodyB)->center;
      point = {mp.anchorB.x + center.x, mp.anchorB.y + center.y};
    } else {
      kpVec2 center = kpGetBodySim(world, bodyA)->center;
      point = {mp.anchorA.x + center.x, mp.anchorA.y + center.y};
    }
    kpContactHitEvent event = {};
    event.shapeIdA = kpMakeShapeId(world, contact->shapeIdA);
    event.shapeIdB = kpMakeShapeId(world, contact->shapeIdB);
    event.contactId = kpMakeContactId(world, int(contactId));
    event.point = point;
    event.normal = manifold.normal;
    event.approachSpeed = approachSpeed;
    kpArray_Push(world->contactHitEvents, event);
  });
}

void kpSleepIslands(kpWorld* world) {
  // The longest resting time wins; among equal times the largest island id.
  float bestSleepTime = 0.0f;
  for (int w = 0; w < world->workerCount; ++w) {
    const kpTaskContext* worker = world->taskContexts.data + w;
    if (worker->splitIslandId == KP_NULL_INDEX) continue;
    if (worker->splitSleepTime > bestSleepTime ||
        (worker->splitSleepTime == bestSleepTime && worker->splitIslandId >= world->splitIslandId)) {
      world->splitIslandId = worker->splitIslandId;
      bestSleepTime = worker->splitSleepTime;
    }
  }

  kpBitSet* awakeIslands = &world->taskContexts.data[0].awakeIslandBitSet;
  for (int w = 1; w < world->workerCount; ++w) {
    kpInPlaceUnion(awakeIslands, &world->taskContexts.data[w].awakeIslandBitSet);
  }

  // Walking down keeps the swap removals of sleeping islands away from the
  // indices still to visit.
  int count = world->solverSets.data[kp_awakeSet].islandSims.count;
  for (int k = count - 1; k >= 0; --k) {
    if (kpGetBit(awakeIslands, uint32_t(k))) continue;
    int islandId = world->solverSets.data[kp_awakeSet].islandSims.data[k];
    kpTrySleepIsland(world, islandId);
  }
}
