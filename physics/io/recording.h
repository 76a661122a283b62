// Internal to the engine; not part of physics/kp.h.
// The recording inside the engine: the stream record, record framing, the
// value encoders, one writer per recorded operation and the builders of query
// records.
//
// An operation records through the hooks below, placed where the convention
// wants them: a setter validates, tests the lock, records, then applies; a
// creator records after creating, with the new id; a destroyer records first.
#pragma once

#include <cstdint>

#include "physics/collision.h"
#include "physics/id.h"
#include "physics/joint_api.h"
#include "physics/recording_api.h"
#include "physics/io/snapshot.h"
#include "physics/types.h"
#include "physics/world_query_api.h"

struct kpWorld;
struct kpMutex;

// Writes the operation's record when the world records.
#define KP_RECORD(world, Op, ...) \
  do { \
    if ((world)->recording != nullptr) kpRecWrite_##Op((world)->recording, __VA_ARGS__); \
  } while (0)
// The same for a creator, whose record ends with the new id.
#define KP_RECORD_RET(world, Op, ...) \
  do { \
    if ((world)->recording != nullptr) kpRecWriteRet_##Op((world)->recording, __VA_ARGS__); \
  } while (0)

// For operations that do nothing while the world steps but test the lock
// only after a lookup of their own: they record only when not locked.
#define KP_RECORD_UNLESS_LOCKED(world, Op, ...) \
  do { \
    kpWorld* recordWorld = (world); \
    if (!recordWorld->locked) KP_RECORD(recordWorld, Op, __VA_ARGS__); \
  } while (0)
// The same for joint operations. Both need physics/world.h at the call site.
#define KP_RECORD_JOINT(jointId, Op, ...) KP_RECORD_UNLESS_LOCKED(kpGetWorld((jointId).world0), Op, __VA_ARGS__)

// ---- Stream ---------------------------------------------------------------------------------

constexpr uint16_t kpRecordingVersion = 3;
constexpr int kpRecordingHeaderSize = 32;
// The payload length is framed in 24 bits.
constexpr int kpRecordMaxPayload = 0xFFFFFF;

enum kpRecordKind : uint8_t {
  kpRecordEnd = 1,
  kpRecordStateHash = 241,
  kpRecordBounds = 242,
};

enum kpRecordingCloseState : uint8_t {
  kpRecordingOpen = 0,
  kpRecordingClosing = 1,
  kpRecordingClosed = 2,
};

struct kpRecording {
  kpRecBuf buffer;
  int openRecordOffset;  // the length field of the record being written
  kpMutex* mutex;        // held for the whole writing of each record
  kpAABB bounds;         // union of the world boxes seen while recording
  uint8_t hasBounds;
  // The world the stream belongs to, kept so that a record too long to frame
  // can close the stream and detach it from that world.
  kpWorldId worldId;
  int openRecordStart;  // the kind byte of the record being written
  // A closed stream takes no more records: it ends at the last record that
  // could be written faithfully.
  kpRecordingCloseState closeState;
};

// Framing of one record; the caller holds the mutex around the pair.
void kpRecBeginRecord(kpRecording* recording, uint8_t kind);
void kpRecEndRecord(kpRecording* recording);
// Appends one record from a finished payload, under the mutex.
void kpRecCommitRecord(kpRecording* recording, uint8_t kind, const uint8_t* bytes, int length);

// Joins a world box into the recording's bounds.
void kpRecAccumulateBounds(kpRecording* recording, kpAABB box);
// Writes the state hash after a step, then joins the world's bounds.
void kpRecWriteStepEnd(kpWorld* world);
// Detaches the world's recording and ends its stream with the bounds and end
// records; nothing without a recording. Called by stop and by world
// destruction.
void kpStopRecordingInternal(kpWorld* world);

// ---- Value encoders -----------------------------------------------------------------------

void kpRecW_U8(kpRecBuf* b, uint8_t v);
void kpRecW_BOOL(kpRecBuf* b, bool v);
void kpRecW_U16(kpRecBuf* b, uint16_t v);
void kpRecW_U32(kpRecBuf* b, uint32_t v);
void kpRecW_I32(kpRecBuf* b, int32_t v);
void kpRecW_F32(kpRecBuf* b, float v);
void kpRecW_U64(kpRecBuf* b, uint64_t v);
void kpRecW_F64(kpRecBuf* b, double v);
void kpRecW_VEC2(kpRecBuf* b, kpVec2 v);
void kpRecW_POSITION(kpRecBuf* b, kpVec2 v);
void kpRecW_ROT(kpRecBuf* b, kpRot q);
void kpRecW_XF(kpRecBuf* b, kpTransform xf);
void kpRecW_WORLDXF(kpRecBuf* b, kpTransform xf);
void kpRecW_WORLDID(kpRecBuf* b, kpWorldId id);
void kpRecW_BODYID(kpRecBuf* b, kpBodyId id);
void kpRecW_SHAPEID(kpRecBuf* b, kpShapeId id);
void kpRecW_CHAINID(kpRecBuf* b, kpChainId id);
void kpRecW_JOINTID(kpRecBuf* b, kpJointId id);
void kpRecW_CIRCLE(kpRecBuf* b, const kpCircle& circle);
void kpRecW_CAPSULE(kpRecBuf* b, const kpCapsule& capsule);
void kpRecW_SEGMENT(kpRecBuf* b, const kpSegment& segment);
void kpRecW_POLYGON(kpRecBuf* b, const kpPolygon& polygon);
void kpRecW_CHAINSEG(kpRecBuf* b, const kpChainSegment& segment);
void kpRecW_MATERIAL(kpRecBuf* b, const kpSurfaceMaterial& material);
void kpRecW_FILTER(kpRecBuf* b, const kpFilter& filter);
void kpRecW_MASSDATA(kpRecBuf* b, const kpMassData& massData);
void kpRecW_LOCKS(kpRecBuf* b, const kpMotionLocks& locks);
// Null is the length 0xFFFF; longer strings are cut to 65534 bytes.
void kpRecW_STR(kpRecBuf* b, const char* text);
void kpRecW_AABB(kpRecBuf* b, const kpAABB& box);
void kpRecW_QUERYFILTER(kpRecBuf* b, const kpQueryFilter& filter);
// The count is clamped to 0..8.
void kpRecW_SHAPEPROXY(kpRecBuf* b, const kpShapeProxy& proxy);
void kpRecW_BODYDEF(kpRecBuf* b, const kpBodyDef& def);
void kpRecW_SHAPEDEF(kpRecBuf* b, const kpShapeDef& def);
void kpRecW_CHAINDEF(kpRecBuf* b, const kpChainDef& def);
void kpRecW_EXPLOSIONDEF(kpRecBuf* b, const kpExplosionDef& def);
void kpRecW_JointBase(kpRecBuf* b, const kpJointDef& def);
void kpRecW_DISTANCEJOINTDEF(kpRecBuf* b, const kpDistanceJointDef& def);
void kpRecW_FILTERJOINTDEF(kpRecBuf* b, const kpFilterJointDef& def);
void kpRecW_MOTORJOINTDEF(kpRecBuf* b, const kpMotorJointDef& def);
void kpRecW_MOVERJOINTDEF(kpRecBuf* b, const kpMoverJointDef& def);
void kpRecW_POGOJOINTDEF(kpRecBuf* b, const kpPogoJointDef& def);
void kpRecW_PRISMATICJOINTDEF(kpRecBuf* b, const kpPrismaticJointDef& def);
void kpRecW_REVOLUTEJOINTDEF(kpRecBuf* b, const kpRevoluteJointDef& def);
void kpRecW_WELDJOINTDEF(kpRecBuf* b, const kpWeldJointDef& def);
void kpRecW_WHEELJOINTDEF(kpRecBuf* b, const kpWheelJointDef& def);

// ---- Operation writers ----------------------------------------------------------------------
// One complete record each, written under the recording's mutex.

void kpRecWrite_WorldEnableSleeping(kpRecording* r, kpWorldId w, bool flag);
void kpRecWrite_WorldEnableContinuous(kpRecording* r, kpWorldId w, bool flag);
void kpRecWrite_WorldSetRestitutionThreshold(kpRecording* r, kpWorldId w, float value);
void kpRecWrite_WorldSetHitEventThreshold(kpRecording* r, kpWorldId w, float value);
void kpRecWrite_WorldSetGravity(kpRecording* r, kpWorldId w, kpVec2 gravity);
void kpRecWrite_WorldExplode(kpRecording* r, kpWorldId w, const kpExplosionDef& def);
void kpRecWrite_WorldSetContactTuning(kpRecording* r, kpWorldId w, float hertz, float dampingRatio, float pushSpeed);
void kpRecWrite_WorldSetContactRecycleDistance(kpRecording* r, kpWorldId w, float distance);
void kpRecWrite_WorldSetMaxLinearSpeed(kpRecording* r, kpWorldId w, float speed);
void kpRecWrite_WorldEnableWarmStarting(kpRecording* r, kpWorldId w, bool flag);
void kpRecWrite_WorldRebuildStaticTree(kpRecording* r, kpWorldId w);
void kpRecWrite_WorldSetRestitutionIterations(kpRecording* r, kpWorldId w, int iterations);
void kpRecWrite_WorldEnableRestitutionPropagation(kpRecording* r, kpWorldId w, bool flag);
void kpRecWrite_WorldStep(kpRecording* r, kpWorldId w, float timeStep, int subStepCount);

void kpRecWriteRet_CreateBody(kpRecording* r, kpWorldId w, const kpBodyDef* def, kpBodyId result);
void kpRecWrite_DestroyBody(kpRecording* r, kpBodyId b);
void kpRecWrite_BodySetTransform(kpRecording* r, kpBodyId b, kpVec2 position, kpRot rotation);
void kpRecWrite_BodySetLinearVelocity(kpRecording* r, kpBodyId b, kpVec2 velocity);
void kpRecWrite_BodySetType(kpRecording* r, kpBodyId b, kpBodyType type);
void kpRecWrite_BodySetName(kpRecording* r, kpBodyId b, const char* name);
void kpRecWrite_BodySetAngularVelocity(kpRecording* r, kpBodyId b, float velocity);
void kpRecWrite_BodySetTargetTransform(kpRecording* r, kpBodyId b, kpTransform target, float timeStep, bool wake);
void kpRecWrite_BodyApplyForce(kpRecording* r, kpBodyId b, kpVec2 force, kpVec2 point, bool wake);
void kpRecWrite_BodyApplyForceToCenter(kpRecording* r, kpBodyId b, kpVec2 force, bool wake);
void kpRecWrite_BodyApplyTorque(kpRecording* r, kpBodyId b, float torque, bool wake);
void kpRecWrite_BodyClearForces(kpRecording* r, kpBodyId b);
void kpRecWrite_BodyApplyLinearImpulse(kpRecording* r, kpBodyId b, kpVec2 impulse, kpVec2 point, bool wake);
void kpRecWrite_BodyApplyLinearImpulseToCenter(kpRecording* r, kpBodyId b, kpVec2 impulse, bool wake);
void kpRecWrite_BodyApplyAngularImpulse(kpRecording* r, kpBodyId b, float impulse, bool wake);
void kpRecWrite_BodySetMassData(kpRecording* r, kpBodyId b, kpMassData massData);
void kpRecWrite_BodyUpdateMassFromShapes(kpRecording* r, kpBodyId b);
void kpRecWrite_BodySetLinearDamping(kpRecording* r, kpBodyId b, float value);
void kpRecWrite_BodySetAngularDamping(kpRecording* r, kpBodyId b, float value);
void kpRecWrite_BodySetGravityScale(kpRecording* r, kpBodyId b, float value);
void kpRecWrite_BodySetAwake(kpRecording* r, kpBodyId b, bool awake);
void kpRecWrite_BodyWakeTouching(kpRecording* r, kpBodyId b);
void kpRecWrite_BodyEnableSleeping(kpRecording* r, kpBodyId b, bool flag);
void kpRecWrite_BodySetSleepThreshold(kpRecording* r, kpBodyId b, float value);
void kpRecWrite_BodyDisable(kpRecording* r, kpBodyId b);
void kpRecWrite_BodyEnable(kpRecording* r, kpBodyId b);
void kpRecWrite_BodySetMotionLocks(kpRecording* r, kpBodyId b, const kpMotionLocks* locks);
void kpRecWrite_BodySetBullet(kpRecording* r, kpBodyId b, bool flag);
void kpRecWrite_BodyEnableContactRecycling(kpRecording* r, kpBodyId b, bool flag);
void kpRecWrite_BodyEnableContactEvents(kpRecording* r, kpBodyId b, bool flag);
void kpRecWrite_BodyEnableHitEvents(kpRecording* r, kpBodyId b, bool flag);
void kpRecWrite_BodySetSafetyFactor(kpRecording* r, kpBodyId b, float value);

void kpRecWriteRet_CreateCircleShape(kpRecording* r, kpBodyId b, const kpShapeDef* def, const kpCircle* circle,
                                     kpShapeId result);
void kpRecWriteRet_CreateCapsuleShape(kpRecording* r, kpBodyId b, const kpShapeDef* def, const kpCapsule* capsule,
                                      kpShapeId result);
void kpRecWriteRet_CreateSegmentShape(kpRecording* r, kpBodyId b, const kpShapeDef* def, const kpSegment* segment,
                                      kpShapeId result);
void kpRecWriteRet_CreatePolygonShape(kpRecording* r, kpBodyId b, const kpShapeDef* def, const kpPolygon* polygon,
                                      kpShapeId result);
void kpRecWriteRet_CreateChainSegmentShape(kpRecording* r, kpBodyId b, const kpShapeDef* def,
                                           const kpChainSegment* segment, kpShapeId result);
void kpRecWrite_DestroyShape(kpRecording* r, kpShapeId s, bool updateBodyMass);
void kpRecWrite_ShapeSetDensity(kpRecording* r, kpShapeId s, float density, bool updateBodyMass);
void kpRecWrite_ShapeSetFriction(kpRecording* r, kpShapeId s, float friction);
void kpRecWrite_ShapeSetRestitution(kpRecording* r, kpShapeId s, float restitution);
void kpRecWrite_ShapeSetUserMaterial(kpRecording* r, kpShapeId s, uint64_t material);
void kpRecWrite_ShapeSetSurfaceMaterial(kpRecording* r, kpShapeId s, const kpSurfaceMaterial* material);
void kpRecWrite_ShapeSetFilter(kpRecording* r, kpShapeId s, kpFilter filter);
void kpRecWrite_ShapeEnableSensorEvents(kpRecording* r, kpShapeId s, bool flag);
void kpRecWrite_ShapeEnableContactEvents(kpRecording* r, kpShapeId s, bool flag);
void kpRecWrite_ShapeEnablePreSolveEvents(kpRecording* r, kpShapeId s, bool flag);
void kpRecWrite_ShapeEnableHitEvents(kpRecording* r, kpShapeId s, bool flag);
void kpRecWrite_ShapeSetCircle(kpRecording* r, kpShapeId s, const kpCircle* circle);
void kpRecWrite_ShapeSetCapsule(kpRecording* r, kpShapeId s, const kpCapsule* capsule);
void kpRecWrite_ShapeSetSegment(kpRecording* r, kpShapeId s, const kpSegment* segment);
void kpRecWrite_ShapeSetPolygon(kpRecording* r, kpShapeId s, const kpPolygon* polygon);
void kpRecWrite_ShapeSetChainSegment(kpRecording* r, kpShapeId s, const kpChainSegment* segment);
void kpRecWrite_ShapeApplyWind(kpRecording* r, kpShapeId s, kpVec2 wind, float drag, float lift, bool wake);

void kpRecWriteRet_CreateChain(kpRecording* r, kpBodyId b, const kpChainDef* def, kpChainId result);
void kpRecWrite_DestroyChain(kpRecording* r, kpChainId c);
void kpRecWrite_ChainSetSurfaceMaterial(kpRecording* r, kpChainId c, const kpSurfaceMaterial* material,
                                        int materialIndex);
void kpRecWrite_ChainSetAllSurfaceMaterials(kpRecording* r, kpChainId c, const kpSurfaceMaterial* material);

void kpRecWrite_DestroyJoint(kpRecording* r, kpJointId j);
void kpRecWrite_JointSetLocalFrameA(kpRecording* r, kpJointId j, kpTransform frame);
void kpRecWrite_JointSetLocalFrameB(kpRecording* r, kpJointId j, kpTransform frame);
void kpRecWrite_JointSetCollideConnected(kpRecording* r, kpJointId j, bool flag);
void kpRecWrite_JointWakeBodies(kpRecording* r, kpJointId j);
void kpRecWrite_JointSetConstraintTuning(kpRecording* r, kpJointId j, float hertz, float dampingRatio);
void kpRecWrite_JointSetForceThreshold(kpRecording* r, kpJointId j, float threshold);
void kpRecWrite_JointSetTorqueThreshold(kpRecording* r, kpJointId j, float threshold);

void kpRecWriteRet_CreateDistanceJoint(kpRecording* r, kpWorldId w, const kpDistanceJointDef* def, kpJointId result);
void kpRecWrite_DistanceJointSetRestLength(kpRecording* r, kpJointId j, float length);
void kpRecWrite_DistanceJointEnableSpring(kpRecording* r, kpJointId j, bool flag);
void kpRecWrite_DistanceJointSetSpringForceRange(kpRecording* r, kpJointId j, float lower, float upper);
void kpRecWrite_DistanceJointSetSpringHertz(kpRecording* r, kpJointId j, float hertz);
void kpRecWrite_DistanceJointSetSpringDampingRatio(kpRecording* r, kpJointId j, float ratio);
void kpRecWrite_DistanceJointEnableLimit(kpRecording* r, kpJointId j, bool flag);
void kpRecWrite_DistanceJointSetLimits(kpRecording* r, kpJointId j, float minLength, float maxLength);
void kpRecWrite_DistanceJointEnableMotor(kpRecording* r, kpJointId j, bool flag);
void kpRecWrite_DistanceJointSetTargetMotorSpeed(kpRecording* r, kpJointId j, float speed);
void kpRecWrite_DistanceJointSetMaxMotorForce(kpRecording* r, kpJointId j, float force);

void kpRecWriteRet_CreateFilterJoint(kpRecording* r, kpWorldId w, const kpFilterJointDef* def, kpJointId result);

void kpRecWriteRet_CreateMotorJoint(kpRecording* r, kpWorldId w, const kpMotorJointDef* def, kpJointId result);
void kpRecWrite_MotorJointSetLinearVelocity(kpRecording* r, kpJointId j, kpVec2 velocity);
void kpRecWrite_MotorJointSetAngularVelocity(kpRecording* r, kpJointId j, float velocity);
void kpRecWrite_MotorJointSetMaxVelocityForce(kpRecording* r, kpJointId j, float force);
void kpRecWrite_MotorJointSetMaxVelocityTorque(kpRecording* r, kpJointId j, float torque);
void kpRecWrite_MotorJointSetLinearHertz(kpRecording* r, kpJointId j, float hertz);
void kpRecWrite_MotorJointSetLinearDampingRatio(kpRecording* r, kpJointId j, float ratio);
void kpRecWrite_MotorJointSetAngularHertz(kpRecording* r, kpJointId j, float hertz);
void kpRecWrite_MotorJointSetAngularDampingRatio(kpRecording* r, kpJointId j, float ratio);
void kpRecWrite_MotorJointSetMaxSpringForce(kpRecording* r, kpJointId j, float force);
void kpRecWrite_MotorJointSetMaxSpringTorque(kpRecording* r, kpJointId j, float torque);

void kpRecWriteRet_CreateMoverJoint(kpRecording* r, kpWorldId w, const kpMoverJointDef* def, kpJointId result);
void kpRecWrite_MoverJointSetLinearVelocity(kpRecording* r, kpJointId j, kpVec2 velocity);
void kpRecWrite_MoverJointSetMaxVelocityForce(kpRecording* r, kpJointId j, kpVec2 force);

void kpRecWriteRet_CreatePogoJoint(kpRecording* r, kpWorldId w, const kpPogoJointDef* def, kpJointId result);
void kpRecWrite_PogoJointSetRestLength(kpRecording* r, kpJointId j, float length);
void kpRecWrite_PogoJointSetSpringHertz(kpRecording* r, kpJointId j, float hertz);
void kpRecWrite_PogoJointSetSpringDampingRatio(kpRecording* r, kpJointId j, float ratio);

void kpRecWriteRet_CreatePrismaticJoint(kpRecording* r, kpWorldId w, const kpPrismaticJointDef* def, kpJointId result);
void kpRecWrite_PrismaticJointEnableSpring(kpRecording* r, kpJointId j, bool flag);
void kpRecWrite_PrismaticJointSetSpringHertz(kpRecording* r, kpJointId j, float hertz);
void kpRecWrite_PrismaticJointSetSpringDampingRatio(kpRecording* r, kpJointId j, float ratio);
void kpRecWrite_PrismaticJointSetTargetTranslation(kpRecording* r, kpJointId j, float translation);
void kpRecWrite_PrismaticJointEnableLimit(kpRecording* r, kpJointId j, bool flag);
void kpRecWrite_PrismaticJointSetLimits(kpRecording* r, kpJointId j, float lower, float upper);
void kpRecWrite_PrismaticJointEnableMotor(kpRecording* r, kpJointId j, bool flag);
void kpRecWrite_PrismaticJointSetTargetMotorSpeed(kpRecording* r, kpJointId j, float speed);
void kpRecWrite_PrismaticJointSetMaxMotorForce(kpRecording* r, kpJointId j, float force);

void kpRecWriteRet_CreateRevoluteJoint(kpRecording* r, kpWorldId w, const kpRevoluteJointDef* def, kpJointId result);
void kpRecWrite_RevoluteJointEnableSpring(kpRecording* r, kpJointId j, bool flag);
void kpRecWrite_RevoluteJointSetSpringHertz(kpRecording* r, kpJointId j, float hertz);
void kpRecWrite_RevoluteJointSetSpringDampingRatio(kpRecording* r, kpJointId j, float ratio);
void kpRecWrite_RevoluteJointSetTargetAngle(kpRecording* r, kpJointId j, float angle);
void kpRecWrite_RevoluteJointEnableLimit(kpRecording* r, kpJointId j, bool flag);
void kpRecWrite_RevoluteJointSetLimits(kpRecording* r, kpJointId j, float lower, float upper);
void kpRecWrite_RevoluteJointEnableMotor(kpRecording* r, kpJointId j, bool flag);
void kpRecWrite_RevoluteJointSetTargetMotorSpeed(kpRecording* r, kpJointId j, float speed);
void kpRecWrite_RevoluteJointSetMaxMotorTorque(kpRecording* r, kpJointId j, float torque);

void kpRecWriteRet_CreateWeldJoint(kpRecording* r, kpWorldId w, const kpWeldJointDef* def, kpJointId result);
void kpRecWrite_WeldJointSetLinearHertz(kpRecording* r, kpJointId j, float hertz);
void kpRecWrite_WeldJointSetLinearDampingRatio(kpRecording* r, kpJointId j, float ratio);
void kpRecWrite_WeldJointSetAngularHertz(kpRecording* r, kpJointId j, float hertz);
void kpRecWrite_WeldJointSetAngularDampingRatio(kpRecording* r, kpJointId j, float ratio);

void kpRecWriteRet_CreateWheelJoint(kpRecording* r, kpWorldId w, const kpWheelJointDef* def, kpJointId result);
void kpRecWrite_WheelJointEnableSpring(kpRecording* r, kpJointId j, bool flag);
void kpRecWrite_WheelJointSetSpringHertz(kpRecording* r, kpJointId j, float hertz);
void kpRecWrite_WheelJointSetSpringDampingRatio(kpRecording* r, kpJointId j, float ratio);
void kpRecWrite_WheelJointEnableLimit(kpRecording* r, kpJointId j, bool flag);
void kpRecWrite_WheelJointSetLimits(kpRecording* r, kpJointId j, float lower, float upper);
void kpRecWrite_WheelJointEnableMotor(kpRecording* r, kpJointId j, bool flag);
void kpRecWrite_WheelJointSetTargetMotorSpeed(kpRecording* r, kpJointId j, float speed);
void kpRecWrite_WheelJointSetMaxMotorTorque(kpRecording* r, kpJointId j, float torque);

// ---- Query records ------------------------------------------------------------------------

enum kpQueryRecordKind : uint8_t {
  kpRecordOverlapAABB = 224,
  kpRecordOverlapShape = 225,
  kpRecordCastRay = 226,
  kpRecordCastShape = 227,
  kpRecordCollideMover = 228,
  kpRecordCastRayClosest = 229,
  kpRecordCastMover = 230,
};

// One query's record, built privately (queries may run on several threads)
// and appended to the stream in one piece.
struct kpRecQuery {
  void (*callback)();  // the caller's result callback, cast back by its trampoline
  void* userContext;   // the caller's context
  kpRecBuf buffer;
  int countOffset;  // offset of the result count in buffer
  int count;        // results seen so far
};

// Clears the builder and keeps the context; the caller stores its callback.
void kpRecQueryBegin(kpRecQuery* query, void* userContext);
// Appends a zero U32 and returns its offset.
int kpRecReserveU32(kpRecBuf* buffer);
void kpRecPatchU32(kpRecBuf* buffer, int offset, uint32_t value);
// Appends the builder's bytes as one record and frees them.
void kpRecQueryCommit(kpRecording* recording, uint8_t kind, kpRecQuery* query);

// Passed to the tree walk in place of the caller's callback, with the builder
// as context: each calls the caller's callback first, then appends the result
// and the answer, and returns the answer unchanged.
bool kpRecOverlapTrampoline(kpShapeId shapeId, void* context);
float kpRecCastTrampoline(kpShapeId shapeId, kpVec2 point, kpVec2 normal, float fraction, void* context);
bool kpRecPlaneTrampoline(kpShapeId shapeId, const kpPlaneResult* plane, void* context);

// Query hooks. When the world records, a begin hook writes the inputs into the
// builder and swaps the caller's callback and context for the trampoline and
// the builder; it returns the recording, else null. The end hook then writes
// the result count and the tree statistics (none for the mover) and commits,
// unless a callback detached the recording meanwhile.
kpRecording* kpRecBeginOverlapAABB(kpWorld* world, kpRecQuery* query, kpWorldId worldId, kpVec2 origin,
                                   const kpAABB& aabb, const kpQueryFilter& filter, kpOverlapResultFcn** fcn,
                                   void** context);
kpRecording* kpRecBeginOverlapShape(kpWorld* world, kpRecQuery* query, kpWorldId worldId, kpVec2 origin,
                                    const kpShapeProxy& proxy, const kpQueryFilter& filter, kpOverlapResultFcn** fcn,
                                    void** context);
kpRecording* kpRecBeginCastRay(kpWorld* world, kpRecQuery* query, kpWorldId worldId, kpVec2 origin, kpVec2 translation,
                               const kpQueryFilter& filter, kpCastResultFcn** fcn, void** context);
kpRecording* kpRecBeginCastShape(kpWorld* world, kpRecQuery* query, kpWorldId worldId, kpVec2 origin,
                                 const kpShapeProxy& proxy, kpVec2 translation, const kpQueryFilter& filter,
                                 kpCastResultFcn** fcn, void** context);
kpRecording* kpRecBeginCollideMover(kpWorld* world, kpRecQuery* query, kpWorldId worldId, kpVec2 origin,
                                    const kpCapsule& mover, const kpQueryFilter& filter, kpPlaneResultFcn** fcn,
                                    void** context);
// Null recording: nothing. Null stats: no statistics (the mover collision).
void kpRecEndQuery(kpWorld* world, kpRecording* recording, uint8_t kind, kpRecQuery* query, const kpTreeStats* stats);

// The queries without callbacks record after they ran.
void kpRecWriteCastRayClosest(kpWorld* world, kpWorldId worldId, kpVec2 origin, kpVec2 translation,
                              const kpQueryFilter& filter, const kpRayResult& result);
void kpRecWriteCastMover(kpWorld* world, kpWorldId worldId, kpVec2 origin, const kpCapsule& mover, kpVec2 translation,
                         const kpQueryFilter& filter, float fraction);
