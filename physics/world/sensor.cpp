/*
 * Keeps one record per sensor shape in world->sensors, found through the shape's sensorIndex, and
 * turns broad-phase overlaps into begin and end touch events. Each step, kpOverlapSensors runs
 * kpSensorTask over ranges of sensors in parallel. The task swaps the two visitor lists, seeds the
 * new one with pending hits, and queries the trees through kpSensorQueryCallback, which filters
 * candidates and runs a distance test. It then sorts and dedups the list by shape id and marks
 * changed sensors in a per-worker bit set. The bit sets are then merged, and EmitSensorEvents
 * diffs the previous and current lists of each marked sensor.
 */
#include "physics/world/sensor.h"

#include <algorithm>
#include <cfloat>
#include <cstring>

#include "physics/world/body.h"
#include "physics/world/contact.h"
#include "physics/sensor_api.h"
#include "physics/world/shape.h"
#include "physics/core/task.h"
#include "physics/world/world.h"

// The index is taken before the append, so it equals the slot of the record being added.
void kpCreateSensor(kpWorld* world, kpShape* shape) {
  shape->sensorIndex = world->sensors.count;
  kpSensor* sensor = kpArray_AddZeroed(world->sensors);
  kpArray_Reserve(sensor->hits, 4);
  kpArray_Reserve(sensor->overlaps1, 16);
  kpArray_Reserve(sensor->overlaps2, 16);
  sensor->shapeId = shape->id;
}

// Only the three lists are released; the record itself stays in world->sensors until it is
// removed.
void kpFreeSensorData(kpSensor* sensor) {
  kpArray_Destroy(sensor->hits);
  kpArray_Destroy(sensor->overlaps1);
  kpArray_Destroy(sensor->overlaps2);
}

void kpDestroySensor(kpWorld* world, kpShape* sensorShape) {
  int sensorIndex = sensorShape->sensorIndex;
  kpSensor* sensor = world->sensors.data + sensorIndex;
  kpShapeId sensorId = kpMakeShapeId(world, sensorShape->id);
  // Every visitor of the current pass gets an end event, in the same array EmitSensorEvents fills,
  // so users see each visitor leave before the sensor disappears.
  for (int i = 0; i < sensor->overlaps2.count; ++i) {
    const kpShapeRef& ref = sensor->overlaps2.data[i];
    kpSensorEndTouchEvent event = {sensorId, {ref.shapeId + 1, world->worldId, ref.generation}};
    kpArray_Push(world->sensorEndEvents[world->endEventArrayIndex], event);
  }
  kpFreeSensorData(sensor);
  // When the removal moves the last record into the freed slot, that record's shape is repointed
  // to the slot; without this its sensorIndex would point past the end of the array.
  if (kpArray_RemoveSwap(world->sensors, sensorIndex)) {
    world->shapes.data[world->sensors.data[sensorIndex].shapeId].sensorIndex = sensorIndex;
  }
}

namespace {

// What one sensor's tree queries need.
struct SensorQueryContext {
  // The world whose shapes, bodies and filter hook the callback reads.
  kpWorld* world;
  // The record whose overlaps2 the callback appends to.
  kpSensor* sensor;
  const kpShape* sensorShape;
  kpTransform transform;  // the sensor body's
};

// The distance below which a visitor counts as inside: 10 * FLT_EPSILON.
constexpr float kpSensorOverlapDistance = 10.0f * FLT_EPSILON;

// Uses the generation recorded when the visitor was found, not the slot's current one, so a
// visitor whose slot was reused still reports the id it had; the index part is shapeId + 1, as in
// kpMakeShapeId.
kpShapeId SensorEventShapeId(const kpWorld* world, int shapeId, uint16_t generation) {
  return {shapeId + 1, world->worldId, generation};
}

// Appends unsorted; kpSensorTask sorts and dedups the list once all trees have been queried.
void AppendVisitor(kpArray<kpShapeRef>& list, int shapeId, uint16_t generation) {
  // Zeroed first: the entry's padding reaches snapshot images.
  kpShapeRef* ref = kpArray_AddZeroed(list);
  ref->shapeId = shapeId;
  ref->generation = generation;
}

// Adapts kpSensorTask to the kpParallelFor callback signature; the context is the world.
void SensorTask(int startIndex, int endIndex, int workerIndex, void* context) {
  kpSensorTask(startIndex, endIndex, workerIndex, static_cast<kpWorld*>(context));
}

// Walks the previous and the new visitor lists together, both ascending by
// shape id, and reports who left and who came. A slot reused by a newer
// shape shows as the end of the old visitor before the begin of the new one.
void EmitSensorEvents(kpWorld* world, const kpSensor* sensor) {
  const kpShape* sensorShape = world->shapes.data + sensor->shapeId;
  kpShapeId sensorId = SensorEventShapeId(world, sensor->shapeId, sensorShape->generation);
  kpArray<kpSensorEndTouchEvent>& endEvents = world->sensorEndEvents[world->endEventArrayIndex];
  const kpShapeRef* previous = sensor->overlaps1.data;
  const kpShapeRef* current = sensor->overlaps2.data;
  int previousCount = sensor->overlaps1.count;
  int currentCount = sensor->overlaps2.count;
  auto end = [&](const kpShapeRef& ref) {
    kpArray_Push(endEvents, kpSensorEndTouchEvent{sensorId, SensorEventShapeId(world, ref.shapeId, ref.generation)});
  };
  auto begin = [&](const kpShapeRef& ref) {
    kpArray_Push(world->sensorBeginEvents,
                 kpSensorBeginTouchEvent{sensorId, SensorEventShapeId(world, ref.shapeId, ref.generation)});
  };

  // Example: previous {3 g1, 5 g1}, current {5 g1, 7 g2}: 3 < 5 ends 3, the two 5s match and are
  // skipped, and the tail loop begins 7.
  int i = 0, j = 0;
  while (i < previousCount && j < currentCount) {
    const kpShapeRef& p = previous[i];
    const kpShapeRef& n = current[j];
    // Each list holds at most one entry per shape id, because kpSensorTask dedups after sorting.
    if (p.shapeId == n.shapeId) {
      if (p.generation < n.generation) {
        end(p);
        i += 1;
      } else if (n.generation < p.generation) {
        begin(n);
        j += 1;
      } else {
        i += 1;
        j += 1;
      }
    } else if (p.shapeId < n.shapeId) {
      end(p);
      i += 1;
    } else {
      begin(n);
      j += 1;
    }
  }
  // Whatever is left in one list has no partner in the other: left-over previous entries ended,
  // left-over current entries began.
  for (; i < previousCount; ++i) end(previous[i]);
  for (; j < currentCount; ++j) begin(current[j]);
}

}  // namespace

// Always returns true so the tree query visits every candidate; userData carries the candidate's
// shape index.
bool kpSensorQueryCallback(int proxyId, uint64_t userData, void* context) {
  (void)proxyId;
  SensorQueryContext* query = static_cast<SensorQueryContext*>(context);
  kpWorld* world = query->world;
  const kpShape* sensorShape = query->sensorShape;
  int shapeId = int(userData);
  if (shapeId == sensorShape->id) return true;

  const kpShape* visitor = world->shapes.data + shapeId;
  // Visitors without sensor events and shapes on the sensor's own body never count.
  if (!visitor->enableSensorEvents || visitor->bodyId == sensorShape->bodyId) return true;
  if (!kpShouldShapesCollide(sensorShape->filter, visitor->filter)) return true;
  // The custom filter runs only when one of the two shapes asks for it and a filter function is
  // set.
  if ((sensorShape->enableCustomFiltering || visitor->enableCustomFiltering) && world->customFilterFcn != nullptr) {
    if (!world->customFilterFcn(kpMakeShapeId(world, sensorShape->id), kpMakeShapeId(world, shapeId),
                                world->customFilterContext)) {
      return true;
    }
  }

  kpTransform visitorTransform = kpGetBodyTransform(world, visitor->bodyId);
  const kpRot& qa = query->transform.q;
  const kpRot& qb = visitorTransform.q;
  // The visitor's transform is expressed in the sensor's frame: the offset is rotated by the
  // inverse of qa and the rotation is qa inverse times qb. With qa the identity (c = 1, s = 0), p
  // is just (dx, dy) and q is qb.
  float dx = visitorTransform.p.x - query->transform.p.x;
  float dy = visitorTransform.p.y - query->transform.p.y;
  kpDistanceInput input;
  // Zeroing first leaves every field not set below at zero.
  memset(static_cast<void*>(&input), 0, sizeof(input));
  input.proxyA = kpMakeShapeDistanceProxy(sensorShape);
  input.proxyB = kpMakeShapeDistanceProxy(visitor);
  input.transform.p = {qa.c * dx + qa.s * dy, qa.c * dy - qa.s * dx};
  input.transform.q = {qa.c * qb.c + qa.s * qb.s, qa.c * qb.s - qa.s * qb.c};
  // With radii, circles, capsules and rounded polygons are measured at their true surfaces.
  input.useRadii = true;
  kpSimplexCache cache = {};
  kpDistanceOutput output = kpComputeShapeDistance(&input, &cache, nullptr, 0);
  // Touching or overlapping shapes give a distance of zero, which lies below the 10 * FLT_EPSILON
  // threshold.
  if (output.distance < kpSensorOverlapDistance) AppendVisitor(query->sensor->overlaps2, shapeId, visitor->generation);
  return true;
}

void kpSensorTask(int startIndex, int endIndex, int workerIndex, kpWorld* world) {
  kpBitSet* changed = world->sensorTaskContexts.data + workerIndex;
  for (int sensorIndex = startIndex; sensorIndex < endIndex; ++sensorIndex) {
    kpSensor* sensor = world->sensors.data + sensorIndex;

    // The lists swap storage: the previous pass's visitors become overlaps1.
    kpArray<kpShapeRef> previous = sensor->overlaps2;
    sensor->overlaps2 = sensor->overlaps1;
    sensor->overlaps1 = previous;
    // Resetting the count keeps the capacity of the reused storage.
    sensor->overlaps2.count = 0;

    // Hits gathered since the last pass enter the new list before the query, so they count as
    // visitors of this pass even when the query does not find them.
    for (int i = 0; i < sensor->hits.count; ++i) kpArray_Push(sensor->overlaps2, sensor->hits.data[i]);
    sensor->hits.count = 0;

    const kpShape* sensorShape = world->shapes.data + sensor->shapeId;
    kpBody* body = world->bodies.data + sensorShape->bodyId;
    // A sensor on a disabled body or with events off is not queried; if it had visitors last pass
    // it is marked so EmitSensorEvents reports the difference.
    if (body->setIndex == kp_disabledSet || !sensorShape->enableSensorEvents) {
      if (sensor->overlaps1.count != 0) kpSetBit(changed, uint32_t(sensorIndex));
      continue;
    }

    SensorQueryContext query = {world, sensor, sensorShape, kpGetBodyTransformQuick(world, body)};
    // Each of the three broad-phase trees is queried with the sensor's box and mask bits.
    for (int treeIndex = 0; treeIndex < 3; ++treeIndex) {
      kpDynamicTree_OverlapAABB(&world->broadPhase.trees[treeIndex], sensorShape->aabb, sensorShape->filter.maskBits,
                                kpSensorQueryCallback, &query);
    }

    kpArray<kpShapeRef>& current = sensor->overlaps2;
    // Sorting by id lets duplicates found in more than one tree be dropped in one pass: ids 4, 2,
    // 4, 9 sort to 2, 4, 4, 9 and compact to 2, 4, 9, count 3.
    std::sort(current.data, current.data + current.count,
              [](const kpShapeRef& a, const kpShapeRef& b) { return a.shapeId < b.shapeId; });
    int uniqueCount = 0;
    for (int i = 0; i < current.count; ++i) {
      if (uniqueCount > 0 && current.data[uniqueCount - 1].shapeId == current.data[i].shapeId) continue;
      current.data[uniqueCount++] = current.data[i];
    }
    current.count = uniqueCount;

    // Both lists are sorted and deduped, so an element-wise check of ids and generations decides
    // whether anything changed.
    bool same = current.count == sensor->overlaps1.count;
    for (int i = 0; same && i < current.count; ++i) {
      const kpShapeRef& a = current.data[i];
      const kpShapeRef& b = sensor->overlaps1.data[i];
      same = a.shapeId == b.shapeId && a.generation == b.generation;
    }
    if (!same) kpSetBit(changed, uint32_t(sensorIndex));
  }
}

void kpOverlapSensors(kpWorld* world) {
  int sensorCount = world->sensors.count;
  if (sensorCount == 0) return;

  int workerCount = world->sensorTaskContexts.count;
  // Each worker's bit set is sized to the sensor count and cleared before the tasks write to it.
  for (int i = 0; i < workerCount; ++i)
    kpSetBitCountAndClear(world->sensorTaskContexts.data + i, uint32_t(sensorCount));

  kpParallelFor(world, SensorTask, sensorCount, 16, world);

  // Merged in worker order, then walked in ascending sensor index, so the
  // events come out in the same order for any worker count.
  kpBitSet* changed = world->sensorTaskContexts.data;
  for (int i = 1; i < workerCount; ++i) kpInPlaceUnion(changed, world->sensorTaskContexts.data + i);

  for (uint32_t block = 0; block < changed->blockCount; ++block) {
    uint64_t bits = changed->bits[block];
    while (bits != 0) {
      // The lowest set bit gives the sensor index: in block 1 with bits 0b1000, that is 64 + 3 =
      // 67; bits &= bits - 1 then clears that bit.
      int sensorIndex = int(block * 64 + uint32_t(__builtin_ctzll(bits)));
      EmitSensorEvents(world, world->sensors.data + sensorIndex);
      bits &= bits - 1;
    }
  }
}

// Returns the size of the current visitor list, or 0 while the world is locked or when the shape
// is not a sensor.
int kpShape_GetSensorCapacity(kpShapeId shapeId) {
  kpWorld* world = kpGetWorld(shapeId.world0);
  if (world->locked) return 0;
  const kpShape* shape = kpGetShape(world, shapeId);
  if (shape->sensorIndex == KP_NULL_INDEX) return 0;
  return world->sensors.data[shape->sensorIndex].overlaps2.count;
}

int kpShape_GetSensorData(kpShapeId shapeId, kpShapeId* visitorIds, int capacity) {
  kpWorld* world = kpGetWorld(shapeId.world0);
  if (world->locked) return 0;
  const kpShape* shape = kpGetShape(world, shapeId);
  if (shape->sensorIndex == KP_NULL_INDEX) return 0;
  const kpSensor* sensor = world->sensors.data + shape->sensorIndex;
  // Copies at most capacity ids, in ascending shape id, each with the generation recorded when it
  // was found.
  int count = kpMinInt(sensor->overlaps2.count, capacity);
  for (int i = 0; i < count; ++i) {
    const kpShapeRef& ref = sensor->overlaps2.data[i];
    visitorIds[i] = {ref.shapeId + 1, shapeId.world0, ref.generation};
  }
  // A negative capacity makes count negative, and 0 is returned instead.
  return count > 0 ? count : 0;
}
