// Shapes and chains: collision geometry attached to bodies, with the shape's
// materials, filter, event flags, geometry, contacts and queries.
//
// Shape and chain handles are trusted: test a kept handle with
// kpShape_IsValid or kpChain_IsValid before use.
#pragma once

#include <cstdint>

#include "physics/collision.h"
#include "physics/contact_api.h"
#include "physics/types.h"
#include "physics/id.h"

// ---- Shapes ----------------------------------------------------------------------------

// Each returns the null id on invalid input (logged) or while the world steps.
// A capsule, segment or chain segment shorter than the linear slop is refused
// without a message. The given chainId of a chain segment is ignored.
kpShapeId kpCreateCircleShape(kpBodyId bodyId, const kpShapeDef* def, const kpCircle* circle);
kpShapeId kpCreateCapsuleShape(kpBodyId bodyId, const kpShapeDef* def, const kpCapsule* capsule);
kpShapeId kpCreatePolygonShape(kpBodyId bodyId, const kpShapeDef* def, const kpPolygon* polygon);
kpShapeId kpCreateSegmentShape(kpBodyId bodyId, const kpShapeDef* def, const kpSegment* segment);
kpShapeId kpCreateChainSegmentShape(kpBodyId bodyId, const kpShapeDef* def, const kpChainSegment* chainSegment);
// Destroys the shape and its contacts. A segment owned by a chain is left alone.
void kpDestroyShape(kpShapeId shapeId, bool updateBodyMass);

// ---- Chains ----------------------------------------------------------------------------

// A run of chain segments from a point list; an open chain needs both ghosts.
// The body's mass is not touched.
kpChainId kpCreateChain(kpBodyId bodyId, const kpChainDef* def);
void kpDestroyChain(kpChainId chainId);
kpWorldId kpChain_GetWorld(kpChainId chainId);
int kpChain_GetSegmentCount(kpChainId chainId);
// Writes up to capacity segment ids in segment order; returns how many.
int kpChain_GetSegments(kpChainId chainId, kpShapeId* segments, int capacity);
// An index outside the chain's segments is ignored (the getter returns a zeroed material).
void kpChain_SetSurfaceMaterial(kpChainId chainId, const kpSurfaceMaterial* material, int materialIndex);
void kpChain_SetAllSurfaceMaterials(kpChainId chainId, const kpSurfaceMaterial* material);
kpSurfaceMaterial kpChain_GetSurfaceMaterial(kpChainId chainId, int materialIndex);

// ---- Identity ------------------------------------------------------------------------------

kpBodyId kpShape_GetBody(kpShapeId shapeId);
kpWorldId kpShape_GetWorld(kpShapeId shapeId);
void kpShape_SetUserData(kpShapeId shapeId, void* userData);
void* kpShape_GetUserData(kpShapeId shapeId);
bool kpShape_IsSensor(kpShapeId shapeId);
kpShapeType kpShape_GetType(kpShapeId shapeId);
// The chain owning a chain segment; the null id for any other shape.
kpChainId kpShape_GetParentChain(kpShapeId shapeId);

// ---- Materials and filter ---------------------------------------------------------------------
// Setters other than kpShape_SetSurfaceMaterial do nothing while the world
// steps. Material setters wake nothing and leave contacts as they are.

// A changed density recomputes the body's mass when updateBodyMass is set.
void kpShape_SetDensity(kpShapeId shapeId, float density, bool updateBodyMass);
float kpShape_GetDensity(kpShapeId shapeId);
void kpShape_SetFriction(kpShapeId shapeId, float friction);
float kpShape_GetFriction(kpShapeId shapeId);
void kpShape_SetRestitution(kpShapeId shapeId, float restitution);
float kpShape_GetRestitution(kpShapeId shapeId);
void kpShape_SetUserMaterial(kpShapeId shapeId, uint64_t material);
uint64_t kpShape_GetUserMaterial(kpShapeId shapeId);
void kpShape_SetSurfaceMaterial(kpShapeId shapeId, const kpSurfaceMaterial* surfaceMaterial);
kpSurfaceMaterial kpShape_GetSurfaceMaterial(kpShapeId shapeId);
// A changed filter drops the shape's contacts; the next step finds them
// again. The proxy is recreated when the category bits change.
void kpShape_SetFilter(kpShapeId shapeId, kpFilter filter);
kpFilter kpShape_GetFilter(kpShapeId shapeId);

// ---- Event flags ------------------------------------------------------------------------------
// Setters do nothing while the world steps.

void kpShape_EnableSensorEvents(kpShapeId shapeId, bool flag);
bool kpShape_AreSensorEventsEnabled(kpShapeId shapeId);
void kpShape_EnableContactEvents(kpShapeId shapeId, bool flag);
bool kpShape_AreContactEventsEnabled(kpShapeId shapeId);
void kpShape_EnablePreSolveEvents(kpShapeId shapeId, bool flag);
bool kpShape_ArePreSolveEventsEnabled(kpShapeId shapeId);
void kpShape_EnableHitEvents(kpShapeId shapeId, bool flag);
bool kpShape_AreHitEventsEnabled(kpShapeId shapeId);

// ---- Geometry ---------------------------------------------------------------------------------

// Each reads the geometry bytes as the asked type, whatever the shape's type.
kpCircle kpShape_GetCircle(kpShapeId shapeId);
kpCapsule kpShape_GetCapsule(kpShapeId shapeId);
kpSegment kpShape_GetSegment(kpShapeId shapeId);
kpChainSegment kpShape_GetChainSegment(kpShapeId shapeId);
kpPolygon kpShape_GetPolygon(kpShapeId shapeId);
// Each replaces the geometry and type, drops the shape's contacts and
// recreates its proxy; the body's mass is not recomputed. Ignored while the
// world steps. A capsule shorter than the linear slop is refused silently; a
// segment of any length is accepted. A chain segment of a chain cannot be
// replaced, and a chain segment shorter than the slop is refused silently.
void kpShape_SetCircle(kpShapeId shapeId, const kpCircle* circle);
void kpShape_SetCapsule(kpShapeId shapeId, const kpCapsule* capsule);
void kpShape_SetSegment(kpShapeId shapeId, const kpSegment* segment);
void kpShape_SetPolygon(kpShapeId shapeId, const kpPolygon* polygon);
void kpShape_SetChainSegment(kpShapeId shapeId, const kpChainSegment* chainSegment);

// ---- Contacts, bounds, mass --------------------------------------------------------------------

// All contacts of the shape's body; 0 for a sensor and while the world steps.
int kpShape_GetContactCapacity(kpShapeId shapeId);
// Writes up to `capacity` touching contacts of this shape in the body's
// contact-list order and returns how many; 0 for a sensor and while the world steps.
int kpShape_GetContactData(kpShapeId shapeId, kpContactData* contactData, int capacity);
// Bounds at the body transform, enlarged by the speculative distance.
kpAABB kpShape_GetBounds(kpShapeId shapeId);
// Zero for segments and chain segments.
kpMassData kpShape_ComputeMassData(kpShapeId shapeId);

// ---- Queries ----------------------------------------------------------------------------------

// Segments and chain segments contain no point.
bool kpShape_TestPoint(kpShapeId shapeId, kpVec2 point);
// A ray in world coordinates; the output is in world coordinates.
kpCastOutput kpShape_CastRay(kpShapeId shapeId, kpVec2 origin, kpVec2 translation);
kpVec2 kpShape_GetClosestPoint(kpShapeId shapeId, kpVec2 target);
// Drag and lift of a wind on a circle, capsule or polygon of a dynamic body,
// added to the body's force and torque. `drag` scales the body's own motion
// against the wind.
void kpShape_ApplyWind(kpShapeId shapeId, kpVec2 wind, float drag, float lift, bool wake);
