// The value encoders of recorded calls and one writer per recorded operation.
// Every value is written field by field in little-endian order: no padding
// and no pointer value ever reaches a stream.
#include <bit>
#include <cstring>

#include "physics/io/recording.h"
#include "physics/core/threading.h"

// The encoders below append each value's bytes exactly as they sit in memory, so the stream comes
// out little-endian only because this check refuses to build on any other byte order.
static_assert(std::endian::native == std::endian::little, "streams are written from little-endian memory");

// ---- Value encoders -----------------------------------------------------------------------

void kpRecW_U8(kpRecBuf* b, uint8_t v) { kpRecBufAppend(b, &v, 1); }
// True is written as 1 and false as 0, one byte each, whatever representation bool has in memory.
void kpRecW_BOOL(kpRecBuf* b, bool v) { kpRecW_U8(b, v ? 1 : 0); }
// Each fixed-width encoder copies the value's raw bytes: 2 for 16-bit, 4 for 32-bit integers and
// floats, 8 for 64-bit values, so floats keep their exact bit pattern.
void kpRecW_U16(kpRecBuf* b, uint16_t v) { kpRecBufAppend(b, &v, 2); }
void kpRecW_U32(kpRecBuf* b, uint32_t v) { kpRecBufAppend(b, &v, 4); }
void kpRecW_I32(kpRecBuf* b, int32_t v) { kpRecBufAppend(b, &v, 4); }
void kpRecW_F32(kpRecBuf* b, float v) { kpRecBufAppend(b, &v, 4); }
void kpRecW_U64(kpRecBuf* b, uint64_t v) { kpRecBufAppend(b, &v, 8); }
void kpRecW_F64(kpRecBuf* b, double v) { kpRecBufAppend(b, &v, 8); }

// 8 bytes, x before y.
void kpRecW_VEC2(kpRecBuf* b, kpVec2 v) {
  kpRecW_F32(b, v.x);
  kpRecW_F32(b, v.y);
}

// Same 8 bytes as any vector.
void kpRecW_POSITION(kpRecBuf* b, kpVec2 v) { kpRecW_VEC2(b, v); }

// 8 bytes, the c part before the s part.
void kpRecW_ROT(kpRecBuf* b, kpRot q) {
  kpRecW_F32(b, q.c);
  kpRecW_F32(b, q.s);
}

// 16 bytes: the translation's 8 followed by the rotation's 8.
void kpRecW_XF(kpRecBuf* b, kpTransform xf) {
  kpRecW_VEC2(b, xf.p);
  kpRecW_ROT(b, xf.q);
}

// Identical layout to a plain transform.
void kpRecW_WORLDXF(kpRecBuf* b, kpTransform xf) { kpRecW_XF(b, xf); }

// The two 16-bit halves of the handle swapped: slot + 1 high, generation low.
void kpRecW_WORLDID(kpRecBuf* b, kpWorldId id) { kpRecW_U32(b, uint32_t(id.index1) << 16 | id.generation); }

namespace {

// The handle's index1 (already index + 1) high, then world slot and generation.
uint64_t PackRecordId(int32_t index1, uint16_t world0, uint16_t generation) {
  // Example: index1 5, world0 2, generation 7 packs to 0x0000000500020007; casting index1 through
  // uint32_t first keeps a negative value from sign-extending over the world and generation bits.
  return uint64_t(uint32_t(index1)) << 32 | uint64_t(world0) << 16 | generation;
}

}  // namespace

// All four handle kinds share this 8-byte packing, and nothing in the bytes marks which kind a
// value is.
void kpRecW_BODYID(kpRecBuf* b, kpBodyId id) { kpRecW_U64(b, PackRecordId(id.index1, id.world0, id.generation)); }
void kpRecW_SHAPEID(kpRecBuf* b, kpShapeId id) { kpRecW_U64(b, PackRecordId(id.index1, id.world0, id.generation)); }
void kpRecW_CHAINID(kpRecBuf* b, kpChainId id) { kpRecW_U64(b, PackRecordId(id.index1, id.world0, id.generation)); }
void kpRecW_JOINTID(kpRecBuf* b, kpJointId id) { kpRecW_U64(b, PackRecordId(id.index1, id.world0, id.generation)); }

// 12 bytes: center, then radius.
void kpRecW_CIRCLE(kpRecBuf* b, const kpCircle& circle) {
  kpRecW_VEC2(b, circle.center);
  kpRecW_F32(b, circle.radius);
}

// 20 bytes: both centers, then the radius.
void kpRecW_CAPSULE(kpRecBuf* b, const kpCapsule& capsule) {
  kpRecW_VEC2(b, capsule.center1);
  kpRecW_VEC2(b, capsule.center2);
  kpRecW_F32(b, capsule.radius);
}

// 16 bytes: point1, then point2.
void kpRecW_SEGMENT(kpRecBuf* b, const kpSegment& segment) {
  kpRecW_VEC2(b, segment.point1);
  kpRecW_VEC2(b, segment.point2);
}

// Every element of both arrays is written, not only the first count entries, and count itself
// comes last, after centroid and radius.
void kpRecW_POLYGON(kpRecBuf* b, const kpPolygon& polygon) {
  for (const kpVec2& v : polygon.vertices) kpRecW_VEC2(b, v);
  for (const kpVec2& n : polygon.normals) kpRecW_VEC2(b, n);
  kpRecW_VEC2(b, polygon.centroid);
  kpRecW_F32(b, polygon.radius);
  kpRecW_I32(b, polygon.count);
}

// The ghost points bracket the inner segment in stream order, and chainId ends the value as a
// signed 32-bit integer.
void kpRecW_CHAINSEG(kpRecBuf* b, const kpChainSegment& segment) {
  kpRecW_VEC2(b, segment.ghost1);
  kpRecW_SEGMENT(b, segment.segment);
  kpRecW_VEC2(b, segment.ghost2);
  kpRecW_I32(b, segment.chainId);
}

// 28 bytes: four floats, the 64-bit material id, then the 32-bit color.
void kpRecW_MATERIAL(kpRecBuf* b, const kpSurfaceMaterial& material) {
  kpRecW_F32(b, material.friction);
  kpRecW_F32(b, material.restitution);
  kpRecW_F32(b, material.rollingResistance);
  kpRecW_F32(b, material.tangentSpeed);
  kpRecW_U64(b, material.userMaterialId);
  kpRecW_U32(b, material.customColor);
}

// 20 bytes: two 64-bit masks, then the signed group index.
void kpRecW_FILTER(kpRecBuf* b, const kpFilter& filter) {
  kpRecW_U64(b, filter.categoryBits);
  kpRecW_U64(b, filter.maskBits);
  kpRecW_I32(b, filter.groupIndex);
}

// 16 bytes: mass, center, rotational inertia.
void kpRecW_MASSDATA(kpRecBuf* b, const kpMassData& massData) {
  kpRecW_F32(b, massData.mass);
  kpRecW_VEC2(b, massData.center);
  kpRecW_F32(b, massData.rotationalInertia);
}

// 3 bytes, one per lock flag.
void kpRecW_LOCKS(kpRecBuf* b, const kpMotionLocks& locks) {
  kpRecW_BOOL(b, locks.linearX);
  kpRecW_BOOL(b, locks.linearY);
  kpRecW_BOOL(b, locks.angularZ);
}

// Strings are length-prefixed with 16 bits and carry no terminator.
void kpRecW_STR(kpRecBuf* b, const char* text) {
  // A null string becomes the length 0xFFFF with no bytes after it, which keeps it distinct from
  // an empty string, written as length 0.
  if (text == nullptr) {
    kpRecW_U16(b, 0xFFFF);
    return;
  }
  // strnlen stops at 65534, so a longer string is cut to its first 65534 bytes and its length can
  // never equal the 0xFFFF null marker.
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
  // The count is clamped to the range 0 through KP_MAX_POLYGON_VERTICES before it is used, so the
  // loop never reads beyond that many points; a count of -3 writes 0 and no points.
  int count = proxy.count < 0 ? 0 : (proxy.count > KP_MAX_POLYGON_VERTICES ? KP_MAX_POLYGON_VERTICES : proxy.count);
  // The stream carries the clamped count, so it always matches the number of points that follow.
  kpRecW_U32(b, uint32_t(count));
  for (int i = 0; i < count; ++i) kpRecW_VEC2(b, proxy.points[i]);
  kpRecW_F32(b, proxy.radius);
}

// User data and other pointers are never recorded.
static void WritePointer(kpRecBuf* b) { kpRecW_U64(b, 0); }

void kpRecW_BODYDEF(kpRecBuf* b, const kpBodyDef& def) {
  // The body type enum is widened to an unsigned 32-bit value.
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
  // Eight zero bytes hold this pointer field's place in the layout.
  WritePointer(b);
  // The three lock bytes are followed by six single-byte flags.
  kpRecW_LOCKS(b, def.motionLocks);
  kpRecW_BOOL(b, def.enableSleep);
  kpRecW_BOOL(b, def.isAwake);
  kpRecW_BOOL(b, def.isBullet);
  kpRecW_BOOL(b, def.isEnabled);
  kpRecW_BOOL(b, def.allowFastRotation);
  kpRecW_BOOL(b, def.enableContactRecycling);
}

void kpRecW_SHAPEDEF(kpRecBuf* b, const kpShapeDef& def) {
  // In a shape definition the zero pointer field comes first, before the material.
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
  // The count is written even when points is null; in that case no points follow it.
  kpRecW_U32(b, uint32_t(def.pointCount));
  if (def.points != nullptr) {
    for (int i = 0; i < def.pointCount; ++i) kpRecW_VEC2(b, def.points[i]);
  }
  kpRecW_VEC2(b, def.ghost1);
  kpRecW_VEC2(b, def.ghost2);
  // As with points, a null materials array leaves the count in the stream with nothing after it.
  kpRecW_U32(b, uint32_t(def.materialCount));
  if (def.materials != nullptr) {
    for (int i = 0; i < def.materialCount; ++i) kpRecW_MATERIAL(b, def.materials[i]);
  }
  kpRecW_FILTER(b, def.filter);
  kpRecW_BOOL(b, def.isLoop);
  kpRecW_BOOL(b, def.enableSensorEvents);
}

// 28 bytes: the 64-bit mask, position, then three floats.
void kpRecW_EXPLOSIONDEF(kpRecBuf* b, const kpExplosionDef& def) {
  kpRecW_U64(b, def.maskBits);
  kpRecW_VEC2(b, def.position);
  kpRecW_F32(b, def.radius);
  kpRecW_F32(b, def.falloff);
  kpRecW_F32(b, def.impulsePerLength);
}

// Every joint writer begins with this prefix, so all joint payloads share the same leading bytes:
// a zero pointer field, both body ids, both local frames, five floats, and collideConnected.
void kpRecW_JointBase(kpRecBuf* b, const kpJointDef& def) {
  WritePointer(b);
  // Body ids use the 8-byte packed handle form.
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

// The spring, limit and motor groups each open with their enable flag, followed by that group's
// floats.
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

// Nothing follows the shared joint prefix.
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
  // Here maxVelocityForce is a vector, unlike the float of the same name in the motor joint.
  kpRecW_VEC2(b, def.maxVelocityForce);
}

// The prefix is followed by the normal and seven floats.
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

// Spring, limit and motor groups, each led by its flag.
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

// targetAngle comes before the spring flag, unlike the prismatic joint, where targetTranslation
// comes after it.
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

// Four floats after the prefix: both hertz values before both damping ratios.
void kpRecW_WELDJOINTDEF(kpRecBuf* b, const kpWeldJointDef& def) {
  kpRecW_JointBase(b, def.base);
  kpRecW_F32(b, def.linearHertz);
  kpRecW_F32(b, def.angularHertz);
  kpRecW_F32(b, def.linearDampingRatio);
  kpRecW_F32(b, def.angularDampingRatio);
}

// The same group order as the prismatic joint, with no target value.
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
// The enum is widened to 32 bits, matching the body definition's type field.
void Put(kpRecBuf* b, kpBodyType v) { kpRecW_U32(b, uint32_t(v)); }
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
// A string pointer goes to the string encoder, so a null string is recorded as the null marker
// rather than dereferenced.
void Put(kpRecBuf* b, const char* v) { kpRecW_STR(b, v); }
// The remaining pointer overloads dereference their argument, so each caller must pass a valid
// pointer.
void Put(kpRecBuf* b, const kpCircle* v) { kpRecW_CIRCLE(b, *v); }
void Put(kpRecBuf* b, const kpCapsule* v) { kpRecW_CAPSULE(b, *v); }
void Put(kpRecBuf* b, const kpSegment* v) { kpRecW_SEGMENT(b, *v); }
void Put(kpRecBuf* b, const kpPolygon* v) { kpRecW_POLYGON(b, *v); }
void Put(kpRecBuf* b, const kpChainSegment* v) { kpRecW_CHAINSEG(b, *v); }
void Put(kpRecBuf* b, const kpSurfaceMaterial* v) { kpRecW_MATERIAL(b, *v); }
// Filters and mass data are taken by value.
void Put(kpRecBuf* b, kpFilter v) { kpRecW_FILTER(b, v); }
void Put(kpRecBuf* b, kpMassData v) { kpRecW_MASSDATA(b, v); }
void Put(kpRecBuf* b, const kpMotionLocks* v) { kpRecW_LOCKS(b, *v); }
void Put(kpRecBuf* b, const kpBodyDef* v) { kpRecW_BODYDEF(b, *v); }
void Put(kpRecBuf* b, const kpShapeDef* v) { kpRecW_SHAPEDEF(b, *v); }
void Put(kpRecBuf* b, const kpChainDef* v) { kpRecW_CHAINDEF(b, *v); }
// The explosion definition is taken by reference rather than by pointer.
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
  // The mutex is held across the whole record so records written from different threads never
  // interleave.
  kpLockMutex(r->mutex);
  // This writes the kind and a placeholder length that kpRecEndRecord later fills in or rolls
  // back.
  kpRecBeginRecord(r, kind);
  (Put(&r->buffer, values), ...);
  kpRecEndRecord(r);
  kpUnlockMutex(r->mutex);
}

}  // namespace

// For each entry of KP_RECORDED_OPERATIONS, defines kpRecWrite_<name>, whose parameters and
// payload values come from the entry's parenthesized lists, unwrapped by KP_UNPAREN; the record
// kind is the matching kpOp constant.
#define KP_OP_DEFINE(code, name, params, values) \
  void kpRecWrite_##name(kpRecording* r, KP_UNPAREN params) { Write(r, kpOp##name, KP_UNPAREN values); }
// Same body as above, under the kpRecWriteRet_ name.
#define KP_OP_DEFINE_RET(code, name, params, values) \
  void kpRecWriteRet_##name(kpRecording* r, KP_UNPAREN params) { Write(r, kpOp##name, KP_UNPAREN values); }
// Expands both macros once for every listed operation.
KP_RECORDED_OPERATIONS(KP_OP_DEFINE, KP_OP_DEFINE_RET)
