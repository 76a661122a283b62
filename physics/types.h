// The records from which worlds, bodies, shapes and chains are made, the
// filters and materials shapes carry, the debug-draw interface and the
// capacity record, each with the function that returns it filled with its
// defaults. Start from a default and change fields; the create functions
// validate and consume the records.
//
// Defaults that are lengths or speeds are scaled by the length units per
// meter (L) read when the default function is called.
#pragma once

#include <cstdint>

#include "physics/math_functions.h"

// Every default function writes this value into `internalValue`; nothing reads it.
constexpr int32_t kpDefinitionMarker = 0x4B504446;

// ---- Callbacks named by the world definition ------------------------------------

// Mixes a property of two touching shapes (friction or restitution) given
// each shape's value and user material id.
typedef float kpFrictionCallback(float frictionA, uint64_t userMaterialIdA, float frictionB, uint64_t userMaterialIdB);
typedef float kpRestitutionCallback(float restitutionA, uint64_t userMaterialIdA, float restitutionB,
                                    uint64_t userMaterialIdB);

// A unit of a step's parallel work.
typedef void kpTaskCallback(void* taskContext);
// Starts a task; returns an opaque handle, or null when the task already ran to completion.
typedef void* kpEnqueueTaskCallback(kpTaskCallback* task, void* taskContext, void* userContext);
// Returns only when the task behind `userTask` has completed.
typedef void kpFinishTaskCallback(void* userTask, void* userContext);

// ---- Capacity ------------------------------------------------------------------------

// Pre-sizing of a world's arrays; also the world's high-water marks.
typedef struct kpCapacity {
  int32_t staticShapeCount;
  int32_t dynamicShapeCount;
  int32_t staticBodyCount;
  int32_t dynamicBodyCount;
  int32_t contactCount;
  int32_t arenaBytes;  // stack allocator bytes; a world uses at least 2048
} kpCapacity;

// ---- World -------------------------------------------------------------------------

typedef struct kpWorldDef {
  kpVec2 gravity;
  float restitutionThreshold;  // relative normal speed below which restitution is skipped
  int32_t restitutionIterations;
  bool enableRestitutionPropagation;  // restitution passes also take contacts of restitution 0
  float hitEventThreshold;            // approach speed above which hit events are reported
  float contactHertz;
  float contactDampingRatio;
  float contactSpeed;  // the largest speed at which overlap is pushed apart
  float maximumLinearSpeed;
  kpFrictionCallback* frictionCallback;        // null: the default mixing
  kpRestitutionCallback* restitutionCallback;  // null: the default mixing
  bool enableSleep;
  bool enableContinuous;
  int32_t workerCount;
  kpEnqueueTaskCallback* enqueueTask;
  kpFinishTaskCallback* finishTask;
  void* userTaskContext;  // passed to the two task functions
  void* userData;
  kpCapacity capacity;
  int32_t internalValue;
} kpWorldDef;

// ---- Body ---------------------------------------------------------------------------

typedef enum kpBodyType : int32_t {
  kpStaticBody = 0,
  kpKinematicBody = 1,
  kpDynamicBody = 2,
  kpBodyTypeCount,
} kpBodyType;

// Axes on which a body does not move.
typedef struct kpMotionLocks {
  bool linearX;
  bool linearY;
  bool angularZ;
} kpMotionLocks;

typedef struct kpBodyDef {
  kpBodyType type;
  kpVec2 position;  // origin of the body
  kpRot rotation;
  kpVec2 linearVelocity;  // of the centre of mass
  float angularVelocity;
  float linearDamping;
  float angularDamping;
  float gravityScale;
  float sleepThreshold;  // speed below which the body may sleep
  float safetyFactor;    // factor of the continuous-collision test
  const char* name;
  void* userData;
  kpMotionLocks motionLocks;
  bool enableSleep;
  bool isAwake;
  bool isBullet;  // continuous collision also against moving bodies
  bool isEnabled;
  bool allowFastRotation;       // exempt from the per-step rotation cap
  bool enableContactRecycling;  // contacts may reuse their manifold
  int32_t internalValue;
} kpBodyDef;

// ---- Shapes and chains -------------------------------------------------------------

typedef struct kpSurfaceMaterial {
  float friction;
  float restitution;
  float rollingResistance;
  float tangentSpeed;
  uint64_t userMaterialId;
  uint32_t customColor;  // 0xRRGGBB; 0 means none
} kpSurfaceMaterial;

typedef struct kpFilter {
  uint64_t categoryBits;
  uint64_t maskBits;
  int32_t groupIndex;
} kpFilter;

typedef struct kpQueryFilter {
  uint64_t categoryBits;
  uint64_t maskBits;
} kpQueryFilter;

typedef struct kpShapeDef {
  void* userData;
  kpSurfaceMaterial material;
  float density;
  kpFilter filter;
  bool enableCustomFiltering;
  bool isSensor;
  bool enableSensorEvents;
  bool enableContactEvents;
  bool enableHitEvents;
  bool enablePreSolveEvents;
  bool invokeContactCreation;
  bool updateBodyMass;
  int32_t internalValue;
} kpShapeDef;

typedef struct kpChainDef {
  void* userData;
  const kpVec2* points;
  int32_t pointCount;
  // The defaults (+inf, +inf) are not valid points: an open chain needs both set.
  kpVec2 ghost1;
  kpVec2 ghost2;
  // Read only: the default points at one material shared by every default
  // chain definition, which a write through it would change for all.
  const kpSurfaceMaterial* materials;
  int32_t materialCount;
  kpFilter filter;
  bool isLoop;
  bool enableSensorEvents;
  int32_t internalValue;
} kpChainDef;

// ---- Explosion -----------------------------------------------------------------------

typedef struct kpExplosionDef {
  uint64_t maskBits;
  kpVec2 position;
  float radius;
  float falloff;
  float impulsePerLength;
} kpExplosionDef;

// ---- Debug drawing ---------------------------------------------------------------------
// Colours are 0xRRGGBB. Every callback gets the `context` of its kpDebugDraw.

typedef struct kpDebugDraw {
  // A closed polygon outline under a transform.
  void (*drawPolygonFcn)(kpTransform transform, const kpVec2* vertices, int vertexCount, uint32_t color, void* context);
  // A filled polygon under a transform, rounded by `radius`.
  void (*drawSolidPolygonFcn)(kpTransform transform, const kpVec2* vertices, int vertexCount, float radius,
                              uint32_t color, void* context);
  void (*drawCircleFcn)(kpVec2 center, float radius, uint32_t color, void* context);
  // `center` is in the body frame given by `transform`.
  void (*drawSolidCircleFcn)(kpTransform transform, kpVec2 center, float radius, uint32_t color, void* context);
  void (*drawSolidCapsuleFcn)(kpVec2 p1, kpVec2 p2, float radius, uint32_t color, void* context);
  void (*drawSegmentFcn)(kpVec2 p1, kpVec2 p2, uint32_t color, void* context);
  void (*drawTransformFcn)(kpTransform transform, void* context);
  void (*drawPointFcn)(kpVec2 p, float size, uint32_t color, void* context);
  void (*drawStringFcn)(kpVec2 p, const char* text, uint32_t color, void* context);
  void (*drawBoundsFcn)(kpAABB box, uint32_t color, void* context);

  kpAABB drawingBounds;  // only shapes overlapping this box are drawn
  float forceScale;
  float jointScale;
  bool drawContacts;
  bool useContactAnchorA;
  bool drawShapes;
  bool drawChainNormals;
  bool drawJoints;
  bool drawJointExtras;
  bool drawBounds;
  bool drawMass;
  bool drawBodyNames;
  bool drawGraphColors;
  bool drawContactFeatures;
  bool drawContactNormals;
  bool drawContactForces;
  bool drawFrictionForces;
  bool drawIslands;
  void* context;
} kpDebugDraw;

// ---- Defaults ------------------------------------------------------------------------------

kpWorldDef kpDefaultWorldDef();
kpBodyDef kpDefaultBodyDef();
kpShapeDef kpDefaultShapeDef();
kpChainDef kpDefaultChainDef();
kpExplosionDef kpDefaultExplosionDef();
// Category 1, every mask bit, group 0.
kpFilter kpDefaultFilter();
// Category 1, every mask bit.
kpQueryFilter kpDefaultQueryFilter();
// Friction 0.6, everything else 0.
kpSurfaceMaterial kpDefaultSurfaceMaterial();
// Empty callbacks, an unbounded drawing box, both scales 1, only drawShapes on.
kpDebugDraw kpDefaultDebugDraw();

// Callbacks that do nothing, one per slot of kpDebugDraw.
void kpEmptyDrawPolygon(kpTransform transform, const kpVec2* vertices, int vertexCount, uint32_t color, void* context);
void kpEmptyDrawSolidPolygon(kpTransform transform, const kpVec2* vertices, int vertexCount, float radius,
                             uint32_t color, void* context);
void kpEmptyDrawCircle(kpVec2 center, float radius, uint32_t color, void* context);
void kpEmptyDrawSolidCircle(kpTransform transform, kpVec2 center, float radius, uint32_t color, void* context);
void kpEmptyDrawSolidCapsule(kpVec2 p1, kpVec2 p2, float radius, uint32_t color, void* context);
void kpEmptyDrawSegment(kpVec2 p1, kpVec2 p2, uint32_t color, void* context);
void kpEmptyDrawTransform(kpTransform transform, void* context);
void kpEmptyDrawPoint(kpVec2 p, float size, uint32_t color, void* context);
void kpEmptyDrawString(kpVec2 p, const char* text, uint32_t color, void* context);
void kpEmptyDrawBounds(kpAABB box, uint32_t color, void* context);
