// Sensor shapes: which shapes overlapped a sensor at the last step's sensor
// pass. Changes between passes arrive as sensor begin and end events.
#pragma once

#include "physics/id.h"

// The number of visitors of the sensor shape; 0 for a shape that is no
// sensor, and while the world steps.
int kpShape_GetSensorCapacity(kpShapeId shapeId);
// Writes up to `capacity` visitor ids in ascending shape id and returns how
// many it wrote; 0 for a shape that is no sensor, and while the world steps.
int kpShape_GetSensorData(kpShapeId shapeId, kpShapeId* visitorIds, int capacity);
