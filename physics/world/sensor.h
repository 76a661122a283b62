// Internal to the engine; not part of physics/kp.h.
// The sensor record of a sensor shape: the visitors it saw in the last two
// passes and the hits continuous collision reported in between.
#pragma once

#include <cstdint>

#include "physics/core/array.h"

struct kpWorld;
struct kpShape;

// One visitor: the shape and its generation when it was found.
struct kpShapeRef {
  int shapeId;
  uint16_t generation;
};
static_assert(sizeof(kpShapeRef) == 8);

struct kpSensor {
  kpArray<kpShapeRef> hits;
  kpArray<kpShapeRef> overlaps1;  // previous pass, ascending shape id
  kpArray<kpShapeRef> overlaps2;  // current pass, ascending shape id
  int shapeId;
};
static_assert(sizeof(kpSensor) == 56);

// Appends the sensor record of a new sensor shape and sets its sensorIndex.
void kpCreateSensor(kpWorld* world, kpShape* shape);
// Reports the end of every current visitor, then removes the record (the last
// record moves into its slot).
void kpDestroySensor(kpWorld* world, kpShape* sensorShape);
// Frees the record's lists.
void kpFreeSensorData(kpSensor* sensor);

// ---- The sensor pass ----------------------------------------------------------------------

// Once per step, after the solver: finds each sensor's visitors and reports
// who came and who left, in ascending sensor index and, per sensor, in
// ascending visitor id.
void kpOverlapSensors(kpWorld* world);
// The visitors of sensors [startIndex, endIndex); marks the sensors whose
// visitors changed in the worker's bit set.
void kpSensorTask(int startIndex, int endIndex, int workerIndex, kpWorld* world);
// Tree query callback for one candidate visitor of a sensor; always goes on.
bool kpSensorQueryCallback(int proxyId, uint64_t userData, void* context);
