// Joints: the kinds and the definition head that every kind's definition
// starts with.
#pragma once

#include <cstdint>

#include "physics/id.h"
#include "physics/math_functions.h"

typedef enum kpJointType {
  kpDistanceJoint = 0,
  kpFilterJoint = 1,  // only keeps two bodies from colliding
  kpMotorJoint = 2,
  kpMoverJoint = 3,
  kpPogoJoint = 4,
  kpPrismaticJoint = 5,
  kpRevoluteJoint = 6,
  kpWeldJoint = 7,
  kpWheelJoint = 8,
} kpJointType;
static_assert(sizeof(kpJointType) == 4);

// The member `base` of every kind's definition.
typedef struct kpJointDef {
  void* userData;
  kpBodyId bodyIdA;
  kpBodyId bodyIdB;
  kpTransform localFrameA;  // relative to body A's origin
  kpTransform localFrameB;
  float forceThreshold;     // reaction force that raises a joint event
  float torqueThreshold;
  float constraintHertz;
  float constraintDampingRatio;
  float drawScale;
  bool collideConnected;
} kpJointDef;
