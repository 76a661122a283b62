// The value encoders of recorded calls and one writer per recorded operation.
// Every value is written field by field in little-endian order: no padding
// and no pointer value ever reaches a stream.
#include <bit>
#include <cstring>

#include "physics/io/recording.h"
#include "physics/core/threading.h"

static_assert(std::endian::native == std::endian::little, "streams are written from little-endian memory");

// ---- Value encoders -----------------------------------------------------------------------

void kpRecW_U8(kpRecBuf* b, uint8_t v) { kpRecBufAppend(b, &v, 1); }
void kpRecW_BOOL(kpRecBuf* b, bool v) { kpRecW_U8(b, v ? 1 : 0); }
void kpRecW_U16(kpRecBuf* b, uint16_t v) { kpRecBufAppend(b, &v, 2); }
void kpRecW_U32(kpRecBuf* b, uint32_t v) { kpRecBufAppend(b, &v, 4); }
void kpRecW_I32(kpRecBuf* b, int32_t v) { kpRecBufAppend(b, &v, 4); }
void kpRecW_F32(kpRecBuf* b, float v) { kpRecBufAppend(b, &v, 4); }
void kpRecW_U64(kpRecBuf* b, uint64_t v) { kpRecBufAppend(b, &v, 8); }
void kpRecW_F64(kpRecBuf* b, double v) { kpRecBufAppend(b, &v, 8); }

void kpRecW_VEC2(kpRecBuf* b, kpVec2 v) {
  kpRecW_F32(b, v.x);
  kpRecW_F32(b, v.y);
}

void kpRecW_POSITION(kpRecBuf* b, kpVec2 v) { kpRecW_VEC2(b, v); }

void kpRecW_ROT(kpRecBuf* b, kpRot q) {
  kpRecW_F32(b, q.c);
  kpRecW_F32(b, q.s);
}

void kpRecW_XF(kpRecBuf* b, kpTransform xf) {
  kpRecW_VEC2(b, xf.p);
  kpRecW_ROT(b, xf.q);
}

void kpRecW_WORLDXF(kpRecBuf* b, kpTransform xf) { kpRecW_XF(b, xf); }

// The two 16-bit halves of the handle swapped: slot + 1 high, generation low.
void kpRecW_WORLDID(kpRecBuf* b, kpWorldId id) { kpRecW_U32(b, uint32_t(id.index1) << 16 | id.generation); }

namespace {

// The handle's index1 (already index + 1) high, then world slot and generation.
uint64_t PackRecordId(int32_t index1, uint16_t world0, uint16_t generation) {
  return uint64_t(uint32_t(index1)) << 32 | uint64_t(world0) << 16 | generation;
}

}  // namespace

void kpRecW_BODYID(kpRecBuf* b, kpBodyId id) { kpRecW_U64(b, PackRecordId(id.index1, id.world0, id.generation)); }
void kpRecW_SHAPEID(kpRecBuf* b, kpShapeId id) { kpRecW_U64(b, PackRecordId(id.index1, id.world0, id.generation)); }
void kpRecW_CHAINID(kpRecBuf* b, kpChainId id) { kpRecW_U64(b, PackRecordId(id.index1, id.world0, id.generation)); }
void kpRecW_JOINTID(kpRecBuf* b, kpJointId id) { kpRecW_U64(b, PackRecordId(id.index1, id.world0, id.generation)); }

void kpRecW_CIRCLE(kpRecBuf* b, const kpCircle& circle) {
  kpRecW_VEC2(b, circle.center);
  kpRecW_F32(b, circle.radius);
}

void kpRecW_CAPSULE(kpRecBuf* b, const kpCapsule& capsule) {
  kpRecW_VEC2(b, capsule.center1);
  kpRecW_VEC2(b, capsule.center2);
  kpRecW_F32(b, capsule.radius);
}

void kpRecW_SEGMENT(kpRecBuf* b, const kpSegment& segment) {
  kpRecW_VEC2(b, segment.point1);
  kpRecW_VEC2(b, segment.point2);
}

void kpRecW_POLYGON(kpRecBuf* b, const kpPolygon& polygon) {
  for (const kpVec2& v : polygon.vertices) kpRecW_VEC2(b, v);
  for (const kpVec2& n : polygon.normals) kpRecW_VEC2(b, n);
  kpRecW_VEC2(b, polygon.centroid);
  kpRecW_F32(b, polygon.radius);
  kpRecW_I32(b, polygon.count);
}

void kpRecW_CHAINSEG(kpRecBuf* b, const kpChainSegment& segment) {
  kpRecW_VEC2(b, segment.ghost1);
  kpRecW_SEGMENT(b, segment.segment);
  kpRecW_VEC2(b, segment.ghost2);
  kpRecW_I32(b, segment.chainId);
}

void kpRecW_MATERIAL(kpRecBuf* b, const kpSurfaceMaterial& material) {
  kpRecW_F32(b, material.friction);
  kpRecW_F32(b, material.restitution);
  kpRecW_F32(b, material.rollingResistance);
  kpRecW_F32(b, material.tangentSpeed);
  kpRecW_U64(b, material.userMaterialId);
  kpRecW_U32(b, material.customColor);
}

void kpRecW_FILTER(kpRecBuf* b, const kpFilter& filter) {
  kpRecW_U64(b, filter.categoryBits);
  kpRecW_U64(b, filter.maskBits);
  kpRecW_I32(b, filter.groupIndex);
}

void kpRecW_MASSDATA(kpRecBuf* b, const kpMassData& massData) {
  kpRecW_F32(b, massData.mass);
  kpRecW_VEC2(b, massData.center);
  kpRecW_F32(b, massData.rotationalInertia);
}

void kpRecW_LOCKS(kpRecBuf* b, const kpMotionLocks& locks) {
  kpRecW_BOOL(b, locks.linearX);
  kpRecW_BOOL(b, locks.linearY);
  kpRecW_BOOL(b, locks.angularZ);
}

void kpRecW_STR(kpRecBuf* b, const char* text) {
  if (text == nullptr) {
    kpRecW_U16(b, 0xFFFF);
    return;
  }
  size_t length = strnlen(text, 65534);
  kpRecW_U16(b, uint16_t(length));
  kpRecBufAppend(b, text, int(length));
}

void kpRecW_AABB(kpRecBuf* b, const kpAABB& box) {
  kpRecW_VEC2(b, box.lowerBound);
  kpRecW_VEC2(b, box.upperBound);
}

void kpRecW_QUERYFILTER(kpRecBuf* b, const kpQueryFilter& filter) {
  kpRecW_U64(b, filter.categoryBits);
  kpRecW_U64(b, filter.maskBits);
}

void kpRecW_SHAPEPROXY(kpRecBuf* b, const kpShapeProxy& proxy) {
  int count = proxy.count < 0 ? 0 : (proxy.count > KP_MAX_POLYGON_VERTICES ? KP_MAX_POLYGON_VERTICES : proxy.count);
  kpRecW_U32(b, uint32_t(count));
  for (int i = 0; i < count; ++i) kpRecW_VEC2(b, proxy.points[i]);
  kpRecW_F32(b, proxy.radius);
}

// User data and other pointers are never recorded.
static void WritePointer(kpRecBuf* b) { kpRecW_U64(b, 0); }

void kpRecW_BODYDEF(kpRecBuf* b, const kpBodyDef& def) {
  kpRecW_U32(b, uint32_t(def.type));
  kpRecW_VEC2(b, def.position);
  kpRecW_ROT(b, def.rotation);
  kpRecW_VEC2(b, def.linearVelocity);
  kpRecW_F32(b, def.angularVelocity);
  kpRecW_F32(b, def.linearDamping);
  kpRecW_F32(b, def.angularDamping);
  kpRecW_F32(b, def.gravityScale);
  kpRecW_F32(b, def.sleepThreshold);
  kpRecW_F32(b, def.safetyFactor);
  kpRecW_STR(b, def.name);
  WritePointer(b);
  kpRecW_LOCKS(b, def.motionLocks);
  kpRecW_BOOL(b, def.enableSleep);
  kpRecW_BOOL(b, def.isAwake);
  kpRecW_BOOL(b, def.isBullet);
  kpRecW_BOOL(b, def.isEnabled);
  kpRecW_BOOL(b, def.allowFastRotation);
  kpRecW_BOOL(b, def.enableContactRecycling);
}

void kpRecW_SHAPEDEF(kpRecBuf* b, const kpShapeDef& def) {
  WritePointer(b);
  kpRecW_MATERIAL(b, def.material);
  kpRecW_F32(b, def.density);
  kpRecW_FILTER(b, def.filter);
  kpRecW_BOOL(b, def.enableCustomFiltering);
  kpRecW_BOOL(b, def.isSensor);
  kpRecW_BOOL(b, def.enableSensorEvents);
  kpRecW_BOOL(b, def.enableContactEvents);
  kpRecW_BOOL(b, def.enableHitEvents);
  kpRecW_BOOL(b, def.enablePreSolveEvents);
  kpRecW_BOOL(b, def.invokeContactCreation);
  kpRecW_BOOL(b, def.updateBodyMass);
}

void kpRecW_CHAINDEF(kpRecBuf* b, const kpChainDef& def) {
  WritePointer(b);
  kpRecW_U32(b, uint32_t(def.pointCount));
  if (def.points != nullptr) {
    for (int i = 0; i < def.pointCount; ++i) kpRecW_VEC2(b, def.points[i]);
  }
  kpRecW_VEC2(b, def.ghost1);
  kpRecW_VEC2(b, def.ghost2);
  kpRecW_U32(b, uint32_t(def.materialCount));
  if (def.materials != nullptr) {
    for (int i = 0; i < def.materialCount; ++i) kpRecW_MATERIAL(b, def.materials[i]);
  }
  kpRecW_FILTER(b, def.filter);
  kpRecW_BOOL(b, def.isLoop);
  kpRecW_BOOL(b, def.enableSensorEvents);
}

void kpRecW_EXPLOSIONDEF(kpRecBuf* b, const kpExplosionDef& def) {
  kpRecW_U64(b, def.maskBits);
  kpRecW_VEC2(b, def.position);
  kpRecW_F32(b, def.radius);
  kpRecW_F32(b, def.falloff);
  kpRecW_F32(b, def.impulsePerLength);
}

void kpRecW_JointBase(kpRecBuf* b, const kpJointDef& def) {
  WritePointer(b);
  kpRecW_BODYID(b, def.bodyIdA);
  kpRecW_BODYID(b, def.bodyIdB);
  kpRecW_XF(b, def.localFrameA);
  kpRecW_XF(b, def.localFrameB);
  kpRecW_F32(b, def.forceThreshold);
  kpRecW_F32(b, def.torqueThreshold);
  kpRecW_F32(b, def.constraintHertz);
  kpRecW_F32(b, def.constraintDampingRatio);
  kpRecW_F32(b, def.drawScale);
  kpRecW_BOOL(b, def.collideConnected);
}

void kpRecW_DISTANCEJOINTDEF(kpRecBuf* b, const kpDistanceJointDef& def) {
  kpRecW_JointBase(b, def.base);
  kpRecW_F32(b, def.length);
  kpRecW_BOOL(b, def.enableSpring);
  kpRecW_F32(b, def.lowerSpringForce);
  kpRecW_F32(b, def.upperSpringForce);
  kpRecW_F32(b, def.hertz);
  kpRecW_F32(b, def.dampingRatio);
  kpRecW_BOOL(b, def.enableLimit);
  kpRecW_F32(b, def.minLength);
  kpRecW_F32(b, def.maxLength);
  kpRecW_BOOL(b, def.enableMotor);
  kpRecW_F32(b, def.maxMotorForce);
  kpRecW_F32(b, def.motorSpeed);
}

void kpRecW_FILTERJOINTDEF(kpRecBuf* b, const kpFilterJointDef& def) { kpRecW_JointBase(b, def.base); }

void kpRecW_MOTORJOINTDEF(kpRecBuf* b, const kpMotorJointDef& def) {
  kpRecW_JointBase(b, def.base);
  kpRecW_VEC2(b, def.linearVelocity);
  kpRecW_F32(b, def.maxVelocityForce);
  kpRecW_F32(b, def.angularVelocity);
  kpRecW_F32(b, def.maxVelocityTorque);
  kpRecW_F32(b, def.linearHertz);
  kpRecW_F32(b, def.linearDampingRatio);
  kpRecW_F32(b, def.maxSpringForce);
  kpRecW_F32(b, def.angularHertz);
  kpRecW_F32(b, def.angularDampingRatio);
  kpRecW_F32(b, def.maxSpringTorque);
}

void kpRecW_MOVERJOINTDEF(kpRecBuf* b, const kpMoverJointDef& def) {
  kpRecW_JointBase(b, def.base);
  kpRecW_VEC2(b, def.linearVelocity);
  kpRecW_VEC2(b, def.maxVelocityForce);
}

void kpRecW_POGOJOINTDEF(kpRecBuf* b, const kpPogoJointDef& def) {
  kpRecW_JointBase(b, def.base);
  kpRecW_VEC2(b, def.normal);
  kpRecW_F32(b, def.hertz);
  kpRecW_F32(b, def.dampingRatio);
  kpRecW_F32(b, def.restLength);
  kpRecW_F32(b, def.maxTensionForce);
  kpRecW_F32(b, def.maxCompressionForce);
  kpRecW_F32(b, def.impulse);
  kpRecW_F32(b, def.velocity);
}

void kpRecW_PRISMATICJOINTDEF(kpRecBuf* b, const kpPrismaticJointDef& def) {
  kpRecW_JointBase(b, def.base);
  kpRecW_BOOL(b, def.enableSpring);
  kpRecW_F32(b, def.hertz);
  kpRecW_F32(b, def.dampingRatio);
  kpRecW_F32(b, def.targetTranslation);
  kpRecW_BOOL(b, def.enableLimit);
  kpRecW_F32(b, def.lowerTranslation);
  kpRecW_F32(b, def.upperTranslation);
  kpRecW_BOOL(b, def.enableMotor);
  kpRecW_F32(b, def.maxMotorForce);
  kpRecW_F32(b, def.motorSpeed);
}

void kpRecW_REVOLUTEJOINTDEF(kpRecBuf* b, const kpRevoluteJointDef& def) {
  kpRecW_JointBase(b, def.base);
  kpRecW_F32(b, def.targetAngle);
  kpRecW_BOOL(b, def.enableSpring);
  kpRecW_F32(b, def.hertz);
  kpRecW_F32(b, def.dampingRatio);
  kpRecW_BOOL(b, def.enableLimit);
  kpRecW_F32(b, def.lowerAngle);
  kpRecW_F32(b, def.upperAngle);
  kpRecW_BOOL(b, def.enableMotor);
  kpRecW_F32(b, def.maxMotorTorque);
  kpRecW_F32(b, def.motorSpeed);
}

void kpRecW_WELDJOINTDEF(kpRecBuf* b, const kpWeldJointDef& def) {
  kpRecW_JointBase(b, def.base);
  kpRecW_F32(b, def.linearHertz);
  kpRecW_F32(b, def.angularHertz);
  kpRecW_F32(b, def.linearDampingRatio);
  kpRecW_F32(b, def.angularDampingRatio);
}

void kpRecW_WHEELJOINTDEF(kpRecBuf* b, const kpWheelJointDef& def) {
  kpRecW_JointBase(b, def.base);
  kpRecW_BOOL(b, def.enableSpring);
  kpRecW_F32(b, def.hertz);
  kpRecW_F32(b, def.dampingRatio);
  kpRecW_BOOL(b, def.enableLimit);
  kpRecW_F32(b, def.lowerTranslation);
  kpRecW_F32(b, def.upperTranslation);
  kpRecW_BOOL(b, def.enableMotor);
  kpRecW_F32(b, def.maxMotorTorque);
  kpRecW_F32(b, def.motorSpeed);
}

// ---- Operation writers --------------------------------------------------------------------

namespace {

// One overload per recorded value type, so that a writer lists its values in
// payload order and the encoder follows from each value's type.
void Put(kpRecBuf* b, bool v) { kpRecW_BOOL(b, v); }
void Put(kpRecBuf* b, int32_t v) { kpRecW_I32(b, v); }
void Put(kpRecBuf* b, uint32_t v) { kpRecW_U32(b, v); }
void Put(kpRecBuf* b, uint64_t v) { kpRecW_U64(b, v); }
void Put(kpRecBuf* b, float v) { kpRecW_F32(b, v); }
void Put(kpRecBuf* b, kpVec2 v) { kpRecW_VEC2(b, v); }
void Put(kpRecBuf* b, kpRot v) { kpRecW_ROT(b, v); }
void Put(kpRecBuf* b, kpTransform v) { kpRecW_XF(b, v); }
void Put(kpRecBuf* b, kpWorldId v) { kpRecW_WORLDID(b, v); }
void Put(kpRecBuf* b, kpBodyId v) { kpRecW_BODYID(b, v); }
void Put(kpRecBuf* b, kpShapeId v) { kpRecW_SHAPEID(b, v); }
void Put(kpRecBuf* b, kpChainId v) { kpRecW_CHAINID(b, v); }
void Put(kpRecBuf* b, kpJointId v) { kpRecW_JOINTID(b, v); }
void Put(kpRecBuf* b, const char* v) { kpRecW_STR(b, v); }
void Put(kpRecBuf* b, const kpCircle* v) { kpRecW_CIRCLE(b, *v); }
void Put(kpRecBuf* b, const kpCapsule* v) { kpRecW_CAPSULE(b, *v); }
void Put(kpRecBuf* b, const kpSegment* v) { kpRecW_SEGMENT(b, *v); }
void Put(kpRecBuf* b, const kpPolygon* v) { kpRecW_POLYGON(b, *v); }
void Put(kpRecBuf* b, const kpChainSegment* v) { kpRecW_CHAINSEG(b, *v); }
void Put(kpRecBuf* b, const kpSurfaceMaterial* v) { kpRecW_MATERIAL(b, *v); }
void Put(kpRecBuf* b, kpFilter v) { kpRecW_FILTER(b, v); }
void Put(kpRecBuf* b, kpMassData v) { kpRecW_MASSDATA(b, v); }
void Put(kpRecBuf* b, const kpMotionLocks* v) { kpRecW_LOCKS(b, *v); }
void Put(kpRecBuf* b, const kpBodyDef* v) { kpRecW_BODYDEF(b, *v); }
void Put(kpRecBuf* b, const kpShapeDef* v) { kpRecW_SHAPEDEF(b, *v); }
void Put(kpRecBuf* b, const kpChainDef* v) { kpRecW_CHAINDEF(b, *v); }
void Put(kpRecBuf* b, const kpExplosionDef& v) { kpRecW_EXPLOSIONDEF(b, v); }
void Put(kpRecBuf* b, const kpDistanceJointDef* v) { kpRecW_DISTANCEJOINTDEF(b, *v); }
void Put(kpRecBuf* b, const kpFilterJointDef* v) { kpRecW_FILTERJOINTDEF(b, *v); }
void Put(kpRecBuf* b, const kpMotorJointDef* v) { kpRecW_MOTORJOINTDEF(b, *v); }
void Put(kpRecBuf* b, const kpMoverJointDef* v) { kpRecW_MOVERJOINTDEF(b, *v); }
void Put(kpRecBuf* b, const kpPogoJointDef* v) { kpRecW_POGOJOINTDEF(b, *v); }
void Put(kpRecBuf* b, const kpPrismaticJointDef* v) { kpRecW_PRISMATICJOINTDEF(b, *v); }
void Put(kpRecBuf* b, const kpRevoluteJointDef* v) { kpRecW_REVOLUTEJOINTDEF(b, *v); }
void Put(kpRecBuf* b, const kpWeldJointDef* v) { kpRecW_WELDJOINTDEF(b, *v); }
void Put(kpRecBuf* b, const kpWheelJointDef* v) { kpRecW_WHEELJOINTDEF(b, *v); }

template <typename... Values>
void Write(kpRecording* r, uint8_t kind, const Values&... values) {
  kpLockMutex(r->mutex);
  kpRecBeginRecord(r, kind);
  (Put(&r->buffer, values), ...);
  kpRecEndRecord(r);
  kpUnlockMutex(r->mutex);
}

}  // namespace

// World
void kpRecWrite_WorldEnableSleeping(kpRecording* r, kpWorldId w, bool flag) { Write(r, 2, w, flag); }
void kpRecWrite_WorldEnableContinuous(kpRecording* r, kpWorldId w, bool flag) { Write(r, 3, w, flag); }
void kpRecWrite_WorldSetRestitutionThreshold(kpRecording* r, kpWorldId w, float value) { Write(r, 4, w, value); }
void kpRecWrite_WorldSetHitEventThreshold(kpRecording* r, kpWorldId w, float value) { Write(r, 5, w, value); }
void kpRecWrite_WorldSetGravity(kpRecording* r, kpWorldId w, kpVec2 gravity) { Write(r, 6, w, gravity); }
void kpRecWrite_WorldExplode(kpRecording* r, kpWorldId w, const kpExplosionDef& def) { Write(r, 7, w, def); }
void kpRecWrite_WorldSetContactTuning(kpRecording* r, kpWorldId w, float hertz, float dampingRatio, float pushSpeed) {
  Write(r, 8, w, hertz, dampingRatio, pushSpeed);
}
void kpRecWrite_WorldSetContactRecycleDistance(kpRecording* r, kpWorldId w, float distance) {
  Write(r, 9, w, distance);
}
void kpRecWrite_WorldSetMaxLinearSpeed(kpRecording* r, kpWorldId w, float speed) { Write(r, 10, w, speed); }
void kpRecWrite_WorldEnableWarmStarting(kpRecording* r, kpWorldId w, bool flag) { Write(r, 11, w, flag); }
void kpRecWrite_WorldRebuildStaticTree(kpRecording* r, kpWorldId w) { Write(r, 12, w); }
void kpRecWrite_WorldSetRestitutionIterations(kpRecording* r, kpWorldId w, int iterations) {
  Write(r, 13, w, int32_t(iterations));
}
void kpRecWrite_WorldEnableRestitutionPropagation(kpRecording* r, kpWorldId w, bool flag) { Write(r, 14, w, flag); }
void kpRecWrite_WorldStep(kpRecording* r, kpWorldId w, float timeStep, int subStepCount) {
  Write(r, 128, w, timeStep, int32_t(subStepCount));
}

// Bodies
void kpRecWriteRet_CreateBody(kpRecording* r, kpWorldId w, const kpBodyDef* def, kpBodyId result) {
  Write(r, 16, w, def, result);
}
void kpRecWrite_DestroyBody(kpRecording* r, kpBodyId b) { Write(r, 17, b); }
void kpRecWrite_BodySetTransform(kpRecording* r, kpBodyId b, kpVec2 position, kpRot rotation) {
  Write(r, 32, b, position, rotation);
}
void kpRecWrite_BodySetLinearVelocity(kpRecording* r, kpBodyId b, kpVec2 velocity) { Write(r, 33, b, velocity); }
void kpRecWrite_BodySetType(kpRecording* r, kpBodyId b, kpBodyType type) { Write(r, 34, b, uint32_t(type)); }
void kpRecWrite_BodySetName(kpRecording* r, kpBodyId b, const char* name) { Write(r, 35, b, name); }
void kpRecWrite_BodySetAngularVelocity(kpRecording* r, kpBodyId b, float velocity) { Write(r, 36, b, velocity); }
void kpRecWrite_BodySetTargetTransform(kpRecording* r, kpBodyId b, kpTransform target, float timeStep, bool wake) {
  Write(r, 37, b, target, timeStep, wake);
}
void kpRecWrite_BodyApplyForce(kpRecording* r, kpBodyId b, kpVec2 force, kpVec2 point, bool wake) {
  Write(r, 38, b, force, point, wake);
}
void kpRecWrite_BodyApplyForceToCenter(kpRecording* r, kpBodyId b, kpVec2 force, bool wake) {
  Write(r, 39, b, force, wake);
}
void kpRecWrite_BodyApplyTorque(kpRecording* r, kpBodyId b, float torque, bool wake) { Write(r, 40, b, torque, wake); }
void kpRecWrite_BodyClearForces(kpRecording* r, kpBodyId b) { Write(r, 41, b); }
void kpRecWrite_BodyApplyLinearImpulse(kpRecording* r, kpBodyId b, kpVec2 impulse, kpVec2 point, bool wake) {
  Write(r, 42, b, impulse, point, wake);
}
void kpRecWrite_BodyApplyLinearImpulseToCenter(kpRecording* r, kpBodyId b, kpVec2 impulse, bool wake) {
  Write(r, 43, b, impulse, wake);
}
void kpRecWrite_BodyApplyAngularImpulse(kpRecording* r, kpBodyId b, float impulse, bool wake) {
  Write(r, 44, b, impulse, wake);
}
void kpRecWrite_BodySetMassData(kpRecording* r, kpBodyId b, kpMassData massData) { Write(r, 45, b, massData); }
void kpRecWrite_BodyUpdateMassFromShapes(kpRecording* r, kpBodyId b) { Write(r, 46, b); }
void kpRecWrite_BodySetLinearDamping(kpRecording* r, kpBodyId b, float value) { Write(r, 47, b, value); }
void kpRecWrite_BodySetAngularDamping(kpRecording* r, kpBodyId b, float value) { Write(r, 48, b, value); }
void kpRecWrite_BodySetGravityScale(kpRecording* r, kpBodyId b, float value) { Write(r, 49, b, value); }
void kpRecWrite_BodySetAwake(kpRecording* r, kpBodyId b, bool awake) { Write(r, 50, b, awake); }
void kpRecWrite_BodyWakeTouching(kpRecording* r, kpBodyId b) { Write(r, 51, b); }
void kpRecWrite_BodyEnableSleeping(kpRecording* r, kpBodyId b, bool flag) { Write(r, 52, b, flag); }
void kpRecWrite_BodySetSleepThreshold(kpRecording* r, kpBodyId b, float value) { Write(r, 53, b, value); }
void kpRecWrite_BodyDisable(kpRecording* r, kpBodyId b) { Write(r, 54, b); }
void kpRecWrite_BodyEnable(kpRecording* r, kpBodyId b) { Write(r, 55, b); }
void kpRecWrite_BodySetMotionLocks(kpRecording* r, kpBodyId b, const kpMotionLocks* locks) { Write(r, 56, b, locks); }
void kpRecWrite_BodySetBullet(kpRecording* r, kpBodyId b, bool flag) { Write(r, 57, b, flag); }
void kpRecWrite_BodyEnableContactRecycling(kpRecording* r, kpBodyId b, bool flag) { Write(r, 58, b, flag); }
void kpRecWrite_BodyEnableContactEvents(kpRecording* r, kpBodyId b, bool flag) { Write(r, 59, b, flag); }
void kpRecWrite_BodyEnableHitEvents(kpRecording* r, kpBodyId b, bool flag) { Write(r, 60, b, flag); }
void kpRecWrite_BodySetSafetyFactor(kpRecording* r, kpBodyId b, float value) { Write(r, 61, b, value); }

// Shapes
void kpRecWriteRet_CreateCircleShape(kpRecording* r, kpBodyId b, const kpShapeDef* def, const kpCircle* circle,
                                     kpShapeId result) {
  Write(r, 64, b, def, circle, result);
}
void kpRecWriteRet_CreateCapsuleShape(kpRecording* r, kpBodyId b, const kpShapeDef* def, const kpCapsule* capsule,
                                      kpShapeId result) {
  Write(r, 65, b, def, capsule, result);
}
void kpRecWriteRet_CreateSegmentShape(kpRecording* r, kpBodyId b, const kpShapeDef* def, const kpSegment* segment,
                                      kpShapeId result) {
  Write(r, 66, b, def, segment, result);
}
void kpRecWriteRet_CreatePolygonShape(kpRecording* r, kpBodyId b, const kpShapeDef* def, const kpPolygon* polygon,
                                      kpShapeId result) {
  Write(r, 67, b, def, polygon, result);
}
void kpRecWriteRet_CreateChainSegmentShape(kpRecording* r, kpBodyId b, const kpShapeDef* def,
                                           const kpChainSegment* segment, kpShapeId result) {
  Write(r, 68, b, def, segment, result);
}
void kpRecWrite_DestroyShape(kpRecording* r, kpShapeId s, bool updateBodyMass) { Write(r, 69, s, updateBodyMass); }
void kpRecWrite_ShapeSetDensity(kpRecording* r, kpShapeId s, float density, bool updateBodyMass) {
  Write(r, 80, s, density, updateBodyMass);
}
void kpRecWrite_ShapeSetFriction(kpRecording* r, kpShapeId s, float friction) { Write(r, 81, s, friction); }
void kpRecWrite_ShapeSetRestitution(kpRecording* r, kpShapeId s, float restitution) { Write(r, 82, s, restitution); }
void kpRecWrite_ShapeSetUserMaterial(kpRecording* r, kpShapeId s, uint64_t material) { Write(r, 83, s, material); }
void kpRecWrite_ShapeSetSurfaceMaterial(kpRecording* r, kpShapeId s, const kpSurfaceMaterial* material) {
  Write(r, 84, s, material);
}
void kpRecWrite_ShapeSetFilter(kpRecording* r, kpShapeId s, kpFilter filter) { Write(r, 85, s, filter); }
void kpRecWrite_ShapeEnableSensorEvents(kpRecording* r, kpShapeId s, bool flag) { Write(r, 86, s, flag); }
void kpRecWrite_ShapeEnableContactEvents(kpRecording* r, kpShapeId s, bool flag) { Write(r, 87, s, flag); }
void kpRecWrite_ShapeEnablePreSolveEvents(kpRecording* r, kpShapeId s, bool flag) { Write(r, 88, s, flag); }
void kpRecWrite_ShapeEnableHitEvents(kpRecording* r, kpShapeId s, bool flag) { Write(r, 89, s, flag); }
void kpRecWrite_ShapeSetCircle(kpRecording* r, kpShapeId s, const kpCircle* circle) { Write(r, 90, s, circle); }
void kpRecWrite_ShapeSetCapsule(kpRecording* r, kpShapeId s, const kpCapsule* capsule) { Write(r, 91, s, capsule); }
void kpRecWrite_ShapeSetSegment(kpRecording* r, kpShapeId s, const kpSegment* segment) { Write(r, 92, s, segment); }
void kpRecWrite_ShapeSetPolygon(kpRecording* r, kpShapeId s, const kpPolygon* polygon) { Write(r, 93, s, polygon); }
void kpRecWrite_ShapeSetChainSegment(kpRecording* r, kpShapeId s, const kpChainSegment* segment) {
  Write(r, 94, s, segment);
}
void kpRecWrite_ShapeApplyWind(kpRecording* r, kpShapeId s, kpVec2 wind, float drag, float lift, bool wake) {
  Write(r, 95, s, wind, drag, lift, wake);
}

// Chains
void kpRecWriteRet_CreateChain(kpRecording* r, kpBodyId b, const kpChainDef* def, kpChainId result) {
  Write(r, 112, b, def, result);
}
void kpRecWrite_DestroyChain(kpRecording* r, kpChainId c) { Write(r, 113, c); }
void kpRecWrite_ChainSetSurfaceMaterial(kpRecording* r, kpChainId c, const kpSurfaceMaterial* material,
                                        int materialIndex) {
  Write(r, 114, c, material, int32_t(materialIndex));
}
void kpRecWrite_ChainSetAllSurfaceMaterials(kpRecording* r, kpChainId c, const kpSurfaceMaterial* material) {
  Write(r, 115, c, material);
}

// Joints
void kpRecWrite_DestroyJoint(kpRecording* r, kpJointId j) { Write(r, 144, j); }
void kpRecWrite_JointSetLocalFrameA(kpRecording* r, kpJointId j, kpTransform frame) { Write(r, 145, j, frame); }
void kpRecWrite_JointSetLocalFrameB(kpRecording* r, kpJointId j, kpTransform frame) { Write(r, 146, j, frame); }
void kpRecWrite_JointSetCollideConnected(kpRecording* r, kpJointId j, bool flag) { Write(r, 147, j, flag); }
void kpRecWrite_JointWakeBodies(kpRecording* r, kpJointId j) { Write(r, 148, j); }
void kpRecWrite_JointSetConstraintTuning(kpRecording* r, kpJointId j, float hertz, float dampingRatio) {
  Write(r, 149, j, hertz, dampingRatio);
}
void kpRecWrite_JointSetForceThreshold(kpRecording* r, kpJointId j, float threshold) { Write(r, 150, j, threshold); }
void kpRecWrite_JointSetTorqueThreshold(kpRecording* r, kpJointId j, float threshold) { Write(r, 151, j, threshold); }

void kpRecWriteRet_CreateDistanceJoint(kpRecording* r, kpWorldId w, const kpDistanceJointDef* def, kpJointId result) {
  Write(r, 152, w, def, result);
}
void kpRecWrite_DistanceJointSetRestLength(kpRecording* r, kpJointId j, float length) { Write(r, 153, j, length); }
void kpRecWrite_DistanceJointEnableSpring(kpRecording* r, kpJointId j, bool flag) { Write(r, 154, j, flag); }
void kpRecWrite_DistanceJointSetSpringForceRange(kpRecording* r, kpJointId j, float lower, float upper) {
  Write(r, 155, j, lower, upper);
}
void kpRecWrite_DistanceJointSetSpringHertz(kpRecording* r, kpJointId j, float hertz) { Write(r, 156, j, hertz); }
void kpRecWrite_DistanceJointSetSpringDampingRatio(kpRecording* r, kpJointId j, float ratio) {
  Write(r, 157, j, ratio);
}
void kpRecWrite_DistanceJointEnableLimit(kpRecording* r, kpJointId j, bool flag) { Write(r, 158, j, flag); }
void kpRecWrite_DistanceJointSetLimits(kpRecording* r, kpJointId j, float minLength, float maxLength) {
  Write(r, 159, j, minLength, maxLength);
}
void kpRecWrite_DistanceJointEnableMotor(kpRecording* r, kpJointId j, bool flag) { Write(r, 160, j, flag); }
void kpRecWrite_DistanceJointSetTargetMotorSpeed(kpRecording* r, kpJointId j, float speed) { Write(r, 161, j, speed); }
void kpRecWrite_DistanceJointSetMaxMotorForce(kpRecording* r, kpJointId j, float force) { Write(r, 162, j, force); }

void kpRecWriteRet_CreateFilterJoint(kpRecording* r, kpWorldId w, const kpFilterJointDef* def, kpJointId result) {
  Write(r, 163, w, def, result);
}

void kpRecWriteRet_CreateMotorJoint(kpRecording* r, kpWorldId w, const kpMotorJointDef* def, kpJointId result) {
  Write(r, 164, w, def, result);
}
void kpRecWrite_MotorJointSetLinearVelocity(kpRecording* r, kpJointId j, kpVec2 velocity) {
  Write(r, 165, j, velocity);
}
void kpRecWrite_MotorJointSetAngularVelocity(kpRecording* r, kpJointId j, float velocity) {
  Write(r, 166, j, velocity);
}
void kpRecWrite_MotorJointSetMaxVelocityForce(kpRecording* r, kpJointId j, float force) { Write(r, 167, j, force); }
void kpRecWrite_MotorJointSetMaxVelocityTorque(kpRecording* r, kpJointId j, float torque) { Write(r, 168, j, torque); }
void kpRecWrite_MotorJointSetLinearHertz(kpRecording* r, kpJointId j, float hertz) { Write(r, 169, j, hertz); }
void kpRecWrite_MotorJointSetLinearDampingRatio(kpRecording* r, kpJointId j, float ratio) { Write(r, 170, j, ratio); }
void kpRecWrite_MotorJointSetAngularHertz(kpRecording* r, kpJointId j, float hertz) { Write(r, 171, j, hertz); }
void kpRecWrite_MotorJointSetAngularDampingRatio(kpRecording* r, kpJointId j, float ratio) { Write(r, 172, j, ratio); }
void kpRecWrite_MotorJointSetMaxSpringForce(kpRecording* r, kpJointId j, float force) { Write(r, 173, j, force); }
void kpRecWrite_MotorJointSetMaxSpringTorque(kpRecording* r, kpJointId j, float torque) { Write(r, 174, j, torque); }

void kpRecWriteRet_CreateMoverJoint(kpRecording* r, kpWorldId w, const kpMoverJointDef* def, kpJointId result) {
  Write(r, 175, w, def, result);
}
void kpRecWrite_MoverJointSetLinearVelocity(kpRecording* r, kpJointId j, kpVec2 velocity) {
  Write(r, 176, j, velocity);
}
void kpRecWrite_MoverJointSetMaxVelocityForce(kpRecording* r, kpJointId j, kpVec2 force) { Write(r, 177, j, force); }

void kpRecWriteRet_CreatePogoJoint(kpRecording* r, kpWorldId w, const kpPogoJointDef* def, kpJointId result) {
  Write(r, 178, w, def, result);
}
void kpRecWrite_PogoJointSetRestLength(kpRecording* r, kpJointId j, float length) { Write(r, 179, j, length); }
void kpRecWrite_PogoJointSetSpringHertz(kpRecording* r, kpJointId j, float hertz) { Write(r, 180, j, hertz); }
void kpRecWrite_PogoJointSetSpringDampingRatio(kpRecording* r, kpJointId j, float ratio) { Write(r, 181, j, ratio); }

void kpRecWriteRet_CreatePrismaticJoint(kpRecording* r, kpWorldId w, const kpPrismaticJointDef* def, kpJointId result) {
  Write(r, 182, w, def, result);
}
void kpRecWrite_PrismaticJointEnableSpring(kpRecording* r, kpJointId j, bool flag) { Write(r, 183, j, flag); }
void kpRecWrite_PrismaticJointSetSpringHertz(kpRecording* r, kpJointId j, float hertz) { Write(r, 184, j, hertz); }
void kpRecWrite_PrismaticJointSetSpringDampingRatio(kpRecording* r, kpJointId j, float ratio) {
  Write(r, 185, j, ratio);
}
void kpRecWrite_PrismaticJointSetTargetTranslation(kpRecording* r, kpJointId j, float translation) {
  Write(r, 186, j, translation);
}
void kpRecWrite_PrismaticJointEnableLimit(kpRecording* r, kpJointId j, bool flag) { Write(r, 187, j, flag); }
void kpRecWrite_PrismaticJointSetLimits(kpRecording* r, kpJointId j, float lower, float upper) {
  Write(r, 188, j, lower, upper);
}
void kpRecWrite_PrismaticJointEnableMotor(kpRecording* r, kpJointId j, bool flag) { Write(r, 189, j, flag); }
void kpRecWrite_PrismaticJointSetTargetMotorSpeed(kpRecording* r, kpJointId j, float speed) { Write(r, 190, j, speed); }
void kpRecWrite_PrismaticJointSetMaxMotorForce(kpRecording* r, kpJointId j, float force) { Write(r, 191, j, force); }

void kpRecWriteRet_CreateRevoluteJoint(kpRecording* r, kpWorldId w, const kpRevoluteJointDef* def, kpJointId result) {
  Write(r, 192, w, def, result);
}
void kpRecWrite_RevoluteJointEnableSpring(kpRecording* r, kpJointId j, bool flag) { Write(r, 193, j, flag); }
void kpRecWrite_RevoluteJointSetSpringHertz(kpRecording* r, kpJointId j, float hertz) { Write(r, 194, j, hertz); }
void kpRecWrite_RevoluteJointSetSpringDampingRatio(kpRecording* r, kpJointId j, float ratio) {
  Write(r, 195, j, ratio);
}
void kpRecWrite_RevoluteJointSetTargetAngle(kpRecording* r, kpJointId j, float angle) { Write(r, 196, j, angle); }
void kpRecWrite_RevoluteJointEnableLimit(kpRecording* r, kpJointId j, bool flag) { Write(r, 197, j, flag); }
void kpRecWrite_RevoluteJointSetLimits(kpRecording* r, kpJointId j, float lower, float upper) {
  Write(r, 198, j, lower, upper);
}
void kpRecWrite_RevoluteJointEnableMotor(kpRecording* r, kpJointId j, bool flag) { Write(r, 199, j, flag); }
void kpRecWrite_RevoluteJointSetTargetMotorSpeed(kpRecording* r, kpJointId j, float speed) { Write(r, 200, j, speed); }
void kpRecWrite_RevoluteJointSetMaxMotorTorque(kpRecording* r, kpJointId j, float torque) { Write(r, 201, j, torque); }

void kpRecWriteRet_CreateWeldJoint(kpRecording* r, kpWorldId w, const kpWeldJointDef* def, kpJointId result) {
  Write(r, 202, w, def, result);
}
void kpRecWrite_WeldJointSetLinearHertz(kpRecording* r, kpJointId j, float hertz) { Write(r, 203, j, hertz); }
void kpRecWrite_WeldJointSetLinearDampingRatio(kpRecording* r, kpJointId j, float ratio) { Write(r, 204, j, ratio); }
void kpRecWrite_WeldJointSetAngularHertz(kpRecording* r, kpJointId j, float hertz) { Write(r, 205, j, hertz); }
void kpRecWrite_WeldJointSetAngularDampingRatio(kpRecording* r, kpJointId j, float ratio) { Write(r, 206, j, ratio); }

void kpRecWriteRet_CreateWheelJoint(kpRecording* r, kpWorldId w, const kpWheelJointDef* def, kpJointId result) {
  Write(r, 207, w, def, result);
}
void kpRecWrite_WheelJointEnableSpring(kpRecording* r, kpJointId j, bool flag) { Write(r, 208, j, flag); }
void kpRecWrite_WheelJointSetSpringHertz(kpRecording* r, kpJointId j, float hertz) { Write(r, 209, j, hertz); }
void kpRecWrite_WheelJointSetSpringDampingRatio(kpRecording* r, kpJointId j, float ratio) { Write(r, 210, j, ratio); }
void kpRecWrite_WheelJointEnableLimit(kpRecording* r, kpJointId j, bool flag) { Write(r, 211, j, flag); }
void kpRecWrite_WheelJointSetLimits(kpRecording* r, kpJointId j, float lower, float upper) {
  Write(r, 212, j, lower, upper);
}
void kpRecWrite_WheelJointEnableMotor(kpRecording* r, kpJointId j, bool flag) { Write(r, 213, j, flag); }
void kpRecWrite_WheelJointSetTargetMotorSpeed(kpRecording* r, kpJointId j, float speed) { Write(r, 214, j, speed); }
void kpRecWrite_WheelJointSetMaxMotorTorque(kpRecording* r, kpJointId j, float torque) { Write(r, 215, j, torque); }
