// Stepping a world: the broad-phase pair update, the narrow phase, the touching changes in
// contact-id order, the solver, the sensors and the end-of-step bookkeeping.
#include "physics/world_api.h"

#include "physics/world/body.h"
#include "physics/world/broad_phase_pairs.h"
#include "physics/world/constraint_graph.h"
#include "physics/world/contact.h"
#include "physics/world/island.h"
#include "physics/solver/scheduler.h"
#include "physics/world/sensor.h"
#include "physics/world/shape.h"
#include "physics/solver/solver.h"
#include "physics/world/solver_set.h"
#include "physics/core/task.h"
#include "physics/timer.h"
#include "physics/world/world.h"

namespace {

// The narrow phase's copy of the body a contact's cached index names: the
// awake index when 0 or more, static index k as -2 - k, and -1 for a body in
// neither set, copied from its sim into `scratch`.
const kpCollideBody* ContactBody(kpWorld* world, int simIndex, int shapeId, kpCollideBody* scratch) {
  // Awake contacts cache the awake index directly, so this is a plain array lookup with no
  // per-body work.
  if (simIndex >= 0) return world->awakeCollideBodies.data + simIndex;
  // A body in neither array has no cached copy, so it is found through the shape's body id and
  // written into `scratch`, which must outlive every use of the returned pointer.
  if (simIndex == KP_NULL_INDEX) {
    kpBody* body = world->bodies.data + world->shapes.data[shapeId].bodyId;
    kpWriteCollideBody(scratch, *kpGetBodySim(world, body));
    return scratch;
  }
  // Static index k is stored as -2 - k, so a cached -5 reads static slot 3.
  return world->staticCollideBodies.data + (-2 - simIndex);
}

// Contact n of the concatenation the range list describes; `range` moves
// forward as n grows (the closing entry starts at the total).
kpContactSim* RangeContact(const kpContactRange*& range, int n) {
  while (range[1].start <= n) ++range;
  // The range pointer only moves forward, so calls must come in ascending n, as CollideTask's loop
  // does. Example: colours with 10 and 5 contacts and 3 awake ones give starts 0, 10 and 15, and a
  // closing entry at 18. Then n = 12 steps to the second range and returns its sims + 2. The
  // closing entry stops the scan for any n below the total.
  return range->sims + (n - range->start);
}

void CollideTask(int startIndex, int endIndex, int workerIndex, void* stepContext) {
  kpStepContext* context = static_cast<kpStepContext*>(stepContext);
  kpWorld* world = context->world;
  kpTaskContext* worker = world->taskContexts.data + workerIndex;
  const kpAABB* fatBoxes = world->fatBoxes.data;
  float linearSlop = kpLinearSlop();
  float speculativeDistance = 4.0f * linearSlop;
  float recycleDistance = world->contactRecycleDistance;
  // A contact that was not touching may only be recycled within the smaller of the recycle
  // distance and the speculative distance. With a recycle distance of 0.1 and a speculative
  // distance of 0.02, it gets 0.02.
  float recycleLimit0 = kpMinFloat(recycleDistance, speculativeDistance);

  const kpContactRange* range = context->contacts;
  for (int n = startIndex; n < endIndex; ++n) {
    kpContactSim* sim = RangeContact(range, n);
    int contactId = sim->contactId;
    const kpAABB& boxA = fatBoxes[sim->shapeIdA];
    const kpAABB& boxB = fatBoxes[sim->shapeIdB];
    // The test is inclusive, so fat boxes that only share an edge still count as overlapping.
    bool overlap = boxA.lowerBound.x <= boxB.upperBound.x && boxA.lowerBound.y <= boxB.upperBound.y &&
                   boxB.lowerBound.x <= boxA.upperBound.x && boxB.lowerBound.y <= boxA.upperBound.y;
    // Disjoint contacts are only flagged here; the serial pass in Collide destroys them. Setting
    // the bit is what makes that pass visit them.
    if (!overlap) {
      sim->simFlags &= ~uint32_t(kp_simTouchingFlag);
      sim->simFlags |= kp_simDisjoint;
      kpSetBit(&worker->contactStateBitSet, uint32_t(contactId));
      continue;
    }

    kpCollideBody scratchA, scratchB;
    const kpCollideBody* bodyA = ContactBody(world, sim->bodySimIndexA, sim->shapeIdA, &scratchA);
    const kpCollideBody* bodyB = ContactBody(world, sim->bodySimIndexB, sim->shapeIdB, &scratchB);
    // The inverse masses are refreshed on every step, including for contacts that are recycled
    // below.
    sim->invMassA = bodyA->invMass;
    sim->invIA = bodyA->invInertia;
    sim->invMassB = bodyB->invMass;
    sim->invIB = bodyB->invInertia;
    bool wasTouching = (sim->simFlags & kp_simTouchingFlag) != 0;

    kpTransform xfA = bodyA->transform, xfB = bodyB->transform;
    float cA = xfA.q.c, sA = xfA.q.s, cB = xfB.q.c, sB = xfB.q.s;
    kpVec2 d = {xfB.p.x - xfA.p.x, xfB.p.y - xfA.p.y};
    // p is B's position expressed in A's frame, and q is A's rotation undone from B's (cA cB + sA
    // sB, cA sB - sA cB).
    kpVec2 p = {cA * d.x + sA * d.y, cA * d.y - sA * d.x};
    kpRot q = {cA * cB + sA * sB, cA * sB - sA * cB};

    const uint32_t recycleFlags = kp_simEnableRecycling | kp_simTransformsCached;
    // Recycling needs cached transforms, which only a full update (below) sets, so a contact's
    // first pass always runs the full update.
    if (recycleDistance > 0.0f && (sim->simFlags & recycleFlags) == recycleFlags) {
      kpRot q0A = sim->cachedRotationA, q0B = sim->cachedRotationB;
      // These are dot products of each body's cached and current rotation, so they give the cosine
      // of how far each body has turned since the cache.
      float cosA = q0A.c * cA + q0A.s * sA;
      float cosB = q0B.c * cB + q0B.s * sB;
      // Bodies in the static array add no extent to the bound.
      float extentA = sim->bodySimIndexA <= -2 ? 0.0f : bodyA->maxExtent;
      float extentB = sim->bodySimIndexB <= -2 ? 0.0f : bodyB->maxExtent;
      float extent = kpMaxFloat(extentA, extentB);
      float limit = wasTouching ? recycleDistance : recycleLimit0;
      kpRot q0 = sim->cachedRelative.q;
      // The sign bit is cleared rather than tested: the sign changes at
      // random, a test would guess wrong half the time, and the two forms
      // differ only for zeros and NaNs, which the comparison below cannot tell apart.
      float sinRel = __builtin_fabsf(q0.s * q.c - q.s * q0.c);
      kpVec2 p0 = sim->cachedRelative.p;
      float dx = p0.x - p.x, dy = p0.y - p.y;
      float drift = kpSqrt(dx * dx + dy * dy);
      // This needs each body to have turned less than acos(0.98), about 11.5 degrees. It also
      // needs extent times the relative-angle sine plus the relative drift to stay under the
      // limit. Example: extent 1, sinRel 0.01 and drift 0.005 give 0.015, which passes a limit of
      // 0.02.
      if (kpMinFloat(cosA, cosB) > 0.98f && limit > extent * sinRel + drift) {
        float sinDeltaA = sA * q0A.c - q0A.s * cA;
        float sinDeltaB = sB * q0B.c - q0B.s * cB;
        kpVec2 dc = {bodyB->center.x - bodyA->center.x, bodyB->center.y - bodyA->center.y};
        kpManifold& manifold = sim->manifold;
        kpVec2 normal = manifold.normal;
        // Each anchor is turned by its body's rotation since the cache, and the offset between
        // them is projected on the cached normal. The separation is then that projection plus the
        // separation stored at the last full update.
        for (int k = 0; k < manifold.pointCount; ++k) {
          kpManifoldPoint& mp = manifold.points[k];
          mp.persisted = 1;
          mp.normalVelocity = 0.0f;
          kpVec2 a = mp.anchorA, b = mp.anchorB;
          kpVec2 rA = {cosA * a.x - sinDeltaA * a.y, sinDeltaA * a.x + cosA * a.y};
          kpVec2 rB = {cosB * b.x - sinDeltaB * b.y, sinDeltaB * b.x + cosB * b.y};
          float x = (rB.x - rA.x) + dc.x;
          float y = (rB.y - rA.y) + dc.y;
          mp.separation = (x * normal.x + y * normal.y) + mp.cachedSeparation;
        }
        worker->recycledContactCount += 1;
        // A recycled contact keeps its cache and sets no bit, so its touching state stays
        // unchanged. Drift is measured from the last full update, so it builds up until a full
        // update runs.
        continue;
      }
    }

    // The cache is stored before the update so the next steps' recycling tests measure from this
    // pose.
    sim->cachedRotationA = xfA.q;
    sim->cachedRotationB = xfB.q;
    sim->simFlags |= kp_simTransformsCached;
    sim->cachedRelative = {p, q};
    kpVec2 lcA = bodyA->localCenter, lcB = bodyB->localCenter;
    kpVec2 offsetA = {lcA.x * cA - lcA.y * sA, lcA.x * sA + lcA.y * cA};
    kpVec2 offsetB = {lcB.x * cB - lcB.y * sB, lcB.x * sB + lcB.y * cB};
    kpShape* shapeA = world->shapes.data + sim->shapeIdA;
    kpShape* shapeB = world->shapes.data + sim->shapeIdB;
    bool touching = kpUpdateContact(world, sim, shapeA, xfA, offsetA, shapeB, xfB, offsetB);

    kpManifold& manifold = sim->manifold;
    if (touching) {
      if (!wasTouching) {
        sim->simFlags |= kp_simStartedTouching;
        kpSetBit(&worker->contactStateBitSet, uint32_t(contactId));
      }
      // Only touching manifolds store cachedSeparation, because recycling reads it.
      for (int k = 0; k < manifold.pointCount; ++k) manifold.points[k].cachedSeparation = manifold.points[k].separation;
    } else if (wasTouching) {
      sim->simFlags |= kp_simStoppedTouching;
      kpSetBit(&worker->contactStateBitSet, uint32_t(contactId));
    }
  }
}

// The narrow phase over every awake contact, then the touching changes in
// ascending contact id.
void Collide(kpWorld* world, kpStepContext* context) {
  kpGraphColor* colors = world->constraintGraph.colors;
  kpSolverSet* awakeSet = world->solverSets.data + kp_awakeSet;

  // The array holds one entry per colour, one for the awake set and the closing entry.
  kpContactRange ranges[KP_GRAPH_COLOR_COUNT + 2];
  int rangeCount = 0;
  int total = 0;
  for (int c = 0; c < KP_GRAPH_COLOR_COUNT; ++c) {
    int count = colors[c].contactSims.count;
    if (count == 0) continue;
    ranges[rangeCount++] = {total, colors[c].contactSims.data};
    total += count;
  }
  if (awakeSet->contactSims.count > 0) {
    ranges[rangeCount++] = {total, awakeSet->contactSims.data};
    total += awakeSet->contactSims.count;
  }
  // The closing entry starts at the total, which ends RangeContact's scan.
  ranges[rangeCount] = {total, nullptr};
  if (total == 0) return;

  context->contacts = ranges;
  // The bit sets are sized by the id pool's next index, so every live contact id has a bit.
  uint32_t contactIdCapacity = uint32_t(world->contactIdPool.nextIndex);
  for (int w = 0; w < world->workerCount; ++w) {
    kpTaskContext* worker = world->taskContexts.data + w;
    kpSetBitCountAndClear(&worker->contactStateBitSet, contactIdCapacity);
    worker->recycledContactCount = 0;
  }
  kpParallelFor(world, CollideTask, total, 64, context);

  // After the union, the order of the changes depends only on contact ids. It does not depend on
  // which worker handled which contact, so the serial pass is the same for any worker count.
  kpBitSet* changes = &world->taskContexts.data[0].contactStateBitSet;
  for (int w = 1; w < world->workerCount; ++w) {
    kpInPlaceUnion(changes, &world->taskContexts.data[w].contactStateBitSet);
  }
  // `ranges` lives on this stack frame, so the pointer is cleared before it can dangle.
  context->contacts = nullptr;

  // Serial: islands, graph and events change here in ascending contact id.
  for (uint32_t block = 0; block < changes->blockCount; ++block) {
    uint64_t word = changes->bits[block];
    while (word != 0) {
      // ctz picks the lowest set bit and `word &= word - 1` clears it. So bits 1 and 3 of block 2
      // give ids 129 and then 131.
      int contactId = int(block * 64 + uint32_t(__builtin_ctzll(word)));
      word &= word - 1;

      kpContact* contact = world->contacts.data + contactId;
      int colorIndex = contact->colorIndex;
      int localIndex = contact->localIndex;
      kpContactSim* sim = colorIndex != KP_NULL_INDEX
                              ? colors[colorIndex].contactSims.data + localIndex
                              : world->solverSets.data[kp_awakeSet].contactSims.data + localIndex;
      uint32_t simFlags = sim->simFlags;
      kpShapeId shapeIdA = kpMakeShapeId(world, contact->shapeIdA);
      kpShapeId shapeIdB = kpMakeShapeId(world, contact->shapeIdB);
      bool events = (contact->flags & kp_contactEnableContactEvents) != 0;

      // A disjoint flag wins over the touching flags.
      if ((simFlags & kp_simDisjoint) != 0) {
        kpDestroyContact(world, contact);
      } else if ((simFlags & kp_simStartedTouching) != 0) {
        if (events) {
          kpContactBeginTouchEvent event = {shapeIdA, shapeIdB, kpMakeContactId(world, contactId)};
          kpArray_Push(world->contactBeginEvents, event);
        }
        contact->flags |= kp_contactTouchingFlag;
        // Linking may wake a sleeping set, which grows the awake set's
        // contact array: look the record up again afterwards.
        kpLinkContact(world, contact);
        kpSolverSet* set = world->solverSets.data + kp_awakeSet;
        int awakeIndex = contact->localIndex;
        sim = set->contactSims.data + awakeIndex;
        sim->simFlags &= ~uint32_t(kp_simStartedTouching);
        kpAddContactToGraph(world, sim, contact);
        // The awake record has been copied into the graph. Removing it by swap moves the last
        // record into this slot when the call reports a move, so that record's contact must get
        // its new localIndex.
        if (kpArray_RemoveSwap(set->contactSims, awakeIndex)) {
          world->contacts.data[set->contactSims.data[awakeIndex].contactId].localIndex = awakeIndex;
        }
      } else if ((simFlags & kp_simStoppedTouching) != 0) {
        sim->simFlags &= ~uint32_t(kp_simStoppedTouching);
        contact->flags &= ~uint32_t(kp_contactTouchingFlag);
        if (events) {
          kpContactEndTouchEvent event = {shapeIdA, shapeIdB, kpMakeContactId(world, contactId)};
          kpArray_Push(world->contactEndEvents[world->endEventArrayIndex], event);
        }
        kpUnlinkContact(world, contact);
        // The record is pushed into the awake set before the graph removal, while `sim` still
        // points at its slot in the colour. The removal uses the colour and local index read
        // before any change.
        kpSolverSet* set = world->solverSets.data + kp_awakeSet;
        contact->colorIndex = KP_NULL_INDEX;
        contact->localIndex = set->contactSims.count;
        kpArray_Push(set->contactSims, *sim);
        kpRemoveContactFromGraph(world, contact->edges[0].bodyId, contact->edges[1].bodyId, colorIndex, localIndex);
      }
    }
  }
}

// These are high-water marks only. Example: 100 body ids with 10 free and 30 static bodies give 60
// dynamic bodies.
void RaiseMaxCapacity(kpWorld* world) {
  kpCapacity& capacity = world->maxCapacity;
  const kpBroadPhase& bp = world->broadPhase;
  capacity.staticShapeCount = kpMaxInt(capacity.staticShapeCount, kpDynamicTree_GetProxyCount(bp.trees + kpStaticBody));
  capacity.dynamicShapeCount =
      kpMaxInt(capacity.dynamicShapeCount, kpDynamicTree_GetProxyCount(bp.trees + kpDynamicBody));
  int staticBodies = world->solverSets.data[kp_staticSet].bodySims.count;
  capacity.staticBodyCount = kpMaxInt(capacity.staticBodyCount, staticBodies);
  int liveBodies = world->bodyIdPool.nextIndex - world->bodyIdPool.freeCount;
  capacity.dynamicBodyCount = kpMaxInt(capacity.dynamicBodyCount, liveBodies - staticBodies);
  int liveContacts = world->contactIdPool.nextIndex - world->contactIdPool.freeCount;
  capacity.contactCount = kpMaxInt(capacity.contactCount, liveContacts);
}

}  // namespace

void kpStepWorld(kpWorld* world, float timeStep, int subStepCount) {
  // Only the current end-event arrays are left alone here; the flip at the end of the previous
  // step already cleared them.
  world->bodyMoveEvents.count = 0;
  world->sensorBeginEvents.count = 0;
  world->contactBeginEvents.count = 0;
  world->contactHitEvents.count = 0;
  world->jointEvents.count = 0;
  world->profile = {};

  // While this is set, the public setters and creators do nothing.
  world->locked = true;
  world->taskCount = 0;
  world->activeTaskCount = 0;
  if (world->scheduler != nullptr) kpResetScheduler(world->scheduler);
  uint64_t stepTicks = kpGetTicks();

  // The marks are taken before pairs are added or contacts destroyed, so they reflect the world as
  // it enters the step.
  RaiseMaxCapacity(world);

  uint64_t ticks = kpGetTicks();
  kpUpdateBroadPhasePairs(world);
  world->profile.pairs = kpGetMilliseconds(ticks);

  kpStepContext context{};
  kpPrepareStepContext(&context, world, timeStep, subStepCount);

  ticks = kpGetTicks();
  Collide(world, &context);
  world->profile.collide = kpGetMilliseconds(ticks);

  // A step without time still updates pairs and contacts and their events.
  if (timeStep > 0.0f) {
    ticks = kpGetTicks();
    kpSolve(world, &context);
    world->profile.solve = kpGetMilliseconds(ticks);
  }

  kpFinishTreeTask(world);

  ticks = kpGetTicks();
  kpOverlapSensors(world);
  world->profile.sensors = kpGetMilliseconds(ticks);

  world->profile.step = kpGetMilliseconds(stepTicks);
  // A step without time solves nothing and costs the same at any cap.
  if (timeStep > 0.0f && world->workerCount > 1 && world->stageWorkPerWorker != 0) {
    world->workerCap = kpTuneWorkerCap(&world->capTuner, world->workerCount, world->profile.step);
  }

  // The high-water mark is read before kpGrowStack, so it records this step's use.
  world->maxCapacity.arenaBytes = kpMaxInt(world->maxCapacity.arenaBytes, kpGetMaxStackAllocation(&world->stack));
  kpGrowStack(&world->stack);

  // End events of the step just finished stay in the array that is no longer current, and the next
  // step writes into the array cleared here.
  world->endEventArrayIndex = 1 - world->endEventArrayIndex;
  world->sensorEndEvents[world->endEventArrayIndex].count = 0;
  world->contactEndEvents[world->endEventArrayIndex].count = 0;

  world->locked = false;
}
