// The byte layouts of the records a snapshot image copies as they lie in
// memory. They are part of the image format (and the deep hash reads joint
// impulses at fixed offsets), so every field's offset is pinned here against
// the engine's own declarations: a change to any of these records must fail
// to compile rather than silently change the format.
#pragma once

#include <cstddef>
#include <cstdint>

#include "physics/body.h"
#include "physics/contact.h"
#include "physics/dynamic_tree.h"
#include "physics/island.h"
#include "physics/joint.h"
#include "physics/sensor.h"
#include "physics/shape.h"

static_assert(sizeof(void*) == 8, "images carry 8-byte user-data slots");
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "images are little-endian and copied raw");

// ---- kpBody (104) ------------------------------------------------------------------------

static_assert(offsetof(kpBody, userData) == 0 && offsetof(kpBody, localIndex) == 12);
static_assert(offsetof(kpBody, contactCount) == 20 && offsetof(kpBody, shapeCount) == 28);
static_assert(offsetof(kpBody, jointCount) == 40 && offsetof(kpBody, islandIndex) == 48);
static_assert(offsetof(kpBody, inertia) == 56 && offsetof(kpBody, sleepThreshold) == 60);
static_assert(offsetof(kpBody, sleepTime) == 64 && sizeof(kpBody::name) == 11);
constexpr int kpBodyPaddingOffset = 101;
constexpr int kpBodyPaddingSize = 3;

// ---- kpBodySim (96), kpBodyState (32) ------------------------------------------------------

static_assert(offsetof(kpBodySim, transform) == 0 && offsetof(kpBodySim, invInertia) == 64);
static_assert(offsetof(kpBodySim, maxExtent) == 72 && offsetof(kpBodySim, angularDamping) == 80);
static_assert(offsetof(kpBodyState, linearVelocity) == 0 && offsetof(kpBodyState, angularVelocity) == 8);

// ---- kpShape (280) -------------------------------------------------------------------------

static_assert(offsetof(kpShape, id) == 0 && offsetof(kpShape, bodyId) == 4);
static_assert(offsetof(kpShape, prevShapeId) == 8 && offsetof(kpShape, nextShapeId) == 12);
static_assert(offsetof(kpSurfaceMaterial, friction) == 0 && offsetof(kpSurfaceMaterial, restitution) == 4);
static_assert(offsetof(kpSurfaceMaterial, rollingResistance) == 8 && offsetof(kpSurfaceMaterial, tangentSpeed) == 12);
static_assert(offsetof(kpFilter, categoryBits) == 0 && offsetof(kpFilter, maskBits) == 8);
static_assert(offsetof(kpShape, enableContactEvents) == 275 && offsetof(kpShape, enableCustomFiltering) == 276);
static_assert(offsetof(kpShape, enableHitEvents) == 277);
static_assert(offsetof(kpCircle, center) == 0 && offsetof(kpCircle, radius) == 8);
static_assert(offsetof(kpCapsule, center2) == 8 && offsetof(kpCapsule, radius) == 16);
static_assert(offsetof(kpSegment, point1) == 0 && offsetof(kpSegment, point2) == 8);
static_assert(offsetof(kpPolygon, vertices) == 0 && offsetof(kpPolygon, normals) == 64);
static_assert(offsetof(kpPolygon, centroid) == 128 && offsetof(kpPolygon, radius) == 136);
static_assert(offsetof(kpPolygon, count) == 140);
static_assert(offsetof(kpChainSegment, ghost1) == 0 && offsetof(kpChainSegment, segment) == 8);
static_assert(offsetof(kpChainSegment, ghost2) == 24 && offsetof(kpChainSegment, chainId) == 32);
// Padding bytes: material 52..55, before the filter 92..95, filter 116..119, last byte 279.
constexpr int kpShapePaddings[][2] = {{52, 4}, {92, 4}, {116, 4}, {279, 1}};
constexpr int kpShapeUserDataOffset = 120;
constexpr int kpShapeFlagsOffset = 274;  // five one-byte flags
constexpr int kpShapeFlagCount = 5;

// ---- kpContact (64), kpContactSim (200) ------------------------------------------------------

static_assert(sizeof(kpContactEdge) == 12 && offsetof(kpContactEdge, prevKey) == 4);
static_assert(offsetof(kpContactEdge, nextKey) == 8 && offsetof(kpContact, edges) == 0);
static_assert(offsetof(kpContact, islandIndex) == 28 && offsetof(kpContact, colorIndex) == 36);
static_assert(offsetof(kpContact, shapeIdA) == 44 && offsetof(kpContact, shapeIdB) == 48);
static_assert(offsetof(kpContactSim, contactId) == 0 && offsetof(kpContactSim, cachedRotationB) == 12);
static_assert(offsetof(kpContactSim, bodySimIndexB) == 40 && offsetof(kpContactSim, shapeIdB) == 52);
static_assert(offsetof(kpContactSim, invIA) == 60 && offsetof(kpContactSim, invMassB) == 64);
static_assert(offsetof(kpContactSim, restitution) == 180 && offsetof(kpContactSim, rollingResistance) == 184);
static_assert(offsetof(kpManifold, normal) == 0 && offsetof(kpManifold, rollingImpulse) == 8);
static_assert(offsetof(kpManifoldPoint, anchorB) == 8 && offsetof(kpManifoldPoint, separation) == 16);
static_assert(offsetof(kpManifoldPoint, normalImpulse) == 20 && offsetof(kpManifoldPoint, tangentImpulse) == 24);
static_assert(offsetof(kpManifoldPoint, totalNormalImpulse) == 28 && offsetof(kpManifoldPoint, normalVelocity) == 32);
static_assert(offsetof(kpManifoldPoint, cachedSeparation) == 36);
static_assert(offsetof(kpSimplexCache, count) == 0 && offsetof(kpSimplexCache, indexA) == 2);
static_assert(offsetof(kpSimplexCache, indexB) == 5);
// The impulses the deep hash reads, and the one padding byte of each point.
constexpr int kpContactSimPointOffset[2] = {84, 128};
static_assert(offsetof(kpContactSim, manifold) + offsetof(kpManifold, points) == 84);
static_assert(kpContactSimPointOffset[0] + offsetof(kpManifoldPoint, normalImpulse) == 104);
static_assert(kpContactSimPointOffset[1] + offsetof(kpManifoldPoint, totalNormalImpulse) == 156);
constexpr int kpManifoldPointPaddingOffset = 43;

// ---- kpJoint (72), kpJointSim (252) ----------------------------------------------------------

static_assert(sizeof(kpJointEdge) == 12 && offsetof(kpJointEdge, prevKey) == 4);
static_assert(offsetof(kpJoint, userData) == 0 && offsetof(kpJoint, colorIndex) == 12);
static_assert(offsetof(kpJoint, edges) + sizeof(kpJointEdge) == 32 && offsetof(kpJoint, islandId) == 48);
constexpr int kpJointPaddingOffset = 67;
constexpr int kpJointPaddingSize = 5;
static_assert(offsetof(kpJointSim, jointId) == 0 && offsetof(kpJointSim, bodyIdA) == 4);
static_assert(offsetof(kpJointSim, bodyIdB) == 8 && offsetof(kpJointSim, type) == 12);
static_assert(offsetof(kpJointSim, localFrameB) == 32 && offsetof(kpJointSim, invMassB) == 52);
static_assert(offsetof(kpJointSim, invIA) == 56 && offsetof(kpJointSim, invIB) == 60);
static_assert(offsetof(kpJointSim, constraintDampingRatio) == 68 && offsetof(kpJointSim, torqueThreshold) == 88);

// Offsets inside the joint solver record of the kinds' fields that the image
// reader checks and the deep hash reads.
namespace kpJointSimOffsets {
constexpr int distanceImpulse = 128;  // then lowerImpulse, upperImpulse, motorImpulse
constexpr int distanceFlags = 192;    // enableSpring, enableLimit, enableMotor
constexpr int motorImpulses = 136;    // six words
constexpr int moverImpulse = 108;     // two words
constexpr int pogoImpulse = 120;
constexpr int pogoVelocity = 176;
constexpr int prismaticImpulse = 92;  // eight bytes, then four words from 100
constexpr int prismaticFlags = 204;
constexpr int revoluteImpulse = 92;   // eight bytes, then four words from 100
constexpr int revoluteFlags = 208;
constexpr int weldImpulse = 132;      // eight bytes, then the word at 140
constexpr int wheelImpulses = 92;     // five words
constexpr int wheelFlags = 208;
}  // namespace kpJointSimOffsets

// ---- Element records of the field-by-field sections ----------------------------------------

static_assert(offsetof(kpShapeRef, shapeId) == 0 && offsetof(kpShapeRef, generation) == 4);
static_assert(offsetof(kpIslandEdge, id) == 0 && offsetof(kpIslandEdge, bodyIdA) == 4);
static_assert(offsetof(kpIslandEdge, bodyIdB) == 8 && sizeof(kpAABB) == 16);
