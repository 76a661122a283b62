/*
 * Creates and destroys the per-shape sensor records kept in the world's dense sensor array, whose
 * entries and shapes point at each other by index.
 */
#include "physics/sensor.h"

#include "physics/shape.h"
#include "physics/world.h"

void kpCreateSensor(kpWorld* world, kpShape* shape) {
  shape->sensorIndex = world->sensors.count;
  kpSensor* sensor = kpArray_AddZeroed(world->sensors);
  kpArray_Reserve(sensor->hits, 4);
  kpArray_Reserve(sensor->overlaps1, 16);
  kpArray_Reserve(sensor->overlaps2, 16);
  sensor->shapeId = shape->id;
}

void kpFreeSensorData(kpSensor* sensor) {
  kpArray_Destroy(sensor->hits);
  kpArray_Destroy(sensor->overlaps1);
  kpArray_Destroy(sensor->overlaps2);
}

void kpDestroySensor(kpWorld* world, kpShape* sensorShape) {
  int sensorIndex = sensorShape->sensorIndex;
  kpSensor* sensor = world->sensors.data + sensorIndex;
  kpShapeId sensorId = kpMakeShapeId(world, sensorShape->id);
  // Every shape still recorded as overlapping gets an end event before the overlap arrays are
  // freed.
  for (int i = 0; i < sensor->overlaps2.count; ++i) {
    const kpShapeRef& ref = sensor->overlaps2.data[i];
    kpSensorEndTouchEvent event = {sensorId, {ref.shapeId + 1, world->worldId, ref.generation}};
    kpArray_Push(world->sensorEndEvents[world->endEventArrayIndex], event);
  }
  kpFreeSensorData(sensor);
  // When the swap-removal moves another sensor into this slot, that sensor's shape must get the
  // new sensorIndex so the link stays valid.
  if (kpArray_RemoveSwap(world->sensors, sensorIndex)) {
    world->shapes.data[world->sensors.data[sensorIndex].shapeId].sensorIndex = sensorIndex;
  }
}
