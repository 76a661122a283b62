/*
 * Finishes the continuous phase of a step. kpSolveContinuous takes a fast awake body's end pose
 * and recomputes each shape's box. When the new box escapes the shape's fat box, it rebuilds the
 * fat box with the shape's margin; a non-bullet then marks its tree proxy moved at once, while a
 * bullet only sets a flag. kpFinishContinuous runs the bullets through kpBulletBodyTask in
 * parallel and then, serially, enlarges the dynamic-tree proxies of flagged bullets. It then frees
 * the step's bullet list and appends each worker's sensor hits to the sensors.
 */
#include "physics/continuous.h"

#include "physics/body.h"
#include "physics/shape.h"
#include "physics/solver_set.h"
#include "physics/task.h"
#include "physics/timer.h"
#include "physics/world.h"

// The sweep against other shapes is not part of the engine yet: every fast
// body ends where the solver put it, and only the box bookkeeping of a sweep
// without impact is done.
void kpSolveContinuous(kpWorld* world, int bodySimIndex, kpTaskContext* taskContext, float dt) {
  (void)taskContext;
  (void)dt;
  kpBodySim* sim = world->solverSets.data[kp_awakeSet].bodySims.data + bodySimIndex;
  kpBody* body = world->bodies.data + sim->bodyId;

  // The pose is built relative to origin, the previous centre: position = (center - origin) -
  // rotated localCenter. For example, center (5, 3), origin (4, 3) and localCenter (1, 0) with no
  // rotation give xf2 at (0, 0). The box is shifted back by origin below.
  kpVec2 origin = sim->center0;
  kpVec2 localCenter = sim->localCenter;
  kpVec2 c2 = {sim->center.x - origin.x, sim->center.y - origin.y};
  kpRot q2 = sim->transform.q;
  kpTransform xf2 = {{c2.x - (localCenter.x * q2.c - localCenter.y * q2.s),
                      c2.y - (localCenter.x * q2.s + localCenter.y * q2.c)},
                     q2};

  bool isBullet = (sim->flags & kp_isBullet) != 0;
  // Storing the end pose here makes it the start of the next sweep; origin was read above, before
  // center0 is overwritten.
  sim->rotation0 = sim->transform.q;
  sim->center0 = sim->center;

  for (int shapeId = body->headShapeId; shapeId != KP_NULL_INDEX;) {
    kpShape* shape = world->shapes.data + shapeId;
    kpAABB box = kpComputeShapeAABB(shape, xf2);
    box.lowerBound = {box.lowerBound.x + origin.x, box.lowerBound.y + origin.y};
    box.upperBound = {box.upperBound.x + origin.x, box.upperBound.y + origin.y};
    shape->aabb = box;

    kpAABB& fat = world->fatBoxes.data[shapeId];
    // The fat box is rebuilt only when the tight box pokes out of it on some side, so small moves
    // leave the tree untouched.
    if (box.lowerBound.x < fat.lowerBound.x || box.lowerBound.y < fat.lowerBound.y ||
        fat.upperBound.x < box.upperBound.x || fat.upperBound.y < box.upperBound.y) {
      float margin = shape->margin;
      fat = {{box.lowerBound.x - margin, box.lowerBound.y - margin},
             {margin + box.upperBound.x, margin + box.upperBound.y}};
      // Bullets are solved by parallel tasks, so their tree update is deferred through this flag
      // to the serial pass in kpFinishContinuous.
      if (isBullet) {
        sim->flags |= kp_enlargeBounds;
      } else if (shape->proxyKey != KP_NULL_INDEX) {
        kpDynamicTree* tree = world->broadPhase.trees + kpProxyType(shape->proxyKey);
        kpDynamicTree_MarkProxyMoved(tree, kpProxyId(shape->proxyKey), fat);
      }
    }
    shapeId = shape->nextShapeId;
  }
}

void kpBulletBodyTask(int startIndex, int endIndex, int workerIndex, void* stepContext) {
  kpStepContext* context = static_cast<kpStepContext*>(stepContext);
  kpWorld* world = context->world;
  // Each worker uses its own task context, selected by workerIndex.
  kpTaskContext* taskContext = world->taskContexts.data + workerIndex;
  for (int i = startIndex; i < endIndex; ++i) {
    kpSolveContinuous(world, context->bulletBodies[i], taskContext, context->dt);
  }
}

void kpFinishContinuous(kpWorld* world, kpStepContext* context) {
  uint64_t ticks = kpGetTicks();
  // The count is read once, and that value bounds both the parallel run and the serial pass below.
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
    if ((sim->flags & kp_enlargeBounds) == 0) continue;
    // Clearing the flag keeps it from carrying over into a later step.
    sim->flags &= ~uint32_t(kp_enlargeBounds);
    kpBody* body = world->bodies.data + sim->bodyId;
    for (int shapeId = body->headShapeId; shapeId != KP_NULL_INDEX;) {
      kpShape* shape = world->shapes.data + shapeId;
      if (shape->proxyKey != KP_NULL_INDEX) {
        int proxyId = kpProxyId(shape->proxyKey);
        kpAABB treeBox = kpDynamicTree_GetProxyBounds(dynamicTree, proxyId);
        const kpAABB& fat = world->fatBoxes.data[shapeId];
        // A proxy is enlarged only when its tree box does not already contain the fat box.
        if (!kpAABB_Contains(treeBox, fat)) kpDynamicTree_EnlargeProxy(dynamicTree, proxyId, fat);
      }
      shapeId = shape->nextShapeId;
    }
  }
  // The bullet list came from the world stack; the pointer and count are reset so the context
  // holds no stale list.
  kpStackFree(&world->stack, context->bulletBodies);
  context->bulletBodies = nullptr;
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
      // The visitor's current generation is stored alongside its id, so the reference names this
      // particular use of the shape slot.
      ref.generation = world->shapes.data[hit.visitorShapeId].generation;
      kpArray_Push(sensor->hits, ref);
    }
  }
}
