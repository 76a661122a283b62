// What happened in the last step: moved bodies, sensor overlaps, contact
// touches and hits, joint thresholds. Views point into the world's arrays and
// stay valid until the next step; copy what you keep. End events produced
// between steps (by destroying shapes, bodies or contacts) are delivered
// with the next step's.
#pragma once

#include <cstddef>

#include "physics/id.h"
#include "physics/math_functions.h"

typedef struct kpBodyMoveEvent {
  void* userData;
  kpTransform transform;  // of the body origin
  kpBodyId bodyId;
  bool fellAsleep;
} kpBodyMoveEvent;

typedef struct kpSensorBeginTouchEvent {
  kpShapeId sensorShapeId;
  kpShapeId visitorShapeId;
} kpSensorBeginTouchEvent;

typedef struct kpSensorEndTouchEvent {
  kpShapeId sensorShapeId;
  kpShapeId visitorShapeId;
} kpSensorEndTouchEvent;

typedef struct kpContactBeginTouchEvent {
  kpShapeId shapeIdA;
  kpShapeId shapeIdB;
  kpContactId contactId;
} kpContactBeginTouchEvent;

typedef struct kpContactEndTouchEvent {
  kpShapeId shapeIdA;
  kpShapeId shapeIdB;
  kpContactId contactId;
} kpContactEndTouchEvent;

typedef struct kpContactHitEvent {
  kpShapeId shapeIdA;
  kpShapeId shapeIdB;
  kpContactId contactId;
  kpVec2 point;
  kpVec2 normal;
  float approachSpeed;
} kpContactHitEvent;

typedef struct kpJointEvent {
  kpJointId jointId;
  void* userData;
} kpJointEvent;

static_assert(sizeof(kpBodyMoveEvent) == 40 && offsetof(kpBodyMoveEvent, fellAsleep) == 32);
static_assert(sizeof(kpSensorBeginTouchEvent) == 16 && sizeof(kpSensorEndTouchEvent) == 16);
static_assert(sizeof(kpContactBeginTouchEvent) == 28 && sizeof(kpContactEndTouchEvent) == 28);
static_assert(sizeof(kpContactHitEvent) == 48 && sizeof(kpJointEvent) == 16);

typedef struct kpBodyEvents {
  kpBodyMoveEvent* moveEvents;
  int moveCount;
} kpBodyEvents;

typedef struct kpSensorEvents {
  kpSensorBeginTouchEvent* beginEvents;
  kpSensorEndTouchEvent* endEvents;
  int beginCount;
  int endCount;
} kpSensorEvents;

typedef struct kpContactEvents {
  kpContactBeginTouchEvent* beginEvents;
  kpContactEndTouchEvent* endEvents;
  kpContactHitEvent* hitEvents;
  int beginCount;
  int endCount;
  int hitCount;
} kpContactEvents;

typedef struct kpJointEvents {
  kpJointEvent* jointEvents;
  int count;
} kpJointEvents;

// Each returns empty views while the world steps.
kpBodyEvents kpWorld_GetBodyEvents(kpWorldId worldId);
kpSensorEvents kpWorld_GetSensorEvents(kpWorldId worldId);
kpContactEvents kpWorld_GetContactEvents(kpWorldId worldId);
kpJointEvents kpWorld_GetJointEvents(kpWorldId worldId);
