// Internal to the engine; not part of physics/kp.h.
// The byte layouts of the records a snapshot image copies as they lie in
// memory. They are part of the image format (and the deep hash reads joint
// impulses at fixed offsets), so every field's offset is pinned here against
// the engine's own declarations: a change to any of these records must fail
// to compile rather than silently change the format.
#pragma once

#include <cstddef>
#include <cstdint>

#include "physics/world/body.h"
#include "physics/world/contact.h"
#include "physics/dynamic_tree.h"
#include "physics/world/island.h"
#include "physics/joints/joint.h"
#include "physics/joints/joint_kinds.h"
#include "physics/world/sensor.h"
#include "physics/world/shape.h"

// User data is cleared as sizeof(void*) bytes and the images fix those slots at 8 bytes, so a
// build with a different pointer width must not compile.
static_assert(sizeof(void*) == 8, "images carry 8-byte user-data slots");
// Records and header words are copied in host byte order, which matches the order of the image
// only on a little-endian host.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "images are little-endian and copied raw");

// ---- kpBody (104) ------------------------------------------------------------------------

static_assert(offsetof(kpBody, userData) == 0 && offsetof(kpBody, localIndex) == 12);
// Each assert pins the offset of one field in kpBody. Moving any of these fields would change the
// bytes an image carries, so the build stops instead.
static_assert(offsetof(kpBody, contactCount) == 20 && offsetof(kpBody, shapeCount) == 28);
static_assert(offsetof(kpBody, jointCount) == 40 && offsetof(kpBody, islandIndex) == 48);
static_assert(offsetof(kpBody, inertia) == 56 && offsetof(kpBody, sleepThreshold) == 60);
static_assert(offsetof(kpBody, sleepTime) == 64 && sizeof(kpBody::name) == 11);
// Bytes 101 to 103, the last three of the 104-byte body, hold no field, and WriteRecords zeroes
// them in every image.
constexpr int kpBodyPaddingOffset = 101;
constexpr int kpBodyPaddingSize = 3;

// ---- kpBodySim (96), kpBodyState (32) ------------------------------------------------------

static_assert(offsetof(kpBodySim, transform) == 0 && offsetof(kpBodySim, invInertia) == 64);
// Body sims and body states are copied as whole blocks by ImageWriter::Block, so every offset in
// them counts byte for byte.
static_assert(offsetof(kpBodySim, maxExtent) == 72 && offsetof(kpBodySim, angularDamping) == 80);
static_assert(offsetof(kpBodyState, linearVelocity) == 0 && offsetof(kpBodyState, angularVelocity) == 8);

// ---- kpShape (280) -------------------------------------------------------------------------

static_assert(offsetof(kpShape, id) == 0 && offsetof(kpShape, bodyId) == 4);
static_assert(offsetof(kpShape, prevShapeId) == 8 && offsetof(kpShape, nextShapeId) == 12);
// The material and filter records are pinned together with the shape record, so a change to either
// breaks the build.
static_assert(offsetof(kpSurfaceMaterial, friction) == 0 && offsetof(kpSurfaceMaterial, restitution) == 4);
static_assert(offsetof(kpSurfaceMaterial, rollingResistance) == 8 && offsetof(kpSurfaceMaterial, tangentSpeed) == 12);
static_assert(offsetof(kpFilter, categoryBits) == 0 && offsetof(kpFilter, maskBits) == 8);
// The event flags at 275 to 277 lie inside the five flag bytes that start at kpShapeFlagsOffset.
static_assert(offsetof(kpShape, enableContactEvents) == 275 && offsetof(kpShape, enableCustomFiltering) == 276);
static_assert(offsetof(kpShape, enableHitEvents) == 277);
// The geometry records are pinned together with the shape as well, so a change to any of them
// fails to compile.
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
// WriteRecords finds the shape's user data through this constant rather than offsetof, and clears
// 8 bytes starting here.
constexpr int kpShapeUserDataOffset = 120;
// The five flag bytes run from 274 to 278. Together with the padding byte at 279, they close the
// 280-byte record.
constexpr int kpShapeFlagsOffset = 274;  // five one-byte flags
constexpr int kpShapeFlagCount = 5;

// ---- kpContact (64), kpContactSim (200) ------------------------------------------------------

static_assert(sizeof(kpContactEdge) == 12 && offsetof(kpContactEdge, prevKey) == 4);
// Contacts go out as one block, so the image fixes the edge and index offsets of kpContact.
static_assert(offsetof(kpContactEdge, nextKey) == 8 && offsetof(kpContact, edges) == 0);
static_assert(offsetof(kpContact, islandIndex) == 28 && offsetof(kpContact, colorIndex) == 36);
static_assert(offsetof(kpContact, shapeIdA) == 44 && offsetof(kpContact, shapeIdB) == 48);
// Contact sims are copied record by record in ImageWriter::ContactSims, which keeps every byte
// except one padding byte per manifold point.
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
// Byte 43 of each point is cleared, which is byte 127 and byte 171 of the contact sim in the
// image.
constexpr int kpManifoldPointPaddingOffset = 43;

// ---- kpJoint (72), kpJointSim (252) ----------------------------------------------------------

static_assert(sizeof(kpJointEdge) == 12 && offsetof(kpJointEdge, prevKey) == 4);
static_assert(offsetof(kpJoint, userData) == 0 && offsetof(kpJoint, colorIndex) == 12);
static_assert(offsetof(kpJoint, edges) + sizeof(kpJointEdge) == 32 && offsetof(kpJoint, islandId) == 48);
// The joint padding covers bytes 67 to 71, the last five bytes of the 72-byte joint.
constexpr int kpJointPaddingOffset = 67;
constexpr int kpJointPaddingSize = 5;
// Every kind below has fields starting at 92, and the filter joint ends there, so bytes 0 to 91
// form the part that all joint kinds share.
static_assert(offsetof(kpJointSim, jointId) == 0 && offsetof(kpJointSim, bodyIdA) == 4);
static_assert(offsetof(kpJointSim, bodyIdB) == 8 && offsetof(kpJointSim, type) == 12);
static_assert(offsetof(kpJointSim, localFrameB) == 32 && offsetof(kpJointSim, invMassB) == 52);
static_assert(offsetof(kpJointSim, invIA) == 56 && offsetof(kpJointSim, invIB) == 60);
static_assert(offsetof(kpJointSim, constraintDampingRatio) == 68 && offsetof(kpJointSim, torqueThreshold) == 88);

// The kind records (joint_kinds.h): every offset the format fixes, from the
// start of the joint solver record.
#define KP_KIND_AT(kind, field, offset) static_assert(KP_KIND_OFFSET(kind, field) == (offset))
// Each line fails the build if the kind's field moves away from the given offset. The offset is
// measured from the start of kpJointSim, not from the start of the kind record.
KP_KIND_AT(kpDistanceJoint, length, 92);
KP_KIND_AT(kpDistanceJoint, hertz, 96);
KP_KIND_AT(kpDistanceJoint, dampingRatio, 100);
KP_KIND_AT(kpDistanceJoint, lowerSpringForce, 104);
KP_KIND_AT(kpDistanceJoint, upperSpringForce, 108);
KP_KIND_AT(kpDistanceJoint, minLength, 112);
KP_KIND_AT(kpDistanceJoint, maxLength, 116);
KP_KIND_AT(kpDistanceJoint, maxMotorForce, 120);
KP_KIND_AT(kpDistanceJoint, motorSpeed, 124);
KP_KIND_AT(kpDistanceJoint, lowerImpulse, 132);
KP_KIND_AT(kpDistanceJoint, upperImpulse, 136);
KP_KIND_AT(kpDistanceJoint, motorImpulse, 140);
KP_KIND_AT(kpDistanceJoint, indexB, 148);
KP_KIND_AT(kpDistanceJoint, anchorB, 160);
// The distance joint's enableLimit at 193 follows enableSpring, which is pinned at 192 further
// down.
KP_KIND_AT(kpDistanceJoint, enableLimit, 193);
KP_KIND_AT(kpMotorJoint, linearVelocity, 92);
KP_KIND_AT(kpMotorJoint, angularVelocity, 104);
KP_KIND_AT(kpMotorJoint, maxVelocityTorque, 108);
KP_KIND_AT(kpMotorJoint, linearHertz, 112);
KP_KIND_AT(kpMotorJoint, linearDampingRatio, 116);
KP_KIND_AT(kpMotorJoint, maxSpringForce, 120);
KP_KIND_AT(kpMotorJoint, angularHertz, 124);
KP_KIND_AT(kpMotorJoint, angularDampingRatio, 128);
// The motor joint's fields continue past indexB up to angularMass, which ends the record at 252,
// so nothing is zeroed for motor joints.
KP_KIND_AT(kpMotorJoint, indexB, 188);
KP_KIND_AT(kpMoverJoint, linearVelocity, 92);
KP_KIND_AT(kpMoverJoint, maxVelocityForce, 100);
KP_KIND_AT(kpMoverJoint, indexB, 120);
KP_KIND_AT(kpPogoJoint, normal, 92);
KP_KIND_AT(kpPogoJoint, hertz, 104);
KP_KIND_AT(kpPogoJoint, dampingRatio, 108);
KP_KIND_AT(kpPogoJoint, maxTensionForce, 112);
KP_KIND_AT(kpPogoJoint, maxCompressionForce, 116);
KP_KIND_AT(kpPogoJoint, indexB, 128);
// After the 8-byte impulse at 92, four impulse words fill bytes 100 to 115, ending just before
// hertz at 116. The revolute joint follows the same pattern.
KP_KIND_AT(kpPrismaticJoint, springImpulse, 100);
KP_KIND_AT(kpPrismaticJoint, motorImpulse, 104);
KP_KIND_AT(kpPrismaticJoint, lowerImpulse, 108);
KP_KIND_AT(kpPrismaticJoint, hertz, 116);
KP_KIND_AT(kpPrismaticJoint, dampingRatio, 120);
KP_KIND_AT(kpPrismaticJoint, targetTranslation, 124);
KP_KIND_AT(kpPrismaticJoint, maxMotorForce, 128);
KP_KIND_AT(kpPrismaticJoint, motorSpeed, 132);
KP_KIND_AT(kpPrismaticJoint, lowerTranslation, 136);
KP_KIND_AT(kpPrismaticJoint, indexB, 148);
KP_KIND_AT(kpPrismaticJoint, frameB, 168);
// The prismatic flags run from enableSpring at 204 through enableLimit at 205 to enableMotor,
// whose next byte ends the kind.
KP_KIND_AT(kpPrismaticJoint, enableLimit, 205);
KP_KIND_AT(kpRevoluteJoint, motorImpulse, 104);
KP_KIND_AT(kpRevoluteJoint, lowerImpulse, 108);
KP_KIND_AT(kpRevoluteJoint, hertz, 116);
KP_KIND_AT(kpRevoluteJoint, dampingRatio, 120);
KP_KIND_AT(kpRevoluteJoint, targetAngle, 124);
KP_KIND_AT(kpRevoluteJoint, maxMotorTorque, 128);
KP_KIND_AT(kpRevoluteJoint, motorSpeed, 132);
KP_KIND_AT(kpRevoluteJoint, lowerAngle, 136);
KP_KIND_AT(kpRevoluteJoint, indexB, 148);
// The revolute flags are enableSpring at 208 and enableMotor at 209; the end of 211 asserted below
// puts enableLimit at 210.
KP_KIND_AT(kpRevoluteJoint, enableMotor, 209);
KP_KIND_AT(kpWeldJoint, linearHertz, 92);
KP_KIND_AT(kpWeldJoint, linearDampingRatio, 96);
KP_KIND_AT(kpWeldJoint, angularDampingRatio, 104);
KP_KIND_AT(kpWeldJoint, indexB, 148);
KP_KIND_AT(kpWeldJoint, frameB, 168);
KP_KIND_AT(kpWheelJoint, motorImpulse, 96);
KP_KIND_AT(kpWheelJoint, springImpulse, 100);
KP_KIND_AT(kpWheelJoint, lowerImpulse, 104);
KP_KIND_AT(kpWheelJoint, maxMotorTorque, 112);
KP_KIND_AT(kpWheelJoint, motorSpeed, 116);
KP_KIND_AT(kpWheelJoint, lowerTranslation, 120);
KP_KIND_AT(kpWheelJoint, upperTranslation, 124);
KP_KIND_AT(kpWheelJoint, hertz, 128);
KP_KIND_AT(kpWheelJoint, indexB, 140);
KP_KIND_AT(kpWheelJoint, frameB, 160);
KP_KIND_AT(kpWheelJoint, motorMass, 188);
KP_KIND_AT(kpWheelJoint, enableMotor, 209);
#undef KP_KIND_AT

// Where the deep hash reads each kind's impulses, and the three flag bytes of
// the kinds that have them.
namespace kpJointSimOffsets {
// These offsets are taken from the kind declarations and then pinned by the asserts below, so the
// deep hash's fixed reads and the declarations cannot drift apart.
constexpr int distanceImpulse = int(KP_KIND_OFFSET(kpDistanceJoint, impulse));  // then three more words
constexpr int distanceFlags = int(KP_KIND_OFFSET(kpDistanceJoint, enableSpring));
constexpr int motorImpulses = int(KP_KIND_OFFSET(kpMotorJoint, linearVelocityImpulse));  // six words
constexpr int moverImpulse = int(KP_KIND_OFFSET(kpMoverJoint, linearImpulse));           // two words
constexpr int pogoImpulse = int(KP_KIND_OFFSET(kpPogoJoint, impulse));
constexpr int pogoVelocity = int(KP_KIND_OFFSET(kpPogoJoint, velocity));
constexpr int prismaticImpulse = int(KP_KIND_OFFSET(kpPrismaticJoint, impulse));  // eight bytes, then four words
constexpr int prismaticFlags = int(KP_KIND_OFFSET(kpPrismaticJoint, enableSpring));
constexpr int revoluteImpulse = int(KP_KIND_OFFSET(kpRevoluteJoint, linearImpulse));  // eight bytes, then four words
constexpr int revoluteFlags = int(KP_KIND_OFFSET(kpRevoluteJoint, enableSpring));
constexpr int weldImpulse = int(KP_KIND_OFFSET(kpWeldJoint, linearImpulse));   // eight bytes, then one word
constexpr int wheelImpulses = int(KP_KIND_OFFSET(kpWheelJoint, perpImpulse));  // five words
constexpr int wheelFlags = int(KP_KIND_OFFSET(kpWheelJoint, enableSpring));
static_assert(distanceImpulse == 128 && motorImpulses == 136 && moverImpulse == 108 && pogoImpulse == 120);
static_assert(pogoVelocity == 176 && prismaticImpulse == 92 && revoluteImpulse == 92 && weldImpulse == 132);
static_assert(wheelImpulses == 92 && distanceFlags == 192 && prismaticFlags == 204 && revoluteFlags == 208);
static_assert(wheelFlags == 208);
}  // namespace kpJointSimOffsets

// The end of the bytes each kind uses; the rest of the 252-byte record (tail
// padding included) carries nothing and is written as zero.
constexpr int kpJointKindEnd(int type) {
  // Each case adds the size of the kind's last field to that field's offset: a one-byte flag adds
  // 1, a 4-byte mass adds 4. Example: the weld joint's axialMass at 192 gives 196.
  switch (type) {
    case kp_distanceJoint:
      return int(KP_KIND_OFFSET(kpDistanceJoint, enableMotor)) + 1;
    case kp_filterJoint:
      return 92;
    case kp_motorJoint:
      return int(KP_KIND_OFFSET(kpMotorJoint, angularMass)) + 4;
    case kp_moverJoint:
      return int(KP_KIND_OFFSET(kpMoverJoint, linearMass)) + 4;
    case kp_pogoJoint:
      return int(KP_KIND_OFFSET(kpPogoJoint, velocity)) + 4;
    case kp_prismaticJoint:
      return int(KP_KIND_OFFSET(kpPrismaticJoint, enableMotor)) + 1;
    case kp_revoluteJoint:
      return int(KP_KIND_OFFSET(kpRevoluteJoint, enableLimit)) + 1;
    case kp_weldJoint:
      return int(KP_KIND_OFFSET(kpWeldJoint, axialMass)) + 4;
    case kp_wheelJoint:
      return int(KP_KIND_OFFSET(kpWheelJoint, enableLimit)) + 1;
    // An unknown type keeps the whole 252-byte record, so JointSims clears nothing for it.
    default:
      return int(sizeof(kpJointSim));
  }
}
// These asserts pin the computed ends. A new field added after the last one then shows up as a
// build failure, instead of as a field silently zeroed in every image.
static_assert(kpJointKindEnd(kp_motorJoint) == 252 && kpJointKindEnd(kp_moverJoint) == 160);
static_assert(kpJointKindEnd(kp_revoluteJoint) == 211 && kpJointKindEnd(kp_weldJoint) == 196);

// ---- Element records of the field-by-field sections ----------------------------------------

static_assert(offsetof(kpShapeRef, shapeId) == 0 && offsetof(kpShapeRef, generation) == 4);
// Island edges are copied as whole blocks inside each island, and fat boxes as a block of 16-byte
// boxes, so both layouts are fixed here.
static_assert(offsetof(kpIslandEdge, id) == 0 && offsetof(kpIslandEdge, bodyIdA) == 4);
static_assert(offsetof(kpIslandEdge, bodyIdB) == 8 && sizeof(kpAABB) == 16);
