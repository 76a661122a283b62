// Shapes and chains: collision geometry attached to bodies.
//
// Shape and chain handles are trusted: test a kept handle with
// kpShape_IsValid or kpChain_IsValid before use.
#pragma once

#include "physics/collision.h"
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
